// The line input driven for real: keys go into the program's key buffer from
// a producer thread, input_line runs on the test thread, and the screen cells
// and the target are read back.
//
// The prompt stands where the main menu leaves it: "enter song file name? "
// in columns 1 to 22 of row 4, so the echo starts in column 23.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/edges/edges.h"
#include "platform/keyboard/key_buffer.h"
#include "platform/keyboard/keyboard.h"
#include "platform/keyboard/private/line_editor.h"
#include "platform/keyboard/private/screen_copies.h"
#include "platform/screen/screen.h"
#include "platform/step_control/step_control.h"
#include "platform/text/text.h"
#include "support/doubles.h"
#include "support/sandbox.h"

namespace {

using namespace platform;
using Keys = std::vector<Key>;

constexpr int prompt_row = 4;
constexpr int echo_column = 23;

// Each byte becomes a key with scan code 0, so only the character counts; "\r" acts as Enter.
Keys keys_of(const std::string& typed) {
    Keys keys;
    for (char c : typed) keys.push_back(Key{static_cast<std::uint8_t>(c), 0});
    return keys;
}

class LineInputTest : public ::testing::Test {
protected:
    // Set before any test body runs. A zero sleep yields the real thread, a 10 ms sleep runs
    // on_poll_, and any other length, such as Ctrl+G's 250 ms, returns at once.
    LineInputTest() {
        // Sleeps are counted, not slept out. The line input's 10 ms poll is
        // where a test looks at the input in the middle, on the input's own
        // thread.
        clock_.on_sleep = [this](std::uint32_t ms) {
            if (ms == 0) {
                std::this_thread::yield();
            } else if (ms == 10) {
                if (on_poll_) on_poll_();
                // Room for the producer, which may be behind.
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        };
    }

    // A fresh sandbox for each run, then the menu as the logic draws it: line_end 1 moves down a
    // row after the text, 0 stays, so the cursor ends right after "? ".
    void SetUp() override {
        sandbox_.emplace(&clock_);
        target_ = new_text();
        print("song file editior", 1);
        print("1 - edit song", 1);
        print("2 - play song", 1);
        print("enter song file name", 0);
        print("? ", 0);
    }
    void TearDown() override {
        // The copy-failure test swaps in failing_copy; putting the real allocator back keeps that
        // from reaching later tests or later table cases.
        keyboard::make_screen_copy = &keyboard::allocate_screen_copy;
        free_text(target_);
        target_ = nullptr;
        // The target is freed before the sandbox it was made in is reset.
        sandbox_.reset();
    }

    static void print(const std::string& bytes, int line_end) {
        Text text;
        text.bytes = bytes;
        print_text(&text, line_end);
    }

    // Runs input_line while a producer thread types the keys. on_idle, when
    // given, runs once every key is typed and read: the input is then waiting
    // in its poll, on the test thread. A watchdog stops an input that never
    // returns, so that a fault fails the test instead of hanging it.
    void run_input(const Keys& keys, std::function<void()> on_idle = {}) {
        // Shared by the producer, the watchdog and the input's poll hook; all are locals, so
        // on_poll_ must be cleared before this call returns.
        std::atomic<bool> all_pushed{false};
        std::atomic<bool> input_done{false};
        std::mutex mutex;
        std::condition_variable done;
        bool timed_out = false;

        std::thread producer([&] {
            for (const Key& key : keys) {
                // push fails while the buffer holds its 15 keys; the producer retries, but gives
                // up once the input is done so that keys after Enter or a stop cannot keep it
                // spinning.
                while (!key_buffer().push(key)) {
                    if (input_done.load()) return;
                    std::this_thread::yield();
                }
            }
            all_pushed.store(true);
        });
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            // On a timeout request_stop makes input_line return, so the joins below still complete
            // and the test fails rather than hangs.
            if (!done.wait_for(lock, std::chrono::seconds(20),
                               [&] { return input_done.load(); })) {
                timed_out = true;
                request_stop();
            }
        });
        on_poll_ = [&] {
            // on_idle runs at the first poll after every key is pushed and read, then is emptied
            // so it runs only once.
            if (on_idle && all_pushed.load() && key_buffer().size() == 0) {
                on_idle();
                on_idle = {};
            }
        };
        // Taken before the input so a test can check that input_line leaves no temporary texts
        // behind.
        mark_ = temp_text_count();
        input_target(target_);
        input_line(1, 1);
        {
            std::lock_guard lock(mutex);
            input_done.store(true);
        }
        done.notify_all();
        // The producer may be retrying a full buffer; it returns now that input_done is set.
        producer.join();
        watchdog.join();
        on_poll_ = {};
        EXPECT_FALSE(timed_out) << "the input did not return";
    }

    // Types the keys, then looks at the screen while the input still waits,
    // and stops it there.
    ScreenSnapshot screen_while_typing(const Keys& keys) {
        // The snapshot is taken while the input still waits in its poll, then request_stop ends it
        // without Enter.
        ScreenSnapshot seen;
        run_input(keys, [&] {
            seen = snapshot_screen();
            request_stop();
        });
        return seen;
    }

    std::string value() const { return target_->bytes; }

    static std::string echo(std::size_t length) {
        // Column 23 is index 22. Callers ask for one more than the echo, so "abc" must read "abc "
        // and nothing stray follows it.
        return screen_row_text(prompt_row).substr(echo_column - 1, length);
    }

    test_support::FakeClock clock_;
    // In SetUp and TearDown, which a table of cases calls between its cases.
    std::optional<test_support::Sandbox> sandbox_;
    // Set before the input starts; called on the input's thread.
    std::function<void()> on_poll_;
    Text* target_ = nullptr;
    std::size_t mark_ = 0;
};

TEST_F(LineInputTest, KeystrokesGiveTheValueAndTheEcho) {
    struct Case {
        const char* name;
        std::string keys;
        std::string value;
        std::string echo;  // row 4 from column 23
    } cases[] = {
        {"a plain name", "song.bin\r", "song.bin", "song.bin"},
        {"an empty line", "\r", "", ""},
        {"blanks are kept", " a b \r", " a b ", " a b "},
        {"Backspace", "abx\bc\r", "abc", "abc"},
        {"Backspace on nothing", "\b\ba\r", "a", "a"},
        {"an unquoted comma is refused", "a,b\r", "ab", "ab"},
        {"a leading quote takes a comma", "\"a,b\"\r", "a,b", "\"a,b\""},
        {"Enter with the quote still open", "\"a b\r", "a b", "\"a b"},
        {"nothing after the closing quote", "\"ab\"c ,\r", "ab", "\"ab\""},
        {"a quote later on is ordinary", "a\"b\"\r", "a\"b\"", "a\"b\""},
        {"Backspace reopens the quote", "\"ab\"\bc\"\r", "abc", "\"abc\""},
        {"Tab first gives 8 blanks", "\t|\r", "        |", "        |"},
        {"Tab after 5 gives 3", "abcde\t|\r", "abcde   |", "abcde   |"},
        {"Tab after 8 gives 8", "abcdefgh\t|\r", "abcdefgh        |",
         "abcdefgh        |"},
        {"Tab after the closing quote", "\"a\"\t\r", "a", "\"a\""},
        {"ignored codes", "a\n\x0b\x0c\x1c\x1d\x1e\x1f" "b\r", "ab", "ab"},
        {"Escape is stored and echoed", "\x1b\r", "\x1b", "\x1b"},
        {"Ctrl with a letter", "\x01\x1a\r", "\x01\x1a", "\x01\x1a"},
        {"Ctrl+G stores nothing", "a\ab\r", "ab", "ab"},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh screen, key buffer and target; the first TearDown undoes the
        // fixture's own SetUp.
        TearDown();
        SetUp();
        run_input(keys_of(c.keys));
        EXPECT_EQ(value(), c.value) << c.name;
        // The tab cases go by the value's length, not the screen column: 5 characters take 3
        // blanks to reach 8, 8 take 8 more to reach 16.
        EXPECT_EQ(echo(c.echo.size() + 1), c.echo + " ") << c.name;
        // Enter moves the cursor to column 1 of the next row and leaves it hidden.
        EXPECT_EQ(cursor_state(), (CursorState{prompt_row + 1, 1, false}))
            << c.name << ": Enter ends the line";
        EXPECT_FALSE(snapshot_screen().cursor_visible) << c.name;
        // The count is back at mark_, so input_line frees every temporary text it made.
        EXPECT_EQ(temp_text_count(), mark_) << c.name;
    }
}

// Character 0 with a nonzero scan code is dropped; with both codes zero it types a zero byte, so
// the value is 'a', 0, 'b'.
TEST_F(LineInputTest, ExtendedKeysAreDroppedAndAZeroByteIsTyped) {
    run_input(Keys{{'a', 0x1e}, {0, 0x48}, {0, 0x3b}, {0, 0}, {'b', 0x30},
                   {13, 0x1c}});
    EXPECT_EQ(value(), std::string("a\0b", 3));
}

TEST_F(LineInputTest, TheCursorShowsWhileTypingAtTheEchoPosition) {
    const ScreenSnapshot seen = screen_while_typing(keys_of("abc"));
    EXPECT_TRUE(seen.cursor_visible);
    // Three characters after column 23 put the cursor at column 26, shown while the input waits.
    EXPECT_EQ(seen.cursor, (CursorState{prompt_row, echo_column + 3, false}));
    EXPECT_EQ(seen.at(prompt_row, echo_column).character, 'a');
}

// 22 prompt characters plus 58 fill all 80 columns; the echo does not wrap early, row 5 stays
// blank, and Enter lands on row 5.
TEST_F(LineInputTest, TheFiftyEighthCharacterFillsColumn80) {
    const std::string name(58, 'n');
    run_input(keys_of(name + "\r"));
    EXPECT_EQ(screen_row_text(prompt_row).substr(echo_column - 1), name);
    EXPECT_EQ(screen_row_text(prompt_row + 1), std::string(80, ' '));
    EXPECT_EQ(cursor_state(), (CursorState{prompt_row + 1, 1, false}))
        << "a line ending in column 80 moves down one row, not two";
}

TEST_F(LineInputTest, TheFiftyNinthCharacterStartsTheNextRow) {
    std::string name;
    for (int i = 0; i < 59; ++i) name += static_cast<char>('A' + i % 26);
    const ScreenSnapshot seen = screen_while_typing(keys_of(name));
    // name[57] is the 58th character, in column 80; the 59th goes to column 1 of the next row.
    EXPECT_EQ(seen.at(prompt_row, 80).character, name[57]);
    EXPECT_EQ(seen.at(prompt_row + 1, 1).character, name[58]);
    EXPECT_EQ(seen.cursor, (CursorState{prompt_row + 1, 2, false}));
}

TEST_F(LineInputTest, BackspaceAcrossTheRowBoundaryLeavesAPendingLineEnd) {
    const std::string name(59, 'n');
    const ScreenSnapshot seen = screen_while_typing(keys_of(name + "\b"));
    // Backspace returns to column 80 with the third field set, the line end still pending; row 5
    // column 1 is blanked while column 80 keeps its 'n'.
    EXPECT_EQ(seen.cursor, (CursorState{prompt_row, 80, true}));
    EXPECT_EQ(seen.at(prompt_row, 80).character, 'n');
    EXPECT_EQ(seen.at(prompt_row + 1, 1).character, ' ');
    // 58 characters remain, all 'n', hence name.substr(1).
    EXPECT_EQ(value(), name.substr(1));
}

TEST_F(LineInputTest, AfterBackspaceAcrossTheBoundaryTypingGoesOnBelow) {
    const std::string name(59, 'n');
    // With the line end pending, Z goes to row 5 column 1, and Enter from row 5 moves to row 6.
    run_input(keys_of(name + "\bZ\r"));
    EXPECT_EQ(value(), name.substr(1) + "Z");
    EXPECT_EQ(screen_row_text(prompt_row + 1).substr(0, 2), "Z ");
    EXPECT_EQ(cursor_state(), (CursorState{prompt_row + 2, 1, false}));
}

// The value holds at most 255 bytes: 58 + 80 + 80 + 37 = 255 across rows 4 to 7, and Enter ends on
// row 8.
TEST_F(LineInputTest, TheTwoHundredFiftySixthCharacterIsIgnored) {
    run_input(keys_of(std::string(256, 'x') + "\r"));
    EXPECT_EQ(value(), std::string(255, 'x'));
    // 58 on row 4, 80 each on rows 5 and 6, the last 37 on row 7.
    EXPECT_EQ(screen_row_text(7), std::string(37, 'x') + std::string(43, ' '));
    EXPECT_EQ(cursor_state(), (CursorState{8, 1, false}));
}

// The 256th x is refused, Backspace removes the 255th and Y fills its place: 254 x and Y.
TEST_F(LineInputTest, BackspaceAndEnterStillWorkAtTheLimit) {
    run_input(keys_of(std::string(256, 'x') + "\bY\r"));
    EXPECT_EQ(value(), std::string(254, 'x') + "Y");
}

// The opening quote takes one of the 255 places, so 254 q fit and the value leaves the quote out.
TEST_F(LineInputTest, AQuotedNameHoldsAtMost254CharactersOfItsOwn) {
    run_input(keys_of("\"" + std::string(300, 'q') + "\r"));
    EXPECT_EQ(value(), std::string(254, 'q'));
}

// 250 characters would tab to 256 with 6 blanks; only 5 fit under the 255 limit.
TEST_F(LineInputTest, TabAtTheLimitAddsOnlyTheBlanksThatFit) {
    run_input(keys_of(std::string(250, 'x') + "\t\r"));
    EXPECT_EQ(value(), std::string(250, 'x') + "     ");
}

TEST_F(LineInputTest, ARefusedCharacterNeverStaysOnTheScreen) {
    const ScreenSnapshot seen = screen_while_typing(keys_of("\"ab\"c"));
    // The c after the closing quote is refused, so column 27 is blank and the cursor stays there.
    EXPECT_EQ(seen.at(prompt_row, echo_column + 4).character, ' ');
    EXPECT_EQ(seen.cursor, (CursorState{prompt_row, echo_column + 4, false}));
    EXPECT_EQ(value(), "ab");
}

// The echo of a comma after a text that ends in column 80 of row 24 scrolls
// the screen; refusing it must put the screen back, not leave it scrolled.
TEST_F(LineInputTest, ARefusedCharacterLeavesNoScrollBehind) {
    // A fresh screen with "? " at the start of row 24: 78 characters then fill columns 3 to 80,
    // and echoing the comma would scroll.
    clear_screen(0, 0, 0);
    set_cursor_state({23, 1, false});
    print("above", 0);
    set_cursor_state({24, 1, false});
    print("? ", 0);
    const ScreenSnapshot seen =
        screen_while_typing(keys_of(std::string(78, 'n') + ","));
    // The cursor stays at column 80 with the line end pending, and row 23 still shows "above", so
    // the refused echo was undone.
    EXPECT_EQ(seen.cursor, (CursorState{24, 80, true}));
    auto row_text = [&](int row) {
        std::string text;
        for (int column = 1; column <= 80; ++column) {
            text += static_cast<char>(seen.at(row, column).character);
        }
        return text;
    };
    EXPECT_EQ(row_text(23).substr(0, 6), "above ");
    EXPECT_EQ(row_text(24), "? " + std::string(78, 'n'));
}

// Ctrl+G makes exactly one 250 ms sleep and adds nothing to the value.
TEST_F(LineInputTest, CtrlGPausesAQuarterSecond) {
    run_input(keys_of("\a\r"));
    EXPECT_EQ(clock_.sleeps_of(250), 1);
    EXPECT_EQ(value(), "");
}

// All keys go in before input_line starts, with no producer or watchdog; Enter ends the input and
// the z typed after it stays in the buffer.
TEST_F(LineInputTest, KeysTypedAheadAreTakenAndThoseAfterEnterStay) {
    for (Key key : keys_of("ab\rz")) ASSERT_TRUE(key_buffer().push(key));
    input_target(target_);
    input_line(1, 1);
    EXPECT_EQ(value(), "ab");
    EXPECT_EQ(key_buffer().size(), 1u);
}

// Stopped in the middle, the target holds what was typed so far, no line end is written, the
// cursor is hidden and no temporary text is left.
TEST_F(LineInputTest, AStopRequestWhileWaitingReturnsAtOnce) {
    set_text(target_, text_from_cstring("old name"));
    screen_while_typing(keys_of("ab"));
    EXPECT_EQ(value(), "ab") << "the target keeps the last accepted value";
    EXPECT_EQ(echo(3), "ab ");
    EXPECT_EQ(cursor_state(), (CursorState{prompt_row, echo_column + 2, false}))
        << "no line end after a stop";
    EXPECT_FALSE(snapshot_screen().cursor_visible);
    EXPECT_EQ(temp_text_count(), mark_);
}

// The stop is already requested when the input starts: it empties the target, reads one key, then
// returns, leaving two keys and a blank echo.
TEST_F(LineInputTest, AStopRequestIsSeenAfterTheVeryNextRead) {
    set_text(target_, text_from_cstring("old name"));
    for (Key key : keys_of("ab\r")) ASSERT_TRUE(key_buffer().push(key));
    request_stop();
    input_target(target_);
    input_line(1, 1);
    EXPECT_EQ(value(), "") << "emptied at the start, nothing typed after";
    EXPECT_EQ(key_buffer().size(), 2u) << "one key read, nothing more";
    EXPECT_EQ(echo(1), " ");
    EXPECT_FALSE(snapshot_screen().cursor_visible);
}

// With an error pending, input_line touches nothing: target, keys, cells and cursor stay as
// before, and the cursor stays hidden.
TEST_F(LineInputTest, WhileAnErrorIsPendingNothingHappens) {
    set_text(target_, text_from_cstring("old name"));
    for (Key key : keys_of("ab\r")) ASSERT_TRUE(key_buffer().push(key));
    const ScreenSnapshot before = snapshot_screen();
    raise_error(53);
    input_target(target_);
    input_line(1, 1);
    EXPECT_EQ(value(), "old name");
    EXPECT_EQ(key_buffer().size(), 3u);
    const ScreenSnapshot after = snapshot_screen();
    EXPECT_EQ(after.cells, before.cells);
    EXPECT_EQ(after.cursor, before.cursor);
    EXPECT_FALSE(after.cursor_visible);
}

// --- copies of the screen that cannot be made --------------------------------

std::atomic<int> copies_until_failure{0};

// fetch_sub returns the old count, so a count of n lets the first n calls make a copy and the next
// throws: with 1, the first sees 1 and copies, the second sees 0 and throws.
std::unique_ptr<ScreenSnapshot> failing_copy() {
    if (copies_until_failure.fetch_sub(1) <= 0) throw std::bad_alloc();
    return keyboard::allocate_screen_copy();
}

// Every dialog is answered yes. A failure at the first copy is reported as #16, at the second as
// #17.
TEST_F(LineInputTest, ACopyThatCannotBeMadeIsACriticalError) {
    sandbox_->dialogs.answer_every(true);
    struct Case {
        int copies_made;
        const char* told;
    } cases[] = {
        {0, "Critical Error #16|Out of memory"},
        {1, "Critical Error #17|Out of memory"},
    };
    for (const auto& c : cases) {
        const std::size_t boxes_before = sandbox_->dialogs.shown_count();
        copies_until_failure.store(c.copies_made);
        keyboard::make_screen_copy = &failing_copy;
        for (Key key : keys_of("a\r")) key_buffer().push(key);

        std::optional<int> exit_code;
        try {
            input_target(target_);
            input_line(1, 1);
        } catch (const test_support::ThreadUnwound& unwound) {
            // Only an unwind by exit records a code; any other unwind leaves exit_code empty, and
            // the check below then fails.
            if (unwound.by_exit) exit_code = unwound.exit_code;
        }

        std::vector<std::string> told;
        const auto boxes = sandbox_->dialogs.shown();
        // Only boxes shown during this case are collected, so the earlier case's box is not
        // counted again.
        for (std::size_t i = boxes_before; i < boxes.size(); ++i) {
            told.push_back(boxes[i].title + "|" + boxes[i].text +
                           (boxes[i].yes_no ? " (Yes/No)" : ""));
        }
        EXPECT_EQ(told, std::vector<std::string>{c.told});
        EXPECT_EQ(exit_code, critical_error_exit_code) << c.told;
        EXPECT_FALSE(snapshot_screen().cursor_visible) << c.told;
        // Both keys are still waiting, so each copy is made before the first key is read.
        EXPECT_EQ(key_buffer().size(), 2u) << c.told << ": no key read";
        // Empties the buffer so the next case starts with only its own two keys.
        key_buffer().clear();
    }
}

// --- the editing rules alone -------------------------------------------------

TEST(LineEditor, FieldRulesDecideWhatIsAcceptedAndTheValue) {
    // A comma counts only when the text starts with a quote, which the value drops; anything after
    // the closing quote fails the rule, and a quote after the first byte, even one after a blank,
    // is kept as typed.
    struct Case {
        std::string typed;
        bool single_field;
        std::string value;
    } cases[] = {
        {"", true, ""},
        {"abc", true, "abc"},
        {"a,", false, ""},
        {",", false, ""},
        {"\"", true, ""},
        {"\"a,b", true, "a,b"},
        {"\"a,b\"", true, "a,b"},
        {"\"\"", true, ""},
        {"\"ab\"c", false, ""},
        {"\"ab\" ", false, ""},
        {"\"\",", false, ""},
        {"a\"b", true, "a\"b"},
        {"a\"b,", false, ""},
        {" \"a\"", true, " \"a\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyboard::is_single_field(c.typed), c.single_field)
            << '[' << c.typed << ']';
        // field_value is checked only for texts that pass is_single_field.
        if (c.single_field) {
            EXPECT_EQ(keyboard::field_value(c.typed), c.value)
                << '[' << c.typed << ']';
        }
    }
}

// Among the codes below 32, the table has 13, 8, 9 and 7 with their own actions and 10 to 12, 28
// and 31 ignored; 0, 14 and 27, like 32 and 255, are typed.
TEST(LineEditor, KeyCodesMapToTheirActions) {
    using keyboard::KeyAction;
    struct Case {
        int code;
        KeyAction action;
    } cases[] = {
        {13, KeyAction::finish}, {8, KeyAction::backspace},
        {9, KeyAction::tab},     {7, KeyAction::pause},
        {10, KeyAction::ignore}, {11, KeyAction::ignore},
        {12, KeyAction::ignore}, {28, KeyAction::ignore},
        {31, KeyAction::ignore}, {0, KeyAction::type},
        {27, KeyAction::type},   {14, KeyAction::type},
        {32, KeyAction::type},   {255, KeyAction::type},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyboard::key_action(static_cast<std::uint8_t>(c.code)),
                  c.action)
            << "code " << c.code;
    }
}

}  // namespace

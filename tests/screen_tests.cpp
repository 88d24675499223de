// The text screen: wrapping with the pending line end, scrolling, the
// line-fit check, the pause of code 7 and the copies the line input uses.
#include <gtest/gtest.h>

#include <string>

#include "platform/clock/clock.h"
#include "platform/screen/screen.h"
#include "platform/step_control/step_control.h"
#include "platform/text/text.h"
#include "support/doubles.h"
#include "support/sandbox.h"

namespace {

using namespace platform;

// Each test gets a fresh sandbox wired to the fake clock. The helpers take plain strings and wrap
// them in a Text, so that cases can be written inline.
class ScreenTest : public ::testing::Test {
protected:
    // line_end is passed straight through: the cases use 1 to end the line after the text and 0 to
    // leave the cursor where the text stops.
    static void print(const std::string& bytes, int line_end) {
        Text text;
        text.bytes = bytes;
        print_text(&text, line_end);
    }
    // Only the piece's length is varied by the fit cases, so the text is just that many 'x' bytes.
    static void fit(std::size_t length) {
        Text text;
        text.bytes.assign(length, 'x');
        fit_text_on_line(&text);
    }
    // What a cleared row, or a row scrolled in at the bottom, reads as: screen_columns spaces.
    static std::string blank_row() {
        return std::string(screen_columns, ' ');
    }

    // Records every sleep instead of sleeping.
    test_support::FakeClock clock_;
    // Declared after clock_ because members are built in declaration order, so the clock already
    // exists when the sandbox is given its address.
    test_support::Sandbox sandbox_{&clock_};
};

// Used only in failure messages: for example, {1, 80, true} prints as "(1,80,pending)".
std::string describe(const CursorState& cursor) {
    return "(" + std::to_string(cursor.row) + "," +
           std::to_string(cursor.column) +
           (cursor.pending_line_end ? ",pending)" : ")");
}

// Writing into column 80 leaves the cursor on column 80 with a pending line end. The next
// character, or a line end, then moves it down once. For example, "ab" from column 79 fills
// columns 79 and 80 and stays pending, while "abc" wraps the 'c' to row 4, leaving the cursor at
// column 2.
TEST_F(ScreenTest, PrintingMovesTheCursorByTheWrapRules) {
    const std::string row_of_80(80, 'r');
    struct Case {
        const char* name;
        CursorState start;
        std::string text;
        int line_end;
        CursorState expected;
    } cases[] = {
        {"short text", {1, 1, false}, "abc", 0, {1, 4, false}},
        {"short line", {1, 1, false}, "abc", 1, {2, 1, false}},
        {"ends in column 80", {1, 1, false}, row_of_80, 0, {1, 80, true}},
        {"line of exactly 80: one row down, not two",
         {1, 1, false}, row_of_80, 1, {2, 1, false}},
        {"81st character wraps", {1, 1, false}, row_of_80 + "x", 0,
         {2, 2, false}},
        {"two full rows and a line end", {1, 1, false},
         row_of_80 + row_of_80, 1, {3, 1, false}},
        {"from column 79", {3, 79, false}, "ab", 0, {3, 80, true}},
        {"from column 79, one more", {3, 79, false}, "abc", 0,
         {4, 2, false}},
        {"pending, then a character", {1, 80, true}, "x", 0, {2, 2, false}},
        {"pending, empty with line end: once", {1, 80, true}, "", 1,
         {2, 1, false}},
        {"pending, empty without line end", {1, 80, true}, "", 0,
         {1, 80, true}},
        {"empty with line end", {5, 7, false}, "", 1, {6, 1, false}},
        {"empty without line end", {5, 7, false}, "", 0, {5, 7, false}},
    };
    // Each case resets the screen first, so that no cells or cursor state carry over from the case
    // before.
    for (const auto& c : cases) {
        reset_screen();
        set_cursor_state(c.start);
        print(c.text, c.line_end);
        EXPECT_EQ(cursor_state(), c.expected)
            << c.name << ": got " << describe(cursor_state()) << ", wanted "
            << describe(c.expected);
    }
}

// From row 2, column 78, "abc" fills columns 78 to 80 and "de" wraps onto row 3. The cell after
// 'e' is still a blank with the same attribute as the printed text.
TEST_F(ScreenTest, TextWrapsIntoTheNextRowInTheDefaultColours) {
    print("song file editior", 1);
    set_cursor_state({2, 78, false});
    print("abcde", 0);
    EXPECT_EQ(screen_row_text(1).substr(0, 18), "song file editior ");
    // The substr starts at index 77, which is column 78, so it covers the last three columns.
    EXPECT_EQ(screen_row_text(2).substr(77), "abc");
    EXPECT_EQ(screen_row_text(3).substr(0, 3), "de ");
    const ScreenSnapshot screen = snapshot_screen();
    EXPECT_EQ(screen.at(3, 2), (Cell{'e', 0x07}));
    EXPECT_EQ(screen.at(3, 3), (Cell{' ', 0x07}));
}

// The 255 codes fill three full rows and 15 cells of a fourth, printed with no line end.
TEST_F(ScreenTest, EveryCharacterCodeButSevenIsDrawnAsItself) {
    std::string all;
    for (int code = 0; code < 256; ++code) {
        if (code != 7) all += static_cast<char>(code);
    }
    print(all, 0);
    const ScreenSnapshot screen = snapshot_screen();
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Index i goes to row i / 80 + 1 and column i % 80 + 1: for example, i = 85 lands on row
        // 2, column 6.
        const int row = static_cast<int>(i / 80) + 1;
        const int column = static_cast<int>(i % 80) + 1;
        EXPECT_EQ(screen.at(row, column).character,
                  static_cast<std::uint8_t>(all[i]))
            << "code " << int(static_cast<std::uint8_t>(all[i]));
    }
}

// Code 7 takes no cell and does not move the cursor, so 'b' lands in column 2. The fake clock
// records one 250 ms sleep instead of sleeping.
TEST_F(ScreenTest, CodeSevenDrawsNothingAndPausesAQuarterSecond) {
    print("a\ab", 1);
    EXPECT_EQ(clock_.sleeps_of(250), 1);
    EXPECT_EQ(screen_row_text(1).substr(0, 3), "ab ");
    EXPECT_EQ(cursor_state(), (CursorState{2, 1, false}));
}

// Row 25 is written first so the test can show that it survives the scroll. The 24th line end,
// issued on row 24, moves rows 2 to 24 up by one.
TEST_F(ScreenTest, LineEndBelowRow24ScrollsRowsOneTo24Only) {
    set_cursor_state({25, 1, false});
    print("status", 0);
    set_cursor_state({1, 1, false});
    for (int row = 1; row <= 24; ++row) print("r" + std::to_string(row), 1);

    EXPECT_EQ(cursor_state(), (CursorState{24, 1, false}));
    for (int row = 1; row <= 23; ++row) {
        // Padding to four characters checks the blank after two-character labels such as "r2", so
        // a leftover third character would fail.
        EXPECT_EQ(screen_row_text(row).substr(0, 4),
                  ("r" + std::to_string(row + 1) + "   ").substr(0, 4))
            << "row " << row;
    }
    EXPECT_EQ(screen_row_text(24), blank_row()) << "row 24 is blanked";
    EXPECT_EQ(screen_row_text(25).substr(0, 7), "status ")
        << "row 25 lies outside the scrolling region";
}

// The 80 'a's fill row 24 and leave a pending line end. The 'b' then scrolls the row up to row 23,
// and "bc" starts afresh on row 24, with the cursor at column 3.
TEST_F(ScreenTest, WrappingOnRow24ScrollsAndContinuesOnRow24) {
    set_cursor_state({24, 1, false});
    print(std::string(80, 'a') + "bc", 0);
    EXPECT_EQ(screen_row_text(23), std::string(80, 'a'));
    EXPECT_EQ(screen_row_text(24).substr(0, 3), "bc ");
    EXPECT_EQ(cursor_state(), (CursorState{24, 3, false}));
    EXPECT_EQ(screen_row_text(25), blank_row());
}

// The pending line end is set up first so that the clear is seen to drop it too, and not only to
// home the cursor.
TEST_F(ScreenTest, ClearScreenBlanksAllRowsAndHomesTheCursor) {
    set_cursor_state({25, 1, false});
    print("status", 0);
    set_cursor_state({3, 1, false});
    print(std::string(80, 'x'), 0);
    ASSERT_TRUE(cursor_state().pending_line_end);

    clear_screen(0, 0, 0);
    for (int row = 1; row <= screen_rows; ++row) {
        EXPECT_EQ(screen_row_text(row), blank_row()) << "row " << row;
    }
    EXPECT_EQ(cursor_state(), (CursorState{1, 1, false}));
}

// From column 50, a piece of 31 characters ends exactly in column 80 and fits. A piece of 32 would
// reach column 81, so the line ends first. From column 1, nothing is gained by ending the line, so
// any length is left alone.
TEST_F(ScreenTest, FitTextOnLineEndsTheLineOnlyWhenThePieceWouldOverrun) {
    struct Case {
        CursorState start;
        std::size_t length;
        CursorState expected;
    } cases[] = {
        {{2, 50, false}, 31, {2, 50, false}},  // ends exactly in column 80
        {{2, 50, false}, 32, {3, 1, false}},
        {{2, 1, false}, 200, {2, 1, false}},   // a row's start takes anything
        {{2, 80, true}, 5, {2, 80, true}},     // the pending end moves it
        {{2, 80, false}, 1, {2, 80, false}},
        {{2, 80, false}, 2, {3, 1, false}},
        {{24, 70, false}, 20, {24, 1, false}},  // scrolls like any line end
    };
    for (const auto& c : cases) {
        reset_screen();
        set_cursor_state(c.start);
        fit(c.length);
        EXPECT_EQ(cursor_state(), c.expected)
            << "from " << describe(c.start) << " length " << c.length
            << ": got " << describe(cursor_state());
    }
}

// With error 52 pending, neither the print nor the clear changes anything. The unchanged
// generation shows that no redraw was signalled either.
TEST_F(ScreenTest, WhileAnErrorIsPendingPrintingAndClearingDoNothing) {
    print("kept", 0);
    raise_error(52);
    const std::uint64_t generation = screen_generation();

    print("lost", 1);
    clear_screen(0, 0, 0);

    EXPECT_EQ(screen_row_text(1).substr(0, 5), "kept ");
    EXPECT_EQ(cursor_state(), (CursorState{1, 5, false}));
    EXPECT_EQ(screen_generation(), generation);
}

// Unlike printing, the fit check still acts: column 70 plus 20 characters would overrun, so the
// cursor moves to row 3.
TEST_F(ScreenTest, FitTextOnLineMakesNoPendingErrorTestOfItsOwn) {
    set_cursor_state({2, 70, false});
    raise_error(52);
    fit(20);
    EXPECT_EQ(cursor_state(), (CursorState{3, 1, false}));
}

// Starting at row 23, column 75 makes the longer texts both wrap and scroll, so the copy has to
// reproduce scrolling too.
TEST_F(ScreenTest, PrintingIntoACopyFollowsTheSameRulesAndLeavesTheScreen) {
    const std::string texts[] = {
        "abc", std::string(80, 'w'), std::string(81, 'w'),
        std::string(200, 'v'), "",
    };
    for (const std::string& text : texts) {
        for (int line_end = 0; line_end <= 1; ++line_end) {
            reset_screen();
            set_cursor_state({23, 75, false});
            ScreenSnapshot copy = snapshot_screen();
            // before keeps the copy's starting state, so the live screen can be checked against it
            // after the copy is printed into.
            const ScreenSnapshot before = copy;

            print_text_into(copy, text, line_end);
            // Taken before the live print, so that any change here could only have come from
            // print_text_into.
            const ScreenSnapshot untouched = snapshot_screen();
            print(text, line_end);
            const ScreenSnapshot printed = snapshot_screen();

            const std::string what = "length " + std::to_string(text.size()) +
                                     " line end " + std::to_string(line_end);
            EXPECT_EQ(untouched.cells, before.cells) << what;
            EXPECT_EQ(untouched.cursor, before.cursor) << what;
            EXPECT_EQ(copy.cells, printed.cells) << what;
            EXPECT_EQ(copy.cursor, printed.cursor) << what;
        }
    }
}

// Visibility is switched on after the snapshot was taken, yet it stays on after the restore. The
// restore also counts as a visible change.
TEST_F(ScreenTest, RestoreBringsBackCellsAndCursorButNotVisibility) {
    print("before", 0);
    const ScreenSnapshot saved = snapshot_screen();
    set_cursor_visible(true);
    print(std::string(100, 'z'), 1);

    const std::uint64_t generation = screen_generation();
    restore_screen(saved);
    const ScreenSnapshot now = snapshot_screen();
    EXPECT_EQ(now.cells, saved.cells);
    EXPECT_EQ(now.cursor, saved.cursor);
    EXPECT_TRUE(now.cursor_visible);
    EXPECT_GT(screen_generation(), generation);
}

// The cases run one after another without a reset, so each is compared with the generation left by
// the case before. The captureless lambdas convert to plain function pointers.
TEST_F(ScreenTest, EveryVisibleChangeBumpsTheGeneration) {
    struct Case {
        const char* name;
        void (*change)();
    } cases[] = {
        {"print", [] { print("a", 0); }},
        {"line end", [] { end_line(); }},
        {"clear", [] { clear_screen(0, 0, 0); }},
        {"cursor", [] { set_cursor_state({5, 5, false}); }},
        {"visibility", [] { set_cursor_visible(true); }},
    };
    for (const auto& c : cases) {
        const std::uint64_t generation = screen_generation();
        c.change();
        EXPECT_GT(screen_generation(), generation) << c.name;
    }
}

}  // namespace

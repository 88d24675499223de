// The main menu, the file-name prompt and the opening, run by the real logic.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/binary_file/binary_file.h"
#include "platform/keyboard/key_buffer.h"
#include "platform/screen/screen.h"
#include "platform/step_control/step_control.h"
#include "support/flow_fixture.h"

namespace {

using namespace flow_test;

using MainMenuFlow = FlowTest;

// Counts the logic's 10 ms sleeps: the pause check's.
class PausedFlow : public LogicSleepFlowTest {
protected:
    // Bumped from the sleep hook while the test thread reads it, hence atomic; other lengths are
    // not counted.
    void on_logic_sleep(std::uint32_t ms) override {
        if (ms == 10) ++ten_ms_sleeps_;
    }
    std::atomic<int> ten_ms_sleeps_{0};
};

TEST_F(PausedFlow, ThePauseHoldsTheLogicAtItsNextCheckUntilItEnds) {
    ASSERT_TRUE(wait_for_row(3, "2 - play song"));
    platform::set_paused(true);
    // The check holds the logic in its 10 ms pause loop.
    const auto paused_for = [&](int sleeps) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (ten_ms_sleeps_.load() < sleeps &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return ten_ms_sleeps_.load() >= sleeps;
    };
    ASSERT_TRUE(paused_for(1)) << "the logic never paused";
    type("1");
    // Twenty more pause sleeps after the key is typed; the key still waiting and row 4 still empty
    // show the logic read nothing while paused.
    ASSERT_TRUE(paused_for(20));
    EXPECT_EQ(platform::key_buffer().size(), 1u) << "a paused logic read a key";
    EXPECT_EQ(row(4), "");
    platform::set_paused(false);
    // Unpaused, the logic reads the waiting 1 and draws the prompt.
    ASSERT_TRUE(wait_for_row(4, "enter song file name? "));
}

TEST_F(MainMenuFlow, DrawsItsThreeRowsAndWaitsWithTheCursorHiddenOnRowFour) {
    ASSERT_TRUE(wait_for_row(3, "2 - play song"));
    EXPECT_EQ(row(1), "song file editior");
    EXPECT_EQ(row(2), "1 - edit song");
    EXPECT_EQ(row(3), "2 - play song");
    // Rows 4 to 25 stay blank while the menu waits.
    for (int r = 4; r <= 25; ++r) EXPECT_EQ(row(r), "") << "row " << r;
    const auto screen = platform::snapshot_screen();
    EXPECT_EQ(screen.cursor, (platform::CursorState{4, 1, false}));
    EXPECT_FALSE(screen.cursor_visible);
}

TEST_F(MainMenuFlow, OtherKeysAreDroppedAndKeysAfterTheOneBecomeTheName) {
    ASSERT_TRUE(wait_for_row(3, "2 - play song"));
    // The menu drops these keys and the F1 key; only the 1 after them opens the prompt, and ab
    // becomes the name, putting the cursor at column 25.
    type("3q4\r\x1bW");
    type_extended(59);  // F1
    type("1ab");
    ASSERT_TRUE(wait_for_row(4, "enter song file name? ab"));
    EXPECT_TRUE(platform::snapshot_screen().cursor_visible);
    EXPECT_EQ(platform::cursor_state(), (platform::CursorState{4, 25, false}));
}

TEST_F(MainMenuFlow, ALongNameWrapsAtTheFiftyEighthCharacter) {
    type("1" + std::string(58, 'x'));
    // 58 characters after the 22-character prompt fill row 4 exactly, so row 5 stays empty until
    // the next key.
    ASSERT_TRUE(wait_for_row(4, "enter song file name? " + std::string(58, 'x')));
    EXPECT_EQ(row(5), "");
    type("y");
    ASSERT_TRUE(wait_for_row(5, "y"));
}

TEST_F(MainMenuFlow, AMissingFileIsCreatedEmptyAndAnExistingOneIsNotTruncated) {
    const std::string missing = path("new.song");
    edit(missing);
    ASSERT_TRUE(std::filesystem::exists(missing));
    EXPECT_EQ(std::filesystem::file_size(missing), 0u);
    // 4 in the editor returns to the main menu.
    type("4");
    ASSERT_TRUE(wait_for_row(1, "song file editior"));

    const std::string existing = path("old.song");
    const auto bytes = song_bytes({{3, 4}, {5, 4}});
    write_file(existing, bytes);
    edit(existing);
    // Opening an existing file leaves its bytes as they were.
    EXPECT_EQ(read_file(existing), bytes);
}

TEST_F(MainMenuFlow, ANameInAMissingFolderGivesErrorSeventySixAtLineThirteen) {
    type("1" + path("no/such/folder/song") + "\r");
    const ShownDialog open = expect_dialog();
    EXPECT_EQ(open.title, "Unhandled Error #76");
    EXPECT_EQ(open.text, "Line: 13 (in main module)\nPath not found\nContinue?");
    EXPECT_TRUE(open.yes_no);
    // Yes goes on past the failed open, and each later read of the unopened file raises its own
    // dialog.
    answer(true);
    // Yes goes on with step 14 and the record view, whose reads of a file
    // that is not open fail in turn.
    for (const char* line : {"Line: 17 ", "Line: 19 "}) {
        const ShownDialog read = expect_dialog();
        EXPECT_EQ(read.title, "Unhandled Error #52");
        // rfind with position 0 matches only at the start, so the text must begin with the
        // expected line.
        EXPECT_EQ(read.text.rfind(line, 0), 0u) << read.text;
        EXPECT_NE(read.text.find("\nBad file name or number\n"), std::string::npos);
        answer(true);
    }
    ASSERT_TRUE(wait_for_row(1, "note seg: 1 "));
    EXPECT_FALSE(any_song_file_open());
    type("4");
    // Back at the menu, closing the file that never opened raised no dialog.
    ASSERT_TRUE(wait_for_row(1, "song file editior")) << "closing a file that is not open is no error";
}

TEST_F(MainMenuFlow, NoInTheDialogEndsTheProgramWithEveryFileClosed) {
    type("1" + path("missing/song") + "\r");
    expect_dialog();
    answer(false);
    // No ends the program with code 0 and no song file left open.
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_FALSE(any_song_file_open());
}

TEST_F(MainMenuFlow, ClosingTheWindowInTheEditorClosesTheSongFile) {
    edit(path("a.song"));
    ASSERT_TRUE(any_song_file_open());
    // close_window gives the exit code; ending from the editor closes the song file first.
    EXPECT_EQ(close_window(), 0);
    EXPECT_FALSE(any_song_file_open());
}

TEST_F(MainMenuFlow, AStopDuringTheNameEndsTheProgramWithoutOpeningAnything) {
    const std::string name = path("never.song");
    type("1" + name);
    ASSERT_TRUE(wait_for_row(4, "enter song file name? " + name.substr(0, 20)));
    EXPECT_EQ(close_window(), 0);
    // The name is never opened, so no file is created.
    EXPECT_FALSE(std::filesystem::exists(name));
}

TEST_F(MainMenuFlow, APausedProgramStillEndsWhenTheWindowCloses) {
    ASSERT_TRUE(wait_for_row(3, "2 - play song"));
    platform::set_paused(true);
    // The pause does not keep the program from ending when the window closes.
    EXPECT_EQ(close_window(), 0);
}

}  // namespace

// The record view, the editor's keys and the rewriting of a note, run by the
// real logic over real song files.
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>

#include "platform/binary_file/binary_file.h"
#include "platform/keyboard/key_buffer.h"
#include "platform/screen/screen.h"
#include "song_editor/song_editor.h"
#include "support/flow_fixture.h"

namespace {

using namespace flow_test;

const char* const menu_rows[] = {
    "------------------------------------", "1 - edit note", "2 - play note",
    "3 - play whole song", "4 - back to main", "q - prev note ---- w - next note"};

class EditorFlow : public FlowTest {
protected:
    void rewrite(const std::string& note, const std::string& octave, int k) {
        type("1");
        ASSERT_TRUE(wait_for_row(10, "enter note (a-g)? "));
        type(note + "\r" + octave + "\r");
        // The redraw clears the rows of the rewrite.
        ASSERT_TRUE(wait_for_exact_row(9, ""));
        ASSERT_TRUE(wait_for_row(1, "note seg: " + std::to_string(k) + " "));
        ASSERT_TRUE(wait_for_row(8, menu_rows[5]));
    }
    std::string note_row() { return platform::screen_row_text(2).substr(0, 9); }
};

TEST_F(EditorFlow, TheFirstViewOfANewEmptyFile) {
    edit(path("empty.song"));
    EXPECT_EQ(platform::screen_row_text(1).substr(0, 13), "note seg: 1  ");
    EXPECT_EQ(row(2), "note:");
    EXPECT_EQ(platform::screen_row_text(2).substr(0, 7), "note:  ");
    for (int r = 3; r <= 8; ++r) EXPECT_EQ(row(r), menu_rows[r - 3]) << "row " << r;
    for (int r = 9; r <= 25; ++r) EXPECT_EQ(row(r), "") << "row " << r;
    EXPECT_EQ(platform::cursor_state(), (platform::CursorState{9, 1, false}));
}

TEST_F(EditorFlow, CodesOutsideOneToSevenKeepTheTextsOfTheLastValidOnes) {
    const float invalid[] = {0.0f, -0.0f, 8.0f, 1.5f, -1.0f,
                             std::nextafter(1.0f, 2.0f),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    std::vector<std::pair<float, float>> records = {{3, 4}};
    for (float code : invalid) records.push_back({code, code});
    records.push_back({9, 2});  // its own octave with the letter of before
    records.push_back({5, 9});  // its own letter with the octave of before
    const std::string song = path("codes.song");
    write_file(song, song_bytes(records));
    edit(song);
    EXPECT_EQ(row(2), "note: o4c");
    for (std::size_t i = 0; i < std::size(invalid); ++i) {
        show("w", static_cast<int>(i) + 2);
        EXPECT_EQ(row(2), "note: o4c") << "code " << invalid[i];
    }
    show("w", static_cast<int>(std::size(invalid)) + 2);
    EXPECT_EQ(row(2), "note: o2c");
    show("w", static_cast<int>(std::size(invalid)) + 3);
    EXPECT_EQ(row(2), "note: o2e");
    // Past the end the codes read 0 and the note stays; "w" counts on.
    show("w", static_cast<int>(std::size(invalid)) + 4);
    EXPECT_EQ(row(2), "note: o2e");
}

TEST_F(EditorFlow, TheTextsCarryOverIntoAnotherSongFile) {
    const std::string first = path("first.song");
    write_file(first, song_bytes({{0, 5}}));  // only the octave valid
    edit(first);
    EXPECT_EQ(row(2), "note: o5");
    type("4");
    ASSERT_TRUE(wait_for_row(1, "song file editior"));
    const std::string second = path("second.song");
    write_file(second, song_bytes({{2, 0}}));  // only the letter valid
    edit(second);
    EXPECT_EQ(row(2), "note: o5b");
}

TEST_F(EditorFlow, QAndWMoveBetweenRecordsAndQOnRecordOneStaysPut) {
    const std::string song = path("three.song");
    write_file(song, song_bytes({{1, 1}, {2, 2}, {3, 3}}));
    edit(song);
    show("w", 2);
    EXPECT_EQ(row(2), "note: o2b");
    show("q", 1);
    EXPECT_EQ(row(2), "note: o1a");
    // "q" on record 1 goes back to the key wait: the position is still that
    // of record 1, so the next "w" shows record 2.
    type("qQW5\r");
    type_extended(72);
    show("w", 2);
    EXPECT_TRUE(platform::key_buffer().size() == 0);
}

TEST_F(EditorFlow, ARewriteOfRecordTwoWritesExactlyItsEightBytes) {
    const std::string song = path("two.song");
    auto bytes = song_bytes({{1, 1}, {2, 2}, {7, 7}});
    bytes[0] = 0xAB;  // never read or written
    write_file(song, bytes);
    edit(song);
    show("w", 2);
    rewrite("c", "4", 2);
    EXPECT_EQ(row(2), "note: o4c");
    auto expected = bytes;
    const std::uint8_t fields[] = {0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x80, 0x40};
    std::copy(std::begin(fields), std::end(fields), expected.begin() + 11);
    EXPECT_EQ(read_file(song), expected);
}

TEST_F(EditorFlow, ARewritePastTheEndOfAnEmptyFileExtendsItWithZeros) {
    const std::string song = path("grow.song");
    edit(song);
    rewrite("a", "1", 1);
    EXPECT_EQ(read_file(song), song_bytes({{1, 1}}));
    show("w", 2);
    show("w", 3);
    rewrite("b", "2", 3);
    EXPECT_EQ(read_file(song), song_bytes({{1, 1}, {0, 0}, {2, 2}}));
    EXPECT_EQ(std::filesystem::file_size(song), 27u);
}

TEST_F(EditorFlow, TypedTextsThatMatchNoRungWriteTheCodesAlreadyHeld) {
    const std::string song = path("rungs.song");
    write_file(song, song_bytes({{3, 3}, {4, 4}}));
    edit(song);
    // The first rewrite of a run with no match writes the end-of-song mark.
    rewrite("C", "", 1);
    EXPECT_EQ(read_file(song), song_bytes({{0, 0}, {4, 4}}));
    EXPECT_EQ(row(2), "note: o3c") << "codes 0 set no text";
    rewrite("e", "3", 1);
    show("w", 2);
    for (const auto& [note, octave] : {std::pair{"c ", "10"}, {" e", "0"}, {"ab", " 1"}, {"h", "1.0"}}) {
        rewrite(note, octave, 2);
        EXPECT_EQ(read_file(song), song_bytes({{5, 3}, {5, 3}})) << note << '/' << octave;
    }
    rewrite("a", "9", 2);
    EXPECT_EQ(read_file(song), song_bytes({{5, 3}, {1, 3}}));
}

TEST_F(EditorFlow, KeysTypedAheadFeedThePrompts) {
    const std::string song = path("ahead.song");
    write_file(song, song_bytes({{1, 1}}));
    edit(song);
    type("1g\r6\r");
    ASSERT_TRUE(wait_for_row(2, "note: o6g"));
    EXPECT_EQ(read_file(song), song_bytes({{7, 6}}));
}

TEST_F(EditorFlow, AStopDuringAPromptWritesNothing) {
    const std::string song = path("stop.song");
    const auto bytes = song_bytes({{1, 1}});
    write_file(song, bytes);
    edit(song);
    type("1c\r4");
    ASSERT_TRUE(wait_for_row(11, "enter octave (1-7)? 4"));
    EXPECT_EQ(close_window(), 0);
    EXPECT_EQ(read_file(song), bytes);
}

TEST_F(EditorFlow, ARewriteWithNoFileOpenReportsBothWrites) {
    type("1" + path("missing/folder/song") + "\r");
    for (int i = 0; i < 3; ++i) {  // the open, then the view's two reads
        expect_dialog();
        answer(true);
    }
    ASSERT_TRUE(wait_for_row(8, menu_rows[5]));
    type("1c\r4\r");
    for (const char* line : {"Line: 70 ", "Line: 72 ", "Line: 17 ", "Line: 19 "}) {
        const ShownDialog shown = expect_dialog();
        EXPECT_EQ(shown.title, "Unhandled Error #52");
        EXPECT_EQ(shown.text.rfind(line, 0), 0u) << shown.text;
        answer(true);
    }
    ASSERT_TRUE(wait_for_row(1, "note seg: 1 "));
}

// Waits until the logic has taken every key typed so far from the key buffer.
bool key_buffer_drained() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (platform::key_buffer().size() != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_F(EditorFlow, QOnRecordOneDrawsNothingWhileWDoes) {
    const std::string song = path("two.song");
    write_file(song, song_bytes({{1, 1}, {2, 2}}));
    edit(song);
    // "Q" is matched by nothing: once the logic has taken it, the view of
    // record 1 is wholly drawn and the wait has begun.
    type("Q");
    ASSERT_TRUE(key_buffer_drained());
    const std::uint64_t drawn = platform::screen_generation();
    const platform::ScreenSnapshot view = platform::snapshot_screen();
    // The "Q" after "q" is taken only once the pass of "q" is over.
    type("qQ");
    ASSERT_TRUE(key_buffer_drained());
    EXPECT_EQ(platform::screen_generation(), drawn) << "\"q\" on record 1 drew";
    EXPECT_TRUE(platform::snapshot_screen().cells == view.cells);
    // The same watch sees the redraw of a key that does draw.
    show("w", 2);
    EXPECT_NE(platform::screen_generation(), drawn);
}

TEST_F(EditorFlow, TheRewriteAsksUnderTheViewBelowThirtyEightDashes) {
    const std::string song = path("rows.song");
    write_file(song, song_bytes({{1, 1}}));
    edit(song);
    std::vector<std::string> view;
    for (int r = 1; r <= 8; ++r) view.push_back(row(r));
    type("1");
    ASSERT_TRUE(wait_for_row(10, "enter note (a-g)? "));
    EXPECT_EQ(row(9), std::string(38, '-'));
    EXPECT_EQ(row(3), std::string(36, '-')) << "the view's own rule stays";
    type("e\r");
    ASSERT_TRUE(wait_for_row(11, "enter octave (1-7)? "));
    EXPECT_EQ(row(10), "enter note (a-g)? e");
    type("3");
    ASSERT_TRUE(wait_for_exact_row(11, "enter octave (1-7)? 3"));
    for (int r = 1; r <= 8; ++r) {
        EXPECT_EQ(row(r), view[r - 1]) << "row " << r << " of the view stays";
    }
    type("\r");
    ASSERT_TRUE(wait_for_row(2, "note: o3e"));
    ASSERT_TRUE(wait_for_exact_row(9, ""));
}

TEST_F(EditorFlow, TheCodesOfTheLatestMatchCarryIntoAnotherSongFile) {
    const std::string first = path("first.song");
    write_file(first, song_bytes({{1, 2}}));
    edit(first);
    rewrite("e", "3", 1);
    type("4");
    ASSERT_TRUE(wait_for_row(1, "song file editior"));

    // The second song's own codes differ from every code typed, so a code
    // written from what the view read would show.
    const std::string second = path("second.song");
    write_file(second, song_bytes({{7, 1}, {7, 1}, {7, 1}}));
    edit(second);
    rewrite("h", "6", 1);  // the note of the first song, the new octave
    show("w", 2);
    rewrite("b", "0", 2);  // the new note, the octave typed just before
    show("w", 3);
    rewrite("", "", 3);
    EXPECT_EQ(read_file(second), song_bytes({{5, 6}, {2, 6}, {2, 6}}));
    EXPECT_EQ(read_file(first), song_bytes({{5, 3}}));
}

// Runs the reset once on the logic's thread, at its next sleep: the key
// wait's read of an empty key buffer sleeps, so the reset comes between two
// steps of the key wait, as the logic's own work would.
class ResetFlow : public LogicSleepFlowTest {
protected:
    void on_logic_sleep(std::uint32_t) override {
        if (armed_.exchange(false)) {
            song_editor::reset_program_variables();
            reset_done_.store(true);
        }
    }
    std::atomic<bool> armed_{false};
    std::atomic<bool> reset_done_{false};
};

// Nothing in the program resets its variables; the reset, run on the
// logic's thread between two steps of the editor's key wait, empties the ten
// texts, sets the eight numbers to 0 and closes the song file: the position
// starts again from 0, so "w" reads record 1's note code at 4, from a file
// that is no longer open.
TEST_F(ResetFlow, TheResetEmptiesTheTextsZeroesTheNumbersAndClosesTheFile) {
    write_file(path("reset.bin"), song_bytes({{3, 4}, {5, 4}, {1, 7}}));
    edit(path("reset.bin"));
    show("w", 2);
    show("w", 3);
    ASSERT_TRUE(wait_for_exact_row(2, "note: o7a")) << row(2);
    ASSERT_TRUE(held_open(path("reset.bin")));
    armed_.store(true);
    const auto by = std::chrono::steady_clock::now() + bound;
    while (!reset_done_.load() && std::chrono::steady_clock::now() < by) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(reset_done_.load()) << "the key wait never slept";
    EXPECT_FALSE(held_open(path("reset.bin"))) << "the reset closes every file";

    type("w");
    for (const char* line : {"Line: 17 ", "Line: 19 "}) {
        const ShownDialog shown = expect_dialog();
        EXPECT_EQ(shown.title, "Unhandled Error #52") << line;
        EXPECT_EQ(shown.text.rfind(line, 0), 0u) << shown.text;
        answer(true);
    }
    ASSERT_TRUE(wait_for_row(1, "note seg: 1 ")) << row(1);
    EXPECT_TRUE(wait_for_exact_row(2, "note:"))
        << row(2) << ": the note letter and octave command were emptied";
}

}  // namespace

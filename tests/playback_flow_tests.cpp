// The three ways of playing, run by the real logic: the note shown, the whole
// song from the editor and a song from the main menu.
#include <filesystem>

#include "platform/binary_file/binary_file.h"
#include "platform/keyboard/key_buffer.h"
#include "platform/screen/screen.h"
#include "platform/sound_queue/sound_queue.h"
#include "support/flow_fixture.h"

namespace {

using namespace flow_test;

class PlaybackFlow : public FlowTest {
protected:
    // Plays a song from the main menu and waits for the menu to come back.
    void play_from_menu(const std::string& file) {
        // The "2", the file name and the carriage return are typed as one burst of keys.
        ASSERT_TRUE(wait_for_row(3, "2 - play song"));
        type("2" + file + "\r");
        ASSERT_TRUE(wait_for_row(4, "enter song file name? "));
        // Row 4 shows the file prompt and is emptied only once the song is done, so waiting for
        // the empty row is what waits out the playing.
        ASSERT_TRUE(wait_for_exact_row(4, ""));
        ASSERT_TRUE(wait_for_row(3, "2 - play song"));
    }
    static void expect_pitches(const std::vector<HeardNote>& notes,
                               const std::vector<double>& pitches_hz) {
        // Pitches may differ from the expected ones by up to half a hertz, and failures number the
        // notes from 1.
        ASSERT_EQ(notes.size(), pitches_hz.size());
        for (std::size_t i = 0; i < notes.size(); ++i) {
            EXPECT_NEAR(notes[i].pitch_hz, pitches_hz[i], 0.5) << "note " << i + 1;
        }
    }
};

TEST_F(PlaybackFlow, TwoOnAnEmptyMusicStringPlaysNothing) {
    edit(path("empty.song"));
    type("2");
    show("w", 2);
    EXPECT_EQ(platform::sound_queue().current_block_frames(), 0u);
    EXPECT_EQ(platform::sound_queue().waiting_blocks(), 0);
    // No block reaching the audio output shows that nothing was handed on after the queue stayed
    // empty.
    EXPECT_EQ(audio_.blocks_handed.load(), 0);
}

TEST_F(PlaybackFlow, TwoPlaysTheNoteShownAndTheKeyWaitGoesOn) {
    const std::string song = path("one.song");
    write_file(song, song_bytes({{1, 2}}));
    edit(song);
    type("2");
    expect_pitches(wait_for_notes(1), {440.0});
    show("w", 2);
}

TEST_F(PlaybackFlow, OctaveSevenIsRefusedWithErrorFiveAtLineSeventySeven) {
    const std::string song = path("seven.song");
    write_file(song, song_bytes({{1, 7}}));
    edit(song);
    type("2");
    const ShownDialog shown = expect_dialog();
    EXPECT_EQ(shown.title, "Unhandled Error #5");
    EXPECT_EQ(shown.text, "Line: 77 (in main module)\nIllegal function call\nContinue?");
    // Answering yes to "Continue?" lets the editor go on with no sound played.
    answer(true);
    show("w", 2);
    EXPECT_EQ(audio_.blocks_handed.load(), 0);
}

TEST_F(PlaybackFlow, OctaveSevenInAPlayLoopIsReportedAndYesReadsOn) {
    const std::string song = path("loop.song");
    write_file(song, song_bytes({{1, 7}, {2, 1}}));
    edit(song);
    type("3");
    ShownDialog shown = expect_dialog();
    EXPECT_EQ(shown.text, "Line: 105 (in main module)\nIllegal function call\nContinue?");
    answer(true);
    ASSERT_TRUE(wait_for_row(1, "note seg: 4 "));
    expect_pitches(wait_for_notes(1), {note_pitch_hz(1, 'b')});
    type("4");
    ASSERT_TRUE(wait_for_row(3, "2 - play song"));
    type("2" + song + "\r");
    shown = expect_dialog();
    EXPECT_EQ(shown.text, "Line: 144 (in main module)\nIllegal function call\nContinue?");
    answer(true);
    expect_pitches(wait_for_notes(2), {note_pitch_hz(1, 'b'), note_pitch_hz(1, 'b')});
    ASSERT_TRUE(wait_for_exact_row(4, ""));
}

TEST_F(PlaybackFlow, ThreeOnAnEmptyFileShowsRecordTwo) {
    edit(path("empty.song"));
    show("3", 2);
}

TEST_F(PlaybackFlow, ThreePlaysFromRecordOneAndShowsTheRecordAfterTheEnd) {
    const std::string song = path("two.song");
    write_file(song, song_bytes({{3, 1}, {1, 2}}));
    edit(song);
    show("w", 2);
    const std::string note_before = row(2);
    show("3", 4);
    // Showing a record past the end of the file leaves the note row as it was.
    EXPECT_EQ(row(2), note_before) << "record 4 lies past the end and changes nothing";
    expect_pitches(wait_for_notes(2), {note_pitch_hz(1, 'c'), 440.0});
    // The song file is still open after playing from the editor, unlike after playing from the
    // menu.
    EXPECT_TRUE(any_song_file_open());
}

TEST_F(PlaybackFlow, NegativeZeroEndsTheSongAndItsOctaveCarriesIntoTheNextSong) {
    const std::string first = path("first.song");
    write_file(first, song_bytes({{1, 2}, {-0.0f, 5}, {3, 9}}));
    play_from_menu(first);
    EXPECT_FALSE(any_song_file_open());
    // The second song's record has no valid octave: the "o5" of the record
    // that ended the first song plays it, and no valid letter: the "a" of
    // before.
    const std::string second = path("second.song");
    write_file(second, song_bytes({{8, 0}, {7, 9}}));
    play_from_menu(second);
    expect_pitches(wait_for_notes(3),
                   {440.0, note_pitch_hz(5, 'a'), note_pitch_hz(5, 'g')});
}

TEST_F(PlaybackFlow, AMissingFileGivenToTheMenuPlayerIsCreatedEmpty) {
    const std::string song = path("new.song");
    play_from_menu(song);
    EXPECT_TRUE(std::filesystem::exists(song));
    EXPECT_EQ(std::filesystem::file_size(song), 0u);
    EXPECT_FALSE(any_song_file_open());
}

TEST_F(PlaybackFlow, AnUnopenableNameGivesThreeDialogsThenTheMenu) {
    type("2" + path("no/such/folder/x") + "\r");
    // Each pair is an error number and the line that reports it. All three dialogs are answered
    // yes before the menu returns.
    const int expected[][2] = {{76, 118}, {52, 120}, {52, 122}};
    for (const auto& [number, line] : expected) {
        const ShownDialog shown = expect_dialog();
        EXPECT_EQ(shown.title, "Unhandled Error #" + std::to_string(number));
        // An rfind at position 0 checks only that the text begins with the line prefix.
        EXPECT_EQ(shown.text.rfind("Line: " + std::to_string(line) + " ", 0), 0u) << shown.text;
        answer(true);
    }
    ASSERT_TRUE(wait_for_exact_row(4, ""));
    ASSERT_TRUE(wait_for_row(1, "song file editior"));
}

TEST_F(PlaybackFlow, ClosingTheWindowDuringASongEndsTheProgram) {
    std::vector<std::pair<float, float>> records(40, {1, 3});
    const std::string song = path("long.song");
    write_file(song, song_bytes(records));
    type("2" + song + "\r");
    wait_for_notes(1);
    // Closing while a song plays ends the program with status 0, and both the song file and the
    // audio output are closed.
    EXPECT_EQ(close_window(), 0);
    EXPECT_FALSE(any_song_file_open());
    EXPECT_TRUE(audio_.closed.load());
}

TEST_F(PlaybackFlow, KeysTypedDuringTheSongFeedARewriteOfTheRecordShownAfterIt) {
    // Twelve notes of some 224 ms each: the keys typed after the first one
    // has sounded meet the song still playing. Record 13 ends the song, and
    // record 14, a real record after it, is the one shown and rewritten.
    std::vector<std::pair<float, float>> records(12, {1, 2});
    records.push_back({0, 0});
    records.push_back({7, 6});
    const std::string song = path("ahead.song");
    write_file(song, song_bytes(records));
    edit(song);
    type("3");
    wait_for_notes(1);
    type("1c\r4\r");
    // The five keys "1c\r4\r" stay in the buffer while the song plays, and the screen is not
    // redrawn until it ends.
    EXPECT_EQ(platform::key_buffer().size(), 5u) << "no key is read during the song";
    EXPECT_EQ(row(1), "note seg: 1") << "nothing is drawn during the song";
    ASSERT_TRUE(wait_for_row(2, "note: o4c"));
    EXPECT_EQ(row(1), "note seg: 14");
    ASSERT_TRUE(wait_for_exact_row(9, ""));
    EXPECT_EQ(wait_for_notes(12).size(), 12u);
    // Record 14 is expected to hold {3, 4} after the typed keys rewrite it, while every other
    // record is unchanged.
    records.back() = {3, 4};
    EXPECT_EQ(read_file(song), song_bytes(records));
    EXPECT_EQ(platform::key_buffer().size(), 0u);
}

}  // namespace

// The program logic: the main menu, the song file editor and the players.
//
// One routine of numbered steps joined by labels and jumps. Each FLOW_STEP and
// FLOW_TEST carries the line number that the unhandled-error dialog shows for it,
// so a number in a dialog leads straight to its step here. Labels:
//   100  main menu                  1000  edit a song: name, open, position 4
//   1100 show the current record    1110  wait for an editor key
//   1200 play the whole song        2000  play a song from the main menu
//   2200 the main menu's play loop
// The whole state is the eighteen variables below; they live for the whole
// run and nothing resets them, so a letter or an octave set by one song file
// carries over into the next.
//
// THREADING: runs on the logic's thread only; it alone touches these
// variables and the open song file.
#include "song_editor/song_editor.h"

#include <array>
#include <csignal>
#include <cstdint>

#include "platform/binary_file/binary_file.h"
#include "platform/keyboard/keyboard.h"
#include "platform/music/music.h"
#include "platform/number_text/number_text.h"
#include "platform/screen/screen.h"
#include "platform/step_control/step_control.h"
#include "platform/text/text.h"
#include "platform/thread_name/thread_name.h"
#include "song_editor/steps.h"

namespace song_editor {
namespace {

using namespace ::platform;

// Gives describe_bytes the float's address as an integer, so a read step fills that variable's 4
// bytes in place and a write step takes them from there.
std::uint64_t storage_of(float& variable) {
    return reinterpret_cast<std::uint64_t>(&variable);
}

// The variables of the running logic, for the reset.
// The texts live for the whole run; the destructor only gives them back when
// a test unwinds the logic's thread, which the real program never does.
class ProgramVariables {
public:
    // Registers the new object as the running variables that reset_program_variables clears.
    ProgramVariables(const std::array<Text*, 10>& texts,
                     const std::array<float*, 8>& numbers);
    ~ProgramVariables();
    ProgramVariables(const ProgramVariables&) = delete;
    ProgramVariables& operator=(const ProgramVariables&) = delete;

    void reset();

private:
    std::array<Text*, 10> texts_;
    std::array<float*, 8> numbers_;
};

ProgramVariables* running_variables = nullptr;

ProgramVariables::ProgramVariables(const std::array<Text*, 10>& texts,
                                   const std::array<float*, 8>& numbers)
    : texts_(texts), numbers_(numbers) {
    running_variables = this;
}

// Unregisters first, then frees the ten texts, which were made with new_text and are not
// temporaries.
ProgramVariables::~ProgramVariables() {
    running_variables = nullptr;
    for (Text* text : texts_) free_text(text);
}

void ProgramVariables::reset() {
    // Texts are emptied in place rather than freed, so the pointers held by song_editor_main stay
    // valid.
    for (Text* text : texts_) text->bytes.clear();
    for (float* number : numbers_) *number = 0;
}

}  // namespace

void reset_program_variables() {
    // Does nothing to the variables when no logic is running.
    if (running_variables != nullptr) running_variables->reset();
    // close_file(0, 0) closes every open file.
    close_file(0, 0);
    // The platform holds no image besides the text screen, so there is none
    // to release.
}

void song_editor_main() {
    // From here on, an arithmetic trap shows the critical division-by-zero box and ends the
    // process.
    std::signal(SIGFPE, raise_division_by_zero);
    // The count of temporaries before the first step: the mark that each step releases down to.
    const std::size_t mark = temp_text_count();

    Text* key_text = new_text(0, 0);
    Text* file_name = new_text(0, 0);
    float song_position = 0;
    float note_code = 0;
    float octave_code = 0;
    Text* note_letter = new_text(0, 0);
    Text* octave_command = new_text(0, 0);
    Text* music_string = new_text(0, 0);
    float record_number = 0;
    Text* typed_note = new_text(0, 0);
    Text* typed_octave = new_text(0, 0);
    float new_note_code = 0;
    float new_octave_code = 0;
    float play_note_code = 0;
    float play_octave_code = 0;
    Text* play_note_letter = new_text(0, 0);
    Text* play_octave_command = new_text(0, 0);
    Text* play_music_string = new_text(0, 0);
    // Lists the ten texts and eight numbers in one object, so the reset can reach them while they
    // stay locals of this routine.
    ProgramVariables variables(
        {key_text, file_name, note_letter, octave_command, music_string,
         typed_note, typed_octave, play_note_letter, play_octave_command,
         play_music_string},
        {&song_position, &note_code, &octave_code, &record_number,
         &new_note_code, &new_octave_code, &play_note_code, &play_octave_code});

    // The byte descriptors of the eight read and write steps.
    ByteDescriptor read_17, read_19, write_70, write_72;
    // One descriptor per read or write step, each passed by address to describe_bytes for that
    // step alone.
    ByteDescriptor read_81, read_83, read_120, read_122;

label_100:
    FLOW_STEP(1, );
    FLOW_STEP(2, clear_screen(0, 0, 0));
    FLOW_STEP(3, print_line({FLOW_LITERAL("song file editior")}));
    FLOW_STEP(4, print_line({FLOW_LITERAL("1 - edit song")}));
    FLOW_STEP(5, print_line({FLOW_LITERAL("2 - play song")}));
main_menu_pass:
    FLOW_STEP(6, );
    // read_key hands back a temporary text; set_text copies it into key_text and releases it.
    FLOW_STEP(7, set_text(key_text, read_key()));
    // texts_equal gives -1 on a match, which counts as true here.
    if (FLOW_TEST(8, texts_equal(key_text, FLOW_LITERAL("1")))) goto label_1000;
    if (FLOW_TEST(9, texts_equal(key_text, FLOW_LITERAL("2")))) goto label_2000;
    // Any key other than 1 or 2 is dropped, and the menu reads another key without redrawing.
    goto main_menu_pass;

label_1000:
    FLOW_STEP(11, );
    FLOW_STEP(12, ask_typed_line(FLOW_LITERAL("enter song file name"), file_name));
    // Every read, write and close below addresses file 1.
    FLOW_STEP(13, open_file(file_name, binary_mode, 0, 0, 1, 0, 0));
    // The first note of a song is at position 4, with its octave at 8.
    FLOW_STEP(14, song_position = 4);

label_1100:
    FLOW_STEP(15, );
    FLOW_STEP(16, clear_screen(0, 0, 0));
    // Position 4 reads the note code of the first record; step 18 then moves to 8 for its octave.
    FLOW_STEP(17, read_at(1, round_position(song_position),
                     describe_bytes(storage_of(note_code), 4, &read_17), 1));
    FLOW_STEP(18, song_position = song_position + 4);
    FLOW_STEP(19, read_at(1, round_position(song_position),
                     describe_bytes(storage_of(octave_code), 4, &read_19), 1));
    // A code outside 1 to 7 leaves the letter of the last record read, so the screen can show an
    // earlier note's letter.
    if (FLOW_TEST(20, note_code == 1)) FLOW_STEP(20, set_text(note_letter, FLOW_LITERAL("a")));
    if (FLOW_TEST(21, note_code == 2)) FLOW_STEP(21, set_text(note_letter, FLOW_LITERAL("b")));
    if (FLOW_TEST(22, note_code == 3)) FLOW_STEP(22, set_text(note_letter, FLOW_LITERAL("c")));
    if (FLOW_TEST(23, note_code == 4)) FLOW_STEP(23, set_text(note_letter, FLOW_LITERAL("d")));
    if (FLOW_TEST(24, note_code == 5)) FLOW_STEP(24, set_text(note_letter, FLOW_LITERAL("e")));
    if (FLOW_TEST(25, note_code == 6)) FLOW_STEP(25, set_text(note_letter, FLOW_LITERAL("f")));
    if (FLOW_TEST(26, note_code == 7)) FLOW_STEP(26, set_text(note_letter, FLOW_LITERAL("g")));
    if (FLOW_TEST(28, octave_code == 1)) FLOW_STEP(28, set_text(octave_command, FLOW_LITERAL("o1")));
    if (FLOW_TEST(29, octave_code == 2)) FLOW_STEP(29, set_text(octave_command, FLOW_LITERAL("o2")));
    if (FLOW_TEST(30, octave_code == 3)) FLOW_STEP(30, set_text(octave_command, FLOW_LITERAL("o3")));
    if (FLOW_TEST(31, octave_code == 4)) FLOW_STEP(31, set_text(octave_command, FLOW_LITERAL("o4")));
    if (FLOW_TEST(32, octave_code == 5)) FLOW_STEP(32, set_text(octave_command, FLOW_LITERAL("o5")));
    if (FLOW_TEST(33, octave_code == 6)) FLOW_STEP(33, set_text(octave_command, FLOW_LITERAL("o6")));
    if (FLOW_TEST(34, octave_code == 7)) FLOW_STEP(34, set_text(octave_command, FLOW_LITERAL("o7")));
    // join_texts gives a new temporary such as "o4" plus "c", giving "o4c", which set_text copies
    // into music_string.
    FLOW_STEP(35, set_text(music_string, join_texts(octave_command, note_letter)));
    // The position now sits on the shown record's octave, always a multiple of 8: 8 gives record
    // 1, 16 gives record 2.
    FLOW_STEP(37, record_number = song_position / 8);
    // format_single and text_from_cstring both make temporaries; join_texts releases them and its
    // result is the temporary that gets printed.
    FLOW_STEP(38, print_line({FLOW_LITERAL("note seg:"),
                         join_texts(format_single(record_number),
                                    text_from_cstring(" "))}));
    FLOW_STEP(39, print_line({FLOW_LITERAL("note: "), music_string}));
    FLOW_STEP(40, print_line({FLOW_LITERAL("------------------------------------")}));
    FLOW_STEP(41, print_line({FLOW_LITERAL("1 - edit note")}));
    FLOW_STEP(42, print_line({FLOW_LITERAL("2 - play note")}));
    FLOW_STEP(43, print_line({FLOW_LITERAL("3 - play whole song")}));
    FLOW_STEP(44, print_line({FLOW_LITERAL("4 - back to main")}));
    FLOW_STEP(45, print_line({FLOW_LITERAL("q - prev note ---- w - next note")}));

label_1110:
    FLOW_STEP(46, );
editor_pass:
    FLOW_STEP(47, );
    FLOW_STEP(48, set_text(key_text, read_key()));
    if (FLOW_TEST(49, texts_equal(key_text, FLOW_LITERAL("4")))) {
        // Leaving the editor closes the song file before the main menu is drawn again.
        FLOW_STEP(49, close_file(1, 1));
        goto label_100;
    }
    if (FLOW_TEST(50, texts_equal(key_text, FLOW_LITERAL("1")))) {
        FLOW_STEP(51, print_line({FLOW_LITERAL("--------------------------------------")}));
        FLOW_STEP(52, ask_typed_line(FLOW_LITERAL("enter note (a-g)"), typed_note));
        FLOW_STEP(53, ask_typed_line(FLOW_LITERAL("enter octave (1-7)"), typed_octave));
        // A typed note outside a to g matches no test, so new_note_code keeps its value from the
        // last edit, or 0 before any edit.
        if (FLOW_TEST(54, texts_equal(typed_note, FLOW_LITERAL("a")))) FLOW_STEP(54, new_note_code = 1);
        if (FLOW_TEST(55, texts_equal(typed_note, FLOW_LITERAL("b")))) FLOW_STEP(55, new_note_code = 2);
        if (FLOW_TEST(56, texts_equal(typed_note, FLOW_LITERAL("c")))) FLOW_STEP(56, new_note_code = 3);
        if (FLOW_TEST(57, texts_equal(typed_note, FLOW_LITERAL("d")))) FLOW_STEP(57, new_note_code = 4);
        if (FLOW_TEST(58, texts_equal(typed_note, FLOW_LITERAL("e")))) FLOW_STEP(58, new_note_code = 5);
        if (FLOW_TEST(59, texts_equal(typed_note, FLOW_LITERAL("f")))) FLOW_STEP(59, new_note_code = 6);
        if (FLOW_TEST(60, texts_equal(typed_note, FLOW_LITERAL("g")))) FLOW_STEP(60, new_note_code = 7);
        // The same holds for the octave: any text other than 1 to 7 leaves new_octave_code as it
        // was.
        if (FLOW_TEST(62, texts_equal(typed_octave, FLOW_LITERAL("1")))) FLOW_STEP(62, new_octave_code = 1);
        if (FLOW_TEST(63, texts_equal(typed_octave, FLOW_LITERAL("2")))) FLOW_STEP(63, new_octave_code = 2);
        if (FLOW_TEST(64, texts_equal(typed_octave, FLOW_LITERAL("3")))) FLOW_STEP(64, new_octave_code = 3);
        if (FLOW_TEST(65, texts_equal(typed_octave, FLOW_LITERAL("4")))) FLOW_STEP(65, new_octave_code = 4);
        if (FLOW_TEST(66, texts_equal(typed_octave, FLOW_LITERAL("5")))) FLOW_STEP(66, new_octave_code = 5);
        if (FLOW_TEST(67, texts_equal(typed_octave, FLOW_LITERAL("6")))) FLOW_STEP(67, new_octave_code = 6);
        if (FLOW_TEST(68, texts_equal(typed_octave, FLOW_LITERAL("7")))) FLOW_STEP(68, new_octave_code = 7);
        // The position is on the octave, for example 8; moving back to 4 writes the note, 8 takes
        // the octave, and step 73 returns to 4.
        FLOW_STEP(69, song_position = song_position - 4);
        FLOW_STEP(70, write_at(1, round_position(song_position),
                          describe_bytes(storage_of(new_note_code), 4, &write_70), 1));
        FLOW_STEP(71, song_position = song_position + 4);
        FLOW_STEP(72, write_at(1, round_position(song_position),
                          describe_bytes(storage_of(new_octave_code), 4, &write_72), 1));
        FLOW_STEP(73, song_position = song_position - 4);
        // The redraw reads the record just written back from the file, so the screen shows what
        // the file now holds.
        goto label_1100;
    }
    // Playing the note does not jump: the remaining key tests all fail and the loop goes back to
    // editor_pass without redrawing.
    if (FLOW_TEST(77, texts_equal(key_text, FLOW_LITERAL("2")))) FLOW_STEP(77, play_music(music_string));
    if (FLOW_TEST(78, texts_equal(key_text, FLOW_LITERAL("3")))) {
        // Playing the whole song starts at the first record, whatever record the editor showed.
        FLOW_STEP(79, song_position = 4);
    label_1200:
        FLOW_STEP(80, );
        FLOW_STEP(81, read_at(1, round_position(song_position),
                         describe_bytes(storage_of(play_note_code), 4, &read_81), 1));
        FLOW_STEP(82, song_position = song_position + 4);
        FLOW_STEP(83, read_at(1, round_position(song_position),
                         describe_bytes(storage_of(play_octave_code), 4, &read_83), 1));
        // After this step the position points at the next record's note, 8 further on than at the
        // loop's start.
        FLOW_STEP(84, song_position = song_position + 4);
        if (FLOW_TEST(85, play_note_code == 1)) FLOW_STEP(85, set_text(play_note_letter, FLOW_LITERAL("a")));
        if (FLOW_TEST(86, play_note_code == 2)) FLOW_STEP(86, set_text(play_note_letter, FLOW_LITERAL("b")));
        if (FLOW_TEST(87, play_note_code == 3)) FLOW_STEP(87, set_text(play_note_letter, FLOW_LITERAL("c")));
        if (FLOW_TEST(88, play_note_code == 4)) FLOW_STEP(88, set_text(play_note_letter, FLOW_LITERAL("d")));
        if (FLOW_TEST(89, play_note_code == 5)) FLOW_STEP(89, set_text(play_note_letter, FLOW_LITERAL("e")));
        if (FLOW_TEST(90, play_note_code == 6)) FLOW_STEP(90, set_text(play_note_letter, FLOW_LITERAL("f")));
        if (FLOW_TEST(91, play_note_code == 7)) FLOW_STEP(91, set_text(play_note_letter, FLOW_LITERAL("g")));
        if (FLOW_TEST(93, play_octave_code == 1)) FLOW_STEP(93, set_text(play_octave_command, FLOW_LITERAL("o1")));
        if (FLOW_TEST(94, play_octave_code == 2)) FLOW_STEP(94, set_text(play_octave_command, FLOW_LITERAL("o2")));
        if (FLOW_TEST(95, play_octave_code == 3)) FLOW_STEP(95, set_text(play_octave_command, FLOW_LITERAL("o3")));
        if (FLOW_TEST(96, play_octave_code == 4)) FLOW_STEP(96, set_text(play_octave_command, FLOW_LITERAL("o4")));
        if (FLOW_TEST(97, play_octave_code == 5)) FLOW_STEP(97, set_text(play_octave_command, FLOW_LITERAL("o5")));
        if (FLOW_TEST(98, play_octave_code == 6)) FLOW_STEP(98, set_text(play_octave_command, FLOW_LITERAL("o6")));
        if (FLOW_TEST(99, play_octave_code == 7)) FLOW_STEP(99, set_text(play_octave_command, FLOW_LITERAL("o7")));
        // A note code of 0 ends the song play; the letter and octave set just before are not used,
        // and the redraw reads at the position where the loop stopped.
        if (FLOW_TEST(100, play_note_code == 0)) goto label_1100;
        FLOW_STEP(103, set_text(play_music_string,
                           join_texts(play_octave_command, play_note_letter)));
        FLOW_STEP(105, play_music(play_music_string));
        goto label_1200;
    }
    if (FLOW_TEST(108, texts_equal(key_text, FLOW_LITERAL("w")))) {
        // From position 8k of the record shown, 8k plus 4 is the next record's note, and the
        // redraw adds another 4.
        FLOW_STEP(108, song_position = song_position + 4);
        goto label_1100;
    }
    if (FLOW_TEST(109, texts_equal(key_text, FLOW_LITERAL("q")))) {
        // Position 8 is the first record, so there is no earlier one: the screen stays and the
        // editor waits for the next key.
        if (FLOW_TEST(110, song_position <= 8)) goto label_1110;
        // From 16, the octave of record 2, minus 12 gives 4, the note of record 1.
        FLOW_STEP(112, song_position = song_position - 12);
        goto label_1100;
    }
    goto editor_pass;

label_2000:
    FLOW_STEP(115, );
    FLOW_STEP(116, ask_typed_line(FLOW_LITERAL("enter song file name"), file_name));
    // The position is set before the file is opened, unlike the editor's order; both start at the
    // first record's note.
    FLOW_STEP(117, song_position = 4);
    FLOW_STEP(118, open_file(file_name, binary_mode, 0, 0, 1, 0, 0));
label_2200:
    FLOW_STEP(119, );
    FLOW_STEP(120, read_at(1, round_position(song_position),
                      describe_bytes(storage_of(play_note_code), 4, &read_120), 1));
    FLOW_STEP(121, song_position = song_position + 4);
    FLOW_STEP(122, read_at(1, round_position(song_position),
                      describe_bytes(storage_of(play_octave_code), 4, &read_122), 1));
    // The position now points at the next record, so each pass of the loop plays one record in
    // file order.
    FLOW_STEP(123, song_position = song_position + 4);
    if (FLOW_TEST(124, play_note_code == 1)) FLOW_STEP(124, set_text(play_note_letter, FLOW_LITERAL("a")));
    if (FLOW_TEST(125, play_note_code == 2)) FLOW_STEP(125, set_text(play_note_letter, FLOW_LITERAL("b")));
    if (FLOW_TEST(126, play_note_code == 3)) FLOW_STEP(126, set_text(play_note_letter, FLOW_LITERAL("c")));
    if (FLOW_TEST(127, play_note_code == 4)) FLOW_STEP(127, set_text(play_note_letter, FLOW_LITERAL("d")));
    if (FLOW_TEST(128, play_note_code == 5)) FLOW_STEP(128, set_text(play_note_letter, FLOW_LITERAL("e")));
    if (FLOW_TEST(129, play_note_code == 6)) FLOW_STEP(129, set_text(play_note_letter, FLOW_LITERAL("f")));
    if (FLOW_TEST(130, play_note_code == 7)) FLOW_STEP(130, set_text(play_note_letter, FLOW_LITERAL("g")));
    if (FLOW_TEST(132, play_octave_code == 1)) FLOW_STEP(132, set_text(play_octave_command, FLOW_LITERAL("o1")));
    if (FLOW_TEST(133, play_octave_code == 2)) FLOW_STEP(133, set_text(play_octave_command, FLOW_LITERAL("o2")));
    if (FLOW_TEST(134, play_octave_code == 3)) FLOW_STEP(134, set_text(play_octave_command, FLOW_LITERAL("o3")));
    if (FLOW_TEST(135, play_octave_code == 4)) FLOW_STEP(135, set_text(play_octave_command, FLOW_LITERAL("o4")));
    if (FLOW_TEST(136, play_octave_code == 5)) FLOW_STEP(136, set_text(play_octave_command, FLOW_LITERAL("o5")));
    if (FLOW_TEST(137, play_octave_code == 6)) FLOW_STEP(137, set_text(play_octave_command, FLOW_LITERAL("o6")));
    if (FLOW_TEST(138, play_octave_code == 7)) FLOW_STEP(138, set_text(play_octave_command, FLOW_LITERAL("o7")));
    // A note code of 0 ends the song: file 1 is closed and the main menu is drawn again.
    if (FLOW_TEST(139, play_note_code == 0)) {
        FLOW_STEP(139, close_file(1, 1));
        goto label_100;
    }
    FLOW_STEP(142, set_text(play_music_string,
                       join_texts(play_octave_command, play_note_letter)));
    FLOW_STEP(144, play_music(play_music_string));
    // Each pass plays its note before the next record is read.
    goto label_2200;
}

}  // namespace song_editor

void program_thread_entry() {
    // Names the thread before the logic starts, so the tools show "logic" for this thread's whole
    // life.
    platform::name_this_thread("logic");
    song_editor::song_editor_main();
}

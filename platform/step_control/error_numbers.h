// Every number the program shows in a dialog, in one place.
//
// The unhandled-error numbers are the ones a platform operation raises and the
// "Unhandled Error #" dialog reports (error_message in step_control.h holds
// their texts). The allocation numbers tell, under "Critical Error #" with
// "Out of memory", which allocation failed; each names one place in the
// platform, so a report leads straight to it.
#pragma once

namespace platform {

namespace error_number {
constexpr int illegal_function_call = 5;    // music: a refused octave
constexpr int division_by_zero = 11;        // critical: an arithmetic trap
constexpr int bad_file_name_or_number = 52;
constexpr int file_not_found = 53;
constexpr int file_already_open = 55;
constexpr int bad_record_number = 63;
constexpr int bad_file_name = 64;
constexpr int device_unavailable = 68;
constexpr int permission_denied = 70;
constexpr int path_file_access_error = 75;
constexpr int path_not_found = 76;
}  // namespace error_number

namespace allocation_number {
constexpr int new_text = 1;         // text: a variable's storage
constexpr int literal = 2;          // text: a temporary from a literal
constexpr int copy = 3;             // text: an assignment's copy
constexpr int join = 4;             // text: a joined text
constexpr int note_sound = 12;      // music: the sound of a call
constexpr int sound_block = 13;     // sound queue: a block of the stream
constexpr int read_buffer = 14;     // binary file: a read wider than the stack
constexpr int line_first_copy = 16;    // line input: the screen as it began
constexpr int line_working_copy = 17;  // line input: the screen it redraws
}  // namespace allocation_number

}  // namespace platform

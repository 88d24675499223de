// The keyboard as the logic uses it: the key read and the line input.
#pragma once

#include "platform/text/text.h"

namespace platform {

// A new temporary text for the oldest waiting key, never waiting for one:
// empty when none waits, one character for a key with a character code, a
// zero byte and the scan code for a key that types no character, a lone zero
// byte when both codes are 0. Gives up the thread's time slice on every call
// made while no error is pending; returns the empty text while one is.
Text* read_key();

// Hands over the variable that the next input_line fills; that call uses the
// hand-over up, so every line input needs its own.
void input_target(Text* target);

// Reads one typed line into the target handed over, with echo and editing.
// Returns early, the line unfinished, when the stop request is set; the caller
// tests stop_requested() at once. Does nothing while an error is pending.
// Critical errors 16 and 17 when its copies of the screen cannot be made.
void input_line(int target_count, int line_end_after_enter);

}  // namespace platform

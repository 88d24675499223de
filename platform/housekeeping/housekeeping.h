// The housekeeping thread: renders frames, feeds the audio output and carries
// out the orderly end.
//
// About every 32 ms it renders the screen cells into the frame exchange;
// about every 16 ms it moves the sound queue on to the audio output; when it
// finds the end request it carries out the orderly end:
//   1. sets the stop request and the event flag, and waits for the logic's
//      thread to stop (after an open error dialog has been answered, since
//      the dialog holds the logic);
//   2. drops an error that was raised but never reported, and closes every
//      open file;
//   3. closes the audio output on a thread of its own and waits for that
//      close at most about half a second of real time: a stalled device can
//      hold its close for good;
//   4. ends the process with exit code 0, whether the audio close finished
//      or not. The real exit (_exit) ends a close still stuck with the
//      process.
#pragma once

#include "platform/sound_queue/audio_output.h"

namespace platform {

struct HousekeepingOptions {
    bool render = true;             // off in tests that need no frames
    AudioOutput* audio = nullptr;   // none: the sound queue is not moved on
};

// Starts the thread; it runs until the orderly end ends the process (or, in
// tests, until the exit edge unwinds it). Tests join it with
// join_housekeeping.
void start_housekeeping(const HousekeepingOptions& options);

// Joins the housekeeping thread after the exit edge unwound it (tests), and
// then the audio close's thread: a test whose output's close outlived the
// bound must let that close return first, or this waits for it.
void join_housekeeping();

}  // namespace platform

// The housekeeping thread: renders frames, feeds the audio output and carries
// out the orderly end.
//
// About every 32 ms it renders the screen cells into the frame exchange;
// about every 16 ms it moves the sound queue on to the audio output; when it
// finds the end request it sets the stop request and the event flag, waits
// for the logic's thread to stop, closes every open file, closes the audio
// output and ends the process with exit code 0.
#pragma once

#include "platform/sound_queue/audio_output.h"

namespace platform {

struct HousekeepingOptions {
    bool render = true;             // off in tests that need no frames
    AudioOutput* audio = nullptr;   // none: the sound queue is not moved on
};

// Starts the thread; it runs until the orderly end ends the process (or, in
// tests, until the exit edge unwinds it). Call stop_housekeeping_for_tests to
// join it in tests.
void start_housekeeping(const HousekeepingOptions& options);

// Joins the housekeeping thread after the exit edge unwound it (tests).
void join_housekeeping();

}  // namespace platform

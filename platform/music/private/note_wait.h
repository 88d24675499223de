// How long play_music waits after queueing a text's sound, and the wait.
//
// The wait keeps about half a second of sound queued ahead of what is heard:
// a call waits a little less than its own sound lasts, and longer still when
// more than 4 blocks were already queued, so that a producer that calls note
// after note neither runs the queue dry nor races ahead of the device.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::music {

struct NoteWait {
    int extra_ms = 0;  // from the blocks queued before the call
    int sound_ms = 0;  // the call's own sound, in whole milliseconds
    int own_ms = 0;    // trunc(0.95 * sound_ms) - 250
    int total_ms = 0;  // own_ms + extra_ms when own_ms > 0, else 0
};

// trunc(0.95 * trunc(1000 * q)) - 250, or 0 when negative, where q is the
// counted blocks' length in seconds, and counts as 0 below 0.375 s (4 blocks
// or fewer).
int extra_ms_for_blocks(int counted_blocks);

// counted_blocks must be counted before the call's frames were added.
NoteWait note_wait(int counted_blocks, std::size_t added_frames);

// Waits wait_ms on the platform clock, measured from the call: sleeps of 9 ms,
// each followed by check_events(0), while more than 9 ms remain, then the
// rest. A pause inside a check holds the wait there; once the pause ends the
// wait ends as soon as wait_ms have passed since its start. May never return:
// on a stop request check_events parks the logic's thread.
void wait_with_checks(std::uint32_t wait_ms);

}  // namespace platform::music

// The sound queue: one stream of frames for the run, cut into blocks.
//
// The player adds frames to the current block; a block that becomes full
// joins the waiting blocks. About every 16 ms the housekeeping thread moves
// the queue on: it hands waiting blocks to the audio output while that holds
// fewer than 4 (a block the output refuses stays waiting, first in line),
// takes played blocks back only while another block waits, and
// completes a current block that has had no new frame for 20 ms with silence.
//
// Every sample is scaled by 32767/32768 (truncated toward zero) as it enters
// the queue: this is its way to the output, so the blocks hold exactly what
// the output plays (a sample of 16383 arrives as 16382).
//
// THREADING: the logic's thread adds and counts, the housekeeping thread
// moves on; a short lock inside the queue keeps the two apart. Neither side
// waits for the other beyond that lock, and the output is called only from
// move_on, on the housekeeping thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/sound_queue/audio_output.h"

namespace platform {

// The scaling of a sample on its way to the output.
constexpr std::int16_t scale_for_output(std::int16_t sample) {
    return static_cast<std::int16_t>(sample * 32767 / 32768);
}

// A block that stays quiet this long after its last frame is completed with
// silence and sent on, so the end of a lone note is heard.
constexpr std::uint64_t block_completion_ms = 20;

class SoundQueue {
public:
    // Logic's thread: adds interleaved stereo frames at time now_ms and returns
    // the blocks that counted as queued just before them (counted_blocks),
    // taken under the same lock as the add so that no move-on falls between
    // the count and the add. A critical error (allocation 13) when the memory
    // for a block cannot be had.
    int add_frames(const std::int16_t* interleaved, std::size_t frame_count,
                   std::uint64_t now_ms);
    // The blocks that count as queued: those the output holds and has not
    // given back, plus the full blocks waiting for it. The current, partly
    // filled block does not count.
    int counted_blocks();

    // Housekeeping thread: one move-on at time now_ms. First, while blocks
    // wait: takes back what the output has played, hands waiting blocks over
    // oldest first while it holds fewer than 4, and starts it when it is not
    // playing. Then, when no block waits: completes a current block that has
    // had no frame for block_completion_ms with silence; that block waits for
    // the next move-on to be handed over.
    void move_on(AudioOutput& output, std::uint64_t now_ms);

    // Frames waiting in the current, partly filled block (tests).
    std::size_t current_block_frames();
    // Full blocks not yet handed to the output (tests).
    int waiting_blocks();
    // Empties the queue and forgets what an output held; only between test
    // runs.
    void reset();

private:
    void append_locked(const std::int16_t* interleaved,
                       std::size_t frame_count);
    void hand_over_locked(AudioOutput& output);
    void complete_idle_block_locked(std::uint64_t now_ms);

    std::mutex mutex_;
    std::deque<std::vector<std::int16_t>> waiting_;
    std::vector<std::int16_t> current_;
    int held_by_output_ = 0;
    std::uint64_t last_add_ms_ = 0;
};

// The one queue of the run, made at its first use.
SoundQueue& sound_queue();

}  // namespace platform

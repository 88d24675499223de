// The sound queue: one stream of frames for the run, cut into blocks.
//
// The player adds frames to the current block; a block that becomes full
// joins the waiting blocks. About every 16 ms the housekeeping thread moves
// the queue on: it hands waiting blocks to the audio output while that holds
// fewer than 4, takes played blocks back only while another block waits, and
// completes a current block that has had no new frame for 20 ms with silence.
//
// THREADING: the logic's thread adds and counts, the housekeeping thread
// moves on; a short lock inside the queue keeps the two apart. Neither side
// waits for the other beyond that lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/sound_queue/audio_output.h"

namespace platform {

class SoundQueue {
public:
    // Logic's thread: adds interleaved stereo frames at time now_ms.
    void add_frames(const std::int16_t* interleaved, std::size_t frame_count,
                    std::uint64_t now_ms);
    // Logic's thread: the blocks that count as queued: those the output holds
    // and has not given back, plus the full blocks waiting for it.
    int counted_blocks();

    // Housekeeping thread: one move-on at time now_ms.
    void move_on(AudioOutput& output, std::uint64_t now_ms);

    // Frames waiting in the current, partly filled block (tests).
    std::size_t current_block_frames();
    // Full blocks not yet handed to the output (tests).
    int waiting_blocks();
    // Empties the queue; only between test runs.
    void reset();

private:
    std::mutex mutex_;
    std::deque<std::vector<std::int16_t>> waiting_;
    std::vector<std::int16_t> current_;
    int held_by_output_ = 0;
    std::uint64_t last_add_ms_ = 0;
};

SoundQueue& sound_queue();

}  // namespace platform

// The audio output behind the sound queue: it takes blocks of 4096 frames of
// 16-bit stereo sound at 44100 frames a second, holds at most 4 at a time and
// tells which it has played. The real one is an OpenAL Soft streaming source;
// tests use one of their own.
//
// THREADING: only the housekeeping thread calls an output (and the orderly
// end, on that same thread).
#pragma once

#include <cstdint>

#include "platform/sound_format/sound_format.h"

namespace platform {

constexpr int output_block_limit = 4;

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Takes back, oldest first, the blocks that have finished playing and
    // returns how many it took back.
    virtual int reclaim_played() = 0;
    // Queues one block of block_frames interleaved stereo frames and returns
    // true, or returns false when it cannot take the block now (it then holds
    // nothing more, and the caller keeps the block to offer it again).
    virtual bool hand_over(const std::int16_t* interleaved_frames) = 0;
    // True while the output is playing what it holds.
    virtual bool playing() = 0;
    // Starts (or restarts) playing what it holds.
    virtual void start() = 0;
    // Silences and releases everything; the output is not used again.
    virtual void close() = 0;
};

}  // namespace platform

// The fake-time audio output of the flow fuzzer.
#include "paced_audio.h"

#include <algorithm>

namespace flow_fuzz {

void PacedAudio::reset() { *this = PacedAudio{}; }

void PacedAudio::set_now_ms(std::uint64_t now_ms) {
    // Multiplying before dividing means the frame count is rounded down only once.
    now_frames_ = now_ms * platform::sample_rate_hz / 1000;
}

void PacedAudio::advance() {
    // Whole blocks are retired one at a time. Each block starts where the previous one ended, so
    // leftover time carries into the next block.
    while (playing_ && unplayed_ > 0 &&
           now_frames_ - block_start_frames_ >= platform::block_frames) {
        block_start_frames_ += platform::block_frames;
        --unplayed_;
        ++played_;
    }
    // Running dry stops playback. start() must then restart the clock at the current time.
    if (unplayed_ == 0) playing_ = false;
}

int PacedAudio::reclaim_played() {
    advance();
    const int taken_back = played_;
    played_ = 0;
    return taken_back;
}

bool PacedAudio::hand_over(const std::int16_t*) {
    ++unplayed_;
    // Played blocks that have not been reclaimed yet count as held.
    most_held_ = std::max(most_held_, unplayed_ + played_);
    return true;
}

bool PacedAudio::playing() {
    advance();
    return playing_;
}

void PacedAudio::start() {
    advance();
    if (playing_ || unplayed_ == 0) return;
    playing_ = true;
    block_start_frames_ = now_frames_;
}

}  // namespace flow_fuzz

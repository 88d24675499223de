// The sound queue.
//
// Invariants, under the lock: current_ holds fewer than block_frames frames
// (a full block moves to waiting_ at once), every block in waiting_ holds
// exactly block_frames frames, and held_by_output_ is the number of blocks
// handed over and not yet taken back, 0 to output_block_limit. The output
// copies a block when it is handed over, so the queue drops its own copy then.
#include "platform/sound_queue/sound_queue.h"

#include <algorithm>
#include <new>

#include "platform/step_control/error_numbers.h"
#include "platform/step_control/step_control.h"

namespace platform {

int SoundQueue::add_frames(const std::int16_t* interleaved,
                           std::size_t frame_count, std::uint64_t now_ms) {
    bool out_of_memory = false;
    int counted_before = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        counted_before = held_by_output_ + static_cast<int>(waiting_.size());
        try {
            append_locked(interleaved, frame_count);
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
        }
        last_add_ms_ = now_ms;
    }
    // Outside the lock: the box waits on a person, and housekeeping must not.
    if (out_of_memory) raise_out_of_memory(allocation_number::sound_block);
    return counted_before;
}

void SoundQueue::append_locked(const std::int16_t* interleaved,
                               std::size_t frame_count) {
    std::size_t left = frame_count * channels;
    while (left > 0) {
        if (current_.capacity() < block_samples) {
            current_.reserve(block_samples);
        }
        const std::size_t room = block_samples - current_.size();
        const std::size_t taken = std::min(room, left);
        for (std::size_t i = 0; i < taken; ++i) {
            current_.push_back(scale_for_output(interleaved[i]));
        }
        interleaved += taken;
        left -= taken;
        if (current_.size() == block_samples) {
            waiting_.push_back(std::move(current_));
            current_ = {};
        }
    }
}

int SoundQueue::counted_blocks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_by_output_ + static_cast<int>(waiting_.size());
}

void SoundQueue::move_on(AudioOutput& output, std::uint64_t now_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!waiting_.empty()) hand_over_locked(output);
    if (waiting_.empty()) complete_idle_block_locked(now_ms);
}

// A played block is taken back only here, while another waits: until then
// it still counts as queued, which is what paces the player's waits.
void SoundQueue::hand_over_locked(AudioOutput& output) {
    held_by_output_ = std::max(0, held_by_output_ - output.reclaim_played());
    while (!waiting_.empty() && held_by_output_ < output_block_limit) {
        // A refused block stays first in line for the next move-on, and only
        // blocks the output took count as held by it.
        if (!output.hand_over(waiting_.front().data())) break;
        waiting_.pop_front();
        ++held_by_output_;
    }
    if (!output.playing()) output.start();
}

// now_ms may lag the time of the last add (the housekeeping read its clock
// before the player's add took the lock); that block is not idle.
void SoundQueue::complete_idle_block_locked(std::uint64_t now_ms) {
    if (current_.empty() || now_ms < last_add_ms_ + block_completion_ms) return;
    try {
        waiting_.emplace_back();
    } catch (const std::bad_alloc&) {
        return;  // the block stays current and is tried again next move-on
    }
    current_.resize(block_samples, 0);  // within the capacity reserved on add
    waiting_.back().swap(current_);
}

std::size_t SoundQueue::current_block_frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_.size() / channels;
}

int SoundQueue::waiting_blocks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(waiting_.size());
}

void SoundQueue::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.clear();
    current_ = {};
    held_by_output_ = 0;
    last_add_ms_ = 0;
}

SoundQueue& sound_queue() {
    static SoundQueue queue;
    return queue;
}

}  // namespace platform

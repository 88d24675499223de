// The long-run clock.
#include "long_run_clock.h"

#include <thread>

#include "platform/screen/screen.h"
#include "platform/sound_queue/sound_queue.h"
#include "resident_memory.h"

namespace long_runs {

using namespace std::chrono_literals;

std::uint64_t LongRunClock::now_ms() { return now_ms_.load(); }

void LongRunClock::sleep_ms(std::uint32_t ms) {
    if (ms == 0) {
        if (armed_.load(std::memory_order_acquire)) count_key_read();
    } else {
        slept_ = true;
        const std::uint64_t now = now_ms_.fetch_add(ms) + ms;
        if (audio_ != nullptr) platform::sound_queue().move_on(*audio_, now);
    }
    // Still a real yield: the main thread feeds the key buffer meanwhile.
    std::this_thread::yield();
}

bool LongRunClock::arm(PassCount kind, std::uint64_t target_passes,
                       std::chrono::seconds stall) {
    kind_ = kind;
    target_ = target_passes;
    armed_.store(true, std::memory_order_release);
    std::unique_lock lock(mutex_);
    return reached_.wait_for(lock, stall, [&] { return baseline_taken_; });
}

// The first read after arming only takes the baseline: what the logic did
// before it is no pass of the run.
bool LongRunClock::read_ends_pass() {
    const std::uint64_t generation = platform::screen_generation();
    const bool baseline = !baseline_taken_;
    const bool busy = slept_ || generation != last_generation_;
    slept_ = false;
    last_generation_ = generation;
    if (baseline) {
        {
            std::lock_guard lock(mutex_);
            baseline_taken_ = true;
        }
        reached_.notify_all();
        return false;
    }
    return kind_ == PassCount::key_reads || busy;
}

// Runs inside read_key, on the logic's thread: the pass that ends here is
// over, and the next has not begun, so both figures are read at the same
// point of a pass.
void LongRunClock::count_key_read() {
    if (!read_ends_pass()) return;
    const std::uint64_t ended = passes() + 1;
    passes_.store(ended, std::memory_order_relaxed);
    if (ended == 1) first_kib_.store(resident_kib());
    if (ended < target_) return;
    last_kib_.store(resident_kib());
    armed_.store(false, std::memory_order_relaxed);
    {
        std::lock_guard lock(mutex_);
        target_reached_ = true;
    }
    reached_.notify_all();
}

bool LongRunClock::wait_for_target(std::chrono::seconds stall,
                                   const std::function<bool()>& gone_wrong) {
    std::unique_lock lock(mutex_);
    std::uint64_t seen = passes();
    auto last_progress = std::chrono::steady_clock::now();
    while (!target_reached_) {
        reached_.wait_for(lock, 200ms);
        if (target_reached_) break;
        if (gone_wrong()) return false;
        const auto now = std::chrono::steady_clock::now();
        if (passes() != seen) {
            seen = passes();
            last_progress = now;
        } else if (now - last_progress > stall) {
            return false;
        }
    }
    return true;
}

}  // namespace long_runs

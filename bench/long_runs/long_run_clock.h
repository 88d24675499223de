// The clock of a long run: sleeps cost no time, and key reads mark passes.
//
// A sleep of more than 0 ms returns at once and moves a made-up now_ms on by
// its length, so a note's wait of some 220 ms takes microseconds. When the run
// has an audio output, each such sleep also moves the sound queue on, as the
// housekeeping would about every 16 ms; the output plays every block at once,
// so the queue drains between notes as it does on a real device. A sleep of
// 0 ms is the yield that read_key makes once a call, so counting those counts
// the passes of a key wait, and looking back from one to the one before tells
// whether the pass between them did any work.
//
// The resident memory is read on the logic's thread itself, at the end of the
// first pass and of the last one: the two figures are taken at the same point
// of a pass, with nothing of the main thread's in between.
//
// THREADING: in a long run no housekeeping thread runs, so only the logic's
// thread calls now_ms and sleep_ms, and only it moves the queue on and calls
// the output. The main thread arms the count once and then only reads the
// atomics and waits on the condition variable.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/clock/clock.h"
#include "platform/sound_queue/audio_output.h"
#include "support/doubles.h"

namespace long_runs {

enum class PassCount {
    // Every key read is a pass: the idle key waits, where no key comes.
    key_reads,
    // A pass is the work between two key reads, counted at the second one
    // when the logic has slept in between (a note's wait) or changed the
    // screen (a record view). Both are the logic's own doing, so the count is
    // exact however the main thread's typing falls between the reads.
    busy_passes,
};

// The instant output of the flow tests; by default it keeps nothing of what
// it hears, since a long run must not grow by it.
using test_support::InstantAudio;

class LongRunClock final : public platform::Clock {
public:
    // audio: moved on at every sleep of more than 0 ms; nullptr for none.
    explicit LongRunClock(platform::AudioOutput* audio) : audio_(audio) {}

    std::uint64_t now_ms() override;
    void sleep_ms(std::uint32_t ms) override;

    // Main thread, once, while the logic idles in a key wait: passes are
    // counted from the logic's next key read on, which only takes the
    // baseline; arm returns once it has (false when no key read came within
    // `stall`), so a key typed after it belongs to a counted pass. The
    // resident memory is read when pass 1 and pass target_passes end, and the
    // count stops there.
    bool arm(PassCount kind, std::uint64_t target_passes,
             std::chrono::seconds stall);

    // Main thread: waits until the target pass has ended. Returns false when
    // no pass ends for `stall`, or as soon as `gone_wrong` returns true.
    bool wait_for_target(std::chrono::seconds stall,
                         const std::function<bool()>& gone_wrong);

    std::uint64_t passes() const {
        return passes_.load(std::memory_order_relaxed);
    }
    std::int64_t first_kib() const { return first_kib_.load(); }
    std::int64_t last_kib() const { return last_kib_.load(); }

private:
    bool read_ends_pass();
    void count_key_read();

    platform::AudioOutput* const audio_;
    std::atomic<std::uint64_t> now_ms_{0};

    // Written by arm before armed_ is released, read by the logic's thread
    // after it has seen armed_.
    PassCount kind_ = PassCount::key_reads;
    std::uint64_t target_ = 0;
    std::atomic<bool> armed_{false};

    // The logic's thread alone writes these.
    std::uint64_t last_generation_ = 0;  // the screen's, at the last key read
    bool slept_ = false;                 // since the last key read
    std::atomic<std::uint64_t> passes_{0};
    std::atomic<std::int64_t> first_kib_{-1};
    std::atomic<std::int64_t> last_kib_{-1};

    std::mutex mutex_;
    std::condition_variable reached_;
    // Under mutex_:
    bool baseline_taken_ = false;
    bool target_reached_ = false;
};

}  // namespace long_runs

// The doubles of the program's outermost edges, for every in-process run of
// the platform or the logic: unit tests, flow tests, the long runs and the
// fuzz target. Each edge has one double here; a test that needs an edge to
// behave otherwise sets it up through the double's own knobs.
//
// No GoogleTest here: the fuzz target and the long runs link this too.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/edges/edges.h"
#include "platform/sound_queue/audio_output.h"

namespace test_support {

// Thrown by the exit and parking doubles to unwind the thread that reached
// them, where the real edges would end the process or sleep for good.
struct ThreadUnwound {
    // False: the logic's thread was parked; true: the process was to end.
    bool by_exit = false;
    int exit_code = 0;
};

struct ShownDialog {
    std::string title;
    std::string text;
    bool yes_no = true;  // false: a box with only an OK button
};

// Records every box and answers the Yes/No ones. By default a Yes/No box
// waits for the test to answer it (answer), as a person would: the test,
// on another thread, looks at the box first (wait_for_dialog). A test that
// runs the box on its own thread, or wants none, answers them all up front
// (answer_every) or decides each on the asking thread (answer_with).
//
// THREADING: every member is safe from any thread.
class AnsweringDialogs final : public platform::Dialogs {
public:
    bool ask_yes_no(const std::string& title, const std::string& text) override;
    void tell(const std::string& title, const std::string& text) override;

    // One answer for the next box that has none.
    void answer(bool yes);
    // This answer for every box from now on, one that waits included.
    void answer_every(bool yes);
    // Called on the asking thread for every box, OK boxes too (their answer
    // is not used); set before the logic can show one.
    void answer_with(std::function<bool(const ShownDialog&)> decide);

    // Waits for the next box that has not been waited for yet.
    bool wait_for_dialog(ShownDialog& shown, std::chrono::milliseconds bound);
    std::size_t shown_count() const;
    std::vector<ShownDialog> shown() const;

private:
    // Keeps the box; the decision when answer_with gave a function, with the
    // lock then released.
    std::optional<bool> record(std::unique_lock<std::mutex>& lock, const ShownDialog& shown);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ShownDialog> shown_;
    std::size_t waited_ = 0;
    std::deque<bool> answers_;
    int every_ = -1;  // -1: none; else 0 or 1
    std::function<bool(const ShownDialog&)> decide_;
};

// Records the first exit code and unwinds the thread that asked.
class UnwindingExit final : public platform::ProcessExit {
public:
    [[noreturn]] void exit_process(int code) override;
    bool wait_for_exit(int& code, std::chrono::milliseconds bound);
    bool exited() const;
    // The code of the first exit; -1 before one.
    int code() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int code_ = -1;
    bool exited_ = false;
};

// Unwinds the logic's thread where the real edge parks it for good.
class UnwindingParking final : public platform::LogicParking {
public:
    [[noreturn]] void park_forever() override;
    int parked() const { return parked_.load(); }

private:
    std::atomic<int> parked_{0};
};

// An audio output that plays every block the moment it is handed over:
// nothing it is handed stays queued, so every note waits as a lone note does.
// It keeps what it hears only when told to: a long run must not grow by it.
//
// THREADING: one thread calls the output (the housekeeping's or the
// logic's); the counters and what was heard may be read from any thread.
class InstantAudio final : public platform::AudioOutput {
public:
    enum class Keep { nothing, samples };
    explicit InstantAudio(Keep keep = Keep::nothing) : keep_(keep) {}

    int reclaim_played() override;
    bool hand_over(const std::int16_t* interleaved_frames) override;
    bool playing() override { return true; }
    void start() override {}
    void close() override { closed.store(true); }

    // Every block handed over so far, both channels interleaved (with
    // Keep::samples).
    std::vector<std::int16_t> samples();
    // The left channel of every block handed over so far.
    std::vector<std::int16_t> left_samples();

    std::atomic<int> blocks_handed{0};
    std::atomic<bool> closed{false};

private:
    const Keep keep_;
    int unreclaimed_ = 0;
    std::mutex mutex_;
    std::vector<std::int16_t> samples_;
};

// Time that moves only when slept on: a sleep returns at once and moves now
// on by its length. Every sleep is recorded, and on_sleep (set before the
// clock is in use) runs after each, on the sleeping thread: where a test
// acts in the middle of a wait, yields to another thread, or checks what
// must hold at every sleep.
//
// THREADING: now_ms, sleep_ms and the records are safe from any thread.
class FakeClock final : public platform::Clock {
public:
    explicit FakeClock(std::uint64_t start_ms = 0) : now_(start_ms) {}

    std::uint64_t now_ms() override { return now_.load(); }
    void sleep_ms(std::uint32_t ms) override;

    // The sleeps of that length so far.
    int sleeps_of(std::uint32_t ms) const;
    // Every sleep so far, in order.
    std::vector<std::uint32_t> sleeps() const;
    void clear_sleeps();

    std::function<void(std::uint32_t ms)> on_sleep;

private:
    std::atomic<std::uint64_t> now_;
    mutable std::mutex mutex_;
    std::vector<std::uint32_t> sleeps_;
    std::map<std::uint32_t, int> counts_;
};

// The machine's steady clock, really sleeping, with a hook that runs on the
// sleeping thread before each sleep: for a test beside the real
// housekeeping thread (which must keep real time) that watches or acts
// where the logic's thread sleeps (the pause check, a key wait's read).
// on_sleep is set before the clock is installed.
class WatchedClock final : public platform::Clock {
public:
    std::uint64_t now_ms() override;
    void sleep_ms(std::uint32_t ms) override;

    std::function<void(std::uint32_t ms)> on_sleep;
};

}  // namespace test_support

/*
 * Implements the doubles for the program's outermost edges: a dialog double that records every box
 * and answers Yes/No ones from a queue, a standing answer or a function; an exit double that keeps
 * the first code and throws ThreadUnwound; a parking double that counts and throws; an audio
 * output that plays at once; and two clocks. The dialog and exit doubles share one pattern. Each
 * change is made under the mutex and followed by notify_all, so a test thread blocked in
 * wait_for_dialog or wait_for_exit wakes as soon as the logic's thread records a box or an exit.
 */
#include "support/doubles.h"

#include <chrono>
#include <thread>

#include "platform/sound_format/sound_format.h"

namespace test_support {

bool AnsweringDialogs::ask_yes_no(const std::string& title, const std::string& text) {
    std::unique_lock lock(mutex_);
    // With a decision function, record has already released the lock when it returns a value.
    // Without one it returns nullopt and the lock is still held for the wait below.
    if (const auto decided = record(lock, {title, text, true})) return *decided;
    changed_.wait(lock, [&] { return !answers_.empty() || every_ >= 0; });
    // Queued answers are used before the standing one: the queue is checked first, and only an
    // empty queue falls back to answer_every's value.
    if (answers_.empty()) return every_ == 1;
    const bool yes = answers_.front();
    answers_.pop_front();
    return yes;
}

void AnsweringDialogs::tell(const std::string& title, const std::string& text) {
    std::unique_lock lock(mutex_);
    record(lock, {title, text, false});
}

std::optional<bool> AnsweringDialogs::record(std::unique_lock<std::mutex>& lock,
                                             const ShownDialog& shown) {
    shown_.push_back(shown);
    // Wakes wait_for_dialog, which compares shown_.size() with waited_.
    changed_.notify_all();
    if (!decide_) return std::nullopt;
    // Outside the lock: the decision may look at the program, or fail.
    const auto decide = decide_;
    lock.unlock();
    return decide(shown);
}

void AnsweringDialogs::answer(bool yes) {
    std::lock_guard lock(mutex_);
    answers_.push_back(yes);
    changed_.notify_all();
}

void AnsweringDialogs::answer_every(bool yes) {
    std::lock_guard lock(mutex_);
    every_ = yes ? 1 : 0;
    changed_.notify_all();
}

void AnsweringDialogs::answer_with(std::function<bool(const ShownDialog&)> decide) {
    std::lock_guard lock(mutex_);
    decide_ = std::move(decide);
}

bool AnsweringDialogs::wait_for_dialog(ShownDialog& shown, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    // waited_ indexes the next box not yet waited for, so each box is returned by exactly one
    // wait, in the order shown. For example, two boxes shown before any wait come back from the
    // first and second calls.
    if (!changed_.wait_for(lock, bound, [&] { return shown_.size() > waited_; })) {
        return false;
    }
    shown = shown_[waited_++];
    return true;
}

std::size_t AnsweringDialogs::shown_count() const {
    std::lock_guard lock(mutex_);
    return shown_.size();
}

std::vector<ShownDialog> AnsweringDialogs::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

void UnwindingExit::exit_process(int code) {
    {
        std::lock_guard lock(mutex_);
        // Only the first exit's code is kept. A later call still throws, carrying its own code.
        if (!exited_) {
            code_ = code;
            exited_ = true;
        }
        changed_.notify_all();
    }
    // Thrown after the lock is released and waiters are notified, so the test already sees exited_
    // while this thread unwinds.
    throw ThreadUnwound{true, code};
}

bool UnwindingExit::wait_for_exit(int& code, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, bound, [&] { return exited_; })) return false;
    code = code_;
    return true;
}

bool UnwindingExit::exited() const {
    std::lock_guard lock(mutex_);
    return exited_;
}

int UnwindingExit::code() const {
    std::lock_guard lock(mutex_);
    return code_;
}

void UnwindingParking::park_forever() {
    parked_.fetch_add(1);
    throw ThreadUnwound{};
}

int InstantAudio::reclaim_played() {
    // Every handed block counts as played at once. Three hand_over calls followed by two reclaims
    // give 3, then 0.
    const int played = unreclaimed_;
    unreclaimed_ = 0;
    return played;
}

bool InstantAudio::hand_over(const std::int16_t* interleaved_frames) {
    ++unreclaimed_;
    if (keep_ == Keep::samples) {
        std::lock_guard lock(mutex_);
        // Each block adds platform::block_samples values, and only with Keep::samples, so a long
        // run on Keep::nothing does not grow.
        samples_.insert(samples_.end(), interleaved_frames,
                        interleaved_frames + platform::block_samples);
    }
    blocks_handed.fetch_add(1);
    return true;
}

std::vector<std::int16_t> InstantAudio::samples() {
    std::lock_guard lock(mutex_);
    return samples_;
}

std::vector<std::int16_t> InstantAudio::left_samples() {
    std::lock_guard lock(mutex_);
    std::vector<std::int16_t> left;
    left.reserve(samples_.size() / 2);
    // Even indices take the first sample of each interleaved pair, the left channel, so the result
    // is half the length of samples_.
    for (std::size_t i = 0; i < samples_.size(); i += 2) left.push_back(samples_[i]);
    return left;
}

std::uint64_t WatchedClock::now_ms() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void WatchedClock::sleep_ms(std::uint32_t ms) {
    // The hook runs before the real sleep, on the sleeping thread.
    if (on_sleep) on_sleep(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void FakeClock::sleep_ms(std::uint32_t ms) {
    {
        std::lock_guard lock(mutex_);
        sleeps_.push_back(ms);
        ++counts_[ms];
    }
    // Time advances by exactly the slept length: from 100, sleep_ms(10) makes now_ms 110. on_sleep
    // runs afterwards and already sees the new time.
    now_.fetch_add(ms);
    if (on_sleep) on_sleep(ms);
}

int FakeClock::sleeps_of(std::uint32_t ms) const {
    std::lock_guard lock(mutex_);
    const auto found = counts_.find(ms);
    // A length never slept counts 0.
    return found == counts_.end() ? 0 : found->second;
}

std::vector<std::uint32_t> FakeClock::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

void FakeClock::clear_sleeps() {
    std::lock_guard lock(mutex_);
    // Only the records are cleared; now_ keeps its value.
    sleeps_.clear();
    counts_.clear();
}

}  // namespace test_support

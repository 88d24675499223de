// The real program logic on its own thread, as the program starts it, for
// the flow tests, the long runs and the fuzz target.
//
// With the housekeeping option the platform's real housekeeping thread runs
// beside it (no rendering) and carries out the orderly end itself. Without
// it, whoever drives the run plays the housekeeping's part: moving the sound
// queue on where it must, and at the end stop(), the orderly end's
// housekeeping part written once.
//
// The logic's thread ends when an edge double unwinds it (ThreadUnwound);
// anything else it throws is caught and kept, so a driver can tell a broken
// run from one that ended in order.
//
// Start a run inside a Sandbox, and end it (join or stop) before the
// sandbox ends.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sound_queue/audio_output.h"

namespace test_support {

struct RunOptions {
    // The real housekeeping thread: it moves the sound queue on into audio,
    // when there is one, and carries out the orderly end.
    bool housekeeping = false;
    // The output the run ends with (and, with the housekeeping, feeds).
    platform::AudioOutput* audio = nullptr;
};

class LogicRun {
public:
    explicit LogicRun(RunOptions options = {});
    // Joins; a run still going must have been stopped or ended first.
    ~LogicRun();
    LogicRun(const LogicRun&) = delete;
    LogicRun& operator=(const LogicRun&) = delete;

    // Waits for the logic's thread, and the housekeeping's, to end: after an
    // edge has unwound them. Idempotent.
    void join();

    // The housekeeping's part of the orderly end, for a run without the
    // housekeeping thread: sets the stop request (and with it the event
    // flag), waits until the logic's thread has stopped, then drops an error
    // it raised but never reported, closes every file and closes the output.
    // The exit code is the driver's to give. Idempotent.
    void stop();

    std::thread::id id() const { return logic_.get_id(); }
    // The logic's thread threw something that was not an edge's unwinding.
    bool broke() const { return broke_.load(); }
    std::string what_broke() const;

private:
    void run();

    RunOptions options_;
    std::atomic<bool> broke_{false};
    mutable std::mutex mutex_;
    std::string what_broke_;
    bool stopped_ = false;
    std::thread logic_;
};

}  // namespace test_support

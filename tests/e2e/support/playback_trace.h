// The system calls of the running program, in the order a tracer handled
// them: strace, attached to every thread of the program.
//
// A traced thread stops at each system call's entry and again at its exit,
// and goes on only once the tracer has handled that stop. strace handles one
// stop at a time and writes its line before letting the thread go on, so the
// order of the lines in its output is an order the calls really had: a call
// whose entry line comes after another call's exit started after that call
// had ended, however late the tracer got a processor. Its time stamps, on the
// other hand, say when the tracer got round to a stop, and are only used here
// to tell calls from before and after a moment of the test's own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct TracedCall {
    pid_t tid = 0;
    std::string name;
    // The arguments as strace printed them, split at the top-level commas.
    std::vector<std::string> args;
    // std::nullopt while the call has not returned (or the trace ended first).
    std::optional<long long> result;
    // Positions in the trace of the entry and of the return; equal when
    // strace handled no other traced call in between.
    std::size_t entry_line = 0;
    std::size_t exit_line = 0;
    // When the tracer handled the entry and the return, in microseconds of
    // the system clock; exit_us is 0 while the call has not returned.
    std::int64_t entry_us = 0;
    std::int64_t exit_us = 0;

    // The argument at the index as a number (a descriptor, a count); -1
    // when it is missing or no number.
    long long int_arg(std::size_t index) const;
};

// The calls of a trace in the order of their entries. Lines that are no
// system call (signals, exits) are left out.
std::vector<TracedCall> parse_trace(const std::string& text);

class SyscallTrace {
public:
    // Starts strace on the given threads of the process (two or more; every
    // thread when none is given), tracing the named system calls, and returns once each
    // of them is traced; nullptr with the reason in error when strace is
    // missing or cannot attach.
    static std::unique_ptr<SyscallTrace> attach(
        pid_t pid, const std::vector<pid_t>& threads,
        const std::vector<std::string>& calls,
        const std::filesystem::path& output, std::string& error);
    ~SyscallTrace();
    SyscallTrace(const SyscallTrace&) = delete;
    SyscallTrace& operator=(const SyscallTrace&) = delete;

    // The calls traced so far.
    std::vector<TracedCall> calls() const;
    // Waits until the calls traced so far hold what the condition looks for.
    bool wait_for(
        const std::function<bool(const std::vector<TracedCall>&)>& condition,
        std::chrono::milliseconds bound) const;
    // Ends the trace: strace lets every thread go and ends. Returns whether
    // it ended in time.
    bool detach();

private:
    SyscallTrace(pid_t tracer, std::filesystem::path output)
        : tracer_(tracer), output_(std::move(output)) {}

    pid_t tracer_;
    std::filesystem::path output_;
    bool ended_ = false;
};

}  // namespace e2e

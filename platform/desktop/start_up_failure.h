// How the start-up says that it cannot go on, and why.
//
// A start-up step that fails for want of a file descriptor rarely says so:
// Xlib reports only that the display could not be opened, and the GL mode
// check only that no mode was found, although the display and the mode are
// there and it is the descriptor limit that refused them. So every failure
// of the start-up looks at the descriptors before it names its cause.
#pragma once

#include <new>
#include <system_error>

namespace platform::desktop {

constexpr int start_up_failure_exit_code = 1;

// True when a step that needed a new descriptor failed for want of one:
// saved_errno (the errno right after the failure, or 0) is EMFILE or ENFILE,
// or no descriptor is free right now. Keeps no descriptor of its own.
bool out_of_descriptors(int saved_errno);

// "song_editor: <what>" on one line on stderr, followed by ": the process
// has run out of file descriptors (<strerror>; the limit is N)" when that
// is the cause (or the system has, for ENFILE); then the process ends with
// exit code 1.
[[noreturn]] void end_start_up(const char* what, int saved_errno);

// "song_editor: out of memory while <what>" on stderr, then exit code 1.
// Allocates nothing.
[[noreturn]] void end_start_up_out_of_memory(const char* what);

// "song_editor: cannot start the threads: <the error's text>" on stderr,
// then exit code 1. A thread refused with EAGAIN was refused either by the
// limit of processes (RLIMIT_NPROC, counted over every thread of the real
// user) or for the memory of its stack; the line says which in parentheses
// when it can be told. Allocates nothing.
[[noreturn]] void end_start_up_without_threads(const std::system_error& error);

// Runs one step of the start-up (what it does, as in "opening the window");
// an allocation or a thread that fails inside it ends the start-up as above
// instead of leaving the process to die of an uncaught exception.
template <typename Step>
void run_start_up_step(const char* what, Step&& step) {
    try {
        step();
    } catch (const std::bad_alloc&) {
        end_start_up_out_of_memory(what);
    } catch (const std::system_error& error) {
        end_start_up_without_threads(error);
    }
}

}  // namespace platform::desktop

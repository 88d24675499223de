// Step control: the check after each step, errors, the pause and the end.
//
// The logic is one routine of numbered steps. After each step it looks at one
// flag, the event flag, and only when that flag is set does it call
// check_events with the step's line number. Everything that wants the logic's
// attention (a pending error, the Pause key, the stop request) sets its own
// flag first and the event flag after it; the check clears the event flag
// before it looks at the others, so a request that arrives during a check is
// seen by that check or by the next one.
//
// THREADING: the event, pause, end and stop flags are atomics. The window
// thread sets pause, end and event; the housekeeping thread sets stop and
// event; raise_error runs on the logic's thread. Only the logic's thread calls
// check_events, report_error and end_program. No lock is taken.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

struct StepFlags {
    std::atomic<bool> event{false};
    std::atomic<bool> pause{false};
    std::atomic<bool> end_request{false};
    std::atomic<bool> stop_request{false};
    // Set by end_program once the logic will run no more of its steps.
    std::atomic<bool> logic_stopped{false};
    // The error number of the step, 0 when none.
    std::atomic<int> pending_error{0};
};

StepFlags& step_flags();

inline bool event_flag_set() {
    return step_flags().event.load(std::memory_order_acquire);
}
inline bool error_pending() {
    return step_flags().pending_error.load(std::memory_order_relaxed) != 0;
}
inline bool stop_requested() {
    return step_flags().stop_request.load(std::memory_order_acquire);
}

// The check after a step (line number 0 from inside the note wait). Holds the
// program while it is paused, ends it on a stop request, and shows the
// unhandled-error dialog for a pending error: Yes clears it and returns, No
// ends the program. Never returns after a stop.
void check_events(unsigned line);

// Makes the error pending (5 for 0 or a negative number) unless one is pending
// already, then sets the event flag. Error 11 is critical: its message box
// ends the process.
void raise_error(int error_number);

// The handler of arithmetic traps: a critical "Division by zero".
void raise_division_by_zero(int signal_number);

// A critical error for memory that could not be had: a box titled
// "Critical Error #" and the allocation's number, with "Out of memory"; when it
// is closed the process ends at once, without the orderly end.
[[noreturn]] void raise_out_of_memory(int allocation_number);

// The unhandled-error dialog for the pending error and the line of its step.
// Returns true for Yes (the error is then cleared), false for No.
bool report_error(unsigned line);

// The message of an error number, empty for a number this system never raises.
const char* error_message(int error_number);

// Stops the logic for good: marks its thread stopped, waits for the stop
// request and parks the thread. Never returns.
[[noreturn]] void end_program();

// Sets the end request (window closed, Alt+F4, Ctrl+Break, No in the dialog).
void request_end();

// The pause flag, from the window thread: set on the Pause key, cleared by the
// next key.
void set_paused(bool paused);

// The exit code after a critical error. A critical error is a failure, so it
// does not end the process with 0 as a normal end does.
constexpr int critical_error_exit_code = 3;

// Clears every flag; only between test runs, while no program thread runs.
void reset_step_flags();

}  // namespace platform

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
// THREADING: the flags are private atomics behind the named functions below;
// every setter sets its own flag and then the event flag, and every access is
// sequentially consistent. The window thread sets pause and end, the
// housekeeping thread sets stop, raise_error runs on the logic's thread.
// Only the logic's thread calls check_events, report_error and end_program.
// No lock is taken.
//
// The check clears the event flag and then loads the pause and stop flags:
// a store followed by a load of another flag, which release/acquire would
// let the processor reorder (the clear waiting in a store buffer while the
// loads run, then wiping an event flag set meanwhile, so a stop request would
// be lost). The clear is an exchange and every access is seq_cst, which keeps
// the clear ahead of the loads.
#pragma once

#include <cstdint>

namespace platform {

// Read on every step and in every wait; each is one atomic load.
bool event_flag_set();
bool error_pending();
int pending_error();
bool paused();
bool end_requested();
bool stop_requested();
// Whether end_program has marked the logic's thread stopped for good.
bool logic_stopped();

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

// Sets the end request (window closed, Alt+F4, Ctrl+Break, a signal that
// ends the session, No in the dialog), then the event flag. Only atomic
// stores: safe in a signal handler.
void request_end();

// The housekeeping thread's part of the orderly end: sets the stop request,
// then the event flag, so the logic stops at its next check.
void request_stop();

// The pause flag, from the window thread: set on the Pause key, cleared by the
// next key. Setting it sets the event flag after it.
void set_paused(bool paused);

// Sets only the event flag, so that the next step runs its check (tests, and
// anything that wants the check to look again).
void set_event_flag();

// Drops a pending error without a dialog: the orderly end, after the logic
// stopped, so that an error never reported does not keep the files open.
void clear_pending_error();

// The exit code after a critical error. A critical error is a failure, so it
// does not end the process with 0 as a normal end does.
constexpr int critical_error_exit_code = 3;

// Clears every flag; only between test runs, while no program thread runs.
void reset_step_flags();

}  // namespace platform

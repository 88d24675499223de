// The check after a step, errors and the orderly stop of the logic.
#include "platform/step_control/step_control.h"

#include <atomic>
#include <cstdio>
#include <new>
#include <string>

#include "platform/clock/clock.h"
#include "platform/edges/edges.h"
#include "platform/step_control/error_numbers.h"

namespace platform {
namespace {

// While the program is paused, check_events sleeps this long between looks at the pause and stop
// flags, so a cleared pause or a stop request is seen within about 10 ms.
constexpr std::uint32_t pause_poll_ms = 10;
// Polling period of end_program while it waits for the housekeeping thread's stop request.
constexpr std::uint32_t stop_poll_ms = 16;

// One row of the message table: an error number and the text the unhandled-error dialog shows
// below the line.
struct ErrorMessage {
    int number;
    const char* message;
};

// Searched linearly by error_message; a number missing here yields an empty message, not a
// failure.
constexpr ErrorMessage error_messages[] = {
    {error_number::illegal_function_call, "Illegal function call"},
    {error_number::division_by_zero, "Division by zero"},
    {error_number::bad_file_name_or_number, "Bad file name or number"},
    {error_number::file_not_found, "File not found"},
    {error_number::file_already_open, "File already open"},
    {error_number::bad_record_number, "Bad record number"},
    {error_number::bad_file_name, "Bad file name"},
    {error_number::device_unavailable, "Device unavailable"},
    {error_number::permission_denied, "Permission denied"},
    {error_number::path_file_access_error, "Path/File access error"},
    {error_number::path_not_found, "Path not found"},
};

// Default (seq_cst) order on every access: see the header on why the check
// needs its clear ordered before its loads.
struct StepFlags {
    std::atomic<bool> event{false};
    std::atomic<bool> pause{false};
    std::atomic<bool> end_request{false};
    std::atomic<bool> stop_request{false};
    std::atomic<bool> logic_stopped{false};
    std::atomic<int> pending_error{0};  // the step's error number, 0 when none
};

// The one set of flags shared by every thread; only reset_step_flags puts it back to all false and
// 0.
StepFlags flags;
// request_end only stores to these atomics from a signal handler, which needs them lock-free.
static_assert(std::atomic<bool>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free,
              "request_end runs in a signal handler");

// Shows the box, then ends the process with exit code 3 at once, skipping the orderly end.
[[noreturn]] void critical_error(const std::string& title, const char* text) {
    dialogs().tell(title, text);
    end_process(critical_error_exit_code);
}

}  // namespace

bool event_flag_set() { return flags.event.load(); }
bool error_pending() { return flags.pending_error.load() != 0; }
int pending_error() { return flags.pending_error.load(); }
bool paused() { return flags.pause.load(); }
bool end_requested() { return flags.end_request.load(); }
bool stop_requested() { return flags.stop_request.load(); }
bool logic_stopped() { return flags.logic_stopped.load(); }

const char* error_message(int number) {
    for (const auto& entry : error_messages) {
        if (entry.number == number) return entry.message;
    }
    return "";
}

void raise_error(int number) {
    // Error 11 ends the process even when another error is already pending.
    if (number == error_number::division_by_zero) {
        critical_error("Critical Error",
                       error_message(error_number::division_by_zero));
    }
    // The error number is stored before the event flag, so a check that sees the event also finds
    // the error.
    if (flags.pending_error.load() != 0) return;  // only a step's first error counts
    flags.pending_error.store(
        number <= 0 ? error_number::illegal_function_call : number);
    flags.event.store(true);
}

// The signal number is ignored; every trap this handler gets is reported as division by zero.
void raise_division_by_zero(int) { raise_error(error_number::division_by_zero); }

void raise_out_of_memory(int allocation_number) {
    std::string title;
    // If even the title cannot be built, the process ends without a box, since there is no text to
    // show.
    try {
        title = "Critical Error #" + std::to_string(allocation_number);
    } catch (const std::bad_alloc&) {
        end_process(critical_error_exit_code);
    }
    critical_error(title, "Out of memory");
}

bool report_error(unsigned line) {
    const int number = flags.pending_error.load();
    std::string title;
    std::string text;
    try {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s%u", "Unhandled Error #",
                      static_cast<unsigned>(number));
        title = buffer;
        std::snprintf(buffer, sizeof buffer, "Line: %u (in %s)\n", line,
                      "main module");
        text = std::string(buffer) + error_message(number) + "\nContinue?";
    } catch (const std::bad_alloc&) {
        // Not even the dialog's texts could be made: there is no way to ask.
        end_process(critical_error_exit_code);
    }
    return dialogs().ask_yes_no(title, text);
}

void check_events(unsigned line) {
    // The clear must come before the loads below: a flag set after it then sets the event again,
    // and the next step runs another check.
    flags.event.exchange(false);
    while (flags.pause.load() || flags.stop_request.load()) {
        // A stop request ends the program even while it is paused, so the pause never holds back
        // the orderly end.
        if (flags.stop_request.load()) end_program();
        clock().sleep_ms(pause_poll_ms);
    }
    if (flags.pending_error.load() != 0) {
        // Yes clears the error and lets the step go on; No sets the end request and stops the
        // logic, so the housekeeping thread can carry out the end.
        if (report_error(line)) {
            flags.pending_error.store(0);
            return;
        }
        request_end();
        end_program();
    }
}

void end_program() {
    // Marked before the wait so the other threads can tell that the logic has stopped and is now
    // only waiting for the stop request.
    flags.logic_stopped.store(true);
    while (!flags.stop_request.load()) {
        clock().sleep_ms(stop_poll_ms);
    }
    park_logic_thread();
}

void request_end() {
    // The own flag is stored first, so a check that sees the event flag also sees the request.
    flags.end_request.store(true);
    flags.event.store(true);
}

void request_stop() {
    flags.stop_request.store(true);
    flags.event.store(true);
}

void set_paused(bool paused) {
    // Clearing the pause does not set the event flag: the waiting loop in check_events reads the
    // pause flag itself.
    flags.pause.store(paused);
    if (paused) flags.event.store(true);
}

void set_event_flag() { flags.event.store(true); }

void clear_pending_error() { flags.pending_error.store(0); }

void reset_step_flags() {
    flags.event.store(false);
    flags.pause.store(false);
    flags.end_request.store(false);
    flags.stop_request.store(false);
    flags.logic_stopped.store(false);
    flags.pending_error.store(0);
}

}  // namespace platform

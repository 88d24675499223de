// The check after a step, errors and the orderly stop of the logic.
#include "platform/step_control/step_control.h"

#include <atomic>
#include <cstdio>
#include <new>
#include <string>

#include "platform/clock/clock.h"
#include "platform/edges/edges.h"

namespace platform {
namespace {

constexpr int division_by_zero_error = 11;
constexpr std::uint32_t pause_poll_ms = 10;
constexpr std::uint32_t stop_poll_ms = 16;

struct ErrorMessage {
    int number;
    const char* message;
};

constexpr ErrorMessage error_messages[] = {
    {5, "Illegal function call"},   {11, "Division by zero"},
    {52, "Bad file name or number"}, {53, "File not found"},
    {55, "File already open"},       {63, "Bad record number"},
    {64, "Bad file name"},           {68, "Device unavailable"},
    {70, "Permission denied"},       {75, "Path/File access error"},
    {76, "Path not found"},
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

StepFlags flags;
static_assert(std::atomic<bool>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free,
              "request_end runs in a signal handler");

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

const char* error_message(int error_number) {
    for (const auto& entry : error_messages) {
        if (entry.number == error_number) return entry.message;
    }
    return "";
}

void raise_error(int error_number) {
    if (error_number == division_by_zero_error) {
        critical_error("Critical Error", error_message(division_by_zero_error));
    }
    if (flags.pending_error.load() != 0) return;  // only a step's first error counts
    flags.pending_error.store(error_number <= 0 ? 5 : error_number);
    flags.event.store(true);
}

void raise_division_by_zero(int) { raise_error(division_by_zero_error); }

void raise_out_of_memory(int allocation_number) {
    std::string title;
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
    flags.event.exchange(false);
    while (flags.pause.load() || flags.stop_request.load()) {
        if (flags.stop_request.load()) end_program();
        clock().sleep_ms(pause_poll_ms);
    }
    if (flags.pending_error.load() != 0) {
        if (report_error(line)) {
            flags.pending_error.store(0);
            return;
        }
        request_end();
        end_program();
    }
}

void end_program() {
    flags.logic_stopped.store(true);
    while (!flags.stop_request.load()) {
        clock().sleep_ms(stop_poll_ms);
    }
    park_logic_thread();
}

void request_end() {
    flags.end_request.store(true);
    flags.event.store(true);
}

void request_stop() {
    flags.stop_request.store(true);
    flags.event.store(true);
}

void set_paused(bool paused) {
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

// The check after a step, errors and the orderly stop of the logic.
#include "platform/step_control/step_control.h"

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

[[noreturn]] void critical_error(const std::string& title, const char* text) {
    dialogs().tell(title, text);
    end_process(critical_error_exit_code);
}

}  // namespace

StepFlags& step_flags() {
    static StepFlags flags;
    return flags;
}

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
    auto& flags = step_flags();
    if (flags.pending_error.load() != 0) return;  // only a step's first error counts
    flags.pending_error.store(error_number <= 0 ? 5 : error_number);
    flags.event.store(true, std::memory_order_release);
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
    const int number = step_flags().pending_error.load();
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
    auto& flags = step_flags();
    flags.event.store(false, std::memory_order_release);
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
    auto& flags = step_flags();
    flags.logic_stopped.store(true, std::memory_order_release);
    while (!flags.stop_request.load(std::memory_order_acquire)) {
        clock().sleep_ms(stop_poll_ms);
    }
    park_logic_thread();
}

void request_end() {
    step_flags().end_request.store(true, std::memory_order_release);
}

void set_paused(bool paused) {
    auto& flags = step_flags();
    flags.pause.store(paused, std::memory_order_release);
    if (paused) flags.event.store(true, std::memory_order_release);
}

void reset_step_flags() {
    auto& flags = step_flags();
    flags.event.store(false);
    flags.pause.store(false);
    flags.end_request.store(false);
    flags.stop_request.store(false);
    flags.logic_stopped.store(false);
    flags.pending_error.store(0);
}

}  // namespace platform

// The logic's thread of a long run, in its sandbox.
#include "logic_session.h"

#include <cstdio>
#include <thread>

#include "platform/keyboard/key_buffer.h"
#include "platform/screen/screen.h"

namespace long_runs {

using namespace std::chrono_literals;

// Trailing blanks are trimmed so a padded row such as "note: o4a   " compares equal to "note:
// o4a"; an all-blank row becomes empty.
std::string screen_row(int row) {
    std::string text = platform::screen_row_text(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

LogicSession::LogicSession(LongRunClock& clock) {
    // The sandbox is made before the run, so the logic starts over the reset platform with the
    // clock and edges already in place.
    sandbox_.emplace(&clock);
    // A long run that shows a dialog has not measured what it meant to; No
    // ends the program in order.
    sandbox_->dialogs.answer_every(false);
    run_.emplace();
}

LogicSession::~LogicSession() { stop(); }

bool LogicSession::gone_wrong() const {
    // Once stop has reset run_, the verdict saved at stop answers instead.
    if (!run_) return went_wrong_;
    return sandbox_->dialogs.shown_count() > 0 || sandbox_->exit.exited() ||
           run_->broke();
}

bool LogicSession::push_key(char key) {
    const auto deadline = std::chrono::steady_clock::now() + stall_bound;
    // A push fails while the buffer is full; it is retried every 100 µs until there is room, the
    // logic goes wrong, or stall_bound passes.
    while (!platform::key_buffer().push({static_cast<std::uint8_t>(key), 0})) {
        if (gone_wrong() || std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(100us);
    }
    return true;
}

bool LogicSession::type(std::string_view keys) {
    for (const char key : keys) {
        if (!push_key(key)) return false;
    }
    // A push that succeeds does not check gone_wrong, so this checks once more after the last key.
    return !gone_wrong();
}

bool LogicSession::type_repeated(char key, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!push_key(key)) return false;
    }
    return !gone_wrong();
}

bool LogicSession::wait_for_row(int row, std::string_view text,
                                std::string& shown) {
    const auto deadline = std::chrono::steady_clock::now() + stall_bound;
    for (;;) {
        // On timeout, shown keeps the row from this last read.
        shown = screen_row(row);
        if (shown == text) return true;
        if (gone_wrong() || std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
}

void LogicSession::stop() {
    // A second call returns here, because run_ was reset by the first.
    if (!run_) return;
    run_->stop();
    // Saved before the resets below, since gone_wrong reads both run_ and sandbox_.
    went_wrong_ = gone_wrong();
    for (const auto& dialog : sandbox_->dialogs.shown()) {
        std::fprintf(stderr, "long_runs: dialog \"%s\": %s\n",
                     dialog.title.c_str(), dialog.text.c_str());
    }
    if (sandbox_->exit.exited()) {
        std::fprintf(stderr, "long_runs: the process was to end with %d\n",
                     sandbox_->exit.code());
    }
    if (run_->broke()) {
        std::fprintf(stderr, "long_runs: the logic threw: %s\n",
                     run_->what_broke().c_str());
    }
    // The run is released before the sandbox it ran over, in the reverse order of their making.
    run_.reset();
    sandbox_.reset();
}

}  // namespace long_runs

// The logic's thread of a long run, its edges and the platform's reset.
#include "logic_session.h"

#include <cstdio>
#include <exception>

#include "platform/binary_file/binary_file.h"
#include "platform/edges/edges.h"
#include "platform/keyboard/key_buffer.h"
#include "platform/music/music.h"
#include "platform/screen/screen.h"
#include "platform/reset/platform_reset.h"
#include "platform/sound_queue/sound_queue.h"
#include "platform/step_control/step_control.h"
#include "platform/text/text.h"
#include "song_editor/song_editor.h"

namespace long_runs {
namespace {

using namespace std::chrono_literals;

// Thrown by the edges to unwind the logic's thread.
struct LogicUnwound {};

// Counts every box and answers No, which ends the program in order: a long
// run that shows a dialog has not measured what it meant to.
class RefusingDialogs final : public platform::Dialogs {
public:
    bool ask_yes_no(const std::string& title,
                    const std::string& text) override {
        note(title, text);
        return false;
    }
    void tell(const std::string& title, const std::string& text) override {
        note(title, text);
    }
    std::atomic<int> shown{0};

private:
    void note(const std::string& title, const std::string& text) {
        shown.fetch_add(1);
        std::fprintf(stderr, "long_runs: dialog \"%s\": %s\n", title.c_str(),
                     text.c_str());
    }
};

class UnwindingExit final : public platform::ProcessExit {
public:
    [[noreturn]] void exit_process(int code) override {
        std::fprintf(stderr, "long_runs: the process was to end with %d\n",
                     code);
        exited.store(true);
        throw LogicUnwound{};
    }
    std::atomic<bool> exited{false};
};

class UnwindingParking final : public platform::LogicParking {
public:
    [[noreturn]] void park_forever() override { throw LogicUnwound{}; }
};

// The edges stay installed between sessions, so they live for the process.
RefusingDialogs refusing_dialogs;
UnwindingExit unwinding_exit;
UnwindingParking unwinding_parking;
std::atomic<bool> logic_broke{false};


void run_logic() {
    try {
        program_thread_entry();
    } catch (const LogicUnwound&) {
    } catch (const std::exception& error) {
        std::fprintf(stderr, "long_runs: the logic threw: %s\n", error.what());
        logic_broke.store(true);
    } catch (...) {
        std::fprintf(stderr, "long_runs: the logic threw\n");
        logic_broke.store(true);
    }
}

}  // namespace

std::string screen_row(int row) {
    std::string text = platform::screen_row_text(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

LogicSession::LogicSession(LongRunClock& clock) {
    platform::reset_platform_state();
    refusing_dialogs.shown.store(0);
    unwinding_exit.exited.store(false);
    logic_broke.store(false);
    platform::install_edges(&refusing_dialogs, &unwinding_exit,
                            &unwinding_parking);
    platform::install_clock(&clock);
    logic_ = std::thread(run_logic);
}

LogicSession::~LogicSession() { stop(); }

bool LogicSession::gone_wrong() const {
    return refusing_dialogs.shown.load() > 0 || unwinding_exit.exited.load() ||
           logic_broke.load();
}

bool LogicSession::push_key(char key) {
    const auto deadline = std::chrono::steady_clock::now() + stall_bound;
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
        shown = screen_row(row);
        if (shown == text) return true;
        if (gone_wrong() || std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
}

void LogicSession::stop() {
    if (stopped_) return;
    stopped_ = true;
    platform::request_stop();
    if (logic_.joinable()) logic_.join();
    platform::install_clock(nullptr);
    platform::reset_platform_state();
}

}  // namespace long_runs

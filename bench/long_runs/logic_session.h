// One run of the real program logic, on its own thread (test_support's
// LogicRun), over the real platform services: screen, key buffer, line
// input, song file, music and sound queue. Only the outermost edges are
// replaced (test_support's Sandbox): dialogs answer No (and are counted,
// since no long run expects one), and ending the process or parking the
// logic's thread unwinds the thread instead.
//
// The sandbox resets the platform's state before the logic starts and again
// after it has stopped, so each scenario starts from the state of a fresh
// process, short of the memory the earlier ones left behind.
//
// THREADING: the main thread owns the session and plays the window thread's
// part (it pushes keys and reads the screen) and the housekeeping's part at
// the end (the stop request). The logic's thread runs song_editor_main.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>

#include "long_run_clock.h"
#include "support/logic_run.h"
#include "support/sandbox.h"

namespace long_runs {

class LogicSession {
public:
    // How long the logic may leave a key or a screen row waiting before the
    // run counts as stuck: far beyond any pass of the flow.
    static constexpr std::chrono::seconds stall_bound{30};

    // Resets the platform, installs the clock and the edges and starts the
    // logic. The clock must outlive the session.
    explicit LogicSession(LongRunClock& clock);
    ~LogicSession();
    LogicSession(const LogicSession&) = delete;
    LogicSession& operator=(const LogicSession&) = delete;

    // Puts the keys into the key buffer as the window thread would, never
    // more than 15 waiting: waits for room. False when the logic took no key
    // for the stall bound, or has gone wrong.
    bool type(std::string_view keys);
    // The same key `count` times, without a string of them all: the main
    // thread's memory must not move between the first pass and the last.
    bool type_repeated(char key, std::uint64_t count);
    // Waits until the row (1-based), blanks trimmed at its end, is the text.
    // False after the stall bound; the row as it stands is then in `shown`.
    bool wait_for_row(int row, std::string_view text, std::string& shown);

    // A dialog was shown, the process was to end, or the logic's thread met
    // something it could not unwind from.
    bool gone_wrong() const;

    // Sets the stop request and the event flag, as the housekeeping does at
    // the orderly end; joins the logic's thread, tells what went wrong on
    // the way, puts the machine's clock back and resets the platform.
    // Idempotent.
    void stop();

private:
    bool push_key(char key);

    std::optional<test_support::Sandbox> sandbox_;
    std::optional<test_support::LogicRun> run_;
    bool went_wrong_ = false;  // once stopped
};

// The row (1-based) as the screen holds it, blanks trimmed at its end.
std::string screen_row(int row);

}  // namespace long_runs

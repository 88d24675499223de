// A scope in which the platform is as a fresh process has it, with the
// outermost edges replaced by doubles.
//
// When it begins and again when it ends it puts every service back as at
// start (platform::reset_platform_state), so neither an earlier test nor this
// one leaves a flag, a key, a cell, a temporary text, an octave, a queued
// block or an open file behind. It installs its own doubles of the edges and
// the clock given (the machine's when none is), and on its end the machine's
// clock and edges that unwind instead of ending the process: a test that
// reaches an edge after its sandbox is better served by an exception than by
// _exit.
//
// Only while no thread of the program runs: begin it before the logic's
// thread starts and end it after that thread has been joined.
#pragma once

#include "platform/clock/clock.h"
#include "support/doubles.h"

namespace test_support {

class Sandbox {
public:
    explicit Sandbox(platform::Clock* clock = nullptr);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    AnsweringDialogs dialogs;
    UnwindingExit exit;
    UnwindingParking parking;
};

}  // namespace test_support

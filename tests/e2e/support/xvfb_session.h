// A private X server (Xvfb) for end-to-end tests, started and stopped by RAII.
//
// The server picks its own free display number and writes it to a pipe
// (-displayfd), so several test runs on one machine never collide.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace e2e {

class XvfbSession {
public:
    // Starts Xvfb with one 1024x768x24 screen and waits (up to a generous
    // bound) until it names its display. Returns nullptr and sets error when
    // the server cannot be started.
    static std::unique_ptr<XvfbSession> start(std::string& error);

    // Stops the server: SIGTERM, then SIGKILL when it does not end in time.
    ~XvfbSession();
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    // ":N", for DISPLAY and XOpenDisplay.
    const std::string& display_name() const { return display_name_; }

private:
    XvfbSession(pid_t pid, std::string display_name)
        : pid_(pid), display_name_(std::move(display_name)) {}

    pid_t pid_;
    std::string display_name_;
};

// The policy for a fixture that could not be made: a developer's machine may
// lack Xvfb, so the test is skipped there; CI installs every fixture, so there
// the same condition is a failure. True when running in CI.
bool fixtures_required();

}  // namespace e2e

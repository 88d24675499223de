// A private X server for a desktop test, and the few X look-ups the tests
// share.
//
// XvfbServer runs the end-to-end harness's Xvfb launcher and points DISPLAY
// at it while it runs, since the desktop edges open their own connections by
// DISPLAY. A test that cannot have the server skips on a developer's machine
// but fails in CI (CI=true), where the server is part of the fixture that
// must exist.
//
// Include it after <gtest/gtest.h>: Xlib's macros (None, Bool, Status)
// would break GoogleTest's own headers.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "e2e/support/x_display.h"
#include "e2e/support/xvfb_session.h"

namespace test_support {

inline bool running_in_ci() { return e2e::fixtures_required(); }

class XvfbServer {
public:
    XvfbServer() = default;
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer() { stop(); }

    // Starts the server and sets DISPLAY; on failure returns why, and
    // DISPLAY is left as it was.
    std::optional<std::string> start() {
        std::string error;
        session_ = e2e::XvfbSession::start(error);
        if (!session_) return error;
        if (const char* display = std::getenv("DISPLAY")) saved_display_ = display;
        setenv("DISPLAY", session_->display_name().c_str(), 1);
        return std::nullopt;
    }

    // Stops the server and puts DISPLAY back as it was before start.
    void stop() {
        if (!session_) return;
        session_.reset();
        if (saved_display_) {
            setenv("DISPLAY", saved_display_->c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
        saved_display_.reset();
    }

    const std::string& display_name() const { return session_->display_name(); }

private:
    std::unique_ptr<e2e::XvfbSession> session_;
    std::optional<std::string> saved_display_;
};

// The title of a window, from _NET_WM_NAME or else WM_NAME.
inline std::string window_title(Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window,
                           XInternAtom(display, "_NET_WM_NAME", False), 0,
                           1024, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<char*>(data), count);
    }
    if (data != nullptr) XFree(data);
    if (!title.empty()) return title;
    char* name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

// Depth-first search of the window tree for a window with the title.
inline Window find_window_titled(Display* display, Window top,
                                 const std::string& title) {
    if (window_title(display, top) == title) return top;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, top, &root, &parent, &children, &count) == 0) {
        return 0;
    }
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        found = find_window_titled(display, children[i], title);
    }
    if (children != nullptr) XFree(children);
    return found;
}

// Polls until the condition holds or the generous bound (scaled as every
// harness bound is) passes.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    return e2e::wait_until(condition, bound, std::chrono::milliseconds(5));
}

}  // namespace test_support

// A private X server for a test, and the few X look-ups the tests share.
//
// XvfbServer starts Xvfb on a free display number (-displayfd), points
// DISPLAY at it and kills it when it goes. A test that cannot have the server
// skips on a developer's machine but fails in CI (CI=true), where the server
// is part of the fixture that must exist.
//
// Include it after <gtest/gtest.h>: Xlib's macros (None, Bool, Status)
// would break GoogleTest's own headers.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace test_support {

inline bool running_in_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

class XvfbServer {
public:
    XvfbServer() = default;
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer() { stop(); }

    // Starts the server and sets DISPLAY; on failure returns why, and
    // DISPLAY is left as it was.
    std::optional<std::string> start() {
        int fds[2];
        if (pipe(fds) != 0) return "pipe: " + std::string(std::strerror(errno));
        const std::string fd_text = std::to_string(fds[1]);
        std::vector<std::string> args = {
            "Xvfb", "-displayfd", fd_text, "-screen", "0", "1024x768x24",
            "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr,
                                         argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            close(fds[0]);
            pid_ = 0;
            return "Xvfb could not be started: " +
                   std::string(std::strerror(spawned));
        }
        const auto number = read_display_number(fds[0]);
        close(fds[0]);
        if (!number) {
            stop();
            return std::string("Xvfb gave no display number");
        }
        display_name_ = ":" + *number;
        setenv("DISPLAY", display_name_.c_str(), 1);
        return std::nullopt;
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
    }

    const std::string& display_name() const { return display_name_; }

private:
    // Xvfb writes the number and a line feed once it accepts connections.
    static std::optional<std::string> read_display_number(int fd) {
        std::string number;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd watched{fd, POLLIN, 0};
            if (poll(&watched, 1, 100) <= 0) continue;
            char c = 0;
            if (read(fd, &c, 1) != 1) return std::nullopt;
            if (c == '\n') return number.empty() ? std::nullopt
                                                 : std::optional(number);
            number += c;
        }
        return std::nullopt;
    }

    pid_t pid_ = 0;
    std::string display_name_;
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

// Polls until the condition holds or the generous bound passes.
template <typename Condition>
bool wait_until(Condition condition,
                std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace test_support

// The floor under any key echo: a bare Xlib window that draws each typed
// character the moment its key press reaches it.
//
// It runs in the measuring process, on a thread and a connection of its own,
// in the same X server as the program. It lays its cells out like the
// program's text screen (8x16 pixels, light grey on black), so that one and
// the same capture reads the echo in either window.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <thread>
#include <vector>

namespace e2e_bench {

class ReferenceWindow {
public:
    ReferenceWindow() = default;
    // Stops the serving thread and closes the connection.
    ~ReferenceWindow();
    ReferenceWindow(const ReferenceWindow&) = delete;
    ReferenceWindow& operator=(const ReferenceWindow&) = delete;

    // Opens a connection to the display, maps a window of the given size at
    // the given place on the root, and starts serving it: the n-th printable
    // key typed into it (n from 0) shows in cell (row, first_column + n),
    // both 1-based. False, with the reason in why, when that fails.
    bool start(const std::string& display_name, int x, int y, int width,
               int height, int row, int first_column, std::string& why);

    Window window() const { return window_; }

private:
    void serve();
    void draw_cell(std::size_t index);

    Display* display_ = nullptr;
    Window window_ = 0;
    GC gc_ = nullptr;
    int row_ = 1;
    int first_column_ = 1;
    std::vector<char> typed_;  // serving thread's own
    int stop_fd_ = -1;
    std::thread thread_;
};

}  // namespace e2e_bench

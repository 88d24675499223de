// The test's own connection to the X server, and finding windows by title.
//
// Under Xvfb there is no window manager: the program's window and its dialogs
// are children of the root window, never reparented. The lookup still walks
// one level below the root's children, so that a window manager's frames
// would not hide them.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using std::chrono::milliseconds;

class XDisplay {
public:
    // Opens the display; ok() is false when it cannot be opened. X protocol
    // errors are ignored process-wide, since a window the test looks at may
    // vanish at any moment (the program under test ends).
    explicit XDisplay(const std::string& display_name);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool ok() const { return display_ != nullptr; }
    Display* get() const { return display_; }

private:
    Display* display_ = nullptr;
};

// WM_NAME and the class part of WM_CLASS; empty when the window has none.
std::string window_title(Display* display, Window window);
std::string window_class(Display* display, Window window);

// The root's children and their children, in stacking order.
std::vector<Window> candidate_windows(Display* display);

struct WindowInfo {
    Window id = 0;
    std::string title;
    std::string class_name;
};

// The first mapped window that satisfies the predicate, polling every 20 ms
// until the bound; std::nullopt when none came.
std::optional<Window> wait_for_window(
    Display* display, const std::function<bool(const WindowInfo&)>& wanted,
    milliseconds bound);
std::optional<Window> wait_for_window_titled(Display* display,
                                             const std::string& title,
                                             milliseconds bound);

// Polls until no mapped window with that title exists; true when so.
bool wait_for_no_window_titled(Display* display, const std::string& title,
                               milliseconds bound);

bool is_viewable(Display* display, Window window);

// Moves a top-level window that lies partly off the screen back onto it, as
// a window manager would have placed it, and waits until it is there. With
// no window manager a window asked for at no particular place lands at
// (-1, -1), and the pixels of a window not wholly on the screen cannot be
// read. False when the window is gone or does not move.
bool place_on_screen(Display* display, Window window, milliseconds bound);

// How many times longer every bound is in this build: a build with
// sanitizers runs the program several times slower, and a loaded machine
// slower still, so there a bound that is generous for a plain build is not.
int bound_factor();

// Polls until the condition holds or the bound (times bound_factor) passes;
// returns whether it held. Every harness wait goes through here, so none
// sleeps blindly and every bound is scaled in this one place.
bool wait_until(const std::function<bool()>& condition, milliseconds bound,
                milliseconds poll = milliseconds(20));

}  // namespace e2e

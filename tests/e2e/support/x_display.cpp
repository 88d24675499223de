// The test's connection to the X server and the lookup of windows by title.
#include "e2e/support/x_display.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <thread>

// The build sets a larger factor under sanitizers.
#ifndef SONG_EDITOR_BOUND_FACTOR
#define SONG_EDITOR_BOUND_FACTOR 1
#endif

namespace e2e {

namespace {

// Windows come and go under the test (the program ends, a dialog closes), so
// a BadWindow on a stale id is expected and must not end the test process.
int ignore_x_error(Display*, XErrorEvent*) {
    // Doing nothing replaces Xlib's default error handler, which prints the error and exits, so a
    // failed request on a vanished window only makes that call report failure.
    return 0;
}

// Appends the direct children of parent to out, bottom of the stack first as XQueryTree lists
// them; when the query fails, for example on a window that has just gone, out stays as it was.
void collect_children(Display* display, Window parent,
                      std::vector<Window>& out) {
    Window root = 0;
    Window parent_of = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, parent, &root, &parent_of, &children, &count) ==
        0) {
        return;
    }
    out.insert(out.end(), children, children + count);
    // XQueryTree may leave the list null when the window has no children.
    if (children != nullptr) {
        XFree(children);
    }
}

}  // namespace

XDisplay::XDisplay(const std::string& display_name) {
    // The handler is installed before the display is opened and applies to the whole process, not
    // only this connection.
    XSetErrorHandler(ignore_x_error);
    display_ = XOpenDisplay(display_name.c_str());
}

XDisplay::~XDisplay() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

std::string window_title(Display* display, Window window) {
    XTextProperty property{};
    if (XGetWMName(display, window, &property) == 0 ||
        property.value == nullptr) {
        return {};
    }
    // The title is built from nitems bytes rather than read up to a terminator, and the bytes are
    // kept as they are without converting their encoding.
    std::string title(reinterpret_cast<const char*>(property.value),
                      property.nitems);
    XFree(property.value);
    return title;
}

std::string window_class(Display* display, Window window) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0) {
        return {};
    }
    // Only the class half is returned, but both strings XGetClassHint filled in must be freed.
    std::string result = hint.res_class != nullptr ? hint.res_class : "";
    if (hint.res_name != nullptr) {
        XFree(hint.res_name);
    }
    if (hint.res_class != nullptr) {
        XFree(hint.res_class);
    }
    return result;
}

// Root children come first, then the children of each in turn, grouped by parent.
std::vector<Window> candidate_windows(Display* display) {
    std::vector<Window> top;
    collect_children(display, DefaultRootWindow(display), top);
    // Copying before the loop lets it iterate top while appending to all; appending to a vector it
    // iterated would invalidate the iterators.
    std::vector<Window> all = top;
    for (Window w : top) {
        collect_children(display, w, all);
    }
    return all;
}

bool is_viewable(Display* display, Window window) {
    XWindowAttributes attributes{};
    // A window that is gone fails XGetWindowAttributes and so counts as not viewable.
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

namespace {

struct Placement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

std::optional<Placement> placement_of(Display* display, Window window) {
    XWindowAttributes attributes{};
    Window child = 0;
    Placement p;
    // The position comes from translating (0, 0) to root coordinates, because attributes.x and y
    // are relative to the parent.
    if (XGetWindowAttributes(display, window, &attributes) == 0 ||
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0,
                              &p.x, &p.y, &child) == 0) {
        return std::nullopt;
    }
    p.width = attributes.width;
    p.height = attributes.height;
    return p;
}

}  // namespace

bool place_on_screen(Display* display, Window window, milliseconds bound) {
    const std::optional<Placement> now = placement_of(display, window);
    if (!now) {
        return false;
    }
    const int screen_width = DisplayWidth(display, DefaultScreen(display));
    const int screen_height = DisplayHeight(display, DefaultScreen(display));
    // Clamps the window inside the screen, keeping its top-left corner visible: at (-1, -1) with
    // width 400 on a 1024-wide screen, x = max(0, min(-1, 624)) = 0; a window 1100 wide gives
    // min(-1, -76) = -76 and then 0.
    const int x = std::max(0, std::min(now->x, screen_width - now->width));
    const int y = std::max(0, std::min(now->y, screen_height - now->height));
    if (x == now->x && y == now->y) {
        return true;
    }
    XMoveWindow(display, window, x, y);
    // Flushes the move to the server before polling for it.
    XSync(display, False);
    return wait_until(
        [&] {
            const std::optional<Placement> moved =
                placement_of(display, window);
            return moved && moved->x == x && moved->y == y;
        },
        bound);
}

int bound_factor() {
    return SONG_EDITOR_BOUND_FACTOR;
}

bool wait_until(const std::function<bool()>& condition, milliseconds bound,
                milliseconds poll) {
    const auto deadline =
        std::chrono::steady_clock::now() + bound * bound_factor();
    for (;;) {
        // The condition is tested before the deadline, so one already true succeeds even with a
        // zero bound, and it is tested once more after the last sleep.
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(poll);
    }
}

std::optional<Window> wait_for_window(
    Display* display, const std::function<bool(const WindowInfo&)>& wanted,
    milliseconds bound) {
    std::optional<Window> found;
    // wait_until's result is ignored because found alone records whether a window matched.
    wait_until(
        [&] {
            // The windows are listed again on every poll, so windows mapped later are seen; the
            // first match in candidate order wins.
            for (Window w : candidate_windows(display)) {
                if (!is_viewable(display, w)) {
                    continue;
                }
                const WindowInfo info{w, window_title(display, w),
                                      window_class(display, w)};
                if (wanted(info)) {
                    found = w;
                    return true;
                }
            }
            return false;
        },
        bound);
    return found;
}

std::optional<Window> wait_for_window_titled(Display* display,
                                             const std::string& title,
                                             milliseconds bound) {
    return wait_for_window(
        display, [&](const WindowInfo& w) { return w.title == title; }, bound);
}

bool wait_for_no_window_titled(Display* display, const std::string& title,
                               milliseconds bound) {
    return wait_until(
        [&] {
            // A window with that title that exists but is unmapped does not count.
            for (Window w : candidate_windows(display)) {
                if (is_viewable(display, w) &&
                    window_title(display, w) == title) {
                    return false;
                }
            }
            return true;
        },
        bound);
}

}  // namespace e2e

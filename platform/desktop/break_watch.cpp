// The second Xlib connection that sees Pause and Break on the window.
#include "platform/desktop/break_watch.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace platform::desktop {
namespace {

// Owned by the window thread from connect_break_watch on; the program never
// closes it, since the process ends with the window.
Display* watch_display = nullptr;

}  // namespace

KeyStroke decide_break_key(unsigned long keysym_index0,
                          unsigned long keysym_index1, unsigned state_mask) {
    const bool ctrl = (state_mask & ControlMask) != 0;
    const bool shifted = (state_mask & (ShiftMask | ControlMask)) != 0;
    if (keysym_index0 == XK_Pause) {
        return {ctrl ? StrokeKind::end : StrokeKind::pause, {}};
    }
    // Break on a level of its own: alone, or on the shifted level of a key
    // that is not the Pause key.
    if (keysym_index0 == XK_Break || (keysym_index1 == XK_Break && shifted)) {
        return {StrokeKind::end, {}};
    }
    return {};
}

bool connect_break_watch() {
    if (watch_display == nullptr) watch_display = XOpenDisplay(nullptr);
    return watch_display != nullptr;
}

void watch_window(std::uint64_t window) {
    if (watch_display == nullptr) return;
    XSelectInput(watch_display, static_cast<Window>(window), KeyPressMask);
    XSync(watch_display, False);
}

void stop_break_watch() {
    if (watch_display == nullptr) return;
    XCloseDisplay(watch_display);
    watch_display = nullptr;
}

int break_watch_descriptor() {
    return watch_display != nullptr ? ConnectionNumber(watch_display) : -1;
}

void poll_break_watch() {
    if (watch_display == nullptr) return;
    while (XPending(watch_display) > 0) {
        XEvent event;
        XNextEvent(watch_display, &event);
        if (event.type != KeyPress) continue;
        const KeyStroke stroke = decide_break_key(
            XLookupKeysym(&event.xkey, 0), XLookupKeysym(&event.xkey, 1),
            event.xkey.state);
        if (stroke.kind != StrokeKind::ignored) apply_key_stroke(stroke);
    }
}

}  // namespace platform::desktop

// Keys and clicks through XTEST, so the program sees them as from a keyboard.
//
// There is no window manager under Xvfb, so the test gives the window the
// input focus itself before it types. Characters are mapped to the key that
// types them in the server's keymap, with Shift held for the second level
// (upper case and most symbols).
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <string_view>
#include <vector>

namespace e2e {

class XInput {
public:
    explicit XInput(Display* display) : display_(display) {}

    // Raises the window and gives it the input focus; false when the window
    // is gone or not viewable.
    bool focus(Window window);

    // Types each character of the text as one key press and release.
    // Returns false (typing nothing more) at a character the keymap lacks.
    bool type_text(std::string_view text);

    // A key by its X keysym name: "Return", "BackSpace", "Tab", "Escape",
    // "F1", "Pause", ... False when the keymap has no such key.
    bool press_key(const std::string& keysym_name);

    // Holds the modifier keys (keysym names, e.g. "Control_L", "Alt_L"),
    // presses and releases the key, then releases the modifiers in reverse.
    bool press_chord(const std::vector<std::string>& modifiers,
                     const std::string& keysym_name);

    // Ctrl+Break: Control held over the Pause key, whose second level is
    // Break.
    bool press_ctrl_break();
    bool press_alt_f4();

    // A left click at a point of the window (window coordinates).
    bool click(Window window, int x, int y);

private:
    bool tap(unsigned keycode, bool shift);

    Display* display_;
};

// Asks the window to close as a window manager would: a WM_PROTOCOLS client
// message carrying WM_DELETE_WINDOW.
void send_wm_delete(Display* display, Window window);

}  // namespace e2e

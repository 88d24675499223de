// Typing and clicking into the program through the XTEST extension.
#include "e2e/support/x_input.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "e2e/support/x_display.h"

namespace e2e {

namespace {

// The keysym that types the character; 0 when there is none.
KeySym keysym_for(char c) {
    // Control characters are mapped by name because their keysyms are not their byte values.
    switch (c) {
    case '\n':
    case '\r':
        return XK_Return;
    case '\t':
        return XK_Tab;
    case '\b':
        return XK_BackSpace;
    case '\x1b':
        return XK_Escape;
    default:
        break;
    }
    // The cast keeps bytes from 0x80 up from being negative; they, like other unlisted control
    // bytes, fall outside the printable range and get 0.
    const auto code = static_cast<unsigned char>(c);
    // Latin-1 keysyms have the values of their characters.
    return (code >= 0x20 && code < 0x7F) ? code : 0;
}

struct KeyStroke {
    KeyCode keycode = 0;
    bool shift = false;
};

// The key and level of the keysym in the server's keymap; keycode 0 when the
// keymap has none.
KeyStroke key_for(Display* display, KeySym keysym) {
    // Shift is used only when level 0 of group 0 is not the keysym and level 1 is: XK_A lies on
    // the key whose level 0 is XK_a, so it needs Shift, while XK_a does not.
    KeyStroke press;
    press.keycode = XKeysymToKeycode(display, keysym);
    if (press.keycode != 0) {
        press.shift =
            XkbKeycodeToKeysym(display, press.keycode, 0, 0) != keysym &&
            XkbKeycodeToKeysym(display, press.keycode, 0, 1) == keysym;
    }
    return press;
}

}  // namespace

bool XInput::focus(Window window) {
    if (!is_viewable(display_, window)) {
        return false;
    }
    // With no window manager the test raises and focuses the window itself, then reads the focus
    // back after XSync; false when the window did not end up focused.
    XRaiseWindow(display_, window);
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(display_, &focused, &revert);
    return focused == window;
}

bool XInput::tap(unsigned keycode, bool shift) {
    // Shift stays held around both the press and the release; tap reports true in every case.
    const KeyCode shift_key = XKeysymToKeycode(display_, XK_Shift_L);
    if (shift) {
        XTestFakeKeyEvent(display_, shift_key, True, CurrentTime);
    }
    XTestFakeKeyEvent(display_, keycode, True, CurrentTime);
    XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
    if (shift) {
        XTestFakeKeyEvent(display_, shift_key, False, CurrentTime);
    }
    // Flushes the fake events so they reach the server before the next step.
    XSync(display_, False);
    return true;
}

bool XInput::type_text(std::string_view text) {
    for (char c : text) {
        const KeyStroke press = key_for(display_, keysym_for(c));
        if (press.keycode == 0) {
            // Characters before this one have already been typed.
            return false;
        }
        tap(press.keycode, press.shift);
    }
    return true;
}

bool XInput::press_key(const std::string& keysym_name) {
    return press_chord({}, keysym_name);
}

bool XInput::press_chord(const std::vector<std::string>& modifiers,
                         const std::string& keysym_name) {
    // The key and every modifier are resolved before any key goes down, so a bad name fails
    // without leaving a modifier held.
    const KeySym keysym = XStringToKeysym(keysym_name.c_str());
    const KeyStroke press =
        keysym == NoSymbol ? KeyStroke{} : key_for(display_, keysym);
    if (press.keycode == 0) {
        return false;
    }
    std::vector<KeyCode> held;
    for (const std::string& name : modifiers) {
        const KeyCode code =
            XKeysymToKeycode(display_, XStringToKeysym(name.c_str()));
        if (code == 0) {
            return false;
        }
        held.push_back(code);
    }
    for (KeyCode code : held) {
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
    }
    // The key's own Shift level still applies inside the chord.
    tap(press.keycode, press.shift);
    // Modifiers are released in the reverse of the order they were pressed.
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        XTestFakeKeyEvent(display_, *it, False, CurrentTime);
    }
    XSync(display_, False);
    return true;
}

bool XInput::press_ctrl_break() {
    return press_chord({"Control_L"}, "Pause");
}

bool XInput::press_alt_f4() {
    return press_chord({"Alt_L"}, "F4");
}

bool XInput::click(Window window, int x, int y) {
    int root_x = 0;
    int root_y = 0;
    Window child = 0;
    // Fails when the window is gone; otherwise the pointer moves to the translated root position,
    // so the click lands on whatever window is topmost there.
    if (XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x,
                              y, &root_x, &root_y, &child) == 0) {
        return false;
    }
    XTestFakeMotionEvent(display_, DefaultScreen(display_), root_x, root_y,
                         CurrentTime);
    XTestFakeButtonEvent(display_, Button1, True, CurrentTime);
    XTestFakeButtonEvent(display_, Button1, False, CurrentTime);
    XSync(display_, False);
    return true;
}

void send_wm_delete(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    // Passing False makes XInternAtom create the atom when the server does not have it yet.
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] =
        static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, XSendEvent delivers the message to the client that created the
    // window.
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

}  // namespace e2e

// The dialogs as X11 windows, on one connection kept for the run.
//
// A dialog call blocks the thread that makes it (the logic's, or whichever
// thread meets a critical error) in the event loop of one top-level window
// until the box is answered. The connection is opened once, at start-up,
// and kept: an error often comes from the very shortage (descriptors,
// memory) that would refuse a connection opened at that moment, and a box
// that cannot be shown cannot be answered. It never shares a connection
// with the window thread's freeglut; main has called XInitThreads before
// any Xlib use, which makes the connections safe side by side. Boxes on the
// one connection come one after another (a lock), and each box's event loop
// takes only the events of its own window, so that nothing a box before it
// left behind (its DestroyNotify, a late key) can answer it. What the box
// looks like and what its keys mean are plain functions (dialogs/); this
// file only carries them to and from X.
//
// THREADING: desktop_state().dialog_open is raised by the asking thread for
// as long as the window exists, and only read by the window thread, which
// drops keys and clicks meanwhile; one flag, one writer at a time (the lock
// lets only one box up at once), so an atomic store is all it needs.
#include "platform/desktop/x11_dialogs.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "platform/desktop/desktop_state.h"
#include "platform/desktop/dialogs/dialog_box.h"
#include "platform/desktop/dialogs/dialog_image.h"
#include "platform/render/font.h"

namespace platform::desktop {
namespace {

constexpr const char* dialog_class_name = "song_editor_dialog";

// Raised while the box is on the screen, whatever way the call leaves.
class DialogOpenFlag {
public:
    DialogOpenFlag() { desktop_state().dialog_open.store(true); }
    ~DialogOpenFlag() { desktop_state().dialog_open.store(false); }
    DialogOpenFlag(const DialogOpenFlag&) = delete;
    DialogOpenFlag& operator=(const DialogOpenFlag&) = delete;
};

Atom atom(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

void set_atom_property(Display* display, Window window, const char* property,
                       const char* value) {
    const Atom value_atom = atom(display, value);
    XChangeProperty(display, window, atom(display, property), XA_ATOM, 32,
                    PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value_atom), 1);
}

void set_title(Display* display, Window window, const std::string& title) {
    XStoreName(display, window, title.c_str());
    // The titles are plain ASCII, which is UTF-8 as it stands.
    XChangeProperty(display, window, atom(display, "_NET_WM_NAME"),
                    atom(display, "UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
}

// Fixed size, so that a window manager does not stretch the box away from
// the cells it was laid out in.
void set_size_hints(Display* display, Window window, int x, int y,
                    const DialogLayout& layout) {
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr) return;
    hints->flags = PPosition | PSize | PMinSize | PMaxSize;
    hints->x = x;
    hints->y = y;
    hints->width = hints->min_width = hints->max_width = layout.width_px;
    hints->height = hints->min_height = hints->max_height = layout.height_px;
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
}

void set_window_manager_hints(Display* display, Window window) {
    XClassHint class_hint{};
    std::string name = dialog_class_name;
    class_hint.res_name = name.data();
    class_hint.res_class = name.data();
    XSetClassHint(display, window, &class_hint);

    XWMHints wm_hints{};
    wm_hints.flags = InputHint;
    wm_hints.input = True;
    XSetWMHints(display, window, &wm_hints);

    const auto main_window = desktop_state().main_window.load();
    if (main_window != 0) {
        XSetTransientForHint(display, window, static_cast<Window>(main_window));
    }
    set_atom_property(display, window, "_NET_WM_WINDOW_TYPE",
                      "_NET_WM_WINDOW_TYPE_DIALOG");
    set_atom_property(display, window, "_NET_WM_STATE",
                      "_NET_WM_STATE_MODAL");
}

Window create_window(Display* display, const DialogLayout& layout) {
    const int screen = DefaultScreen(display);
    const int x = (DisplayWidth(display, screen) - layout.width_px) / 2;
    const int y = (DisplayHeight(display, screen) - layout.height_px) / 2;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, screen);
    // Chosen at creation, so that no event sent once the window can be
    // found is lost.
    attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask |
                            ButtonReleaseMask | StructureNotifyMask;
    const Window window = XCreateWindow(
        display, RootWindow(display, screen), x, y,
        static_cast<unsigned>(layout.width_px),
        static_cast<unsigned>(layout.height_px), 0, CopyFromParent,
        InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    set_size_hints(display, window, x, y, layout);
    return window;
}

// Maps each colour through the colormap, so that any visual shows the box;
// a box has only two colours, so the lookups are few.
class PixelValues {
public:
    explicit PixelValues(Display* display) : display_(display) {}
    unsigned long of(std::uint32_t rgb) {
        const auto found = values_.find(rgb);
        if (found != values_.end()) return found->second;
        XColor color{};
        color.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257);
        color.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257);
        color.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
        color.flags = DoRed | DoGreen | DoBlue;
        const int screen = DefaultScreen(display_);
        unsigned long value = rgb == 0 ? BlackPixel(display_, screen)
                                       : WhitePixel(display_, screen);
        if (XAllocColor(display_, DefaultColormap(display_, screen), &color)) {
            value = color.pixel;
        }
        values_.emplace(rgb, value);
        return value;
    }

private:
    Display* display_;
    std::map<std::uint32_t, unsigned long> values_;
};

// The box's pixels as an XImage; nullptr when there is no memory for one,
// and the box then stays blank but can still be answered.
XImage* make_image(Display* display, PixelValues& values,
                   const std::vector<std::uint32_t>& rgb, int width_px,
                   int height_px) {
    const int screen = DefaultScreen(display);
    const auto depth = static_cast<unsigned>(DefaultDepth(display, screen));
    XImage* image = XCreateImage(display, DefaultVisual(display, screen),
                                 depth, ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(width_px),
                                 static_cast<unsigned>(height_px), 32, 0);
    if (image == nullptr) return nullptr;
    const auto bytes = static_cast<std::size_t>(image->bytes_per_line) *
                       static_cast<std::size_t>(height_px);
    // malloc, because XDestroyImage frees it.
    image->data = static_cast<char*>(std::malloc(bytes));
    if (image->data == nullptr) {
        XDestroyImage(image);
        return nullptr;
    }
    for (int y = 0; y < height_px; ++y) {
        for (int x = 0; x < width_px; ++x) {
            const auto index = static_cast<std::size_t>(y) *
                                   static_cast<std::size_t>(width_px) +
                               static_cast<std::size_t>(x);
            XPutPixel(image, x, y, values.of(rgb[index]));
        }
    }
    return image;
}

DialogKey key_of(XKeyEvent& event) {
    const KeySym keysym = XLookupKeysym(&event, 0);
    const bool shift = (event.state & ShiftMask) != 0;
    switch (keysym) {
    case XK_Return:
    case XK_KP_Enter: return DialogKey::enter;
    case XK_space:
    case XK_KP_Space: return DialogKey::space;
    case XK_Tab: return shift ? DialogKey::back_tab : DialogKey::tab;
    case XK_ISO_Left_Tab: return DialogKey::back_tab;
    case XK_Left:
    case XK_KP_Left: return DialogKey::left;
    case XK_Right:
    case XK_KP_Right: return DialogKey::right;
    case XK_Up:
    case XK_KP_Up: return DialogKey::up;
    case XK_Down:
    case XK_KP_Down: return DialogKey::down;
    case XK_Escape: return DialogKey::escape;
    case XK_y:
    case XK_Y: return DialogKey::letter_y;
    case XK_n:
    case XK_N: return DialogKey::letter_n;
    default: return DialogKey::other;
    }
}

// One box on the screen: its window, its state and its event loop.
class DialogWindow {
public:
    DialogWindow(Display* display, DialogKind kind, const std::string& title,
                 const std::string& text)
        : display_(display), kind_(kind), layout_(lay_out_dialog(kind, text)),
          values_(display) {
        window_ = create_window(display_, layout_);
        set_title(display_, window_, title);
        set_window_manager_hints(display_, window_);
        delete_window_ = atom(display_, "WM_DELETE_WINDOW");
        protocols_ = atom(display_, "WM_PROTOCOLS");
        XSetWMProtocols(display_, window_, &delete_window_, 1);
        redraw_image();
        XMapRaised(display_, window_);
    }
    // The connection outlives the box: what is still queued for the window
    // (its own DestroyNotify among it) is dropped here, so that the next box
    // starts with only its own events.
    ~DialogWindow() {
        if (image_ != nullptr) XDestroyImage(image_);
        if (!destroyed_) XDestroyWindow(display_, window_);
        XSync(display_, False);
        XEvent stale;
        while (XCheckWindowEvent(display_, window_, ~0L, &stale) ||
               XCheckTypedWindowEvent(display_, window_, ClientMessage,
                                      &stale)) {
        }
    }
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    DialogButton run() {
        for (;;) {
            XEvent event;
            XNextEvent(display_, &event);
            if (const auto answer = handle(event)) return *answer;
        }
    }

private:
    std::optional<DialogButton> handle(XEvent& event) {
        // Sent to every client, whichever window it names; the kept
        // connection must follow a keyboard remapped since the last box.
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            return std::nullopt;
        }
        if (event.xany.window != window_) return std::nullopt;
        switch (event.type) {
        case Expose:
            if (event.xexpose.count == 0) paint();
            break;
        case MapNotify: take_focus(); break;
        case KeyPress: return handle_key(event.xkey);
        case ButtonPress:
            if (event.xbutton.button == Button1) press_at(event.xbutton);
            break;
        case ButtonRelease:
            if (event.xbutton.button == Button1) {
                return release_at(event.xbutton);
            }
            break;
        case ClientMessage:
            if (event.xclient.message_type == protocols_ &&
                static_cast<Atom>(event.xclient.data.l[0]) == delete_window_) {
                return answer_to_close_request(kind_);
            }
            break;
        case DestroyNotify:
            // Gone without an answer: the same as having no display at all.
            destroyed_ = true;
            return kind_ == DialogKind::ok ? DialogButton::ok
                                           : DialogButton::no;
        default: break;
        }
        return std::nullopt;
    }

    std::optional<DialogButton> handle_key(XKeyEvent& event) {
        const DialogStep step = press_key(kind_, focus_, key_of(event));
        move_focus(step.focus);
        return step.answer;
    }

    void press_at(const XButtonEvent& event) {
        pressed_ = button_at(layout_, event.x, event.y);
        if (pressed_) move_focus(*pressed_);
    }

    // A click counts only when the button is released over the button it
    // was pressed on, so sliding off a button takes the press back.
    std::optional<DialogButton> release_at(const XButtonEvent& event) {
        const auto released = button_at(layout_, event.x, event.y);
        const auto pressed = pressed_;
        pressed_.reset();
        if (!pressed || released != pressed) return std::nullopt;
        return layout_.buttons[static_cast<std::size_t>(*pressed)].button;
    }

    void move_focus(int focus) {
        if (focus == focus_) return;
        focus_ = focus;
        redraw_image();
        paint();
    }

    // The box may be the one that says memory ran out: without memory for
    // its pixels it stays blank, and can still be answered.
    void redraw_image() {
        if (image_ != nullptr) XDestroyImage(image_);
        image_ = nullptr;
        try {
            const auto pixels =
                draw_dialog(layout_, focus_, render::embedded_font());
            image_ = make_image(display_, values_, pixels, layout_.width_px,
                                layout_.height_px);
        } catch (const std::bad_alloc&) {
        }
    }

    void paint() {
        if (image_ == nullptr) return;
        const GC gc = DefaultGC(display_, DefaultScreen(display_));
        XPutImage(display_, window_, gc, image_, 0, 0, 0, 0,
                  static_cast<unsigned>(layout_.width_px),
                  static_cast<unsigned>(layout_.height_px));
        XFlush(display_);
    }

    // Without a window manager nothing else would give the box the keyboard.
    // Only a viewable window may take the focus; asking for it otherwise is
    // an X error, which would end the process.
    void take_focus() {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, window_, &attributes) == 0 ||
            attributes.map_state != IsViewable) {
            return;
        }
        XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
    }

    Display* display_;
    DialogKind kind_;
    DialogLayout layout_;
    PixelValues values_;
    Window window_ = 0;
    Atom delete_window_ = 0;
    Atom protocols_ = 0;
    XImage* image_ = nullptr;
    int focus_ = 0;  // Yes, the default, or the lone OK
    std::optional<int> pressed_;
    bool destroyed_ = false;
};

class X11Dialogs final : public Dialogs {
public:
    explicit X11Dialogs(Display* display) : display_(display) {}
    ~X11Dialogs() override { XCloseDisplay(display_); }
    X11Dialogs(const X11Dialogs&) = delete;
    X11Dialogs& operator=(const X11Dialogs&) = delete;

    bool ask_yes_no(const std::string& title,
                    const std::string& text) override {
        return show(DialogKind::yes_no, title, text) == DialogButton::yes;
    }
    void tell(const std::string& title, const std::string& text) override {
        show(DialogKind::ok, title, text);
    }

private:
    DialogButton show(DialogKind kind, const std::string& title,
                      const std::string& text) {
        const std::lock_guard<std::mutex> one_box_at_a_time(lock_);
        try {
            DialogOpenFlag open_flag;
            DialogWindow window(display_, kind, title, text);
            return window.run();
        } catch (const std::bad_alloc&) {
        }
        return answer_unseen(kind, title, text);
    }

    // The box could not be made (no memory for its window). Nobody can
    // answer it, and nobody may think it was answered: stderr says so,
    // says what the box said and what is taken as the answer. A Yes/No box
    // is taken as No, so that the program ends in its orderly way with its
    // song file closed instead of going on past an error nobody saw.
    // Allocates nothing.
    static DialogButton answer_unseen(DialogKind kind, const std::string& title,
                                      const std::string& text) {
        const bool yes_no = kind == DialogKind::yes_no;
        std::fprintf(stderr,
                     "song_editor: out of memory for the dialog below; %s\n"
                     "%s\n%s\n",
                     yes_no ? "nobody could answer it, so it is taken as No "
                              "and the program ends"
                            : "it is taken as read",
                     title.c_str(), text.c_str());
        return yes_no ? DialogButton::no : DialogButton::ok;
    }

    Display* display_;
    std::mutex lock_;
};

}  // namespace

std::unique_ptr<Dialogs> make_x11_dialogs() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;  // errno as the open left it
    try {
        return std::make_unique<X11Dialogs>(display);
    } catch (const std::bad_alloc&) {
        XCloseDisplay(display);
        throw;
    }
}

}  // namespace platform::desktop

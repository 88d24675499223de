// The X11 dialogs on a private Xvfb server, answered through XTEST as a
// person at the keyboard and mouse would answer them.
// GoogleTest comes before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/support_xvfb.h"
#include "platform/desktop/desktop_state.h"
#include "platform/desktop/dialogs/dialog_box.h"
#include "platform/desktop/dialogs/dialog_image.h"
#include "platform/desktop/x11_dialogs.h"
#include "platform/render/font.h"

namespace {

using platform::desktop::desktop_state;
using platform::desktop::DialogKind;
using platform::desktop::lay_out_dialog;
using test_support::find_window_titled;
using test_support::wait_until;

// As main does, before any other Xlib call of the process.
const bool x_threads_ready = XInitThreads() != 0;

// The titles are what wait_for_dialog searches the window tree for, so a dialog is found only by
// the exact title it was asked with.
const std::string unhandled_title = "Unhandled Error #76";
// The same text goes to lay_out_dialog in the tests that click or compare pixels, so the button
// positions and size they compute are those of the box being shown.
const std::string unhandled_text =
    "Line: 13 (in main module)\nPath not found\nContinue?";
const std::string critical_title = "Critical Error #16";
const std::string critical_text = "Out of memory";

// X errors on the dialogs' own connections are faults of the dialogs. The
// test's connection may look at a window that a dialog has just destroyed,
// which is no fault, so its errors are let through.
std::atomic<Display*> test_connection{nullptr};
// Atomic because the error handler runs on whichever thread's connection raised the error; SetUp
// zeroes it and TearDown expects it still zero.
std::atomic<int> dialog_x_errors{0};

// Xlib keeps one error handler for the whole process, so errors from every connection arrive here
// and the display pointer tells them apart. Replacing the default handler also keeps an X error
// from ending the test process; Xlib ignores the return value.
int count_x_error(Display* display, XErrorEvent*) {
    if (display != test_connection.load()) ++dialog_x_errors;
    return 0;
}

// One dialog asked on a thread of its own, as the logic's thread asks it.
class AskedDialog {
public:
    // The thread starts at once. Title and text are copied into the lambda, but dialogs is held by
    // reference, so the fixture's dialogs must outlive this object, as they do while it lives in a
    // test body.
    AskedDialog(Display* test_display, platform::Dialogs& dialogs,
                DialogKind kind, std::string title, std::string text)
        : test_display_(test_display) {
        // The lambda captures this, which is why copying is deleted: the thread writes answer_ and
        // done_ of this very object.
        thread_ = std::thread([this, &dialogs, kind, title, text] {
            if (kind == DialogKind::yes_no) {
                answer_ = dialogs.ask_yes_no(title, text);
            } else {
                dialogs.tell(title, text);
            }
            // Set after answer_, so a reader that sees done_ true also sees the answer, both being
            // sequentially consistent atomics.
            done_ = true;
        });
    }
    // A dialog the test could not answer is destroyed from outside, so that
    // its thread comes home instead of hanging the test run.
    ~AskedDialog() {
        // Destroys every child of the root, the test's own program window included, through the
        // test's connection. Then it joins when the thread came home within the bound, and
        // detaches otherwise, so the destructor cannot block forever.
        if (!done_) destroy_top_level_windows();
        if (wait_until([this] { return done_.load(); })) {
            thread_.join();
        } else {
            thread_.detach();
        }
    }
    AskedDialog(const AskedDialog&) = delete;
    AskedDialog& operator=(const AskedDialog&) = delete;

    // False once the default bound of wait_until passes without the box returning.
    bool wait_done() {
        return wait_until([this] { return done_.load(); });
    }
    bool done() const { return done_; }
    bool answer() const { return answer_; }

private:
    void destroy_top_level_windows() {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(test_display_, DefaultRootWindow(test_display_), &root,
                       &parent, &children, &count) == 0) {
            return;
        }
        for (unsigned i = 0; i < count; ++i) {
            XDestroyWindow(test_display_, children[i]);
        }
        if (children != nullptr) XFree(children);
        // Waits until the server has handled every destroy request, so the dialog's connection can
        // see them before the destructor starts polling done_.
        XSync(test_display_, False);
    }

    Display* test_display_;
    std::atomic<bool> done_{false};
    std::atomic<bool> answer_{false};
    std::thread thread_;
};

class X11Dialog : public ::testing::Test {
protected:
    // DISPLAY is read before server_.start changes it. The test connection is recorded and the
    // error handler installed before make_x11_dialogs, so errors on the dialogs' connection are
    // counted from its first request.
    void SetUp() override {
        ASSERT_TRUE(x_threads_ready);
        if (const char* display = std::getenv("DISPLAY")) {
            saved_display_ = display;
        }
        // start returns the reason the server could not run; in CI that is a failure, elsewhere a
        // skip. Either macro returns from SetUp, so no later step runs without a server.
        if (const auto why = server_.start()) {
            if (test_support::running_in_ci()) FAIL() << *why;
            GTEST_SKIP() << *why;
        }
        display_ = XOpenDisplay(server_.display_name().c_str());
        ASSERT_NE(display_, nullptr);
        test_connection = display_;
        dialog_x_errors = 0;
        XSetErrorHandler(count_x_error);
        int event_base = 0;
        int error_base = 0;
        int major = 0;
        int minor = 0;
        // XTEST is what press, move_pointer and mouse_button use to fake input, so without it no
        // test here could answer a dialog.
        ASSERT_TRUE(XTestQueryExtension(display_, &event_base, &error_base,
                                        &major, &minor));
        // One set of dialogs for the whole test, as the program has: every
        // box of a test comes on the same kept connection.
        dialogs_ = platform::desktop::make_x11_dialogs();
        ASSERT_NE(dialogs_, nullptr);
    }

    // The dialogs are reset before the error count is checked, so errors raised while their
    // connection shuts down are counted too. The test connection is closed before the server
    // stops, and DISPLAY is then put back to what SetUp saw.
    void TearDown() override {
        dialogs_.reset();
        EXPECT_EQ(dialog_x_errors.load(), 0)
            << "X errors on a dialog's connection";
        // desktop_state is shared by the whole process; a window id left here from this test's
        // connection would otherwise be named by the next test's dialogs.
        desktop_state().main_window = 0;
        if (display_ != nullptr) XCloseDisplay(display_);
        test_connection = nullptr;
        server_.stop();
        if (saved_display_.empty()) {
            unsetenv("DISPLAY");
        } else {
            setenv("DISPLAY", saved_display_.c_str(), 1);
        }
    }

    // The dialog's window once it is on the screen, 0 if it never came.
    Window wait_for_dialog(const std::string& title) {
        Window found = 0;
        // Polls until a window with the title exists and is viewable. If the bound passes, the
        // last search's result is returned, which may be a window found but not yet viewable.
        wait_until([&] {
            found = find_window_titled(display_, DefaultRootWindow(display_),
                                       title);
            if (found == 0) return false;
            // IsViewable needs the window and all its ancestors mapped, so focus and faked input
            // are not sent to a window that is not shown yet.
            XWindowAttributes attributes{};
            return XGetWindowAttributes(display_, found, &attributes) != 0 &&
                   attributes.map_state == IsViewable;
        });
        return found;
    }

    void focus(Window window) {
        // The XSync waits until the focus change is done on the server, so keys faked next go to
        // the dialog.
        XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
        XSync(display_, False);
    }

    void press(KeySym keysym) {
        // The keycode comes from the server's own keymap, so a keysym the map lacks gives no key;
        // every press is a down and an up, as a person's would be.
        const KeyCode code = XKeysymToKeycode(display_, keysym);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XSync(display_, False);
    }

    // Types the keys into the focused dialog; true once its box returned.
    bool answer_by_keys(AskedDialog& asked, Window dialog,
                        const std::vector<KeySym>& keys) {
        focus(dialog);
        for (const KeySym key : keys) press(key);
        return asked.wait_done();
    }

    void move_pointer(Window window, int x_px, int y_px) {
        int root_x = 0;
        int root_y = 0;
        Window child = 0;
        // XTest motion takes coordinates on the root of a screen, so a point in the window is
        // translated first: a dialog at (100, 50) on the root turns (10, 20) into (110, 70).
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_),
                              x_px, y_px, &root_x, &root_y, &child);
        XTestFakeMotionEvent(display_, DefaultScreen(display_), root_x, root_y,
                             CurrentTime);
        XSync(display_, False);
    }

    void mouse_button(bool down) {
        // Button 1 is the left button; press and release are separate calls so a test can move the
        // pointer between them.
        XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
        XSync(display_, False);
    }

    void click(Window window, int x_px, int y_px) {
        move_pointer(window, x_px, y_px);
        mouse_button(true);
        mouse_button(false);
    }

    // Sends the same client message a window manager sends when its close button is used:
    // WM_PROTOCOLS with WM_DELETE_WINDOW in the first word and the time in the second. With an
    // empty event mask the event goes to the client that made the window.
    void ask_to_close(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom("WM_PROTOCOLS");
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(atom("WM_DELETE_WINDOW"));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XSync(display_, False);
    }

    // The window's pixels as 0xRRGGBB, on the server's 24-bit visual.
    std::vector<std::uint32_t> capture(Window window, int width_px,
                                       int height_px) {
        std::vector<std::uint32_t> pixels;
        // An image that cannot be taken gives an empty vector, which never equals a drawn box, so
        // a caller that polls just tries again.
        XImage* image = XGetImage(display_, window, 0, 0,
                                  static_cast<unsigned>(width_px),
                                  static_cast<unsigned>(height_px), AllPlanes,
                                  ZPixmap);
        if (image == nullptr) return pixels;
        for (int y = 0; y < height_px; ++y) {
            for (int x = 0; x < width_px; ++x) {
                // Masking with 0xFFFFFF keeps the 24 colour bits and drops whatever lies above
                // them, so values compare as 0xRRGGBB.
                pixels.push_back(
                    static_cast<std::uint32_t>(XGetPixel(image, x, y)) &
                    0xFFFFFFu);
            }
        }
        XDestroyImage(image);
        return pixels;
    }

    std::vector<Atom> atom_list(Window window, const char* property) {
        std::vector<Atom> atoms;
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Xlib hands back format-32 data as an array of long, hence the unsigned long view. A
        // property of another type, or none at all, leaves the list empty.
        if (XGetWindowProperty(display_, window,
                               XInternAtom(display_, property, False), 0, 64,
                               False, XA_ATOM, &type, &format, &count, &after,
                               &data) == Success &&
            data != nullptr && format == 32) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            atoms.assign(values, values + count);
        }
        if (data != nullptr) XFree(data);
        return atoms;
    }

    // With only_if_exists False an absent name is interned rather than giving None, so comparisons
    // stay between real atoms.
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    test_support::XvfbServer server_;
    Display* display_ = nullptr;
    std::unique_ptr<platform::Dialogs> dialogs_;
    std::string saved_display_;
};

// --- answering by keys and mouse ---------------------------------------------

TEST_F(X11Dialog, YesNoIsAnsweredByKeys) {
    struct Case {
        const char* name;
        std::vector<KeySym> keys;
        bool yes;
    };
    // Escape leaves the box open, so the Enter after it takes the default Yes. With two buttons
    // Tab and Right each move the focus to the other, and a second Tab comes back to Yes; Y and N
    // answer whatever has the focus.
    const Case cases[] = {
        {"Enter takes the default, Yes", {XK_Return}, true},
        {"Space presses the focused Yes", {XK_space}, true},
        {"N", {XK_n}, false},
        {"Y after moving to No", {XK_Tab, XK_y}, true},
        {"Tab then Enter", {XK_Tab, XK_Return}, false},
        {"Right then Space", {XK_Right, XK_space}, false},
        {"Tab twice comes back to Yes", {XK_Tab, XK_Tab, XK_Return}, true},
        {"Escape is no answer", {XK_Escape, XK_Return}, true},
    };
    // Each case asks a new box on the same dialogs, and its AskedDialog is destroyed at the end of
    // the pass, so one box's thread has come home before the next is asked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AskedDialog asked(display_, *dialogs_, DialogKind::yes_no,
                          unhandled_title, unhandled_text);
        const Window dialog = wait_for_dialog(unhandled_title);
        ASSERT_NE(dialog, 0u);
        // dialog_open is true while a box is on the screen and false again once its call has
        // returned.
        EXPECT_TRUE(desktop_state().dialog_open.load());
        ASSERT_TRUE(answer_by_keys(asked, dialog, c.keys));
        EXPECT_EQ(asked.answer(), c.yes);
        EXPECT_FALSE(desktop_state().dialog_open.load());
    }
}

TEST_F(X11Dialog, YesNoIsAnsweredByClickingAButton) {
    const auto layout = lay_out_dialog(DialogKind::yes_no, unhandled_text);
    const auto centre_x = [](const platform::desktop::ButtonBox& box) {
        return box.x_px + box.width_px / 2;
    };
    // The layout is computed by the same function the dialog uses, so the centres below fall on
    // the buttons as drawn.
    const auto& yes = layout.buttons[0];
    const auto& no = layout.buttons[1];
    struct Case {
        const char* name;
        int press_x_px;
        int release_x_px;
        std::vector<KeySym> keys_after;  // when the click gave no answer
        bool yes;
    };
    // A click at (1, 1) is on neither button, so no answer comes from it, the focus stays on Yes
    // and the Enter after it says Yes.
    const Case cases[] = {
        {"click on No", centre_x(no), centre_x(no), {}, false},
        {"click on Yes", centre_x(yes), centre_x(yes), {}, true},
        // Sliding off takes the click back, but the press moved the focus.
        {"press on No, release on Yes", centre_x(no), centre_x(yes),
         {XK_Return}, false},
        {"click beside the buttons", 1, 1, {XK_Return}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AskedDialog asked(display_, *dialogs_, DialogKind::yes_no,
                          unhandled_title, unhandled_text);
        const Window dialog = wait_for_dialog(unhandled_title);
        ASSERT_NE(dialog, 0u);
        // Press and release both use No's vertical centre, so the Yes point lies on Yes only while
        // the two buttons share a row.
        move_pointer(dialog, c.press_x_px, no.y_px + no.height_px / 2);
        mouse_button(true);
        move_pointer(dialog, c.release_x_px, no.y_px + no.height_px / 2);
        mouse_button(false);
        if (!c.keys_after.empty()) {
            focus(dialog);
            for (const KeySym key : c.keys_after) press(key);
        }
        ASSERT_TRUE(asked.wait_done());
        EXPECT_EQ(asked.answer(), c.yes);
    }
}

// Whichever answer a close request might have given, one of the two cases
// would then get the other answer than its keys ask for.
TEST_F(X11Dialog, YesNoIgnoresACloseRequest) {
    struct Case {
        std::vector<KeySym> keys;
        bool yes;
    };
    const Case cases[] = {{{XK_Return}, true}, {{XK_Tab, XK_Return}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yes ? "then Yes" : "then No");
        AskedDialog asked(display_, *dialogs_, DialogKind::yes_no,
                          unhandled_title, unhandled_text);
        const Window dialog = wait_for_dialog(unhandled_title);
        ASSERT_NE(dialog, 0u);
        // The close request goes first; if it had closed the box, the answer would no longer
        // follow the keys typed after it.
        ask_to_close(dialog);
        ASSERT_TRUE(answer_by_keys(asked, dialog, c.keys));
        EXPECT_EQ(asked.answer(), c.yes);
    }
}

TEST_F(X11Dialog, OkBoxClosesByEnterEscapeClickOrCloseRequest) {
    const auto layout = lay_out_dialog(DialogKind::ok, critical_text);
    const auto& ok = layout.buttons[0];
    enum class Way { enter, escape, click, close_request };
    const struct {
        const char* name;
        Way way;
    } cases[] = {{"Enter", Way::enter},
                 {"Escape", Way::escape},
                 {"click", Way::click},
                 {"close request", Way::close_request}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AskedDialog asked(display_, *dialogs_, DialogKind::ok, critical_title,
                          critical_text);
        const Window dialog = wait_for_dialog(critical_title);
        ASSERT_NE(dialog, 0u);
        EXPECT_TRUE(desktop_state().dialog_open.load());
        // Focus is set for every way, since Enter and Escape need it and the click and close
        // request are not harmed by it.
        focus(dialog);
        switch (c.way) {
        case Way::enter: press(XK_Return); break;
        case Way::escape: press(XK_Escape); break;
        case Way::click:
            // One pixel inside the button's left edge and centred vertically, so the click does
            // not depend on the button's width.
            click(dialog, ok.x_px + 1, ok.y_px + ok.height_px / 2);
            break;
        case Way::close_request: ask_to_close(dialog); break;
        }
        ASSERT_TRUE(asked.wait_done());
        EXPECT_FALSE(desktop_state().dialog_open.load());
    }
}

// --- what the window is ------------------------------------------------------

TEST_F(X11Dialog, ShowsTheBoxInTheProgramsFontAndColours) {
    const auto layout = lay_out_dialog(DialogKind::yes_no, unhandled_text);
    AskedDialog asked(display_, *dialogs_, DialogKind::yes_no, unhandled_title,
                      unhandled_text);
    const Window dialog = wait_for_dialog(unhandled_title);
    ASSERT_NE(dialog, 0u);

    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(display_, dialog, &attributes), 0);
    EXPECT_EQ(attributes.width, layout.width_px);
    EXPECT_EQ(attributes.height, layout.height_px);

    const auto& font = platform::render::embedded_font();
    // The first pass compares the box with Yes focused, as it opens; Tab then moves the focus to
    // No for the second pass, which is why the Enter at the end answers No.
    for (const int focus_index : {0, 1}) {
        SCOPED_TRACE(focus_index == 0 ? "Yes focused" : "No focused");
        const auto expected =
            platform::desktop::draw_dialog(layout, focus_index, font);
        std::vector<std::uint32_t> shown;
        // Polled because drawing may come after the window is mapped; capture is repeated until it
        // equals the drawing exactly.
        EXPECT_TRUE(wait_until([&] {
            shown = capture(dialog, layout.width_px, layout.height_px);
            return shown == expected;
        })) << "the window does not show the drawn box";
        std::size_t grey = 0;
        for (const auto pixel : shown) {
            // The box uses only grey 0xAAAAAA and black; at least one grey pixel shows that the
            // window is not all black.
            EXPECT_TRUE(pixel == 0xAAAAAAu || pixel == 0x000000u) << pixel;
            if (pixel == 0xAAAAAAu) ++grey;
        }
        EXPECT_GT(grey, 0u);
        if (focus_index == 0) {
            focus(dialog);
            press(XK_Tab);
        }
    }
    press(XK_Return);
    ASSERT_TRUE(asked.wait_done());
    EXPECT_FALSE(asked.answer());
}

TEST_F(X11Dialog, TellsTheWindowManagerItIsAModalDialogOfTheProgram) {
    // Made on the test connection and synced before the dialog is asked, so the window exists on
    // the server when the dialog names it as its program's window.
    const Window program_window = XCreateSimpleWindow(
        display_, DefaultRootWindow(display_), 0, 0, 640, 400, 0, 0, 0);
    XSync(display_, False);
    desktop_state().main_window = program_window;
    AskedDialog asked(display_, *dialogs_, DialogKind::yes_no, unhandled_title,
                      unhandled_text);
    const Window dialog = wait_for_dialog(unhandled_title);
    ASSERT_NE(dialog, 0u);

    char* name = nullptr;
    ASSERT_NE(XFetchName(display_, dialog, &name), 0);
    EXPECT_STREQ(name, unhandled_title.c_str());
    XFree(name);
    XClassHint class_hint{};
    ASSERT_NE(XGetClassHint(display_, dialog, &class_hint), 0);
    EXPECT_STREQ(class_hint.res_name, "song_editor_dialog");
    EXPECT_STREQ(class_hint.res_class, "song_editor_dialog");
    XFree(class_hint.res_name);
    XFree(class_hint.res_class);
    Window transient_for = 0;
    ASSERT_NE(XGetTransientForHint(display_, dialog, &transient_for), 0);
    EXPECT_EQ(transient_for, program_window);
    // Compared as whole lists, so each property must hold exactly the one atom.
    EXPECT_EQ(atom_list(dialog, "_NET_WM_WINDOW_TYPE"),
              std::vector<Atom>{atom("_NET_WM_WINDOW_TYPE_DIALOG")});
    EXPECT_EQ(atom_list(dialog, "_NET_WM_STATE"),
              std::vector<Atom>{atom("_NET_WM_STATE_MODAL")});
    Atom* protocols = nullptr;
    int protocol_count = 0;
    ASSERT_NE(XGetWMProtocols(display_, dialog, &protocols, &protocol_count),
              0);
    EXPECT_EQ(std::vector<Atom>(protocols, protocols + protocol_count),
              std::vector<Atom>{atom("WM_DELETE_WINDOW")});
    XFree(protocols);

    focus(dialog);
    press(XK_Return);
    ASSERT_TRUE(asked.wait_done());
    EXPECT_TRUE(asked.answer());
}

// --- one connection for the run ----------------------------------------------

// The box after a Yes comes on the connection the first one used: it must
// wait for its own answer whatever the first left queued there (its
// DestroyNotify above all, which would read as "gone without an answer"),
// and be as modal to the program as the first.
TEST_F(X11Dialog, TheBoxAfterAYesWaitsForItsOwnAnswerAndStaysModal) {
    const Window program_window = XCreateSimpleWindow(
        display_, DefaultRootWindow(display_), 0, 0, 640, 400, 0, 0, 0);
    XSync(display_, False);
    desktop_state().main_window = program_window;
    // The second box follows a Yes and the third a No, and the third repeats the first's title, so
    // a box must wait for its own answer whatever the box before it left on the shared connection.
    const struct {
        const char* title;
        std::vector<KeySym> keys;
        bool yes;
    } boxes[] = {{"Unhandled Error #5", {XK_Return}, true},
                 {"Unhandled Error #52", {XK_Tab, XK_Return}, false},
                 {"Unhandled Error #5", {XK_y}, true}};
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.title);
        AskedDialog asked(display_, *dialogs_, DialogKind::yes_no, box.title,
                          unhandled_text);
        const Window dialog = wait_for_dialog(box.title);
        ASSERT_NE(dialog, 0u);
        Window transient_for = 0;
        ASSERT_NE(XGetTransientForHint(display_, dialog, &transient_for), 0);
        EXPECT_EQ(transient_for, program_window);
        EXPECT_EQ(atom_list(dialog, "_NET_WM_STATE"),
                  std::vector<Atom>{atom("_NET_WM_STATE_MODAL")});
        // A box that returned before any key was typed would have taken an event left queued by
        // the box before it.
        EXPECT_FALSE(asked.done()) << "answered before any key";
        EXPECT_TRUE(desktop_state().dialog_open.load());
        ASSERT_TRUE(answer_by_keys(asked, dialog, box.keys));
        EXPECT_EQ(asked.answer(), box.yes);
        EXPECT_FALSE(desktop_state().dialog_open.load());
    }
}

// --- no display --------------------------------------------------------------

// Without a connection at start-up there are no dialogs to install, and the
// start-up says so instead of running on with boxes nobody could see.
TEST(X11DialogWithoutDisplay, AreNotMade) {
    std::string saved_display;
    if (const char* display = std::getenv("DISPLAY")) saved_display = display;
    // Names no server, so XOpenDisplay fails and the test needs no Xvfb; DISPLAY is put back
    // afterwards as it was, an unset one being unset again.
    setenv("DISPLAY", ":none", 1);  // names no server
    EXPECT_EQ(platform::desktop::make_x11_dialogs(), nullptr);
    if (saved_display.empty()) {
        unsetenv("DISPLAY");
    } else {
        setenv("DISPLAY", saved_display.c_str(), 1);
    }
}

}  // namespace

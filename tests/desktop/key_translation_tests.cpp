// Key presses of the window into keys of the key buffer, the pause and the
// end request; and the Pause/Break watch on a second X connection.
#include <gtest/gtest.h>

#include <GL/freeglut.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string>

#include "desktop/support_xvfb.h"
#include "platform/desktop/break_watch.h"
#include "platform/desktop/desktop_state.h"
#include "platform/desktop/key_translation.h"
#include "platform/keyboard/key_buffer.h"
#include "platform/step_control/step_control.h"
#include "support/sandbox.h"

namespace {

using namespace platform;
using namespace platform::desktop;

// Fields are in the order shift, ctrl, alt, as the mixed Shift+Alt case further down also relies
// on.
constexpr Modifiers none{};
constexpr Modifiers shift{true, false, false};
constexpr Modifiers ctrl{false, true, false};
constexpr Modifiers alt{false, false, true};

// Turning a stroke into text lets EXPECT_EQ compare strokes and print a readable failure; a typed
// key prints as "key character/scan", so Delete gives "key 0/83".
std::string describe(const KeyStroke& stroke) {
    switch (stroke.kind) {
    case StrokeKind::ignored: return "ignored";
    case StrokeKind::pause: return "pause";
    case StrokeKind::end: return "end";
    case StrokeKind::typed: break;
    }
    return "key " + std::to_string(stroke.key.character) + "/" +
           std::to_string(stroke.key.scan_code);
}

// A plain character has scan code 0; an extended key has character 0 and a nonzero scan code, as
// PC keyboards report them. Both values are narrowed to 8 bits.
KeyStroke typed(int character, int scan_code = 0) {
    return {StrokeKind::typed, Key{static_cast<std::uint8_t>(character),
                                   static_cast<std::uint8_t>(scan_code)}};
}
// Strokes that are not typed carry an empty Key, which describe ignores.
const KeyStroke ignored{StrokeKind::ignored, {}};
const KeyStroke pause_key{StrokeKind::pause, {}};
const KeyStroke end_key{StrokeKind::end, {}};

// --- characters ----------------------------------------------------------

TEST(KeyTranslation, CharactersAsTypedAndAltKeysAsScanCodes) {
    // Worked through the Alt cases: the letters take their PC scan codes by row (q 16 to p 25, a
    // 30 to l 38, z 44 to m 50) whatever the case; digits 1 to 9 give 120 to 128, and 0 comes
    // after 9 at 129.
    struct Case {
        unsigned char character;
        Modifiers modifiers;
        KeyStroke expected;
    } cases[] = {
        // as typed, control codes included
        {'a', none, typed('a')},        {'A', shift, typed('A')},
        {'1', none, typed('1')},        {3, ctrl, typed(3)},
        {26, ctrl, typed(26)},          {13, none, typed(13)},
        {8, none, typed(8)},            {9, none, typed(9)},
        {27, none, typed(27)},          {0xE9, none, typed(0xE9)},
        // Ctrl+Enter as a PC types it; Delete is an extended key
        {13, ctrl, typed(10)},          {127, none, typed(0, 83)},
        // Alt with the ends of each letter row, either case, and digits
        {'q', alt, typed(0, 16)},       {'p', alt, typed(0, 25)},
        {'a', alt, typed(0, 30)},       {'l', alt, typed(0, 38)},
        {'z', alt, typed(0, 44)},       {'m', alt, typed(0, 50)},
        {'Q', Modifiers{true, false, true}, typed(0, 16)},
        {'1', alt, typed(0, 120)},      {'9', alt, typed(0, 128)},
        {'0', alt, typed(0, 129)},
        // Alt with anything else types it
        {'-', alt, typed('-')},         {13, alt, typed(13)},
    };
    // The character is printed as a number because many cases are control codes.
    for (const auto& c : cases) {
        EXPECT_EQ(describe(translate_character(c.character, c.modifiers)),
                  describe(c.expected))
            << "character " << int{c.character} << " alt " << c.modifiers.alt
            << " ctrl " << c.modifiers.ctrl;
    }
}

// --- special keys --------------------------------------------------------

TEST(KeyTranslation, SpecialKeysAsPcScanCodesAndLoneModifiersIgnored) {
    // F1 to F10 run from 59 to 68, and F11 and F12 jump to 133 and 134; Shift does not change a
    // special key, and Alt changes only F4.
    struct Case {
        int glut_key;
        Modifiers modifiers;
        KeyStroke expected;
    } cases[] = {
        {GLUT_KEY_F1, none, typed(0, 59)},
        {GLUT_KEY_F4, none, typed(0, 62)},
        {GLUT_KEY_F10, none, typed(0, 68)},
        {GLUT_KEY_F11, none, typed(0, 133)},
        {GLUT_KEY_F12, none, typed(0, 134)},
        {GLUT_KEY_HOME, none, typed(0, 71)},
        {GLUT_KEY_UP, none, typed(0, 72)},
        {GLUT_KEY_PAGE_UP, none, typed(0, 73)},
        {GLUT_KEY_LEFT, none, typed(0, 75)},
        {GLUT_KEY_RIGHT, none, typed(0, 77)},
        {GLUT_KEY_END, none, typed(0, 79)},
        {GLUT_KEY_DOWN, none, typed(0, 80)},
        {GLUT_KEY_PAGE_DOWN, none, typed(0, 81)},
        {GLUT_KEY_INSERT, none, typed(0, 82)},
        {GLUT_KEY_DELETE, none, typed(0, 83)},
        {GLUT_KEY_UP, shift, typed(0, 72)},
        // Alt+F4 ends the program; Alt with another key does not
        {GLUT_KEY_F4, alt, end_key},
        {GLUT_KEY_F5, alt, typed(0, 63)},
        // lone modifiers and keys without a PC code
        {GLUT_KEY_SHIFT_L, none, ignored},
        {GLUT_KEY_SHIFT_R, shift, ignored},
        {GLUT_KEY_CTRL_L, ctrl, ignored},
        {GLUT_KEY_CTRL_R, ctrl, ignored},
        {GLUT_KEY_ALT_L, alt, ignored},
        {GLUT_KEY_ALT_R, alt, ignored},
        {GLUT_KEY_SUPER_L, none, ignored},
        {GLUT_KEY_NUM_LOCK, none, ignored},
        {GLUT_KEY_BEGIN, none, ignored},
        {0, none, ignored},
        {999, none, ignored},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(translate_special(c.glut_key, c.modifiers)),
                  describe(c.expected))
            << "special key " << c.glut_key << " alt " << c.modifiers.alt;
    }
}

// --- Pause and Break, as the watch sees them -------------------------------

TEST(KeyTranslation, PauseKeyIsPauseAndWithCtrlBreak) {
    // keysym0 and keysym1 are the key's unshifted and shifted symbols. A Pause in keysym0 is a
    // pause with any modifier but Ctrl, even when keysym1 is Break; Break counts only when it is
    // keysym0, or keysym1 with Shift held; Ctrl+c is not a break here.
    struct Case {
        const char* name;
        unsigned long keysym0, keysym1;
        unsigned state;
        KeyStroke expected;
    } cases[] = {
        {"Pause", XK_Pause, XK_Break, 0, pause_key},
        {"Shift+Pause", XK_Pause, XK_Break, ShiftMask, pause_key},
        {"Num Lock on, Pause", XK_Pause, XK_Break, Mod2Mask, pause_key},
        {"Ctrl+Pause", XK_Pause, XK_Break, ControlMask, end_key},
        {"Ctrl+Shift+Pause", XK_Pause, XK_Break, ControlMask | ShiftMask,
         end_key},
        {"Pause of a map without Break", XK_Pause, NoSymbol, 0, pause_key},
        {"a Break key", XK_Break, NoSymbol, 0, end_key},
        {"Break on the shifted level", XK_F15, XK_Break, ShiftMask, end_key},
        {"that key unshifted", XK_F15, XK_Break, 0, ignored},
        {"a letter", XK_a, XK_A, 0, ignored},
        {"Ctrl+c", XK_c, XK_C, ControlMask, ignored},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(decide_break_key(c.keysym0, c.keysym1, c.state)),
                  describe(c.expected))
            << c.name;
    }
}

// --- routing by the pause flag and the dialog ------------------------------

TEST(KeyTranslation, RoutesByPauseAndOpenDialog) {
    // An open dialog drops every stroke, even an end request; while paused, a typed key only ends
    // the pause, and Pause and end keep their own routes.
    struct Case {
        const char* name;
        KeyStroke stroke;
        bool paused, dialog_open;
        KeyRoute expected;
    } cases[] = {
        {"key", typed('a'), false, false, KeyRoute::push},
        {"extended key", typed(0, 72), false, false, KeyRoute::push},
        {"Pause", pause_key, false, false, KeyRoute::pause},
        {"end", end_key, false, false, KeyRoute::end},
        {"lone modifier", ignored, false, false, KeyRoute::drop},
        // paused: the next key only ends the pause
        {"key while paused", typed('a'), true, false, KeyRoute::unpause},
        {"extended key while paused", typed(0, 59), true, false,
         KeyRoute::unpause},
        {"Pause while paused", pause_key, true, false, KeyRoute::pause},
        {"end while paused", end_key, true, false, KeyRoute::end},
        {"lone modifier while paused", ignored, true, false, KeyRoute::drop},
        // the dialog takes every key
        {"key with a dialog", typed('a'), false, true, KeyRoute::drop},
        {"Pause with a dialog", pause_key, false, true, KeyRoute::drop},
        {"end with a dialog", end_key, false, true, KeyRoute::drop},
        {"paused key with a dialog", typed('a'), true, true, KeyRoute::drop},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(route_key_stroke(c.stroke, c.paused, c.dialog_open),
                  c.expected)
            << c.name;
    }
}

// --- on the platform's real key buffer and flags ---------------------------

class KeyDelivery : public ::testing::Test {
protected:
    // Reset on both sides, so a test that fails with a dialog open cannot leave the flag set for
    // the next one.
    void SetUp() override { desktop_state().dialog_open.store(false); }
    void TearDown() override { desktop_state().dialog_open.store(false); }
    // The key buffer and the flags as at start, before and after.
    test_support::Sandbox sandbox_;
    // Drains the buffer, so a second call returns nothing; only characters are collected, and scan
    // codes are dropped.
    static std::string waiting_keys() {
        std::string keys;
        Key key;
        while (key_buffer().pop(key)) keys += static_cast<char>(key.character);
        return keys;
    }
};

// Worked through: 'a' is queued before the pause, the lone Shift leaves the pause in place, 'b'
// ends the pause and is not queued, and 'c' is queued, so the buffer holds "ac".
TEST_F(KeyDelivery, PauseHoldsUntilTheNextKeyWhichIsDropped) {
    apply_key_stroke(typed('a'));
    apply_key_stroke(pause_key);
    EXPECT_TRUE(paused());
    EXPECT_TRUE(event_flag_set()) << "the check must run";
    apply_key_stroke(translate_special(GLUT_KEY_SHIFT_L, shift));
    EXPECT_TRUE(paused()) << "a lone Shift is no key";
    apply_key_stroke(typed('b'));
    EXPECT_FALSE(paused());
    apply_key_stroke(typed('c'));
    EXPECT_EQ(waiting_keys(), "ac");
    EXPECT_FALSE(end_requested());
}

// Alt+F4 while paused sets the end request without lifting the pause, and nothing is queued.
TEST_F(KeyDelivery, EndWhilePausedKeepsThePauseAndSetsTheEndRequest) {
    apply_key_stroke(pause_key);
    apply_key_stroke(translate_special(GLUT_KEY_F4, alt));
    EXPECT_TRUE(end_requested());
    EXPECT_TRUE(paused());
    EXPECT_EQ(waiting_keys(), "");
}

// All three strokes are dropped while the dialog is open; after it closes, 'b' is queued as a
// normal key and no pause or end request is left behind.
TEST_F(KeyDelivery, NothingReachesTheBufferWhileADialogIsOpen) {
    desktop_state().dialog_open.store(true);
    apply_key_stroke(typed('a'));
    apply_key_stroke(pause_key);
    apply_key_stroke(end_key);
    desktop_state().dialog_open.store(false);
    apply_key_stroke(typed('b'));
    EXPECT_EQ(waiting_keys(), "b");
    EXPECT_FALSE(paused());
    EXPECT_FALSE(end_requested());
}

// --- the watch on a real X server -------------------------------------------

// The watch must see Pause and Ctrl+Pause pressed on a window that another
// connection (here the test's, in the program freeglut's) owns.
TEST_F(KeyDelivery, BreakWatchSeesPauseAndCtrlBreakOnTheWindow) {
    test_support::XvfbServer server;
    // start() returns a reason only on failure; without an X server the test is skipped locally
    // but counted as failed in CI.
    if (const auto why = server.start()) {
        if (test_support::running_in_ci()) FAIL() << *why;
        GTEST_SKIP() << *why;
    }
    Display* display = XOpenDisplay(server.display_name().c_str());
    ASSERT_NE(display, nullptr);
    // XTest is needed to fake the key presses below.
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(display, &event_base, &error_base, &major,
                                    &minor));
    // The window is created on the test's own connection, while the watch opens a second
    // connection of its own, as in the program.
    const Window window = XCreateSimpleWindow(
        display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0, 0);
    XSelectInput(display, window, KeyPressMask | ExposureMask);
    XMapRaised(display, window);
    // Synced so that the window is mapped before the focus moves to it, so the fake keys reach it.
    XSync(display, False);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    // The watch's connection must exist before a window can be given to it.
    ASSERT_TRUE(connect_break_watch());
    watch_window(window);

    // Ctrl is pressed around the key so that the server's modifier state carries ControlMask;
    // XSync flushes the fakes to the server before polling begins.
    const auto press = [&](KeySym keysym, bool with_ctrl) {
        const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
        const KeyCode key = XKeysymToKeycode(display, keysym);
        if (with_ctrl) XTestFakeKeyEvent(display, control, True, 0);
        XTestFakeKeyEvent(display, key, True, 0);
        XTestFakeKeyEvent(display, key, False, 0);
        if (with_ctrl) XTestFakeKeyEvent(display, control, False, 0);
        XSync(display, False);
    };
    // The watch reads its events only when it is polled, so each try of the condition polls first.
    const auto poll_until = [](auto condition) {
        return test_support::wait_until([&] {
            poll_break_watch();
            return condition();
        });
    };

    press(XK_Pause, false);
    EXPECT_TRUE(poll_until([] { return paused(); }));
    EXPECT_FALSE(end_requested());

    press(XK_Pause, true);
    EXPECT_TRUE(poll_until([] { return end_requested(); }));
    // Pause and Ctrl+Pause act only on the pause flag and the end request.
    EXPECT_EQ(waiting_keys(), "") << "neither key reaches the buffer";

    // The watch stops before the test's display is closed.
    stop_break_watch();
    XCloseDisplay(display);
}

}  // namespace

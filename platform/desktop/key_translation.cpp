// The PC scan codes of the keys that type no character, and the routing of
// a press by the pause flag.
#include "platform/desktop/key_translation.h"

#include <GL/freeglut.h>

#include <cctype>

#include "platform/desktop/desktop_state.h"
#include "platform/step_control/step_control.h"

namespace platform::desktop {
namespace {

// X reports the Delete key as this character; translate_character turns it into character 0 with
// scan code 83, the code the special table gives GLUT_KEY_DELETE.
constexpr unsigned char delete_character = 127;
constexpr unsigned char enter_character = 13;
constexpr unsigned char ctrl_enter_character = 10;  // as a PC types it

// Pairs a freeglut special key number with the PC scan code that it reports.
struct SpecialScanCode {
    int glut_key;
    std::uint8_t scan_code;
};

// translate_special searches this list in order; a key that is not listed becomes the default,
// ignored stroke.
constexpr SpecialScanCode special_scan_codes[] = {
    {GLUT_KEY_F1, 59},        {GLUT_KEY_F2, 60},        {GLUT_KEY_F3, 61},
    {GLUT_KEY_F4, 62},        {GLUT_KEY_F5, 63},        {GLUT_KEY_F6, 64},
    {GLUT_KEY_F7, 65},        {GLUT_KEY_F8, 66},        {GLUT_KEY_F9, 67},
    {GLUT_KEY_F10, 68},       {GLUT_KEY_F11, 133},      {GLUT_KEY_F12, 134},
    {GLUT_KEY_HOME, 71},      {GLUT_KEY_UP, 72},        {GLUT_KEY_PAGE_UP, 73},
    {GLUT_KEY_LEFT, 75},      {GLUT_KEY_RIGHT, 77},     {GLUT_KEY_END, 79},
    {GLUT_KEY_DOWN, 80},      {GLUT_KEY_PAGE_DOWN, 81}, {GLUT_KEY_INSERT, 82},
    {GLUT_KEY_DELETE, 83},
};

// The scan codes of the letter keys, by row of the keyboard: Alt with a
// letter types nothing and reports the key's position instead.
constexpr char alt_letter_rows[][11] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
// The scan code of each row's first letter; a letter's code is its row's start plus its index in
// the row.
constexpr std::uint8_t alt_letter_row_start[] = {16, 30, 44};
constexpr std::uint8_t alt_digit_1 = 120;  // Alt+1 .. Alt+9 are 120 .. 128
constexpr std::uint8_t alt_digit_0 = 129;

// Character 0 marks a key that types nothing and is known only by its scan code.
KeyStroke typed(std::uint8_t character, std::uint8_t scan_code) {
    return {StrokeKind::typed, Key{character, scan_code}};
}

// tolower makes Alt+Shift+S match as Alt+s. For example, 'S' becomes 's', which is at index 1 of
// row 1, giving 30 + 1 = 31; '5' gives 120 + 4 = 124. The result 0 means the key has no Alt code.
std::uint8_t alt_scan_code(unsigned char character) {
    const char lower = static_cast<char>(std::tolower(character));
    for (int row = 0; row < 3; ++row) {
        for (int i = 0; alt_letter_rows[row][i] != '\0'; ++i) {
            if (alt_letter_rows[row][i] == lower) {
                return static_cast<std::uint8_t>(alt_letter_row_start[row] + i);
            }
        }
    }
    if (character >= '1' && character <= '9') {
        return static_cast<std::uint8_t>(alt_digit_1 + (character - '1'));
    }
    if (character == '0') return alt_digit_0;
    return 0;
}

}  // namespace

KeyStroke translate_character(unsigned char character, Modifiers modifiers) {
    if (modifiers.alt) {
        // A zero code falls through, so Alt with punctuation types its character as usual.
        if (const std::uint8_t scan_code = alt_scan_code(character)) {
            return typed(0, scan_code);
        }
    }
    if (character == delete_character) return typed(0, 83);
    // Only Ctrl+Enter changes; plain Enter stays 13.
    if (character == enter_character && modifiers.ctrl) {
        return typed(ctrl_enter_character, 0);
    }
    return typed(character, 0);
}

KeyStroke translate_special(int glut_key, Modifiers modifiers) {
    // This is checked before the table, which also lists F4, so Alt+F4 ends the program instead of
    // typing scan code 62.
    if (glut_key == GLUT_KEY_F4 && modifiers.alt) return {StrokeKind::end, {}};
    for (const auto& entry : special_scan_codes) {
        if (entry.glut_key == glut_key) return typed(0, entry.scan_code);
    }
    return {};
}

KeyRoute route_key_stroke(const KeyStroke& stroke, bool paused,
                         bool dialog_open) {
    // This comes before the kind check, so even Pause and the end keys are dropped while a box is
    // up.
    if (dialog_open) return KeyRoute::drop;
    switch (stroke.kind) {
    case StrokeKind::ignored:
        return KeyRoute::drop;
    case StrokeKind::pause:
        return KeyRoute::pause;
    case StrokeKind::end:
        return KeyRoute::end;
    case StrokeKind::typed:
        // While paused, a typed key only clears the pause and never reaches the key buffer.
        return paused ? KeyRoute::unpause : KeyRoute::push;
    }
    // Reached only for a value outside the enum.
    return KeyRoute::drop;
}

void apply_key_stroke(const KeyStroke& stroke) {
    // Both flags are read once, and the route is chosen from that snapshot.
    const bool was_paused = paused();
    const bool dialog_open =
        desktop_state().dialog_open.load(std::memory_order_acquire);
    switch (route_key_stroke(stroke, was_paused, dialog_open)) {
    case KeyRoute::drop:
        break;
    case KeyRoute::push:
        key_buffer().push(stroke.key);
        break;
    case KeyRoute::pause:
        set_paused(true);
        break;
    case KeyRoute::unpause:
        set_paused(false);
        break;
    case KeyRoute::end:
        request_end();
        break;
    }
}

}  // namespace platform::desktop

// Key presses as the window reports them, turned into keys of the key buffer
// or into the pause and the end request.
//
// Two steps, both pure: translate_character / translate_special say what a
// press is (a key with its character and PC scan code, the Pause key, a key
// that ends the program, or nothing the user typed), and route_key_stroke
// says what to do with it given the pause flag and an open dialog.
// apply_key_stroke carries that out on the platform's state.
//
// The special-key numbers are freeglut's (GLUT_KEY_F1 ...); nothing here
// calls freeglut.
#pragma once

#include "platform/keyboard/key_buffer.h"

namespace platform::desktop {

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

enum class StrokeKind {
    ignored,  // a lone modifier or a key this keyboard does not know
    typed,    // a key for the key buffer
    pause,    // the Pause key
    end,      // Alt+F4 or Ctrl+Break
};

struct KeyStroke {
    StrokeKind kind = StrokeKind::ignored;
    Key key{};  // only for typed
};

// A character as freeglut's keyboard callback gives it: as typed (Shift and
// Caps Lock already applied, Ctrl+letter already 1 to 26). Alt with a letter
// or a digit gives character 0 and the PC Alt scan code; Delete, which X
// types as code 127, is the extended key 0 + 83; Ctrl+Enter is 10, as a PC
// types it.
KeyStroke translate_character(unsigned char character, Modifiers modifiers);

// A key of freeglut's special callback: the function keys, the cursor block
// and Insert/Delete as character 0 + their PC scan code; Alt+F4 ends the
// program; lone modifiers and anything unknown are ignored.
KeyStroke translate_special(int glut_key, Modifiers modifiers);

enum class KeyRoute {
    drop,     // nothing happens
    push,     // into the key buffer
    pause,    // set the pause flag
    unpause,  // clear the pause flag; the key itself is dropped
    end,      // the end request
};

// While a dialog is open every key is dropped. While paused, the Pause key
// and the keys that end the program keep their meaning and any other key
// only ends the pause.
KeyRoute route_key_stroke(const KeyStroke& stroke, bool paused,
                          bool dialog_open);

// Routes the press by the current pause flag and dialog state and carries it
// out: key_buffer().push (which drops a key when 15 wait), set_paused or
// request_end.
// THREADING: window thread only; it is the sole writer of the pause flag and
// the key buffer's tail.
void apply_key_stroke(const KeyStroke& stroke);

}  // namespace platform::desktop

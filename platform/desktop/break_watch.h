// The Pause and Break keys, which freeglut does not report.
//
// A second connection to the X display selects key presses on the program's
// window as well; the X server then sends each press to both connections.
// freeglut keeps handling every other key; this watch looks only for Pause
// and Break and turns them into the pause and the end request.
//
// THREADING: window thread only (the start-up runs on it too). The watch is
// polled from the window's event loop, which also waits on its descriptor,
// and never blocks.
#pragma once

#include <cstdint>

#include "platform/desktop/key_translation.h"

namespace platform::desktop {

// What a key press on the window is to the watch, from its keysyms at the
// first two indices of its keycode and the modifier state of the event. On
// a PC keyboard the Pause key carries Pause at index 0 and Break at index 1,
// and Ctrl selects Break: Ctrl+Pause is Ctrl+Break. A key whose own keysym
// is Break is Break too. Every other key is ignored here (freeglut has it).
KeyStroke decide_break_key(unsigned long keysym_index0,
                          unsigned long keysym_index1, unsigned state_mask);

// Opens the second connection to the display named by DISPLAY; false when
// there is no display. Opened before freeglut opens its own and kept for the
// whole run, so that it is also the check that the display is there.
bool connect_break_watch();

// Selects key presses on the program's window on the second connection.
void watch_window(std::uint64_t window);

// Closes the second connection (tests, before their X server goes).
void stop_break_watch();

// The second connection's descriptor, for an event loop to wait on; -1
// when the watch is not connected.
int break_watch_descriptor();

// Takes every waiting event without blocking and applies Pause and Break
// (apply_key_stroke). Does nothing when the watch is not connected.
void poll_break_watch();

}  // namespace platform::desktop

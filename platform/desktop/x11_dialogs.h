// The dialogs as X11 windows of their own, drawn with the program's font.
#pragma once

#include <memory>

#include "platform/edges/edges.h"

namespace platform::desktop {

// Dialogs on a connection of their own to the X display named by DISPLAY,
// opened here and kept until the dialogs go, so that showing a box needs no
// new descriptor at the moment of an error. nullptr when the connection
// cannot be made; errno then is as XOpenDisplay left it. Each box is a
// top-level window (WM_CLASS "song_editor_dialog") transient for the
// program's window when that exists, and modal to it: desktop_state()
// .dialog_open is raised while the box is up. A call blocks its thread until
// the box is answered; calls from two threads take turns. A box for which
// no window can be made (no memory) is written to stderr with what is taken
// as its answer: No for a Yes/No box. XInitThreads must have been called
// before any Xlib use of the process.
std::unique_ptr<Dialogs> make_x11_dialogs();

}  // namespace platform::desktop

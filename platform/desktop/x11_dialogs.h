// The dialogs as X11 windows of their own, drawn with the program's font.
#pragma once

#include <memory>

#include "platform/edges/edges.h"

namespace platform::desktop {

// Dialogs on their own connection to the X display named by DISPLAY; each is
// a top-level window (WM_CLASS "song_editor_dialog") transient for the
// program's window when that exists, and modal to it: desktop_state()
// .dialog_open is raised while the box is up. A call blocks its thread until
// the box is answered. Without a display the title and text go to stderr and
// the answer is No (OK for a box that only tells). XInitThreads must have
// been called before any Xlib use of the process.
std::unique_ptr<Dialogs> make_x11_dialogs();

}  // namespace platform::desktop

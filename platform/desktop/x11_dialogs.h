// The dialogs as X11 windows of their own, drawn with the program's font.
#pragma once

#include <memory>

#include "platform/edges/edges.h"

namespace platform::desktop {

// Dialogs on their own connection to the X display named by DISPLAY; each is
// a top-level window transient for the program's window (when it exists).
std::unique_ptr<Dialogs> make_x11_dialogs();

}  // namespace platform::desktop

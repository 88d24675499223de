// State shared between the desktop edges (window, dialogs), nothing else.
//
// THREADING: the window thread publishes the window id once it exists; the
// dialogs raise dialog_open while one is on the screen, and the window thread
// drops keys and clicks while it is raised.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform::desktop {

struct DesktopState {
    // The X window id of the program's window, 0 until it exists.
    std::atomic<std::uint64_t> main_window{0};
    std::atomic<bool> dialog_open{false};
};

DesktopState& desktop_state();

}  // namespace platform::desktop

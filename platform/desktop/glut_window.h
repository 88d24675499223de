// The program's window: a 640x400 freeglut window that shows the latest
// rendered frame of the text screen and feeds key presses to the platform.
//
// THREADING: every function here runs on the process's first thread, which
// becomes the window thread. It shares with the other threads only atomics:
// the key buffer's tail, the pause flag, the end request, the frame exchange
// and the desktop state. It never waits on them; it sleeps only in its event
// loop, which a published frame wakes.
#pragma once

namespace platform::desktop {

// Opens the X display once to see that it is there, and installs an I/O
// error handler for every connection of the process. No display: a message
// on stderr and exit code 1. A display that dies later: a message and exit
// code 1, never a hang.
void check_display();

// Hands the command line to freeglut, which takes the options it knows
// (-display, -geometry, -iconic ...) out of argc/argv.
void init_window_library(int& argc, char** argv);

// Opens the window titled "Untitled", double-buffered with depth and
// multisampling; ends the process with exit code 1 when that display mode
// is not available. Publishes the window's X id in desktop_state() and
// starts the Pause/Break watch.
void open_window();

// Runs the window's event loop: freeglut's events, Pause and Break, and each
// frame as soon as the housekeeping thread publishes it. Sleeps while none
// of them comes. Never returns: the housekeeping thread ends the process; a
// closed window only makes this thread wait for that.
[[noreturn]] void run_window_loop();

}  // namespace platform::desktop

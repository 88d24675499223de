// Set-up of the process that the start-up needs before any thread starts.
#pragma once

namespace platform::desktop {

// Makes the folder that holds the executable the current folder, so that a
// relative song file name is taken relative to it. On failure the current
// folder stays as it is and a message goes to stderr.
void enter_executable_folder();

// Makes SIGTERM, SIGHUP and SIGINT (a logout, kill, Ctrl+C in the terminal
// that started the program) end it as closing the window does: the handler
// only sets the end request, and the housekeeping thread carries out the
// orderly end. Call before any thread starts. An open error dialog holds the
// end until it is answered, as it holds a window close.
void end_on_session_signals();

}  // namespace platform::desktop

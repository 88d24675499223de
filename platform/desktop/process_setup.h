// Set-up of the process that the start-up needs before any thread starts.
#pragma once

namespace platform::desktop {

// Makes the folder that holds the executable the current folder, so that a
// relative song file name is taken relative to it. On failure the current
// folder stays as it is and a message goes to stderr.
void enter_executable_folder();

}  // namespace platform::desktop

// Every service put back as it is when the program starts.
#pragma once

namespace platform {

// Clears the flags, the screen, the key buffer, the temporary texts, the
// player's octave and the sound queue, and closes every file. Only while no
// thread of the program runs: between the runs of the logic that tests,
// long runs and fuzzing make in one process.
void reset_platform_state();

}  // namespace platform

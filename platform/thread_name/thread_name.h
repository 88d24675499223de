// Names for the program's threads, so that top, gdb and crash reports tell
// the logic's thread and the housekeeping thread apart (the first thread,
// the window's, keeps the program's own name, which ps and pkill go by).
#pragma once

namespace platform {

// Names the calling thread; at most 15 characters are kept. A name that the
// system refuses is left out: it only serves the tools.
void name_this_thread(const char* name);

}  // namespace platform

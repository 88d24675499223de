// Where the line input gets its two copies of the screen.
//
// A seam, so that a test can make these allocations fail and see the
// critical errors 16 and 17 that they raise.
//
// THREADING: read by the line input on the logic's thread; swapped only by a
// test while no line input runs.
#pragma once

#include <memory>

#include "platform/screen/screen.h"

namespace platform::keyboard {

// Returns a new copy (its content is not yet filled in); throws
// std::bad_alloc when no memory is left.
using ScreenCopyMaker = std::unique_ptr<ScreenSnapshot> (*)();

std::unique_ptr<ScreenSnapshot> allocate_screen_copy();

// allocate_screen_copy unless a test put another maker in place.
extern ScreenCopyMaker make_screen_copy;

}  // namespace platform::keyboard

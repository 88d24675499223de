// The text of a single-precision number, as the screen shows it.
#pragma once

#include <string>

#include "platform/text/text.h"

namespace platform {

// A sign character (blank when not negative, "-" when negative), then up to 7
// significant digits: fixed form without a leading zero (" .125"), or the
// exponent form (" 1.5E+07") from a decimal exponent of 7 on or when
// exponent - digits is -9 or less.
std::string format_single_bytes(float value);

// The same as a new temporary text.
Text* format_single(float value);

}  // namespace platform

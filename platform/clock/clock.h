// The platform's millisecond clock and its sleeps.
//
// Every wait of the platform (the note wait, the line input's poll, the pause
// check, the housekeeping's periods) goes through this clock, so that a test
// can put a clock of its own in its place and count milliseconds exactly.
#pragma once

#include <cstdint>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds on a monotonic clock, from an arbitrary origin.
    virtual std::uint64_t now_ms() = 0;
    // Sleeps the calling thread; 0 gives up the rest of its time slice.
    virtual void sleep_ms(std::uint32_t ms) = 0;
};

// The clock in use: the steady clock of the machine unless one is installed.
Clock& clock();

// Puts a clock in place (nullptr: back to the machine's). Only while no thread
// of the program is using the clock.
void install_clock(Clock* clock);

}  // namespace platform

// The frame wake-up as an eventfd: publish adds one to its counter, clear
// reads the counter back to zero. Both ends are non-blocking, so a counter
// that would overflow (it never does: one a frame) drops the write rather
// than stalling the housekeeping thread.
#include "platform/desktop/frame_wake_up.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform::desktop {

FrameWakeUp::FrameWakeUp()
    : descriptor_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

FrameWakeUp::~FrameWakeUp() {
    if (ok()) close(descriptor_);
}

void FrameWakeUp::frame_published() {
    if (!ok()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written =
        write(descriptor_, &one, sizeof one);
}

void FrameWakeUp::clear() {
    if (!ok()) return;
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(descriptor_, &count, sizeof count);
}

}  // namespace platform::desktop

// The window thread's wake-up for a new frame: a descriptor that the frame
// exchange's publish makes readable, for the window's event loop to wait on
// beside its X connections.
//
// THREADING: the producer (the housekeeping thread) only calls
// frame_published; the consumer (the window thread) only calls clear and
// waits on descriptor. The descriptor is level-triggered: once a publish has
// made it readable it stays so until the next clear, so a publish that comes
// between the consumer's look at the exchange and its wait is never lost.
#pragma once

#include "platform/render/frame.h"

namespace platform::desktop {

class FrameWakeUp final : public render::FrameListener {
public:
    // ok() is false when the descriptor cannot be made (no descriptors
    // left); frame_published and clear then do nothing.
    FrameWakeUp();
    // Closes the descriptor; the exchange must no longer know this listener.
    ~FrameWakeUp();
    FrameWakeUp(const FrameWakeUp&) = delete;
    FrameWakeUp& operator=(const FrameWakeUp&) = delete;

    bool ok() const { return descriptor_ >= 0; }
    // Readable (POLLIN) from a publish until the next clear.
    int descriptor() const { return descriptor_; }

    // Producer: never waits.
    void frame_published() override;
    // Consumer: makes the descriptor unreadable until the next publish; call
    // it before looking at the exchange, never after. Never waits.
    void clear();

private:
    int descriptor_;
};

}  // namespace platform::desktop

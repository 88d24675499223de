// The triple buffer between the housekeeping thread and the window thread.
//
// Each side swaps its own buffer with the middle one in a single atomic
// exchange. The producer marks what it hands over as fresh; the consumer only
// swaps when the middle is fresh and hands back a buffer that is not. The
// exchange is acq_rel on both sides: the producer's pixels happen before the
// consumer reads them, and the consumer's reads of an old front buffer happen
// before the producer draws into it again.
//
// The listener is told after the exchange, never before: a consumer woken by
// it always finds the frame. It is told of every publish, with no "is anyone
// waiting" flag to skip it, so no store-then-load race between the two sides
// can lose a wake-up.
#include "platform/render/frame.h"

namespace platform::render {

Frame& FrameExchange::back() { return buffers_[back_]; }

void FrameExchange::publish() {
    const int previous =
        middle_.exchange(back_ | fresh_bit, std::memory_order_acq_rel);
    back_ = previous & index_mask;
    if (FrameListener* listener = listener_.load(std::memory_order_acquire)) {
        listener->frame_published();
    }
}

const Frame* FrameExchange::take_latest() {
    if ((middle_.load(std::memory_order_relaxed) & fresh_bit) == 0) {
        return nullptr;
    }
    // Only the producer can change the middle now, and only to another fresh
    // one, so the exchange always takes a fresh frame.
    const int previous = middle_.exchange(front_, std::memory_order_acq_rel);
    front_ = previous & index_mask;
    return &buffers_[front_];
}

void FrameExchange::set_listener(FrameListener* listener) {
    listener_.store(listener, std::memory_order_release);
}

FrameExchange& frame_exchange() {
    static FrameExchange exchange;
    return exchange;
}

}  // namespace platform::render

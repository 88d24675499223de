// The window's wake-up for a new frame: the frame exchange's publish makes
// its descriptor readable, and no publish is lost between the window's look
// at the exchange and its wait.
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/desktop/frame_wake_up.h"
#include "platform/render/frame.h"

namespace {

using namespace platform::desktop;
using platform::render::Frame;
using platform::render::FrameExchange;

constexpr int wait_bound_ms = 10000;

bool readable(const FrameWakeUp& wake_up, int timeout_ms) {
    pollfd source{wake_up.descriptor(), POLLIN, 0};
    return poll(&source, 1, timeout_ms) == 1 && (source.revents & POLLIN) != 0;
}

// The order of the window's loop, step by step, with a publish put into each
// gap in turn: before the clear, between the clear and the look, and between
// the look and the wait. Each must leave either the frame for the look or a
// readable descriptor for the wait.
TEST(FrameWakeUp, APublishInAnyGapOfTheLoopIsSeenOrWakesTheWait) {
    enum class Gap { before_clear, before_look, before_wait };
    for (const Gap gap : {Gap::before_clear, Gap::before_look, Gap::before_wait}) {
        SCOPED_TRACE("gap " + std::to_string(static_cast<int>(gap)));
        auto exchange = std::make_unique<FrameExchange>();
        FrameWakeUp wake_up;
        ASSERT_TRUE(wake_up.ok());
        exchange->set_listener(&wake_up);
        EXPECT_FALSE(readable(wake_up, 0)) << "readable with nothing published";

        if (gap == Gap::before_clear) exchange->publish();
        wake_up.clear();
        if (gap == Gap::before_look) exchange->publish();
        const bool seen = exchange->take_latest() != nullptr;
        if (gap == Gap::before_wait) exchange->publish();
        const bool woken = readable(wake_up, 0);

        EXPECT_EQ(seen, gap != Gap::before_wait);
        EXPECT_EQ(woken, gap != Gap::before_clear);
        if (!seen) {
            wake_up.clear();
            EXPECT_NE(exchange->take_latest(), nullptr);
            EXPECT_FALSE(readable(wake_up, 0)) << "still readable after clear";
        }
        exchange->set_listener(nullptr);
    }
}

// Two real threads. The producer publishes frame k + 1 only once the consumer
// has seen frame k, so the consumer goes to sleep in nearly every round and
// the publish falls anywhere in its clear, look and wait. A lost wake-up
// shows as a wait that runs into its bound.
TEST(FrameWakeUp, WakesTheConsumerForEveryFrameOfAnotherThread) {
    constexpr std::uint32_t last_frame = 2000;
    auto exchange = std::make_unique<FrameExchange>();
    FrameWakeUp wake_up;
    ASSERT_TRUE(wake_up.ok());
    exchange->set_listener(&wake_up);
    std::atomic<std::uint32_t> seen{0};
    std::atomic<bool> give_up{false};

    std::thread producer([&] {
        for (std::uint32_t value = 1; value <= last_frame; ++value) {
            while (seen.load() != value - 1 && !give_up.load()) {
                std::this_thread::yield();
            }
            if (give_up.load()) return;
            exchange->back().pixels.front() = value;
            exchange->publish();
        }
    });

    std::string fault;
    while (seen.load() != last_frame && fault.empty()) {
        wake_up.clear();
        if (const Frame* frame = exchange->take_latest()) {
            seen.store(frame->pixels.front());
            continue;
        }
        if (!readable(wake_up, wait_bound_ms)) {
            fault = "no wake-up for frame " + std::to_string(seen.load() + 1);
        }
    }
    give_up.store(true);
    producer.join();
    exchange->set_listener(nullptr);

    EXPECT_EQ(fault, "");
    EXPECT_EQ(seen.load(), last_frame);
}

}  // namespace

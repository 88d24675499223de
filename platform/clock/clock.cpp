// The machine's steady clock, unless a test has put one of its own in place.
#include "platform/clock/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {
namespace {

// The default clock, read from std::chrono::steady_clock; every time it gives is relative to that
// clock's own origin, so only differences between two readings mean anything.
class SteadyClock final : public Clock {
public:
    std::uint64_t now_ms() override {
        using namespace std::chrono;
        return static_cast<std::uint64_t>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch())
                .count());
    }
    void sleep_ms(std::uint32_t ms) override {
        // A zero wait yields instead of sleeping, so the thread gives up its time slice without a
        // timed sleep.
        if (ms == 0) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
    }
};

SteadyClock steady_clock_instance;
// Acquire on load pairs with release on store, so a clock installed fully built is seen fully
// built by any thread that then reads it.
std::atomic<Clock*> installed{&steady_clock_instance};

}  // namespace

Clock& clock() { return *installed.load(std::memory_order_acquire); }

void install_clock(Clock* clock) {
    // A null argument restores the machine's clock, so clock() never dereferences a null pointer.
    installed.store(clock != nullptr ? clock : &steady_clock_instance,
                    std::memory_order_release);
}

}  // namespace platform

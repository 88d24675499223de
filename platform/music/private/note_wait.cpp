// The note wait.
//
// All of its arithmetic is on whole numbers: 0.95 * x is taken as 95 * x /
// 100, which truncates exactly where a product with the double 0.95 could
// land a hair below a whole number.
#include "platform/music/private/note_wait.h"

#include "platform/clock/clock.h"
#include "platform/sound_format/sound_format.h"
#include "platform/step_control/step_control.h"

namespace platform::music {
namespace {

constexpr std::int64_t min_counted_queue_ms = 375;
constexpr std::int64_t wait_less_ms = 250;
constexpr std::uint32_t check_period_ms = 9;

std::int64_t ninety_five_percent(std::int64_t value) {
    return value * 95 / 100;
}

}  // namespace

int extra_ms_for_blocks(int counted_blocks) {
    const std::int64_t frames = static_cast<std::int64_t>(counted_blocks) *
                                static_cast<std::int64_t>(block_frames);
    // q < 0.375 s, compared without rounding.
    if (frames * 1000 < min_counted_queue_ms * sample_rate_hz) return 0;
    const std::int64_t queued_ms = frames * 1000 / sample_rate_hz;
    const std::int64_t extra = ninety_five_percent(queued_ms) - wait_less_ms;
    return extra > 0 ? static_cast<int>(extra) : 0;
}

NoteWait note_wait(int counted_blocks, std::size_t added_frames) {
    NoteWait wait;
    wait.extra_ms = extra_ms_for_blocks(counted_blocks);
    wait.sound_ms = static_cast<int>(static_cast<std::int64_t>(added_frames) *
                                     1000 / sample_rate_hz);
    wait.own_ms =
        static_cast<int>(ninety_five_percent(wait.sound_ms) - wait_less_ms);
    wait.total_ms = wait.own_ms > 0 ? wait.own_ms + wait.extra_ms : 0;
    return wait;
}

void wait_with_checks(std::uint32_t wait_ms) {
    Clock& wait_clock = clock();
    const std::uint64_t start_ms = wait_clock.now_ms();
    for (;;) {
        const std::uint64_t elapsed_ms = wait_clock.now_ms() - start_ms;
        if (elapsed_ms >= wait_ms) return;
        const auto remaining_ms =
            static_cast<std::uint32_t>(wait_ms - elapsed_ms);
        if (remaining_ms <= check_period_ms) {
            wait_clock.sleep_ms(remaining_ms);
            return;
        }
        wait_clock.sleep_ms(check_period_ms);
        check_events(0);
    }
}

}  // namespace platform::music

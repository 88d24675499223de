// The housekeeping thread.
//
// One loop with two periods: the audio feed every 16 ms, so that the output
// never runs dry while four blocks of 93 ms each are the most it holds, and
// the render every 32 ms. The end request is looked at on every turn; the
// orderly end runs here, on this thread, so that the window thread never
// waits on the logic.
//
// THREADING: this thread reads the screen cells (atomics), writes the back
// buffer of the frame exchange, moves the sound queue on (under the queue's
// own lock) and is the only caller of the audio output. It touches the file
// table only in the orderly end, after the logic's thread has stopped. The
// orderly end hands the output's close to a thread of its own (see
// close_audio_within_bound); from then on that thread alone touches the
// output.
#include "platform/housekeeping/housekeeping.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/binary_file/binary_file.h"
#include "platform/clock/clock.h"
#include "platform/edges/edges.h"
#include "platform/render/frame.h"
#include "platform/screen/screen.h"
#include "platform/sound_queue/sound_queue.h"
#include "platform/step_control/step_control.h"
#include "platform/thread_name/thread_name.h"

namespace platform {
namespace {

constexpr std::uint64_t audio_period_ms = 16;
constexpr std::uint64_t render_period_ms = 32;
constexpr std::uint32_t stop_poll_ms = 1;
// The line-input cursor is shown for 8 frames and hidden for 8.
constexpr unsigned cursor_phase_frames = 8;

// A device that takes no more sound (a wedged sound server) can hold its
// close for good: OpenAL Soft joins its mixer thread, which is stuck in its
// write. The end waits this long for the close and then ends anyway.
constexpr std::chrono::milliseconds audio_close_bound{500};

std::thread housekeeping_thread;

// The close of the audio output, on a thread of its own so that the orderly
// end can stop waiting for it.
//
// THREADING: the close thread sets finished under the mutex once close has
// returned; the housekeeping thread waits for it and joins the thread only
// when it finished. A close that outlives the bound is left running: the
// real exit ends the process under it, and in tests join_housekeeping joins
// it once the test has let it finish.
struct AudioClose {
    std::mutex mutex;
    std::condition_variable finished_changed;
    bool finished = false;
    std::thread thread;
};

AudioClose audio_close;

// True when the output closed within the bound. The bound is kept on the
// machine's steady clock, not the platform clock: a stalled device stalls
// in real time, and a test's clock of its own must not stretch the end.
bool close_audio_within_bound(AudioOutput& audio) {
    {
        std::lock_guard lock(audio_close.mutex);
        audio_close.finished = false;
    }
    try {
        audio_close.thread = std::thread([&audio] {
            audio.close();
            std::lock_guard lock(audio_close.mutex);
            audio_close.finished = true;
            audio_close.finished_changed.notify_all();
        });
    } catch (const std::system_error&) {
        // No thread to close it on: a close here could hold the end for
        // good, and the process's end releases the device anyway.
        return false;
    }
    std::unique_lock lock(audio_close.mutex);
    const bool finished = audio_close.finished_changed.wait_for(
        lock, audio_close_bound, [] { return audio_close.finished; });
    lock.unlock();
    if (finished) audio_close.thread.join();
    return finished;
}

class Renderer {
public:
    void render_once() {
        const std::uint64_t generation = screen_generation();
        const ScreenSnapshot snapshot = snapshot_screen();
        // The blink starts shown whenever the cursor appears.
        if (snapshot.cursor_visible && !last_cursor_visible_) frame_count_ = 0;
        const bool cursor_on = (frame_count_ / cursor_phase_frames) % 2 == 0;
        ++frame_count_;
        // An unchanged screen without a blinking cursor needs no new frame.
        if (generation == last_generation_ && !snapshot.cursor_visible &&
            !last_cursor_visible_) {
            return;
        }
        last_generation_ = generation;
        last_cursor_visible_ = snapshot.cursor_visible;
        auto& exchange = render::frame_exchange();
        render::render_frame(snapshot, render::embedded_font(), cursor_on,
                             exchange.back());
        exchange.publish();
    }

private:
    unsigned frame_count_ = 0;
    std::uint64_t last_generation_ = ~std::uint64_t{0};
    bool last_cursor_visible_ = false;
};

[[noreturn]] void orderly_end(AudioOutput* audio) {
    request_stop();
    while (!logic_stopped()) {
        clock().sleep_ms(stop_poll_ms);
    }
    // The logic stopped for good; an error it raised but never reported
    // must not keep the files from being closed.
    clear_pending_error();
    // The song file first: whatever the audio device does, nothing of the
    // file waits on it.
    close_file(0, 0);
    if (audio != nullptr && !close_audio_within_bound(*audio)) {
        std::fprintf(stderr, "song_editor: the audio device did not close "
                             "in time; ending without it\n");
    }
    end_process(0);
}

void housekeeping_loop(HousekeepingOptions options) {
    Renderer renderer;
    std::uint64_t next_audio_ms = clock().now_ms();
    std::uint64_t next_render_ms = next_audio_ms;
    for (;;) {
        if (end_requested()) {
            orderly_end(options.audio);
        }
        const std::uint64_t now_ms = clock().now_ms();
        if (options.audio != nullptr && now_ms >= next_audio_ms) {
            sound_queue().move_on(*options.audio, now_ms);
            next_audio_ms = std::max(next_audio_ms + audio_period_ms, now_ms);
        }
        if (options.render && now_ms >= next_render_ms) {
            renderer.render_once();
            next_render_ms = std::max(next_render_ms + render_period_ms, now_ms);
        }
        std::uint64_t next_ms = options.render ? next_render_ms : now_ms + audio_period_ms;
        if (options.audio != nullptr) next_ms = std::min(next_ms, next_audio_ms);
        const std::uint64_t after_ms = clock().now_ms();
        const std::uint64_t sleep_ms =
            next_ms > after_ms ? std::min<std::uint64_t>(next_ms - after_ms, audio_period_ms) : 1;
        clock().sleep_ms(static_cast<std::uint32_t>(sleep_ms));
    }
}

}  // namespace

void start_housekeeping(const HousekeepingOptions& options) {
    housekeeping_thread = std::thread([options] {
        name_this_thread("housekeeping");
        try {
            housekeeping_loop(options);
        } catch (...) {
            // Only a test's exit edge unwinds this thread; the real one never
            // returns from ending the process.
        }
    });
}

void join_housekeeping() {
    if (housekeeping_thread.joinable()) housekeeping_thread.join();
    if (audio_close.thread.joinable()) audio_close.thread.join();
}

}  // namespace platform

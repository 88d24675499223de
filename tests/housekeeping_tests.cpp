// The orderly end on the housekeeping thread, against an audio output whose
// close never returns by itself, as a stalled device's does.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/binary_file/binary_file.h"
#include "platform/housekeeping/housekeeping.h"
#include "platform/step_control/step_control.h"
#include "platform/text/text.h"
#include "support/sandbox.h"

namespace {

using namespace std::chrono_literals;
using test_support::ThreadUnwound;

constexpr std::chrono::milliseconds bound{10000};

// An output whose close blocks until the test lets it return.
class StalledAudio final : public platform::AudioOutput {
public:
    int reclaim_played() override { return 0; }
    bool hand_over(const std::int16_t*) override { return false; }
    bool playing() override { return false; }
    void start() override {}
    void close() override {
        std::unique_lock lock(mutex_);
        close_started_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        close_returned_ = true;
    }

    bool wait_for_close_started() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return close_started_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    bool close_returned() {
        std::lock_guard lock(mutex_);
        return close_returned_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool close_started_ = false;
    bool released_ = false;
    bool close_returned_ = false;
};

class OrderlyEnd : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/song_editor_end_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        platform::start_housekeeping({.render = false, .audio = &audio_});
        // As the logic's thread does it: the song file open as number 1,
        // then stopped for good at the stop request.
        logic_ = std::thread([song = (folder_ / "song.bin").string()] {
            platform::Text name{song};
            platform::open_file(&name, platform::binary_mode, 0, 0, 1, 0, 0);
            try {
                platform::end_program();
            } catch (const ThreadUnwound&) {
            }
        });
    }

    void TearDown() override {
        // Whatever the test saw, the close returns now, and both threads of
        // the end are joined before the output goes away.
        audio_.release();
        if (!sandbox_.exit.exited()) platform::request_end();
        int code = -1;
        EXPECT_TRUE(sandbox_.exit.wait_for_exit(code, bound)) << "the program did not end";
        if (logic_.joinable()) logic_.join();
        platform::join_housekeeping();
        EXPECT_TRUE(audio_.close_returned());
        platform::close_file(0, 0);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Begun before the threads start and ended after they are joined.
    test_support::Sandbox sandbox_;
    StalledAudio audio_;
    std::filesystem::path folder_;

private:
    std::thread logic_;
};

TEST_F(OrderlyEnd, EndsWithZeroWhileTheAudioCloseStillBlocksAndTheFileIsClosedFirst) {
    const auto stopped_by = std::chrono::steady_clock::now() + bound;
    while (!platform::logic_stopped()) {
        ASSERT_LT(std::chrono::steady_clock::now(), stopped_by) << "the logic never stopped";
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(platform::file_is_open(1));

    const auto requested_at = std::chrono::steady_clock::now();
    platform::request_end();
    ASSERT_TRUE(audio_.wait_for_close_started()) << "the audio was never closed";
    EXPECT_FALSE(platform::file_is_open(1)) << "the song file waits on the audio close";

    int code = -1;
    ASSERT_TRUE(sandbox_.exit.wait_for_exit(code, bound))
        << "the end waits for a close that never returns";
    const auto ended_after = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - requested_at);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(audio_.close_returned()) << "the end came only after the close";
    std::printf("[ figure   ] end request to exit with the close stalled: %lld ms\n",
                static_cast<long long>(ended_after.count()));
}

}  // namespace

// The sound queue: blocks, what counts as queued, the hand-over rules, the
// completion of an idle block and the scaling on the way to the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/sound_queue/sound_queue.h"

namespace {

using platform::block_frames;
using platform::SoundQueue;

// An output that holds what it is handed and plays only when the test says.
class FakeOutput final : public platform::AudioOutput {
public:
    // Gives back as many blocks as play() has marked, but no more than it holds. Both counts drop
    // by the number returned.
    int reclaim_played() override {
        const int taken = std::min(played_ready, held);
        held -= taken;
        played_ready -= taken;
        return taken;
    }
    // The check makes the test fail if the queue ever hands over a block while four are held. A
    // refused block is not kept. An accepted one is copied as block_samples samples and counted as
    // held.
    bool hand_over(const std::int16_t* interleaved_frames) override {
        EXPECT_LT(held, 4) << "an output never holds more than 4 blocks";
        if (refusals > 0) {
            --refusals;
            return false;
        }
        blocks.emplace_back(interleaved_frames,
                            interleaved_frames + platform::block_samples);
        ++held;
        return true;
    }
    bool playing() override { return is_playing; }
    void start() override {
        ++starts;
        is_playing = true;
    }
    void close() override {}

    // Marks the oldest n blocks it holds as played.
    void play(int n) { played_ready += n; }

    // Every accepted block in order, kept even after it has been reclaimed, so handed_marks() sees
    // the whole history.
    std::vector<std::vector<std::int16_t>> blocks;
    int held = 0;
    int played_ready = 0;
    bool is_playing = false;
    int starts = 0;
    int refusals = 0;  // hand-overs still to refuse, as a failing device does
};

// Frames whose two samples both hold value.
std::vector<std::int16_t> frames_of(std::size_t count, std::int16_t value) {
    // Interleaved stereo: two samples per frame.
    return std::vector<std::int16_t>(2 * count, value);
}

// Each test gets its own queue and fake output. Only the test's own move_on calls ever reach the
// output.
class SoundQueueTest : public ::testing::Test {
protected:
    // Adds count full blocks; block k holds 1000 * (first + k) + 1, which
    // the scaling turns into 1000 * (first + k).
    void add_blocks(int count, int first, std::uint64_t now_ms = 0) {
        // For example, first = 1 and k = 2 gives 3001, and 3001 * 32767 / 32768 is about 3000.9,
        // which truncates to 3000.
        for (int k = 0; k < count; ++k) {
            const auto value =
                static_cast<std::int16_t>(1000 * (first + k) + 1);
            const auto frames = frames_of(block_frames, value);
            queue.add_frames(frames.data(), block_frames, now_ms);
        }
    }
    // The block marks of what the output was handed, in order.
    std::vector<int> handed_marks() const {
        std::vector<int> marks;
        for (const auto& block : output.blocks) {
            // Dividing the first sample by 1000 recovers the mark: 3000 / 1000 = 3.
            marks.push_back(block[0] / 1000);
        }
        return marks;
    }

    SoundQueue queue;
    FakeOutput output;
};

// The second move-on hands over four blocks. The count stays 6: four held by the output plus two
// still waiting.
TEST_F(SoundQueueTest, ARefusedBlockStaysFirstInLineAndIsNotCountedAsHeld) {
    add_blocks(6, 1);
    output.refusals = 1;
    queue.move_on(output, 0);
    EXPECT_TRUE(output.blocks.empty());
    EXPECT_EQ(queue.waiting_blocks(), 6) << "the refused block still waits";
    EXPECT_EQ(queue.counted_blocks(), 6);

    queue.move_on(output, 16);
    EXPECT_EQ(handed_marks(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(queue.counted_blocks(), 6);

    // The output played all four, then refuses again: its four come back,
    // and only what it took counts as held.
    output.play(4);
    output.refusals = 2;
    queue.move_on(output, 32);
    // The four played blocks are taken back even though the hand-over that follows is refused.
    EXPECT_EQ(output.held, 0);
    EXPECT_EQ(queue.counted_blocks(), 2) << "refused blocks count as waiting only";
    queue.move_on(output, 48);
    queue.move_on(output, 64);
    EXPECT_EQ(handed_marks(), (std::vector<int>{1, 2, 3, 4, 5, 6}))
        << "every block once, in order";
    EXPECT_EQ(queue.counted_blocks(), 2);
    const auto frames = frames_of(100, 1);
    // A 100-frame add fills no block, and the value it returns is 2.
    EXPECT_EQ(queue.add_frames(frames.data(), 100, 80), 2)
        << "the add tells the count from just before it";
}

// The add leaves two full blocks plus 2048 frames in the current block. The second add of 2048
// makes that block full, so these checks hold only for a block of 4096 frames.
TEST_F(SoundQueueTest, OnlyFullBlocksCountAndNothingMovesBeforeAMoveOn) {
    const auto frames = frames_of(2 * block_frames + 2048, 7);
    queue.add_frames(frames.data(), 2 * block_frames + 2048, 0);
    EXPECT_EQ(queue.waiting_blocks(), 2);
    EXPECT_EQ(queue.current_block_frames(), 2048u);
    EXPECT_EQ(queue.counted_blocks(), 2) << "the partial block does not count";
    EXPECT_TRUE(output.blocks.empty());

    queue.add_frames(frames.data(), 2048, 0);
    EXPECT_EQ(queue.counted_blocks(), 3) << "a block joins once it is full";
    EXPECT_EQ(queue.current_block_frames(), 0u);
}

// Four blocks go over at once because the output held none. The fifth waits until one is played
// and taken back: then five count, four held and one waiting.
TEST_F(SoundQueueTest, HandsOverOldestFirstWhileTheOutputHoldsFewerThanFour) {
    add_blocks(6, 1);
    queue.move_on(output, 0);
    EXPECT_EQ(handed_marks(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(output.starts, 1);
    EXPECT_EQ(queue.waiting_blocks(), 2);
    EXPECT_EQ(queue.counted_blocks(), 6) << "held blocks count as queued";

    queue.move_on(output, 16);
    EXPECT_EQ(output.blocks.size(), 4u) << "nothing played, nothing more fits";

    output.play(1);
    queue.move_on(output, 32);
    EXPECT_EQ(handed_marks(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(queue.counted_blocks(), 5);
    EXPECT_EQ(output.starts, 1) << "a playing output is not started again";
}

// Three blocks are played, but none is taken back while none waits. Adding a fourth block brings
// the count to 4. The next move-on takes back the three played ones and hands over the fourth,
// leaving 1.
TEST_F(SoundQueueTest, PlayedBlocksAreTakenBackOnlyWhileAnotherWaits) {
    add_blocks(3, 1);
    queue.move_on(output, 0);
    output.play(3);
    queue.move_on(output, 16);
    EXPECT_EQ(queue.counted_blocks(), 3)
        << "played but not taken back: they still count";

    add_blocks(1, 4);
    EXPECT_EQ(queue.counted_blocks(), 4);
    queue.move_on(output, 32);
    EXPECT_EQ(queue.counted_blocks(), 1);
    EXPECT_EQ(handed_marks(), (std::vector<int>{1, 2, 3, 4}));
}

// An output that has stopped and has nothing new to play is not started. A fresh block then starts
// it again.
TEST_F(SoundQueueTest, StartsAnOutputThatHasStopped) {
    add_blocks(1, 1);
    queue.move_on(output, 0);
    output.play(1);
    output.is_playing = false;  // ran dry
    queue.move_on(output, 16);
    EXPECT_EQ(output.starts, 1) << "nothing waits: the output is left alone";

    add_blocks(1, 2);
    queue.move_on(output, 32);
    EXPECT_EQ(output.starts, 2);
    EXPECT_EQ(output.held, 1);
}

// 1019 is 19 ms after the add, so the block is still partial. At 1020, 20 ms have passed and it is
// filled with silence. The 100 frames of 501 come out as 200 samples of 500 (501 * 32767 / 32768
// is about 500.98, truncated), followed by zeros.
TEST_F(SoundQueueTest, AnIdleCurrentBlockIsCompletedWithSilenceAfter20Ms) {
    const auto frames = frames_of(100, 501);
    queue.add_frames(frames.data(), 100, 1000);
    queue.move_on(output, 1019);
    EXPECT_EQ(queue.current_block_frames(), 100u);
    EXPECT_EQ(queue.waiting_blocks(), 0);

    queue.move_on(output, 1020);
    EXPECT_EQ(queue.current_block_frames(), 0u);
    EXPECT_EQ(queue.waiting_blocks(), 1) << "handed over at the next move-on";
    EXPECT_TRUE(output.blocks.empty());

    queue.move_on(output, 1036);
    ASSERT_EQ(output.blocks.size(), 1u);
    const auto& block = output.blocks[0];
    EXPECT_TRUE(std::all_of(block.begin(), block.begin() + 200,
                            [](std::int16_t s) { return s == 500; }));
    EXPECT_TRUE(std::all_of(block.begin() + 200, block.end(),
                            [](std::int16_t s) { return s == 0; }));
}

// After the first move-on, four blocks are held and the fifth waits. At 50 ms the partial block is
// long idle, but it is not completed while another block waits. At 66 ms one block is played and
// taken back, block 5 goes over, and the partial block is then completed.
TEST_F(SoundQueueTest, NoBlockIsCompletedWhileAnotherWaitsOrBeforeTheLastAdd) {
    add_blocks(5, 1);
    const auto frames = frames_of(100, 501);
    queue.add_frames(frames.data(), 100, 0);
    queue.move_on(output, 0);
    queue.move_on(output, 50);
    EXPECT_EQ(queue.waiting_blocks(), 1) << "the output is full";
    EXPECT_EQ(queue.current_block_frames(), 100u);

    output.play(1);
    queue.move_on(output, 66);
    EXPECT_EQ(handed_marks(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(queue.waiting_blocks(), 1) << "completed once none waited";
    EXPECT_EQ(queue.current_block_frames(), 0u);

    // A move-on whose clock reading is older than the last add.
    queue.add_frames(frames.data(), 100, 5000);
    // A reading older than the last add must not be taken as 20 ms of idle time.
    queue.move_on(output, 4990);
    EXPECT_EQ(queue.current_block_frames(), 100u);
}

// For example, 16383 * 32767 / 32768 is about 16382.5, which gives 16382, and 100 gives about
// 99.997, which gives 99. -32768 scales to exactly -32767.
TEST_F(SoundQueueTest, EverySampleIsScaledBy32767Over32768TowardZero) {
    struct Case {
        std::int16_t in, out;
    } cases[] = {
        {16383, 16382}, {-16383, -16382}, {0, 0},           {1, 0},
        {-1, 0},        {32767, 32766},   {-32768, -32767}, {100, 99},
    };
    // One full block, so the single move-on hands it over at once. Frames past the cases stay
    // zero.
    std::vector<std::int16_t> frames(2 * block_frames, 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        frames[2 * i] = cases[i].in;
        frames[2 * i + 1] = cases[i].in;
    }
    queue.add_frames(frames.data(), block_frames, 0);
    queue.move_on(output, 0);
    ASSERT_EQ(output.blocks.size(), 1u);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(output.blocks[0][2 * i], cases[i].out) << cases[i].in;
        EXPECT_EQ(output.blocks[0][2 * i + 1], cases[i].out) << cases[i].in;
    }
}

// The output is left holding four blocks, yet after the reset none of them counts.
TEST_F(SoundQueueTest, ResetForgetsBlocksAndTheOutputsHold) {
    add_blocks(6, 1);
    queue.move_on(output, 0);
    queue.reset();
    EXPECT_EQ(queue.counted_blocks(), 0);
    EXPECT_EQ(queue.current_block_frames(), 0u);
}

// The player adds note after note on its thread while a housekeeping-like
// thread moves the queue on; every frame must arrive once, in order.
TEST(SoundQueueThreads, FramesArriveInOrderWhileAddAndMoveOnInterleave) {
    // 22049 is not a multiple of the 4096-frame block, so notes run across block boundaries.
    constexpr std::size_t note_frames = 22049;
    constexpr int notes = 12;
    SoundQueue queue;
    FakeOutput output;  // the housekeeping thread's alone
    std::atomic<bool> adding_done{false};

    std::thread housekeeping([&] {
        std::uint64_t now_ms = 0;
        for (;;) {
            const bool done = adding_done.load();
            // Marking everything held as played lets each move-on take the blocks back, so the
            // output never stays full.
            output.play(output.held);  // plays at once
            // Once adding is over, time moves on so the last block completes.
            if (done) now_ms += 16;
            queue.move_on(output, now_ms);
            // The thread stops only after adding has finished and the queue is empty, with even
            // the partial block completed.
            if (done && queue.waiting_blocks() == 0 &&
                queue.current_block_frames() == 0) {
                return;
            }
            std::this_thread::yield();
        }
    });

    std::size_t frame_index = 0;
    std::vector<std::int16_t> note(2 * note_frames);
    for (int n = 0; n < notes; ++n) {
        for (std::size_t i = 0; i < note_frames; ++i, ++frame_index) {
            // Every value is at most 10000, so scaling takes off less than 1 and the value
            // truncates to frame_index % 10000.
            const auto value =
                static_cast<std::int16_t>(frame_index % 10000 + 1);
            note[2 * i] = value;
            note[2 * i + 1] = value;
        }
        // Reads the count from the adding thread while the other thread may be inside move_on.
        EXPECT_GE(queue.counted_blocks(), 0);
        queue.add_frames(note.data(), note_frames, 0);
    }
    adding_done.store(true);
    housekeeping.join();

    std::vector<std::int16_t> heard;
    for (const auto& block : output.blocks) {
        heard.insert(heard.end(), block.begin(), block.end());
    }
    const std::size_t total = notes * note_frames;
    // The total is rounded up to whole blocks, because the last partial block is completed with
    // silence.
    ASSERT_EQ(heard.size() / 2,
              (total + block_frames - 1) / block_frames * block_frames);
    for (std::size_t i = 0; i < heard.size() / 2; ++i) {
        // Frames past the total are that silence.
        const std::int16_t expected =
            i < total ? static_cast<std::int16_t>(i % 10000) : 0;
        ASSERT_EQ(heard[2 * i], expected) << "frame " << i;
        ASSERT_EQ(heard[2 * i + 1], expected) << "frame " << i;
    }
}

}  // namespace

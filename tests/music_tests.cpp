// The music-string player: reading the text, the current octave, what is
// queued, and the note wait measured on a clock of the test's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/edges/edges.h"
#include "platform/music/music.h"
#include "platform/music/private/music_reader.h"
#include "platform/music/private/note_wait.h"
#include "platform/music/private/triangle_wave.h"
#include "platform/sound_queue/sound_queue.h"
#include "platform/step_control/step_control.h"
#include "support/doubles.h"
#include "support/sandbox.h"

namespace {

using namespace platform;
using music::Note;

// ---- reading the text ------------------------------------------------------

TEST(MusicReader, ReadsOctaveCommandsAndLettersAndNothingElse) {
    // Each row is read from octave 4, the second argument of read_music below, and the notes are
    // octave and semitone pairs with c, d, e, f, g, a and b at 0, 2, 4, 5, 7, 9 and 11. For a
    // refused row only the flag is compared, so its octave and notes columns are never checked.
    struct Case {
        const char* text;
        bool refused;
        int octave_after;
        std::vector<Note> notes;
    } cases[] = {
        {"", false, 4, {}},
        {"c", false, 4, {{4, 0}}},
        {"G", false, 4, {{4, 7}}},
        {" O 5 C", false, 5, {{5, 0}}},
        {"o3", false, 3, {}},
        {"o0a", false, 0, {{0, 9}}},
        {"o6b", false, 6, {{6, 11}}},
        {"o06f", false, 6, {{6, 5}}},
        {"o2cde", false, 2, {{2, 0}, {2, 2}, {2, 4}}},
        {"o1co3d", false, 3, {{1, 0}, {3, 2}}},
        {"c#x1;", false, 4, {{4, 0}}},
        {"o7", true, 4, {}},
        {"o7c", true, 4, {}},
        {"co7", true, 4, {}},
        {"o", true, 4, {}},
        {"oc", true, 4, {}},
        {"co", true, 4, {}},
        {"o10", true, 4, {}},
        {"o 1 2", true, 4, {}},  // blanks are skipped inside the number too
        {"o99999999999999999999999", true, 4, {}},
    };
    for (const auto& c : cases) {
        // Each call is independent: the octave in effect before every text is 4, whatever the row
        // before it set.
        const music::ReadMusic read = music::read_music(c.text, 4);
        EXPECT_EQ(read.refused, c.refused) << '"' << c.text << '"';
        if (c.refused) continue;
        EXPECT_EQ(read.octave, c.octave_after) << '"' << c.text << '"';
        // An ASSERT here ends the whole test on a count mismatch, so the indexing below never runs
        // past the shorter vector and later rows go unchecked.
        ASSERT_EQ(read.notes.size(), c.notes.size()) << '"' << c.text << '"';
        for (std::size_t i = 0; i < c.notes.size(); ++i) {
            EXPECT_EQ(read.notes[i].octave, c.notes[i].octave)
                << '"' << c.text << "\" note " << i;
            EXPECT_EQ(read.notes[i].semitone, c.notes[i].semitone)
                << '"' << c.text << "\" note " << i;
        }
    }
}

// ---- the arithmetic of the wait --------------------------------------------

TEST(NoteWait, ExtraFollowsTheBlocksCountedBeforeTheCall) {
    // The expected extra for each count of queued blocks: nothing up to four, then 190 at five and
    // 88 or 89 ms more for each further block.
    const int extra_ms[] = {0, 0, 0, 0, 0, 190, 279, 367, 455};
    for (int blocks = 0; blocks <= 8; ++blocks) {
        EXPECT_EQ(music::extra_ms_for_blocks(blocks), extra_ms[blocks])
            << blocks << " blocks";
    }
}

// Covers every natural note of octaves 1 to 6, and each is played alone, so no queued blocks add
// to its wait.
TEST(NoteWait, ALoneNoteWaits221To224MsByPitch) {
    int shortest = 1000;
    int longest = 0;
    for (int octave = 1; octave <= 6; ++octave) {
        for (int semitone : {0, 2, 4, 5, 7, 9, 11}) {
            std::vector<std::int16_t> sound;
            const std::size_t frames =
                music::append_note(music::pitch_hz(octave, semitone), sound);
            // With zero blocks there is no extra, which is why the total must equal the note's own
            // wait.
            const music::NoteWait wait = music::note_wait(0, frames);
            EXPECT_EQ(wait.total_ms, wait.own_ms);
            shortest = std::min(shortest, wait.total_ms);
            longest = std::max(longest, wait.total_ms);
        }
    }
    EXPECT_GE(shortest, 221);
    EXPECT_LE(longest, 224);
}

TEST(NoteWait, ASoundTooShortToWaitForIgnoresTheExtra) {
    // Own wait is trunc(trunc(frames * 1000 / 44100) * 95 / 100) - 250, and the extra for the
    // blocks is added only when that is above zero, otherwise the total is 0. For example, 21900
    // frames give 496 ms of sound, 471 - 250 = 221, and with eight blocks 221 + 455 = 676.
    struct Case {
        int blocks;
        std::size_t frames;
        int sound_ms, own_ms, total_ms;
    } cases[] = {
        {0, 22049, 499, 224, 224},
        {5, 22049, 499, 224, 414},
        {8, 21900, 496, 221, 676},
        {8, 11600, 263, -1, 0},  // trunc(0.95 * 263) = 249
        {8, 11646, 264, 0, 0},   // 250: still not above 0
        {8, 11690, 265, 1, 456},
        {0, 0, 0, -250, 0},
    };
    for (const auto& c : cases) {
        const music::NoteWait wait = music::note_wait(c.blocks, c.frames);
        // Labels every failure with its inputs, since all rows share the same three checks.
        const std::string input = std::to_string(c.blocks) + " blocks, " +
                                  std::to_string(c.frames) + " frames";
        EXPECT_EQ(wait.sound_ms, c.sound_ms) << input;
        EXPECT_EQ(wait.own_ms, c.own_ms) << input;
        EXPECT_EQ(wait.total_ms, c.total_ms) << input;
    }
}

// ---- the player over the real queue, with a clock of the test's own -------

class PlayMusicTest : public ::testing::Test {
protected:
    PlayMusicTest() {
        // The event flag is set after every sleep, so the next sleep can
        // tell whether check_events (which clears it) ran between.
        fake_clock.on_sleep = [this](std::uint32_t) {
            // Each entry is true only if the flag was cleared since the previous sleep set it,
            // that is, if check_events ran in between.
            checked_before.push_back(!event_flag_set());
            set_event_flag();
            // The test's own hook runs last, after the flag is set again, so a check it triggers
            // is seen by the next sleep.
            if (on_sleep) on_sleep();
        };
    }
    void SetUp() override {
        // This makes the first entry of checked_before true only if a check ran between the start
        // of play and the first sleep.
        set_event_flag();  // no check has run yet
    }

    void play(const char* text) { play_music(text_from_cstring(text)); }

    // What the queue holds, as the output would hear it (completed with
    // silence to whole blocks); the queue is empty afterwards.
    std::vector<std::int16_t> drain_queue() {
        // Takes everything out of the queue, as an output that plays at once.
        test_support::InstantAudio output(test_support::InstantAudio::Keep::samples);
        const std::uint64_t later_ms = fake_clock.now_ms() + 1000;
        // Loops until neither whole waiting blocks nor a partly filled current block remain, so a
        // trailing partial block is flushed as well.
        while (sound_queue().waiting_blocks() > 0 ||
               sound_queue().current_block_frames() > 0) {
            sound_queue().move_on(output, later_ms);
        }
        return output.samples();
    }

    // The notes as the output hears them.
    static std::vector<std::int16_t> heard_notes(std::vector<Note> notes) {
        std::vector<std::int16_t> sound;
        for (const Note& n : notes) {
            music::append_note(music::pitch_hz(n.octave, n.semitone), sound);
        }
        for (auto& sample : sound) sample = scale_for_output(sample);
        // A block holds two samples per frame. The size is rounded up to a whole number of blocks:
        // with B samples to a block, B + 1 samples become 2B, and the rest are zeros, matching the
        // silence drain_queue hears.
        const std::size_t block_samples = 2 * block_frames;
        sound.resize(
            (sound.size() + block_samples - 1) / block_samples * block_samples,
            0);
        return sound;
    }

    // Follows the note_wait formula over the frames of all the notes together, because one call to
    // play waits once for its whole piece. It adds no extra for queued blocks, so tests that need
    // one add it themselves.
    static int own_wait_ms(std::vector<Note> notes) {
        std::size_t frames = 0;
        std::vector<std::int16_t> sound;
        for (const Note& n : notes) {
            frames += music::append_note(music::pitch_hz(n.octave, n.semitone),
                                         sound);
        }
        // Traced for 22049 frames: 22049000 / 44100 truncates to 499, 499 * 95 / 100 truncates to
        // 474, and 474 - 250 = 224.
        return (static_cast<int>(frames * 1000 / 44100) * 95) / 100 - 250;
    }

    // The sum of every sleep the fake clock recorded since it was created or last cleared.
    std::uint32_t slept_ms() const {
        std::uint32_t total = 0;
        for (std::uint32_t ms : fake_clock.sleeps()) total += ms;
        return total;
    }

    // The clock starts at 5000 ms, the base the tests add the waits to.
    test_support::FakeClock fake_clock{5000};
    // Members are built in declaration order, so the fake clock exists before the sandbox takes
    // its address, and it is destroyed after the sandbox.
    test_support::Sandbox sandbox_{&fake_clock};
    // Whether check_events ran between the sleep before and each sleep.
    std::vector<bool> checked_before;
    // Runs after each sleep, on the sleeping thread.
    std::function<void()> on_sleep;
};

TEST_F(PlayMusicTest, ALoneLetterQueuesItsNoteAtOctaveFourAndWaitsOnce) {
    play("c");
    const int wait_ms = own_wait_ms({{4, 0}});
    EXPECT_EQ(slept_ms(), static_cast<std::uint32_t>(wait_ms));
    // The clock advances by exactly the time slept, so the wait is both slept and measured on this
    // clock.
    EXPECT_EQ(fake_clock.now_ms(), 5000u + static_cast<std::uint64_t>(wait_ms));
    EXPECT_EQ(pending_error(), 0);
    EXPECT_EQ(drain_queue(), heard_notes({{4, 0}}));
}

// A wait is slept in 9 ms slices, with the remainder as the last slice; a 224 ms wait, for
// instance, would be 24 slices of 9 ms and one of 8 ms.
TEST_F(PlayMusicTest, SleepsNineMsAtATimeWithACheckAfterEach) {
    play("a");
    const auto sleeps = fake_clock.sleeps();
    ASSERT_GE(sleeps.size(), 2u);
    for (std::size_t i = 0; i + 1 < sleeps.size(); ++i) {
        EXPECT_EQ(sleeps[i], 9u) << "sleep " << i;
    }
    EXPECT_GE(sleeps.back(), 1u);
    EXPECT_LE(sleeps.back(), 9u);
    // No check comes before the first slice and one comes before each later slice. The flag still
    // being set at the end shows that no check follows the last slice.
    EXPECT_FALSE(checked_before[0]);
    for (std::size_t i = 1; i < sleeps.size(); ++i) {
        EXPECT_TRUE(checked_before[i]) << "before sleep " << i;
    }
    EXPECT_TRUE(event_flag_set()) << "no check after the last rest";
}

TEST_F(PlayMusicTest, ATextWithoutANoteReturnsAtOnceButItsOctaveStays) {
    // Sleeps are never cleared inside this loop, so the emptiness check covers all four texts
    // together.
    for (const char* text : {"", "o3", "  ", "xyz"}) {
        play(text);
        EXPECT_TRUE(fake_clock.sleeps().empty()) << '"' << text << '"';
        EXPECT_EQ(sound_queue().current_block_frames(), 0u)
            << '"' << text << '"';
        EXPECT_EQ(sound_queue().waiting_blocks(), 0) << '"' << text << '"';
    }
    // The octave set by "o3" stays in place across calls to play.
    play("d");
    play("E");
    EXPECT_EQ(drain_queue(), heard_notes({{3, 2}, {3, 4}}))
        << "the octave of \"o3\" holds for the later calls";
}

TEST_F(PlayMusicTest, BlanksAndCaseDoNotMatter) {
    play(" O 5 C");
    EXPECT_EQ(drain_queue(), heard_notes({{5, 0}}));
}

// "co7" is refused before its c is queued, so the whole text is read before anything plays. The
// error has to be cleared after each text, because play does nothing while an error is pending.
TEST_F(PlayMusicTest, AnOctaveAboveSixRaisesError5AndChangesNothing) {
    play("o2");
    for (const char* text : {"o7", "o7c", "co7", "o"}) {
        play(text);
        EXPECT_EQ(pending_error(), 5) << '"' << text << '"';
        EXPECT_TRUE(fake_clock.sleeps().empty()) << '"' << text << '"';
        EXPECT_EQ(sound_queue().counted_blocks(), 0) << '"' << text << '"';
        EXPECT_EQ(sound_queue().current_block_frames(), 0u)
            << '"' << text << '"';
        clear_pending_error();
    }
    play("g");
    EXPECT_EQ(drain_queue(), heard_notes({{2, 7}})) << "octave 2 still";
}

TEST_F(PlayMusicTest, DoesNothingWhileAnErrorIsPending) {
    raise_error(52);
    // Besides queuing nothing, the "o5" in this text is not applied, as the last check shows.
    play("o5c");
    EXPECT_TRUE(fake_clock.sleeps().empty());
    EXPECT_EQ(sound_queue().current_block_frames(), 0u);
    clear_pending_error();
    play("c");
    EXPECT_EQ(drain_queue(), heard_notes({{4, 0}})) << "the octave is still 4";
}

TEST_F(PlayMusicTest, SeveralNotesAreQueuedAsOnePieceWithOneWait) {
    // Summing the frames before applying the formula gives a different wait from summing three
    // separate waits, since each of those would subtract its own 250 ms.
    play("o1cg o6b");
    EXPECT_EQ(slept_ms(), static_cast<std::uint32_t>(
                              own_wait_ms({{1, 0}, {1, 7}, {6, 11}})));
    EXPECT_EQ(drain_queue(), heard_notes({{1, 0}, {1, 7}, {6, 11}}));
}

TEST_F(PlayMusicTest, WaitsLongerByTheBlocksAlreadyQueued) {
    const int extra_ms[] = {0, 0, 0, 0, 0, 190, 279, 367, 455};
    const std::vector<std::int16_t> block(2 * block_frames, 0);
    for (int blocks = 0; blocks <= 8; ++blocks) {
        // Resetting the queue and clearing the sleeps gives each count an empty queue and a fresh
        // sum.
        sound_queue().reset();
        fake_clock.clear_sleeps();
        for (int k = 0; k < blocks; ++k) {
            sound_queue().add_frames(block.data(), block_frames,
                                     fake_clock.now_ms());
        }
        // A partial block ahead of the call counts for nothing.
        sound_queue().add_frames(block.data(), 4000, fake_clock.now_ms());
        play("a");
        EXPECT_EQ(slept_ms(), static_cast<std::uint32_t>(own_wait_ms({{4, 9}}) +
                                                         extra_ms[blocks]))
            << blocks << " blocks queued";
    }
}

TEST_F(PlayMusicTest, APauseHoldsTheWaitThatThenEndsOnItsOwnTime) {
    struct Case {
        int pause_ms;
        std::uint64_t elapsed_ms;  // 0: the wait's own length
    } cases[] = {{50, 0}, {300, 309}};
    for (const auto& c : cases) {
        fake_clock.clear_sleeps();
        int paused_sleeps = 0;
        // The lambda captures this row and its counter by reference. Pausing begins after the
        // first 9 ms slice, paused sleeps are counted only when they last 10 ms, and the pause is
        // lifted once they add up to the row's pause length.
        on_sleep = [&] {
            const auto sleeps = fake_clock.sleeps();
            if (sleeps.size() == 1) set_paused(true);
            if (paused() && sleeps.back() == 10 &&
                ++paused_sleeps * 10 == c.pause_ms) {
                set_paused(false);
            }
        };
        const std::uint64_t start_ms = fake_clock.now_ms();
        play("c");
        const std::uint64_t own_ms =
            static_cast<std::uint64_t>(own_wait_ms({{4, 0}}));
        // A 50 ms pause inside a wait of about 224 ms leaves the elapsed time at the wait's own
        // length, so paused time counts toward the wait. A 300 ms pause outlasts the wait: 9 + 300
        // = 309, with nothing slept after the pause.
        EXPECT_EQ(fake_clock.now_ms() - start_ms,
                  c.elapsed_ms != 0 ? c.elapsed_ms : own_ms)
            << "paused " << c.pause_ms << " ms";
        EXPECT_EQ(paused_sleeps * 10, c.pause_ms);
        // The five blocks a note leaves queued would add 190 ms of extra to the next row's wait.
        drain_queue();
    }
}

TEST_F(PlayMusicTest, AStopRequestEndsTheWaitAtTheNextCheck) {
    on_sleep = [&] {
        // The stop is requested during the third sleep, so the check that follows it is the one
        // that must end the wait.
        if (fake_clock.sleeps().size() == 3) {
            request_stop();
        }
    };
    // The logic thread does not return from play; it unwinds through ThreadUnwound.
    EXPECT_THROW(play("c"), test_support::ThreadUnwound);
    EXPECT_EQ(sandbox_.parking.parked(), 1) << "the logic was parked, not ended";
    EXPECT_EQ(fake_clock.sleeps(), (std::vector<std::uint32_t>{9, 9, 9}));
    EXPECT_TRUE(logic_stopped());
    EXPECT_EQ(sound_queue().waiting_blocks(), 5) << "the sound stays queued";
}

}  // namespace

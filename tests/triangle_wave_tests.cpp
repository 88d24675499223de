// The note synthesiser against the formulas, sample for sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/music/private/triangle_wave.h"
#include "support/pitch.h"

namespace {

using namespace platform::music;

// The wave as the formulas describe it, written without the synthesiser's
// shortcuts: one mono sample per frame, the cut back found by a forward
// search, the silence appended after.
std::vector<std::int16_t> reference_note(int octave, int semitone) {
    const double f = test_support::expected_pitch_hz(octave, semitone);
    std::vector<std::int16_t> samples;
    double v = 0.0;
    double direction = 1.0;
    // 19293 sounding frames before the cut, about 437 ms.
    for (int i = 0; i < 19293; ++i) {
        // Truncation toward zero and the scale 16383.5 map v = 1 to 16383 and v = -1 to -16383.
        samples.push_back(static_cast<std::int16_t>(std::trunc(v * 16383.5)));
        // One full period spans four units (0 up to 1, down to -1, back to 0), so each frame steps
        // 4f/44100, about 0.0399 at 440 Hz.
        v += direction * 4.0 * f / 44100.0;
        // An overshoot is folded back from the peak: v = 1.02 becomes 0.98 and the direction
        // turns.
        if (direction > 0 && v >= 1.0) {
            v = 2.0 - v;
            direction = -1.0;
        } else if (direction < 0 && v <= -1.0) {
            v = -2.0 - v;
            direction = 1.0;
        }
    }
    std::size_t end = samples.size();
    // Each later rising zero crossing overwrites end, so the last one wins and, when one exists,
    // the kept sound stops on a sample at or below zero.
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i] > 0 && samples[i - 1] <= 0) end = i;
    }
    samples.resize(end);
    // 2756 silent frames, about 62.5 ms; with the full 19293 sounding the note is 22049 frames,
    // 499 ms by integer division.
    samples.insert(samples.end(), 2756, 0);
    return samples;
}

// The letter only labels the trace; octave and semitone drive the sound.
struct NoteCase {
    int octave;
    char letter;
    int semitone;
};

// The lowest and the highest note of the program, and 440 Hz.
constexpr NoteCase sample_exact_cases[] = {
    {1, 'c', 0},
    {2, 'a', 9},
    {6, 'b', 11},
    {4, 'e', 4},
};

TEST(TriangleWave, MatchesTheFormulasSampleForSampleOnBothChannels) {
    for (const auto& c : sample_exact_cases) {
        const std::vector<std::int16_t> expected =
            reference_note(c.octave, c.semitone);
        std::vector<std::int16_t> interleaved;
        // append_note returns the frames it added; each frame is two equal samples, one per
        // channel, and the loop checks both.
        const std::size_t frames =
            append_note(pitch_hz(c.octave, c.semitone), interleaved);
        SCOPED_TRACE(testing::Message()
                     << c.letter << " of octave " << c.octave);
        ASSERT_EQ(frames, expected.size());
        ASSERT_EQ(interleaved.size(), 2 * frames);
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            if (interleaved[2 * i] != expected[i] ||
                interleaved[2 * i + 1] != expected[i]) {
                // Every mismatch is counted but only the first three are printed.
                if (mismatches++ < 3) {
                    ADD_FAILURE() << "frame " << i << ": " << interleaved[2 * i]
                                  << "/" << interleaved[2 * i + 1]
                                  << ", expected " << expected[i];
                }
            }
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

TEST(TriangleWave, PitchFollowsTheNoteNumber) {
    struct Case {
        int octave;
        int semitone;
        double hz;
    } cases[] = {
        {2, 9, 440.0},    {4, 0, 1046.50}, {1, 0, 130.81},
        {6, 11, 7902.13}, {3, 9, 880.0},   {0, 9, 110.0},
    };
    // Worked case: octave 3, semitone 9 gives the exponent (12·1 + 9 − 9)/12 = 1, so 880 Hz, one
    // octave above 440.
    for (const auto& c : cases) {
        // The tests' own oracle agrees with the table too.
        EXPECT_NEAR(test_support::expected_pitch_hz(c.octave, c.semitone), c.hz, 0.005);
        EXPECT_NEAR(pitch_hz(c.octave, c.semitone), c.hz, 0.005)
            << "octave " << c.octave << ", semitone " << c.semitone;
    }
}

TEST(TriangleWave, LetterLadderIsCaseBlind) {
    const char* letters = "cdefgab";
    const int semitones[] = {0, 2, 4, 5, 7, 9, 11};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(semitone_of_letter(letters[i]), semitones[i]) << letters[i];
        // Subtracting 32 gives the ASCII capital of each letter.
        EXPECT_EQ(semitone_of_letter(static_cast<char>(letters[i] - 32)),
                  semitones[i])
            << letters[i];
    }
    // '@' and '`' sit just below 'A' and 'a'; 'h' and 'H' sit just past 'g' and 'G'.
    for (char other : {'h', 'o', '@', '`', ' ', '\0', 'H'}) {
        EXPECT_EQ(semitone_of_letter(other), -1) << int(other);
    }
}

TEST(TriangleWave, EveryNoteOfTheProgramLasts496To499Ms) {
    for (int octave = 1; octave <= 6; ++octave) {
        for (int semitone : {0, 2, 4, 5, 7, 9, 11}) {
            std::vector<std::int16_t> interleaved;
            const std::size_t frames =
                append_note(pitch_hz(octave, semitone), interleaved);
            const std::size_t ms = frames * 1000 / 44100;
            EXPECT_GE(ms, 496u)
                << "octave " << octave << " semitone " << semitone;
            EXPECT_LE(ms, 499u)
                << "octave " << octave << " semitone " << semitone;
            // Ends just before a rising zero crossing, within one period.
            const std::size_t sounding = frames - silent_frames;
            // The cut drops less than one period of sound, so what sounds plus one period must
            // exceed 19293.
            EXPECT_GT(static_cast<double>(sounding) +
                          44100 / pitch_hz(octave, semitone),
                      19293.0);
            EXPECT_LE(interleaved[2 * (sounding - 1)], 0);
        }
    }
}

TEST(TriangleWave, AppendsBehindWhatTheBufferHolds) {
    std::vector<std::int16_t> one;
    append_note(pitch_hz(3, 7), one);
    // The copy already holds one note, so the second append must land behind it and leave it
    // untouched.
    std::vector<std::int16_t> both = one;
    append_note(pitch_hz(5, 2), both);
    std::vector<std::int16_t> second;
    append_note(pitch_hz(5, 2), second);
    ASSERT_EQ(both.size(), one.size() + second.size());
    EXPECT_TRUE(std::equal(one.begin(), one.end(), both.begin()));
    EXPECT_TRUE(std::equal(second.begin(), second.end(),
                           both.begin() + static_cast<long>(one.size())));
}

}  // namespace

// The sound of one note: a triangle wave, cut back to a rising zero crossing,
// then silence.
//
// A pure function of the pitch, testable without a device. The samples come
// out at the player's volume (50 of 100, peaks of 16383); the scaling on the
// way to the output is the sound queue's business, not the synthesiser's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::music {

// At tempo 120, a quarter note lasts 0.5 s: it sounds for 7/8 of that
// (trunc(19293.75) frames, before the cut back) and is silent for 1/8
// (trunc(2756.25) frames).
constexpr std::size_t sounding_frames = 19293;
constexpr std::size_t silent_frames = 2756;

// The amplitude of volume 50 of 100: half of 32767.
constexpr double wave_amplitude = 16383.5;

// The pitch of a note: 440 * 2^((12 * (octave - 2) + semitone - 9) / 12)
// hertz, unrounded. semitone is 0, 2, 4, 5, 7, 9 or 11 for c to b.
double pitch_hz(int octave, int semitone);

// The semitone of a note letter ('a' to 'g', either case); -1 for any other.
int semitone_of_letter(char letter);

// Appends the frames of one note (the same sample on both channels, left
// then right) to interleaved. The wave's phase v is a double: it starts at 0
// rising and moves by 4 * pitch_hz / 44100 per frame, folding back at +1 and
// -1; each sample is trunc(v * 16383.5). Returns the number of frames
// appended: the cut-back sounding part plus silent_frames.
std::size_t append_note(double pitch_hz,
                        std::vector<std::int16_t>& interleaved);

}  // namespace platform::music

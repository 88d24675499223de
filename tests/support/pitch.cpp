#include "support/pitch.h"

#include <cmath>

namespace test_support {

double expected_pitch_hz(int octave, int semitone) {
    return 440.0 * std::pow(2.0, (12.0 * (octave - 2) + semitone - 9) / 12.0);
}

int letter_semitone(char letter) {
    static constexpr int semitones[] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
    return semitones[letter - 'a'];
}

double note_pitch_hz(int octave, char letter) {
    return expected_pitch_hz(octave, letter_semitone(letter));
}

}  // namespace test_support

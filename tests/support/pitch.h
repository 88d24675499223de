// The pitch the player should give a note, written from the tuning and not
// from the player's code, so the tests that hear notes have one oracle.
#pragma once

namespace test_support {

// 440 Hz for a of octave 2, twelve equal steps to the octave, c the lowest
// note of an octave; semitone counts up from c (0 to 11).
double expected_pitch_hz(int octave, int semitone);

// The semitone above c of a letter a to g.
int letter_semitone(char letter);

// The pitch of a letter a to g in the octave.
double note_pitch_hz(int octave, char letter);

}  // namespace test_support

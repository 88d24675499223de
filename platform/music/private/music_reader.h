// Reading a music string: the octave command and the note letters.
//
// A pure function from the text and the current octave to the notes it makes
// and the octave it leaves, so that a refused text can change nothing: the
// player commits the new octave and queues the notes only when the whole
// text was read without an error.
#pragma once

#include <string_view>
#include <vector>

namespace platform::music {

constexpr int first_octave = 4;
constexpr int highest_octave = 6;

struct Note {
    int octave;
    int semitone;  // 0 to 11, c = 0
};

struct ReadMusic {
    bool refused = false;       // an octave above 6, or "o" without digits
    int octave = first_octave;  // the current octave after the text
    std::vector<Note> notes;
};

// Reads left to right with blanks skipped and case ignored. "o" and the
// decimal digits after it set the octave where the number ends; a letter a to
// g makes one note at the octave of that moment. Every other character is
// passed over. On a refusal the notes and octave of the result mean nothing.
ReadMusic read_music(std::string_view text, int current_octave);

}  // namespace platform::music

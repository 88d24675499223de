// The reader of music strings.
//
// Blanks are dropped before anything else looks at a character, so a blank
// never ends an octave's number: "o 1 2" is the octave 12 (and refused). The
// number saturates just above the highest octave, since any larger value is
// refused alike and must not overflow.
#include "platform/music/private/music_reader.h"

#include <cstddef>

#include "platform/music/private/triangle_wave.h"

namespace platform::music {
namespace {

class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) { skip_blanks(); }

    bool at_end() const { return position_ >= text_.size(); }
    char peek() const { return text_[position_]; }
    void advance() {
        ++position_;
        skip_blanks();
    }

private:
    void skip_blanks() {
        while (position_ < text_.size() && text_[position_] == ' ') ++position_;
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The octave's number after an "o" that the cursor has passed; -1 when no
// digit follows.
int read_octave_number(Cursor& cursor) {
    if (cursor.at_end() || !is_digit(cursor.peek())) return -1;
    int number = 0;
    while (!cursor.at_end() && is_digit(cursor.peek())) {
        if (number <= highest_octave) {
            number = number * 10 + (cursor.peek() - '0');
        }
        cursor.advance();
    }
    return number;
}

}  // namespace

ReadMusic read_music(std::string_view text, int current_octave) {
    ReadMusic result;
    result.octave = current_octave;
    Cursor cursor(text);
    while (!cursor.at_end()) {
        const char c = cursor.peek();
        cursor.advance();
        if (c == 'o' || c == 'O') {
            const int number = read_octave_number(cursor);
            if (number < 0 || number > highest_octave) {
                result.refused = true;
                return result;
            }
            result.octave = number;
            continue;
        }
        const int semitone = semitone_of_letter(c);
        if (semitone >= 0) result.notes.push_back({result.octave, semitone});
    }
    return result;
}

}  // namespace platform::music

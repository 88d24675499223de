// The pure rules of line editing: what each key does to the typed text.
//
// The line input is an I/O loop around this unit: it reads the keys, echoes,
// redraws and hands the value to its target. Everything that decides what
// the typed text becomes lives here, free of the screen and the keyboard.
//
// The typed text is kept a single acceptable field at all times: each
// character is checked as it is added, and one that the field rules refuse is
// taken out again before type() returns. Since every shorter text was
// acceptable, only the newest character can ever break the rules, and a
// Backspace can never make an acceptable text unacceptable.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::keyboard {

// The limit counts every typed character: quotes and the blanks of a Tab too.
constexpr std::size_t max_typed_length = 255;
constexpr std::size_t tab_stop = 8;

enum class KeyAction { finish, backspace, tab, pause, ignore, type };

// What the character code of a one-character key asks for.
KeyAction key_action(std::uint8_t code);

// True when the text reads as one field: a leading double quote opens a
// quoted field that the next quote closes with nothing after it; without a
// leading quote, no comma (it would start a second field).
bool is_single_field(std::string_view typed);

// The value of a single field: the text without the quotes that open and
// close a quoted field; nothing trimmed, no case changed.
std::string_view field_value(std::string_view typed);

enum class TypeOutcome {
    ignored,   // 255 characters were typed already: nothing changed
    accepted,  // added: the value may have changed
    refused,   // added and taken out again by the field rules
};

class LineEditor {
public:
    TypeOutcome type(char character);
    // False on an empty text, where Backspace does nothing.
    bool backspace();
    // A Tab is this many blanks, each typed through type(): up to the next
    // multiple of 8, a whole 8 when the length is one already.
    std::size_t tab_blanks() const { return tab_stop - length_ % tab_stop; }
    std::string_view typed() const { return {typed_.data(), length_}; }
    std::string_view value() const { return field_value(typed()); }

private:
    // A fixed buffer: editing a line never allocates.
    std::array<char, max_typed_length> typed_{};
    std::size_t length_ = 0;
};

}  // namespace platform::keyboard

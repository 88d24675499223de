// The pure rules of line editing.
#include "platform/keyboard/private/line_editor.h"

namespace platform::keyboard {
namespace {

constexpr char quote = '"';
constexpr char comma = ',';

bool opens_quoted_field(std::string_view typed) {
    return !typed.empty() && typed.front() == quote;
}

}  // namespace

// Codes 10 to 12 and 28 to 31 are dropped; any code not listed here, other control codes included,
// is typed.
KeyAction key_action(std::uint8_t code) {
    switch (code) {
    case 13: return KeyAction::finish;
    case 8: return KeyAction::backspace;
    case 9: return KeyAction::tab;
    case 7: return KeyAction::pause;
    case 10:
    case 11:
    case 12:
    case 28:
    case 29:
    case 30:
    case 31: return KeyAction::ignore;
    default: return KeyAction::type;
    }
}

// Inside a quoted field commas are allowed: "a,b" passes, while "a"b fails because its closing
// quote at 2 is not the last index 3.
bool is_single_field(std::string_view typed) {
    if (opens_quoted_field(typed)) {
        const std::size_t closing = typed.find(quote, 1);
        return closing == std::string_view::npos ||
               closing == typed.size() - 1;
    }
    return typed.find(comma) == std::string_view::npos;
}

// An unclosed quote still yields its inside: for "ab the find gives npos and substr keeps "ab".
std::string_view field_value(std::string_view typed) {
    if (!opens_quoted_field(typed)) return typed;
    const std::string_view inside = typed.substr(1);
    return inside.substr(0, inside.find(quote));
}

// The full-length check comes before the write, so index 255 is never touched. A refused character
// stays in the buffer but falls outside length_.
TypeOutcome LineEditor::type(char character) {
    if (length_ == max_typed_length) return TypeOutcome::ignored;
    typed_[length_++] = character;
    if (is_single_field(typed())) return TypeOutcome::accepted;
    --length_;
    return TypeOutcome::refused;
}

bool LineEditor::backspace() {
    if (length_ == 0) return false;
    --length_;
    return true;
}

}  // namespace platform::keyboard

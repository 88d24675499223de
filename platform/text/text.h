// Texts: byte strings with value semantics, and the list of temporary texts.
//
// A text is a run of 0 or more bytes of any value with an explicit length.
// Assigning copies the bytes, so a later change of the source never shows in
// the copy. Texts that the platform makes for a literal, a key read, a join or
// the text of a number are temporary: they sit on one list, and every step of
// the program ends by releasing the temporaries above the mark that the logic
// noted at its start. No temporary text outlives its step, which is what keeps
// a key wait that runs for hours at the memory of one pass.
//
// THREADING: only the logic's thread calls these operations; the list of
// temporary texts is that thread's alone and needs no lock.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

struct Text {
    std::string bytes;
    bool temporary = false;
};

// A new empty text that is not temporary (length and temporary are always 0
// in this program).
Text* new_text(int length = 0, int temporary = 0);

// A temporary text holding the literal's bytes.
Text* text_from_literal(const char* bytes, std::size_t length);

// The same for a literal that ends in a zero byte, which is not part of it.
Text* text_from_cstring(const char* bytes);

// A temporary text holding the given bytes; the platform's own services use it
// for what they hand to the logic (a key read, the text of a number).
Text* make_temporary_text(std::string_view bytes);

// The destination takes a copy of the source's bytes; a temporary source is
// used up (released) here. Returns the destination.
Text* set_text(Text* destination, Text* source);

// a followed by b. When b is empty the result is a itself, when a is empty it
// is b itself; otherwise a new temporary text, and each temporary operand is
// released.
Text* join_texts(Text* a, Text* b);

// -1 when both have the same length and bytes, 0 otherwise.
int texts_equal(const Text* a, const Text* b);

// Releases a text that is not temporary.
void free_text(Text* text);

// The number of temporary texts now on the list: the mark that the logic
// notes at its start.
std::size_t temp_text_count();

// Releases every temporary text above the mark, the newest first, and returns
// value unchanged, so that a test can pass its condition through it.
int free_temp_texts(std::size_t mark, int value);

// Releases every temporary text; only for resetting between test runs, while
// no logic thread runs.
void reset_temp_texts();

}  // namespace platform

// Texts and the list of temporary texts.
//
// Temporaries live on a stack of owned texts. A step releases from the top
// down to its mark; set_text and join_texts use a temporary operand up at
// once, which almost always sits on top, so the search from the top is short.
#include "platform/text/text.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/step_control/error_numbers.h"
#include "platform/step_control/step_control.h"

namespace platform {
namespace {

// Built on first use and owning each temporary through unique_ptr, so removing an entry from the
// list frees its text.
std::vector<std::unique_ptr<Text>>& temporaries() {
    static std::vector<std::unique_ptr<Text>> list;
    return list;
}

// Turns a failed allocation inside make into the critical error for that allocation number;
// raise_out_of_memory never returns, so the catch needs no return.
template <typename Make>
Text* guarded(int allocation, Make make) {
    try {
        return make();
    } catch (const std::bad_alloc&) {
        raise_out_of_memory(allocation);
    }
}

Text* push_temporary(std::string_view bytes, int allocation) {
    return guarded(allocation, [&] {
        // The list owns the text; the returned pointer stays valid until the text is removed from
        // the list, even when the vector grows.
        auto text = std::make_unique<Text>();
        text->bytes.assign(bytes.data(), bytes.size());
        text->temporary = true;
        temporaries().push_back(std::move(text));
        return temporaries().back().get();
    });
}

// Searches from the top, where a just-used operand almost always sits; a text that is not on the
// list leaves the list unchanged.
void release_temporary(Text* text) {
    auto& list = temporaries();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->get() == text) {
            // std::next(it).base() is the forward iterator to the same element that the reverse
            // iterator it points at.
            list.erase(std::next(it).base());
            return;
        }
    }
}

}  // namespace

// Both arguments are ignored.
Text* new_text(int, int) {
    return guarded(allocation_number::new_text, [] { return new Text(); });
}

Text* text_from_literal(const char* bytes, std::size_t length) {
    return push_temporary(std::string_view(bytes, length), allocation_number::literal);
}

Text* text_from_cstring(const char* bytes) {
    return push_temporary(std::string_view(bytes, std::strlen(bytes)),
                          allocation_number::literal);
}

Text* make_temporary_text(std::string_view bytes) {
    return push_temporary(bytes, allocation_number::literal);
}

Text* set_text(Text* destination, Text* source) {
    // Assigning a text to itself returns before any copy or release, so a temporary never frees
    // the text being returned.
    if (destination == source) return destination;
    guarded(allocation_number::copy, [&] {
        destination->bytes = source->bytes;
        return destination;
    });
    // Released only after the copy, because the copy still reads the source's bytes.
    if (source->temporary) release_temporary(source);
    return destination;
}

Text* join_texts(Text* a, Text* b) {
    // An empty operand gives back the other one itself, with no allocation; for "" joined with
    // "o4" the result is the "o4" text. When both are empty, a is returned.
    if (b->bytes.empty()) {
        if (b->temporary) release_temporary(b);
        return a;
    }
    if (a->bytes.empty()) {
        if (a->temporary) release_temporary(a);
        return b;
    }
    Text* joined = guarded(allocation_number::join, [&] {
        std::string bytes;
        bytes.reserve(a->bytes.size() + b->bytes.size());
        bytes.append(a->bytes).append(b->bytes);
        // The joined text goes on the list with allocation number 4 as well, so a failure at
        // either point reports the same number.
        return push_temporary(bytes, allocation_number::join);
    });
    if (a->temporary) release_temporary(a);
    if (b->temporary) release_temporary(b);
    return joined;
}

int texts_equal(const Text* a, const Text* b) {
    // Returns -1 and not 1, so a caller that takes any nonzero value as true still sees a match.
    return a->bytes == b->bytes ? -1 : 0;
}

void free_text(Text* text) {
    // Temporaries are skipped because the list owns them; they are freed only by their release or
    // by free_temp_texts.
    if (text != nullptr && !text->temporary) delete text;
}

std::size_t temp_text_count() { return temporaries().size(); }

int free_temp_texts(std::size_t mark, int value) {
    auto& list = temporaries();
    while (list.size() > mark) list.pop_back();
    return value;
}

void reset_temp_texts() { temporaries().clear(); }

}  // namespace platform

// How a step of song_editor_main is written.
//
// A step is its work, the release of the temporary texts it made, and the
// check, which runs only while the event flag is set: between two steps the
// only cost is that one test of the flag. A test evaluates its condition,
// passes it through the release of its temporaries, and holds when the
// condition holds or an error is pending; only a test that holds runs its
// check, before its branch.
//
// Both macros expect `mark`, the length of the list of temporary texts noted
// at the start of the logic, in scope.
#pragma once

#include <initializer_list>

#include "platform/keyboard/keyboard.h"
#include "platform/screen/screen.h"
#include "platform/step_control/step_control.h"
#include "platform/text/text.h"

#define FLOW_STEP(line, ...)                                 \
    do {                                                     \
        __VA_ARGS__;                                         \
        ::platform::free_temp_texts(mark, 0);                \
        if (::platform::event_flag_set()) {                  \
            ::platform::check_events(line);                  \
        }                                                    \
    } while (0)

#define FLOW_TEST(line, condition)                           \
    ::song_editor::test_holds(                               \
        ::platform::free_temp_texts(mark, (condition) ? -1 : 0), line)

// A temporary text over a string literal.
#define FLOW_LITERAL(bytes) ::platform::text_from_literal(bytes, sizeof(bytes) - 1)

namespace song_editor {

inline bool test_holds(int value, unsigned line) {
    const bool holds = value != 0 || ::platform::error_pending();
    if (holds && ::platform::event_flag_set()) ::platform::check_events(line);
    return holds;
}

// Printing a line: the step's own text takes each piece in turn, which is
// line-fitted and printed; a pending error stops the rest of the line, its
// end included.
inline void print_line(std::initializer_list<::platform::Text*> pieces) {
    using namespace ::platform;
    Text* line = new_text(0, 0);
    bool complete = true;
    for (Text* piece : pieces) {
        set_text(line, piece);
        if (error_pending()) {
            complete = false;
            break;
        }
        fit_text_on_line(line);
        print_text(line, 0);
    }
    if (complete) print_text(FLOW_LITERAL(""), 1);
    free_text(line);
}

// Asking for a typed line: the prompt and "? " at the cursor, then the line
// input into the target. A stop request met by the line input ends the
// program here, before anything of the line is used.
inline void ask_typed_line(::platform::Text* prompt, ::platform::Text* target) {
    using namespace ::platform;
    print_text(prompt, 0);
    print_text(text_from_cstring("? "), 0);
    input_target(target);
    input_line(1, 1);
    if (stop_requested()) end_program();
}

}  // namespace song_editor

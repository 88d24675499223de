// The line input: one typed line into its target, with echo and editing.
//
// An I/O loop around the pure LineEditor. At entry it copies the whole
// screen, the prompt already printed, and notes the cursor with its pending
// line end. A plain echo just prints the new character; every other change
// (a Backspace, a refused character) redraws from that first copy: the
// screen as it was, then the whole typed text printed anew from the noted
// cursor. What the screen shows is thus always the first copy plus the typed
// text, whatever came before: a Backspace across a row boundary lands on
// column 80 with the pending line end, and a scroll is replayed, never left.
// The redraw is composed in the second copy and restored in one go, so the
// renderer never catches the typed text gone.
//
// The line input owns nothing past its return: the copies are released, the
// cursor's visibility is put back, and every key's temporary text is freed
// as soon as it is read.
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "platform/clock/clock.h"
#include "platform/keyboard/keyboard.h"
#include "platform/keyboard/private/line_editor.h"
#include "platform/keyboard/private/screen_copies.h"
#include "platform/screen/screen.h"
#include "platform/step_control/error_numbers.h"
#include "platform/step_control/step_control.h"

namespace platform {

namespace keyboard {

std::unique_ptr<ScreenSnapshot> allocate_screen_copy() {
    return std::make_unique<ScreenSnapshot>();
}

ScreenCopyMaker make_screen_copy = &allocate_screen_copy;

}  // namespace keyboard

namespace {

using keyboard::KeyAction;
using keyboard::TypeOutcome;

constexpr std::uint32_t poll_ms = 10;
constexpr std::uint32_t pause_ms = 250;

// Handed over by input_target; the logic's thread alone touches it.
Text* handed_target = nullptr;

std::unique_ptr<ScreenSnapshot> make_copy(int allocation) {
    try {
        return keyboard::make_screen_copy();
    } catch (const std::bad_alloc&) {
        raise_out_of_memory(allocation);
    }
}

void print_bytes(std::string_view bytes, int line_end) {
    Text text;
    text.bytes.assign(bytes.data(), bytes.size());
    print_text(&text, line_end);
}

// One run of input_line, from its copies to their release.
class LineSession {
public:
    explicit LineSession(Text* target)
        : first_(make_copy(allocation_number::line_first_copy)),
          working_(make_copy(allocation_number::line_working_copy)),
          target_(target) {
        *first_ = snapshot_screen();
        set_cursor_visible(true);
        publish_value();
    }
    ~LineSession() { set_cursor_visible(first_->cursor_visible); }
    LineSession(const LineSession&) = delete;
    LineSession& operator=(const LineSession&) = delete;

    // Returns at Enter (true) or at a stop request (false).
    bool run();

private:
    // Acts on a one-character key; true when it finished the line.
    bool act_on(std::uint8_t code);
    void type(char character);
    void backspace();
    void redraw();
    void publish_value();

    std::unique_ptr<ScreenSnapshot> first_;
    std::unique_ptr<ScreenSnapshot> working_;
    Text* target_;
    keyboard::LineEditor editor_;
};

bool LineSession::run() {
    const std::size_t mark = temp_text_count();
    for (;;) {
        const Text* key = read_key();
        const std::size_t length = key->bytes.size();
        const auto code = static_cast<std::uint8_t>(
            length > 0 ? key->bytes[0] : '\0');
        free_temp_texts(mark, 0);
        if (stop_requested()) return false;
        // Two characters: an extended key, which a line takes no part of.
        if (length == 1 && act_on(code)) return true;
        // One key every 10 ms, typed ahead or not.
        clock().sleep_ms(poll_ms);
    }
}

bool LineSession::act_on(std::uint8_t code) {
    switch (keyboard::key_action(code)) {
    case KeyAction::finish: return true;
    case KeyAction::backspace: backspace(); break;
    case KeyAction::tab:
        for (std::size_t n = editor_.tab_blanks(); n > 0; --n) type(' ');
        break;
    case KeyAction::pause: clock().sleep_ms(pause_ms); break;
    case KeyAction::ignore: break;
    case KeyAction::type: type(static_cast<char>(code)); break;
    }
    return false;
}

void LineSession::type(char character) {
    const TypeOutcome outcome = editor_.type(character);
    if (outcome == TypeOutcome::ignored) return;
    print_bytes(std::string_view(&character, 1), 0);
    if (outcome == TypeOutcome::refused) {
        redraw();  // the editor has taken it out already
    } else {
        publish_value();
    }
}

void LineSession::backspace() {
    if (!editor_.backspace()) return;
    redraw();
    publish_value();
}

void LineSession::redraw() {
    *working_ = *first_;
    print_text_into(*working_, editor_.typed(), 0);
    restore_screen(*working_);
}

void LineSession::publish_value() {
    if (target_ == nullptr) return;
    set_text(target_, make_temporary_text(editor_.value()));
}

}  // namespace

void input_target(Text* target) { handed_target = target; }

void input_line(int, int line_end_after_enter) {
    Text* const target = std::exchange(handed_target, nullptr);
    if (error_pending()) return;
    LineSession session(target);
    if (session.run() && line_end_after_enter != 0) print_bytes({}, 1);
}

}  // namespace platform

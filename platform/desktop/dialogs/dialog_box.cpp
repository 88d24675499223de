// The dialog box's layout and its answers to keys and clicks.
#include "platform/desktop/dialogs/dialog_box.h"

#include <algorithm>
#include <cstddef>

#include "platform/render/font.h"

namespace platform::desktop {
namespace {

using render::glyph_height;
using render::glyph_width;

// One cell per byte: "[Yes]" is 5 cells, so 5 * glyph_width pixels.
int text_width_px(const std::string& text) {
    return static_cast<int>(text.size()) * glyph_width;
}

// Positions are left zero here for place_buttons to fill. The OK kind gets one button; any other
// kind gets Yes then No, so Yes is index 0 and No index 1.
std::vector<ButtonBox> buttons_of(DialogKind kind) {
    if (kind == DialogKind::ok) return {{DialogButton::ok, "[OK]", 0, 0, 0, 0}};
    return {{DialogButton::yes, "[Yes]", 0, 0, 0, 0},
            {DialogButton::no, "[No]", 0, 0, 0, 0}};
}

// The labels' widths plus the spacing cells between neighbours: for Yes/No that is 5 + 4 label
// cells and 2 spacing cells, 11 cells in all.
int row_width_px(const std::vector<ButtonBox>& buttons) {
    int width_px = 0;
    for (const auto& box : buttons) width_px += text_width_px(box.label);
    const auto gaps = static_cast<int>(buttons.size()) - 1;
    return width_px + gaps * dialog_button_spacing_cells * glyph_width;
}

// Places the row centred on whole cells, so that the buttons stay on the
// same cell grid as the text.
void place_buttons(std::vector<ButtonBox>& buttons, int box_width_px,
                   int y_px) {
    // Both divisions drop remainders, so the row starts on a whole cell, one cell left of true
    // centre when the spare count is odd: 7 spare cells put the first button 3 cells in. The
    // offset is from the box's left edge, not from the text's margin.
    const int spare_cells = (box_width_px - row_width_px(buttons)) /
                            glyph_width;
    int x_px = (spare_cells / 2) * glyph_width;
    for (auto& box : buttons) {
        box.x_px = x_px;
        box.y_px = y_px;
        box.width_px = text_width_px(box.label);
        box.height_px = glyph_height;
        x_px += box.width_px + dialog_button_spacing_cells * glyph_width;
    }
}

// Adding count after the first modulo keeps a negative sum in range: from focus 0 with step -1 and
// two buttons, ((0 - 1) % 2 + 2) % 2 = 1.
int wrapped(int focus, int step, int count) {
    return ((focus + step) % count + count) % count;
}

}  // namespace

std::vector<std::string> split_lines(const std::string& text) {
    // Starting with one empty line makes an empty text one line, and a trailing line feed adds an
    // empty last line.
    std::vector<std::string> lines(1);
    for (const char c : text) {
        if (c == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    return lines;
}

DialogLayout lay_out_dialog(DialogKind kind, const std::string& text) {
    DialogLayout layout{};
    layout.lines = split_lines(text);
    layout.buttons = buttons_of(kind);
    // The content is as wide as the wider of the button row and the longest line, so a short text
    // still leaves room for the buttons.
    int content_width_px = row_width_px(layout.buttons);
    for (const auto& line : layout.lines) {
        content_width_px = std::max(content_width_px, text_width_px(line));
    }
    layout.text_x_px = dialog_margin_px;
    layout.text_y_px = dialog_margin_px;
    layout.width_px = content_width_px + 2 * dialog_margin_px;
    // The buttons sit one gap below the last line; the height then adds one glyph row for them and
    // the bottom margin.
    const int buttons_y_px =
        layout.text_y_px +
        static_cast<int>(layout.lines.size()) * glyph_height +
        dialog_button_gap_px;
    place_buttons(layout.buttons, layout.width_px, buttons_y_px);
    layout.height_px = buttons_y_px + glyph_height + dialog_margin_px;
    return layout;
}

DialogStep press_key(DialogKind kind, int focus, DialogKey key) {
    const auto buttons = buttons_of(kind);
    const int count = static_cast<int>(buttons.size());
    const bool yes_no = kind == DialogKind::yes_no;
    switch (key) {
    case DialogKey::enter:
    case DialogKey::space:
        // The focus must be an index into the buttons of this kind.
        return {focus, buttons[static_cast<std::size_t>(focus)].button};
    case DialogKey::tab:
    case DialogKey::right:
    case DialogKey::down:
        return {wrapped(focus, 1, count), std::nullopt};
    case DialogKey::back_tab:
    case DialogKey::left:
    case DialogKey::up:
        return {wrapped(focus, -1, count), std::nullopt};
    case DialogKey::letter_y:
        // The focus moves to the answered button too: Yes at 0, No at 1, as buttons_of orders
        // them.
        if (yes_no) return {0, DialogButton::yes};
        break;
    case DialogKey::letter_n:
        if (yes_no) return {1, DialogButton::no};
        break;
    case DialogKey::escape:
        // On a Yes/No box Escape breaks out and ends in the unchanged focus with no answer.
        if (!yes_no) return {focus, DialogButton::ok};
        break;
    case DialogKey::other:
        break;
    }
    return {focus, std::nullopt};
}

std::optional<int> button_at(const DialogLayout& layout, int x_px, int y_px) {
    for (std::size_t i = 0; i < layout.buttons.size(); ++i) {
        const auto& box = layout.buttons[i];
        // Each box is half-open: a point on its right or bottom edge is outside it.
        if (x_px >= box.x_px && x_px < box.x_px + box.width_px &&
            y_px >= box.y_px && y_px < box.y_px + box.height_px) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

std::optional<DialogButton> answer_to_close_request(DialogKind kind) {
    if (kind == DialogKind::ok) return DialogButton::ok;
    return std::nullopt;
}

}  // namespace platform::desktop

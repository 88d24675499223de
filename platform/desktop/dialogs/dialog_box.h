// The dialog box as plain data: where its text and buttons go, and what a key
// or a click does to it.
//
// A box is a grid of 8x16 cells like the program's own screen: the text's
// lines at the top left, then one row of buttons centred under them. Nothing
// here knows about X; the window code feeds keys and clicks in and acts on the
// answer that comes out, so every rule of the box is checked without a
// display.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::desktop {

enum class DialogKind { yes_no, ok };
enum class DialogButton { yes, no, ok };

// The keys a box reacts to; everything else is DialogKey::other.
enum class DialogKey {
    enter,
    space,
    tab,
    back_tab,
    left,
    right,
    up,
    down,
    escape,
    letter_y,
    letter_n,
    other
};

constexpr int dialog_margin_px = 16;
// Between the last line of the text and the row of buttons.
constexpr int dialog_button_gap_px = 16;
// Blank cells between two buttons.
constexpr int dialog_button_spacing_cells = 2;

struct ButtonBox {
    DialogButton button;
    std::string label;  // drawn in cells, brackets included: "[Yes]"
    int x_px;
    int y_px;
    int width_px;
    int height_px;
};

struct DialogLayout {
    int width_px;
    int height_px;
    std::vector<std::string> lines;  // the text split at each line feed
    int text_x_px;
    int text_y_px;
    std::vector<ButtonBox> buttons;  // left to right; index 0 is the default
};

// Splits at every '\n'; an empty text is one empty line.
std::vector<std::string> split_lines(const std::string& text);

// The smallest box that holds the text and the buttons with the margins.
DialogLayout lay_out_dialog(DialogKind kind, const std::string& text);

// What a key did: the focus afterwards (an index into the buttons) and, when
// the key ended the box, the answer.
struct DialogStep {
    int focus;
    std::optional<DialogButton> answer;
};

// Enter and Space press the focused button; Tab, Shift+Tab and the arrows
// move the focus round the row; Y and N answer a Yes/No box at once; Escape
// closes only an OK box, since a Yes/No box has no Cancel.
DialogStep press_key(DialogKind kind, int focus, DialogKey key);

// The button under a point of the box, if any.
std::optional<int> button_at(const DialogLayout& layout, int x_px, int y_px);

// A close request from the window manager: an OK box takes it as OK, a
// Yes/No box ignores it (it must be answered).
std::optional<DialogButton> answer_to_close_request(DialogKind kind);

}  // namespace platform::desktop

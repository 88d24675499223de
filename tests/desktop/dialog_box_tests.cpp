// The dialog box without a display: layout, keys, clicks and pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/dialogs/dialog_box.h"
#include "platform/desktop/dialogs/dialog_image.h"
#include "platform/render/font.h"

namespace {

using platform::desktop::button_at;
using platform::desktop::DialogButton;
using platform::desktop::DialogKey;
using platform::desktop::DialogKind;
using platform::desktop::DialogLayout;
using platform::desktop::draw_dialog;
using platform::desktop::lay_out_dialog;
using platform::desktop::press_key;
using platform::render::glyph_height;
using platform::render::glyph_width;

// Three lines whose first, "Line: 13 (in main module)", is 25 characters long, so it is wider than
// the 11-cell "[Yes]  [No]" row and sets the box width; several tests below reuse it.
const std::string unhandled_text =
    "Line: 13 (in main module)\nPath not found\nContinue?";

// --- layout ----------------------------------------------------------------

TEST(DialogBoxLayout, SplitsTheTextIntoLinesAtEachLineFeed) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    // An empty text still gives one empty line, two line feeds in a row give an empty line between
    // them, and a trailing line feed gives a trailing empty line, so the count of lines is always
    // the count of line feeds plus one.
    const Case cases[] = {
        {"", {""}},
        {"Out of memory", {"Out of memory"}},
        {"Line: 13 (in main module)\nPath not found\nContinue?",
         {"Line: 13 (in main module)", "Path not found", "Continue?"}},
        {"a\n\nb\n", {"a", "", "b", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::desktop::split_lines(c.text), c.lines)
            << "text \"" << c.text << "\"";
    }
}

// The box is as wide as its longest line or its row of buttons, and every
// cell of text and buttons lies inside it, clear of the margins.
TEST(DialogBoxLayout, FitsTheLongestLineAndTheButtonsInsideTheMargins) {
    struct Case {
        DialogKind kind;
        std::string text;
        // Worked through the cases: "x" is narrower than "[OK]", so 4 cells; the empty Yes/No text
        // falls back to the button row's 11 cells; 100 'w's are wider than any button row.
        int content_cells;  // the widest of the lines and the button row
    };
    const Case cases[] = {
        {DialogKind::yes_no, unhandled_text, 25},
        {DialogKind::yes_no, "", 11},  // "[Yes]  [No]"
        {DialogKind::ok, "Out of memory", 13},
        {DialogKind::ok, "x", 4},  // "[OK]"
        {DialogKind::ok, std::string(100, 'w'), 100},
    };
    // The margin appears once on each side of the box, which gives the 2 * margin in the width
    // check.
    constexpr int margin = platform::desktop::dialog_margin_px;
    for (const auto& c : cases) {
        const DialogLayout layout = lay_out_dialog(c.kind, c.text);
        SCOPED_TRACE("text \"" + c.text + "\"");
        // For unhandled_text this is 25 * glyph_width + 2 * margin, so a layout that measured in
        // characters but forgot the margins or the glyph size fails here.
        EXPECT_EQ(layout.width_px, c.content_cells * glyph_width + 2 * margin);
        // The first pixel row below the last line of text, counting every line, including empty
        // ones.
        const int text_bottom_px =
            layout.text_y_px +
            static_cast<int>(layout.lines.size()) * glyph_height;
        for (const auto& box : layout.buttons) {
            EXPECT_GE(box.x_px, margin);
            EXPECT_LE(box.x_px + box.width_px, layout.width_px - margin);
            // Strictly greater, so the buttons never share a pixel row with the text.
            EXPECT_GT(box.y_px, text_bottom_px);
            // The button row's bottom edge sits exactly on the bottom margin, which ties the box
            // height to the buttons rather than leaving free space below them.
            EXPECT_EQ(box.y_px + box.height_px, layout.height_px - margin);
            // Buttons start on a whole cell measured from the box's left edge, so their labels
            // line up with the text's character grid.
            EXPECT_EQ(box.x_px % glyph_width, 0) << "off the cell grid";
        }
        // Checked after the loop so that any extra or missing button is still caught; as an ASSERT
        // it stops the remaining cases at the first wrong count.
        ASSERT_EQ(layout.buttons.size(), c.kind == DialogKind::ok ? 1u : 2u);
    }
}

TEST(DialogBoxLayout, CentresTheButtonsUnderTheText) {
    const DialogLayout layout = lay_out_dialog(DialogKind::yes_no,
                                               unhandled_text);
    ASSERT_EQ(layout.buttons.size(), 2u);
    const auto& yes = layout.buttons[0];
    const auto& no = layout.buttons[1];
    EXPECT_EQ(yes.label, "[Yes]");
    EXPECT_EQ(no.label, "[No]");
    EXPECT_LT(yes.x_px + yes.width_px, no.x_px);
    const int left_space = yes.x_px;
    const int right_space = layout.width_px - (no.x_px + no.width_px);
    // The free space on the two sides may differ by at most one cell, which allows an odd leftover
    // cell to fall on either side.
    EXPECT_LE(std::abs(left_space - right_space), glyph_width);
}

// --- keys ------------------------------------------------------------------

TEST(DialogBoxKeys, MoveTheFocusOrAnswer) {
    // Focus is a button's index in layout.buttons, where Yes comes first and No second, as the
    // centring test shows.
    constexpr int yes = 0;
    constexpr int no = 1;
    struct Case {
        const char* name;
        DialogKind kind;
        int focus;
        DialogKey key;
        int focus_after;
        std::optional<DialogButton> answer;
    };
    // With two buttons, Tab, Shift+Tab and the arrows all wrap, so each of them just flips the
    // focus; Y and N both move the focus and answer; Escape on a Yes/No box does nothing; an OK
    // box keeps focus 0 for every key and answers on Enter, Space and Escape.
    const Case cases[] = {
        {"Enter on Yes", DialogKind::yes_no, yes, DialogKey::enter, yes,
         DialogButton::yes},
        {"Space on No", DialogKind::yes_no, no, DialogKey::space, no,
         DialogButton::no},
        {"Tab from Yes", DialogKind::yes_no, yes, DialogKey::tab, no, {}},
        {"Tab from No wraps", DialogKind::yes_no, no, DialogKey::tab, yes, {}},
        {"Shift+Tab from Yes wraps", DialogKind::yes_no, yes,
         DialogKey::back_tab, no, {}},
        {"Right from Yes", DialogKind::yes_no, yes, DialogKey::right, no, {}},
        {"Left from No", DialogKind::yes_no, no, DialogKey::left, yes, {}},
        {"Down from Yes", DialogKind::yes_no, yes, DialogKey::down, no, {}},
        {"Up from Yes wraps", DialogKind::yes_no, yes, DialogKey::up, no, {}},
        {"Y while No is focused", DialogKind::yes_no, no, DialogKey::letter_y,
         yes, DialogButton::yes},
        {"N while Yes is focused", DialogKind::yes_no, yes,
         DialogKey::letter_n, no, DialogButton::no},
        {"Escape has no Cancel", DialogKind::yes_no, no, DialogKey::escape, no,
         {}},
        {"another key", DialogKind::yes_no, yes, DialogKey::other, yes, {}},
        {"Enter on OK", DialogKind::ok, 0, DialogKey::enter, 0,
         DialogButton::ok},
        {"Space on OK", DialogKind::ok, 0, DialogKey::space, 0,
         DialogButton::ok},
        {"Escape closes OK", DialogKind::ok, 0, DialogKey::escape, 0,
         DialogButton::ok},
        {"Tab stays on the lone OK", DialogKind::ok, 0, DialogKey::tab, 0, {}},
        {"Left stays on the lone OK", DialogKind::ok, 0, DialogKey::left, 0,
         {}},
        {"Y means nothing to OK", DialogKind::ok, 0, DialogKey::letter_y, 0,
         {}},
        {"N means nothing to OK", DialogKind::ok, 0, DialogKey::letter_n, 0,
         {}},
    };
    for (const auto& c : cases) {
        // Each case passes in its own starting focus and reads the new focus back from the result,
        // so no case depends on one run before it.
        const auto step = press_key(c.kind, c.focus, c.key);
        EXPECT_EQ(step.focus, c.focus_after) << c.name;
        EXPECT_EQ(step.answer, c.answer) << c.name;
    }
}

// This matches Escape: a close request answers an OK box but leaves a Yes/No box waiting for a
// real choice.
TEST(DialogBoxKeys, OnlyAnOkBoxTakesACloseRequest) {
    EXPECT_EQ(platform::desktop::answer_to_close_request(DialogKind::ok),
              DialogButton::ok);
    EXPECT_EQ(platform::desktop::answer_to_close_request(DialogKind::yes_no),
              std::nullopt);
}

// --- clicks ----------------------------------------------------------------

TEST(DialogBoxClicks, HitOnlyTheCellsOfAButton) {
    const DialogLayout layout = lay_out_dialog(DialogKind::yes_no,
                                               unhandled_text);
    // Index 0 is Yes and 1 is No, as the centring test checks.
    const auto& yes = layout.buttons[0];
    const auto& no = layout.buttons[1];
    struct Case {
        const char* name;
        int x_px;
        int y_px;
        std::optional<int> button;
    };
    // A button covers its top-left pixel through x + width - 1 and y + height - 1; the pixel one
    // past either edge misses, and so do the text and points left of or above the box.
    const Case cases[] = {
        {"Yes, top left pixel", yes.x_px, yes.y_px, 0},
        {"Yes, bottom right pixel", yes.x_px + yes.width_px - 1,
         yes.y_px + yes.height_px - 1, 0},
        {"one past Yes", yes.x_px + yes.width_px, yes.y_px, {}},
        {"just above Yes", yes.x_px, yes.y_px - 1, {}},
        {"just below No", no.x_px, no.y_px + no.height_px, {}},
        {"No, middle", no.x_px + no.width_px / 2, no.y_px + no.height_px / 2,
         1},
        {"the text", layout.text_x_px, layout.text_y_px, {}},
        {"outside the box", -1, -1, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(button_at(layout, c.x_px, c.y_px), c.button) << c.name;
    }
}

// --- pixels ----------------------------------------------------------------

// Compares one cell of the image with the glyph it should show.
::testing::AssertionResult shows_glyph(const std::vector<std::uint32_t>& pixels,
                                       const DialogLayout& layout, int x_px,
                                       int y_px, unsigned char code,
                                       std::uint32_t ink,
                                       std::uint32_t paper) {
    // A glyph is looked up by its character code, one byte per pixel row.
    const auto& glyph = platform::render::embedded_font().glyphs[code];
    for (int row = 0; row < glyph_height; ++row) {
        for (int column = 0; column < glyph_width; ++column) {
            // Bit 7 of the row is column 0, so the shift reads columns from the leftmost bit
            // rightwards.
            const bool set =
                (glyph[static_cast<std::size_t>(row)] >> (7 - column)) & 1;
            // The image is row-major with a stride of layout.width_px pixels, one value per pixel.
            const auto at = static_cast<std::size_t>(y_px + row) *
                                static_cast<std::size_t>(layout.width_px) +
                            static_cast<std::size_t>(x_px + column);
            // Returns at the first wrong pixel, naming the glyph code, the cell and the pixel
            // within it.
            if (pixels[at] != (set ? ink : paper)) {
                return ::testing::AssertionFailure()
                       << "glyph " << int{code} << " at (" << x_px << ", "
                       << y_px << "), pixel (" << column << ", " << row << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(DialogBoxImage, DrawsTextAndButtonsWithTheFontFocusedButtonInverted) {
    using platform::desktop::dialog_ink_rgb;
    using platform::desktop::dialog_paper_rgb;
    const DialogLayout layout = lay_out_dialog(DialogKind::yes_no,
                                               unhandled_text);
    // Both focus values are drawn so that each button is seen once inverted and once plain.
    for (const int focus : {0, 1}) {
        SCOPED_TRACE("focus " + std::to_string(focus));
        const auto pixels =
            draw_dialog(layout, focus, platform::render::embedded_font());
        // One pixel for each point of the box, with nothing before or after.
        ASSERT_EQ(pixels.size(),
                  static_cast<std::size_t>(layout.width_px * layout.height_px));
        for (std::size_t line = 0; line < layout.lines.size(); ++line) {
            const auto& text = layout.lines[line];
            for (std::size_t i = 0; i < text.size(); ++i) {
                EXPECT_TRUE(shows_glyph(
                    pixels, layout,
                    layout.text_x_px + static_cast<int>(i) * glyph_width,
                    layout.text_y_px + static_cast<int>(line) * glyph_height,
                    static_cast<unsigned char>(text[i]), dialog_ink_rgb,
                    dialog_paper_rgb));
            }
        }
        for (std::size_t b = 0; b < layout.buttons.size(); ++b) {
            const auto& box = layout.buttons[b];
            // The focused button swaps ink and paper; every other cell keeps ink on paper.
            const bool focused = static_cast<int>(b) == focus;
            for (std::size_t i = 0; i < box.label.size(); ++i) {
                EXPECT_TRUE(shows_glyph(
                    pixels, layout,
                    box.x_px + static_cast<int>(i) * glyph_width, box.y_px,
                    static_cast<unsigned char>(box.label[i]),
                    focused ? dialog_paper_rgb : dialog_ink_rgb,
                    focused ? dialog_ink_rgb : dialog_paper_rgb));
            }
        }
        // A font of empty glyphs would pass every cell above.
        EXPECT_GT(std::count(pixels.begin(), pixels.end(), dialog_ink_rgb),
                  0);
        // The margins are plain black.
        EXPECT_EQ(pixels.front(), dialog_paper_rgb);
        // The first and last pixels are the top-left and bottom-right corners, both inside the
        // margin.
        EXPECT_EQ(pixels.back(), dialog_paper_rgb);
    }
}

}  // namespace

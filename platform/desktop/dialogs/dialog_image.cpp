// Draws the dialog box cell by cell, as the text screen draws its cells.
#include "platform/desktop/dialogs/dialog_image.h"

#include <cstddef>
#include <string>

namespace platform::desktop {
namespace {

using render::glyph_height;
using render::glyph_width;

// Holds a reference to the caller's pixel vector, with width_px pixels per row, so the drawing
// helpers write straight into the returned image.
struct Canvas {
    std::vector<std::uint32_t>& pixels;
    int width_px;
    int height_px;
};

// Cells that would fall outside the canvas are clipped, so a layout that
// does not fit can never write past the end of the buffer.
void draw_cell(Canvas& canvas, const render::Font& font, unsigned char code,
               int x_px, int y_px, std::uint32_t ink, std::uint32_t paper) {
    // Each glyph row is a bit pattern whose bit 7 is the leftmost column, hence the shift by 7 -
    // column.
    const auto& glyph = font.glyphs[code];
    for (int row = 0; row < glyph_height; ++row) {
        const int y = y_px + row;
        if (y < 0 || y >= canvas.height_px) continue;
        for (int column = 0; column < glyph_width; ++column) {
            const int x = x_px + column;
            if (x < 0 || x >= canvas.width_px) continue;
            const bool set =
                (glyph[static_cast<std::size_t>(row)] >> (7 - column)) & 1;
            // Row-major index computed in size_t, matching the buffer's size of width_px *
            // height_px.
            const auto index = static_cast<std::size_t>(y) *
                                   static_cast<std::size_t>(canvas.width_px) +
                               static_cast<std::size_t>(x);
            // Clear bits are written too, so every cell drawn fully replaces what was under it.
            canvas.pixels[index] = set ? ink : paper;
        }
    }
}

void draw_text(Canvas& canvas, const render::Font& font,
               const std::string& text, int x_px, int y_px,
               std::uint32_t ink, std::uint32_t paper) {
    // One cell per byte with no wrapping; a line longer than the box is cut off by draw_cell's
    // clipping.
    for (const char c : text) {
        draw_cell(canvas, font, static_cast<unsigned char>(c), x_px, y_px, ink,
                  paper);
        x_px += glyph_width;
    }
}

}  // namespace

std::vector<std::uint32_t> draw_dialog(const DialogLayout& layout, int focus,
                                       const render::Font& font) {
    // Filled with paper first, so the margins, the gap and the space between buttons come out as
    // background.
    std::vector<std::uint32_t> pixels(
        static_cast<std::size_t>(layout.width_px) *
            static_cast<std::size_t>(layout.height_px),
        dialog_paper_rgb);
    Canvas canvas{pixels, layout.width_px, layout.height_px};
    int y_px = layout.text_y_px;
    // The lines stack one glyph height apart from text_y_px, the same steps lay_out_dialog used to
    // place the buttons below them.
    for (const auto& line : layout.lines) {
        draw_text(canvas, font, line, layout.text_x_px, y_px, dialog_ink_rgb,
                  dialog_paper_rgb);
        y_px += glyph_height;
    }
    for (std::size_t i = 0; i < layout.buttons.size(); ++i) {
        const auto& box = layout.buttons[i];
        // A focus matching no index leaves every button drawn uninverted.
        const bool focused = static_cast<int>(i) == focus;
        // The focused button swaps ink and paper; the others are drawn like the text.
        draw_text(canvas, font, box.label, box.x_px, box.y_px,
                  focused ? dialog_paper_rgb : dialog_ink_rgb,
                  focused ? dialog_ink_rgb : dialog_paper_rgb);
    }
    return pixels;
}

}  // namespace platform::desktop

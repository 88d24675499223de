// Turns the cells of the text screen into the pixels of a frame.
//
// Every glyph row is one byte, and each byte value always spreads out to the
// same 8 pixels. A table made at compile time holds, for every byte, 8 masks
// that are all ones where the pixel is set; a pixel is then
// background ^ ((foreground ^ background) & mask), with no branch per pixel.
#include <algorithm>

#include "platform/render/frame.h"

namespace platform::render {
namespace {

constexpr std::array<std::uint32_t, 16> cga_palette = {
    0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA,
    0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
    0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF,
    0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF,
};

using RowMasks = std::array<std::array<std::uint32_t, glyph_width>, 256>;

constexpr RowMasks make_row_masks() {
    RowMasks masks{};
    for (int bits = 0; bits < 256; ++bits) {
        for (int x = 0; x < glyph_width; ++x) {
            const bool set = (bits >> (glyph_width - 1 - x)) & 1;
            masks[bits][x] = set ? 0xFFFFFFFFu : 0u;
        }
    }
    return masks;
}

constexpr RowMasks row_masks = make_row_masks();

void draw_cell(const Cell& cell, const Font& font, std::uint32_t* top_left) {
    const std::uint32_t background = palette_colour(cell.attribute >> 4);
    const std::uint32_t difference =
        palette_colour(cell.attribute) ^ background;
    const std::uint8_t* glyph = font.glyphs[cell.character].data();
    for (int y = 0; y < glyph_height; ++y) {
        const std::uint32_t* mask = row_masks[glyph[y]].data();
        std::uint32_t* out = top_left + y * frame_width;
        for (int x = 0; x < glyph_width; ++x) {
            out[x] = background ^ (difference & mask[x]);
        }
    }
}

void draw_cursor(const ScreenSnapshot& screen, Frame& frame) {
    // A pending line end leaves the cursor on column 80; clamp anyway, so a
    // cursor state from a half-done print can never draw outside the frame.
    const int row = std::clamp(screen.cursor.row, 1, screen_rows);
    const int column = std::clamp(screen.cursor.column, 1, screen_columns);
    const std::uint32_t colour =
        palette_colour(screen.at(row, column).attribute);
    std::uint32_t* out = frame.pixels.data() +
                         ((row - 1) * glyph_height + cursor_pixel_row) *
                             frame_width +
                         (column - 1) * glyph_width;
    std::fill(out, out + glyph_width, colour);
}

}  // namespace

std::uint32_t palette_colour(int index) { return cga_palette[index & 0xF]; }

void render_frame(const ScreenSnapshot& screen, const Font& font,
                  bool cursor_on, Frame& frame) {
    const Cell* cell = screen.cells.data();
    for (int row = 0; row < screen_rows; ++row) {
        std::uint32_t* top_left =
            frame.pixels.data() + row * glyph_height * frame_width;
        for (int column = 0; column < screen_columns; ++column) {
            draw_cell(*cell++, font, top_left);
            top_left += glyph_width;
        }
    }
    if (screen.cursor_visible && cursor_on) draw_cursor(screen, frame);
}

}  // namespace platform::render

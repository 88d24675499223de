// Reading the program's text screen back from the pixels of its window.
//
// The program draws every cell as the glyph of its character code from the
// embedded font, light grey on black, with the line-input cursor as one lit
// pixel row (the 15th of 16) across a cell. So each 8x16 cell of a capture is
// turned into 16 row bytes (a pixel is lit when it is brighter than half the
// foreground) and looked up among the font's 256 glyphs. Several codes share
// a glyph (0, 32 and 255 are all blank): the lookup prefers printable ASCII,
// so the decoded rows read as the program's texts do.
#pragma once

#include <X11/Xlib.h>

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/render/font.h"
#include "platform/render/frame.h"

namespace e2e {

constexpr int text_rows = 25;
constexpr int text_columns = 80;

// Pixels as 0x00RRGGBB, row 0 at the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[y * width + x]; }
};

// The cell's character could not be matched to any glyph.
constexpr char unknown_cell = '\0';

struct CellPosition {
    int row = 0;  // 1-based, as the program counts
    int column = 0;
    bool operator==(const CellPosition&) const = default;
};
// For GoogleTest's failure messages.
inline void PrintTo(const CellPosition& cell, std::ostream* out) {
    *out << "row " << cell.row << ", column " << cell.column;
}

struct PixelPoint {
    int x = 0;
    int y = 0;
};

struct ScreenText {
    // False when there was no capture to decode (the window is gone or not
    // wholly on the screen); the rows are then empty.
    bool captured = false;
    // 25 rows of 80 bytes; unknown_cell where no glyph matched.
    std::array<std::string, text_rows> rows;
    // Where the cursor line was drawn in this capture, if anywhere.
    std::optional<CellPosition> cursor;
    int unknown_cells = 0;

    // Row r (1-based) without its trailing blanks.
    std::string row_trimmed(int row) const;
    // All rows joined, so that a text wrapped across rows reads as one.
    std::string flat() const;
    // Every row, one per line, for failure messages.
    std::string dump() const;
};

class GlyphMatcher {
public:
    explicit GlyphMatcher(const platform::render::Font& font);
    // The character whose glyph has exactly these rows.
    std::optional<std::uint8_t> match(
        const std::array<std::uint8_t, 16>& rows) const;
    const platform::render::Font& font() const { return font_; }

private:
    const platform::render::Font& font_;
    // Glyph rows to the preferred code; linear search over 256 is plenty.
    std::vector<std::pair<std::array<std::uint8_t, 16>, std::uint8_t>> table_;
};

// Decodes a 640x400 capture of the program's window.
ScreenText decode_screen(const Image& image, const GlyphMatcher& matcher);

// The same pixels as a platform frame holds them (0xAARRGGBB).
Image image_from_frame(const platform::render::Frame& frame);

// The window's pixels (its whole size); std::nullopt when it cannot be read
// (not mapped, or gone).
std::optional<Image> capture_window(Display* display, Window window);

// Text drawn anywhere in an image with the font at its natural size, in one
// colour on a plain background (a dialog's body) or inverted on a block of
// that colour (a focused button): the top-left pixel of its first
// occurrence. A pixel counts as ink when it differs from the image's most
// common colour.
std::optional<PixelPoint> find_text_pixels(const Image& image,
                                           const GlyphMatcher& matcher,
                                           std::string_view text);

}  // namespace e2e

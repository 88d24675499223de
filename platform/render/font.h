// The 8x16 font of 256 glyphs in code-page-437 order, embedded in the binary.
//
// The font file is a PSF1 file made by scripts/make_font.py; the parser also
// takes PSF2, so that another 8-pixel-wide console font can be dropped in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform::render {

constexpr int glyph_width = 8;
constexpr int glyph_height = 16;
constexpr int glyph_count = 256;

struct Font {
    // Row r of glyph c is glyphs[c][r]; bit 7 is the leftmost pixel.
    std::array<std::array<std::uint8_t, glyph_height>, glyph_count> glyphs{};
};

// A PSF1 or PSF2 font of glyphs 8 pixels wide. Glyphs beyond the first 256
// are left out; rows below a shorter glyph's last, and glyphs that a short
// font lacks, stay blank. Empty for anything else, a truncated file included.
std::optional<Font> parse_psf(const std::uint8_t* bytes,
                              std::size_t size_bytes);

// The embedded font, parsed on first use (thread-safe); never fails: a
// damaged font file gives blank glyphs and one message on stderr.
const Font& embedded_font();

}  // namespace platform::render

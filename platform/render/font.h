// The 8x16 font of 256 glyphs in code-page-437 order, embedded in the binary.
#pragma once

#include <array>
#include <cstdint>

namespace platform::render {

constexpr int glyph_width = 8;
constexpr int glyph_height = 16;

struct Font {
    // Row r of glyph c is glyphs[c][r]; bit 7 is the leftmost pixel.
    std::array<std::array<std::uint8_t, glyph_height>, 256> glyphs{};
};

// The embedded font, parsed once.
const Font& embedded_font();

}  // namespace platform::render

// Parsing of the embedded PSF font into 256 glyphs of 16 rows.
//
// PSF1: 2 magic bytes, a mode byte (bit 0: 512 glyphs) and the bytes per
// glyph, which is also the height, since a row of 8 pixels is one byte.
// PSF2: a 32-byte little-endian header with its own size, the glyph count,
// the bytes per glyph, the height and the width. Any Unicode table that
// follows the glyphs is not needed: the file is in code-page-437 order.
#include "platform/render/font.h"

#include <algorithm>
#include <cstdio>

namespace platform::render {

extern const std::uint8_t embedded_font_bytes[];
extern const std::size_t embedded_font_size;

namespace {

constexpr std::uint8_t psf1_magic[] = {0x36, 0x04};
constexpr std::uint8_t psf2_magic[] = {0x72, 0xb5, 0x4a, 0x86};
constexpr std::size_t psf1_header_bytes = 4;
constexpr std::size_t psf2_header_bytes = 32;
constexpr std::uint8_t psf1_mode_512 = 0x01;

struct GlyphLayout {
    std::size_t first_glyph_offset;
    std::size_t count;
    std::size_t bytes_per_glyph;
    std::size_t height;
};

std::uint32_t little_endian_u32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) |
           static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 |
           static_cast<std::uint32_t>(bytes[3]) << 24;
}

bool starts_with(const std::uint8_t* bytes, std::size_t size_bytes,
                 const std::uint8_t* magic, std::size_t magic_bytes) {
    return size_bytes >= magic_bytes &&
           std::equal(magic, magic + magic_bytes, bytes);
}

std::optional<GlyphLayout> read_layout(const std::uint8_t* bytes,
                                       std::size_t size_bytes) {
    if (starts_with(bytes, size_bytes, psf1_magic, sizeof psf1_magic) &&
        size_bytes >= psf1_header_bytes) {
        const std::size_t count = (bytes[2] & psf1_mode_512) ? 512 : 256;
        return GlyphLayout{psf1_header_bytes, count, bytes[3], bytes[3]};
    }
    if (starts_with(bytes, size_bytes, psf2_magic, sizeof psf2_magic) &&
        size_bytes >= psf2_header_bytes) {
        const std::uint32_t header_bytes = little_endian_u32(bytes + 8);
        const std::uint32_t count = little_endian_u32(bytes + 16);
        const std::uint32_t bytes_per_glyph = little_endian_u32(bytes + 20);
        const std::uint32_t height = little_endian_u32(bytes + 24);
        const std::uint32_t width = little_endian_u32(bytes + 28);
        if (width != glyph_width || bytes_per_glyph != height) {
            return std::nullopt;
        }
        return GlyphLayout{header_bytes, count, bytes_per_glyph, height};
    }
    return std::nullopt;
}

}  // namespace

std::optional<Font> parse_psf(const std::uint8_t* bytes,
                              std::size_t size_bytes) {
    const auto layout = read_layout(bytes, size_bytes);
    if (!layout || layout->bytes_per_glyph == 0) return std::nullopt;
    const std::size_t count =
        std::min<std::size_t>(layout->count, glyph_count);
    // Compared by division so that a huge count or size cannot overflow.
    if (layout->first_glyph_offset > size_bytes ||
        (size_bytes - layout->first_glyph_offset) / layout->bytes_per_glyph <
            count) {
        return std::nullopt;
    }
    const std::size_t rows =
        std::min<std::size_t>(layout->height, glyph_height);
    Font font;
    for (std::size_t c = 0; c < count; ++c) {
        const std::uint8_t* glyph =
            bytes + layout->first_glyph_offset + c * layout->bytes_per_glyph;
        std::copy(glyph, glyph + rows, font.glyphs[c].begin());
    }
    return font;
}

const Font& embedded_font() {
    static const Font font = [] {
        if (auto parsed = parse_psf(embedded_font_bytes, embedded_font_size)) {
            return *parsed;
        }
        std::fprintf(stderr, "song_editor: the embedded font is damaged\n");
        return Font{};
    }();
    return font;
}

}  // namespace platform::render

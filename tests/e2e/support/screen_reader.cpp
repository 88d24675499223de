// Decoding the program's window back into the characters of its text screen.
#include "e2e/support/screen_reader.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <unordered_map>

namespace e2e {

namespace {

using GlyphRows = std::array<std::uint8_t, 16>;

constexpr int cell_width = platform::render::glyph_width;
constexpr int cell_height = platform::render::glyph_height;
using platform::render::cursor_pixel_row;

// Brighter than half of the foreground #AAAAAA in any channel.
bool lit(std::uint32_t rgb) {
    // Each channel is tested on its own against 0x55: the foreground 0xAAAAAA is lit, black
    // 0x000000 is not.
    return ((rgb >> 16) & 0xFF) > 0x55 || ((rgb >> 8) & 0xFF) > 0x55 ||
           (rgb & 0xFF) > 0x55;
}

// Row and column are 1-based: with 8x16 cells, column 3 and row 2 start at pixel (16, 16). The
// leftmost pixel sets bit 0x80, as the font's rows are laid out.
GlyphRows cell_rows(const Image& image, int row, int column) {
    GlyphRows rows{};
    const int x0 = (column - 1) * cell_width;
    const int y0 = (row - 1) * cell_height;
    for (int y = 0; y < cell_height; ++y) {
        std::uint8_t bits = 0;
        for (int x = 0; x < cell_width; ++x) {
            if (lit(image.at(x0 + x, y0 + y))) {
                bits = static_cast<std::uint8_t>(bits | (0x80u >> x));
            }
        }
        rows[y] = bits;
    }
    return rows;
}

// Printable ASCII first, so that a blank reads as 32 rather than 0 or 255.
std::vector<int> code_preference() {
    // 32 to 126 first, then 0 to 31 and 127 to 255, so all 256 codes appear once each.
    std::vector<int> order;
    for (int c = 32; c < 127; ++c) {
        order.push_back(c);
    }
    for (int c = 0; c < 256; ++c) {
        if (c < 32 || c >= 127) {
            order.push_back(c);
        }
    }
    return order;
}

// The image must not be empty; on a tie, whichever colour the map yields first wins.
std::uint32_t most_common_colour(const Image& image) {
    std::unordered_map<std::uint32_t, int> counts;
    for (std::uint32_t p : image.pixels) {
        ++counts[p];
    }
    return std::max_element(
               counts.begin(), counts.end(),
               [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

// inverse: the text is drawn in the background colour on a block of ink, as a
// focused button is.
bool text_at(const std::vector<bool>& ink, int width, int x0, int y0,
             const std::vector<GlyphRows>& glyphs, bool inverse) {
    // Compares every pixel of every glyph's cell, with inverse flipping the wanted ink, and stops
    // at the first mismatch; the caller keeps the whole text inside the image.
    for (int y = 0; y < cell_height; ++y) {
        const std::size_t line = static_cast<std::size_t>((y0 + y) * width);
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            const int gx = x0 + static_cast<int>(i) * cell_width;
            for (int x = 0; x < cell_width; ++x) {
                const bool want =
                    ((glyphs[i][y] & (0x80u >> x)) != 0) != inverse;
                if (ink[line + static_cast<std::size_t>(gx + x)] != want) {
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace

GlyphMatcher::GlyphMatcher(const platform::render::Font& font) : font_(font) {
    // The first code in preference order with a given glyph keeps it, so 32 owns the blank glyph
    // and later codes sharing it are left out.
    for (int code : code_preference()) {
        const GlyphRows& rows = font.glyphs[code];
        const bool seen =
            std::any_of(table_.begin(), table_.end(),
                        [&](const auto& e) { return e.first == rows; });
        if (!seen) {
            table_.emplace_back(rows, static_cast<std::uint8_t>(code));
        }
    }
}

std::optional<std::uint8_t> GlyphMatcher::match(const GlyphRows& rows) const {
    for (const auto& [glyph, code] : table_) {
        if (glyph == rows) {
            return code;
        }
    }
    return std::nullopt;
}

std::string ScreenText::row_trimmed(int row) const {
    std::string text = rows[row - 1];
    // An all-blank row gives npos, and npos + 1 wraps to 0, so the whole row is erased to an empty
    // string.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string ScreenText::flat() const {
    std::string all;
    for (const auto& row : rows) {
        all += row;
    }
    return all;
}

std::string ScreenText::dump() const {
    if (!captured) {
        return "(no capture of the window)\n";
    }
    std::string out;
    for (int r = 1; r <= text_rows; ++r) {
        std::string row = row_trimmed(r);
        // unknown_cell is a zero byte, so it is shown as DEL to stay visible in the message.
        std::replace(row.begin(), row.end(), unknown_cell, '\x7f');
        // Rows 1 to 9 get a leading space so the bars line up with rows 10 to 25.
        out += (r < 10 ? " " : "") + std::to_string(r) + " |" + row + "\n";
    }
    if (cursor) {
        out += "cursor at row " + std::to_string(cursor->row) + ", column " +
               std::to_string(cursor->column) + "\n";
    }
    if (unknown_cells > 0) {
        out += std::to_string(unknown_cells) +
               " cells matched no glyph (shown "
               "as DEL)\n";
    }
    return out;
}

ScreenText decode_screen(const Image& image, const GlyphMatcher& matcher) {
    ScreenText text;
    // A smaller capture stays uncaptured; a larger one is read only from its top-left 80x25 cells.
    if (image.width < text_columns * cell_width ||
        image.height < text_rows * cell_height) {
        return text;
    }
    text.captured = true;
    for (int row = 1; row <= text_rows; ++row) {
        std::string& line = text.rows[row - 1];
        line.assign(text_columns, ' ');
        for (int column = 1; column <= text_columns; ++column) {
            GlyphRows rows = cell_rows(image, row, column);
            std::optional<std::uint8_t> code = matcher.match(rows);
            // Only a cell that matched nothing and whose cursor row is fully lit is tried again.
            if (!code && rows[cursor_pixel_row] == 0xFF) {
                // The cursor line is drawn over the glyph: find the glyph
                // whose other fifteen rows match.
                for (int c = 0; c < 256 && !code; ++c) {
                    rows[cursor_pixel_row] =
                        matcher.font().glyphs[c][cursor_pixel_row];
                    code = matcher.match(rows);
                }
                if (code) {
                    text.cursor = CellPosition{row, column};
                }
            }
            if (code) {
                line[column - 1] = static_cast<char>(*code);
            } else {
                line[column - 1] = unknown_cell;
                ++text.unknown_cells;
            }
        }
    }
    return text;
}

Image image_from_frame(const platform::render::Frame& frame) {
    Image image;
    image.width = platform::render::frame_width;
    image.height = platform::render::frame_height;
    image.pixels.reserve(frame.pixels.size());
    for (std::uint32_t p : frame.pixels) {
        // Drops the alpha byte so the pixels compare like those of a window capture.
        image.pixels.push_back(p & 0xFFFFFFu);
    }
    return image;
}

std::optional<Image> capture_window(Display* display, Window window) {
    XWindowAttributes attributes{};
    // Only a viewable window is read; otherwise no image is asked for.
    if (XGetWindowAttributes(display, window, &attributes) == 0 ||
        attributes.map_state != IsViewable) {
        return std::nullopt;
    }
    XImage* x_image = XGetImage(
        display, window, 0, 0, static_cast<unsigned>(attributes.width),
        static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (x_image == nullptr) {
        return std::nullopt;
    }
    Image image;
    image.width = attributes.width;
    image.height = attributes.height;
    image.pixels.resize(static_cast<std::size_t>(image.width * image.height));
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Only the low 24 bits of each pixel value are kept, as 0xRRGGBB.
            image.pixels[static_cast<std::size_t>(y * image.width + x)] =
                static_cast<std::uint32_t>(XGetPixel(x_image, x, y)) &
                0xFFFFFFu;
        }
    }
    XDestroyImage(x_image);
    return image;
}

std::optional<PixelPoint> find_text_pixels(const Image& image,
                                           const GlyphMatcher& matcher,
                                           std::string_view text) {
    if (text.empty() || image.pixels.empty()) {
        return std::nullopt;
    }
    // Ink is any pixel unlike the background, so text of any colour on a plain background is
    // found.
    const std::uint32_t background = most_common_colour(image);
    std::vector<bool> ink(image.pixels.size());
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        ink[i] = image.pixels[i] != background;
    }
    std::vector<GlyphRows> glyphs;
    for (char c : text) {
        // The char is cast to an unsigned byte so codes above 127 index the 256 glyphs and not a
        // negative slot.
        glyphs.push_back(matcher.font().glyphs[static_cast<std::uint8_t>(c)]);
    }
    const int text_width = static_cast<int>(glyphs.size()) * cell_width;
    // Scans top to bottom, then left to right, trying plain and inverted text at each position, so
    // the first hit is the topmost, then leftmost.
    for (int y = 0; y + cell_height <= image.height; ++y) {
        for (int x = 0; x + text_width <= image.width; ++x) {
            if (text_at(ink, image.width, x, y, glyphs, false) ||
                text_at(ink, image.width, x, y, glyphs, true)) {
                return PixelPoint{x, y};
            }
        }
    }
    return std::nullopt;
}

}  // namespace e2e

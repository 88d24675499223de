// The font, the renderer and the frame hand-over between two threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/render/font.h"
#include "platform/render/frame.h"

namespace {

using namespace platform;
using namespace platform::render;

std::uint32_t pixel(const Frame& frame, int x, int y) {
    return frame.pixels[y * frame_width + x];
}

bool glyph_is_blank(const Font& font, int code) {
    for (auto row : font.glyphs[code]) {
        if (row != 0) return false;
    }
    return true;
}

// --- the embedded font --------------------------------------------------

TEST(RenderFont, EmbeddedFontIsInCodePage437Order) {
    const Font& font = embedded_font();
    EXPECT_TRUE(glyph_is_blank(font, 0));
    EXPECT_TRUE(glyph_is_blank(font, ' '));
    EXPECT_TRUE(glyph_is_blank(font, 255)) << "no-break space";
    // The full block, and the upper and lower half blocks, which split the
    // cell between them.
    EXPECT_EQ(font.glyphs[223][0], 0xFF);
    EXPECT_EQ(font.glyphs[220][glyph_height - 1], 0xFF);
    for (int y = 0; y < glyph_height; ++y) {
        EXPECT_EQ(font.glyphs[219][y], 0xFF) << "row " << y;
        EXPECT_EQ(font.glyphs[223][y] ^ font.glyphs[220][y], 0xFF)
            << "row " << y;
    }
    // The graphic glyphs of the control codes and of 127 are there, and
    // every printable ASCII character has a glyph of its own.
    for (int code : {1, 2, 3, 7, 13, 27, 31, 127}) {
        EXPECT_FALSE(glyph_is_blank(font, code)) << "code " << code;
    }
    for (int code = '!'; code <= '~'; ++code) {
        EXPECT_FALSE(glyph_is_blank(font, code)) << "code " << code;
        EXPECT_NE(font.glyphs[code], font.glyphs[code + 1]) << "code " << code;
    }
}

// --- parsing both kinds of PSF ---------------------------------------------

void put_u32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// A glyph whose row r is the byte (c + r), so that any shift of rows or of
// glyphs shows.
std::uint8_t pattern(int c, int r) { return static_cast<std::uint8_t>(c + r); }

std::vector<std::uint8_t> psf2_font(std::uint32_t count, std::uint32_t height,
                                    std::uint32_t width) {
    std::vector<std::uint8_t> bytes = {0x72, 0xb5, 0x4a, 0x86};
    for (std::uint32_t field : {0u, 32u, 1u, count, height, height, width}) {
        put_u32(bytes, field);
    }
    for (std::uint32_t c = 0; c < count; ++c) {
        for (std::uint32_t r = 0; r < height; ++r) {
            bytes.push_back(pattern(static_cast<int>(c), static_cast<int>(r)));
        }
    }
    return bytes;
}

std::vector<std::uint8_t> psf1_font(std::uint8_t mode, std::uint8_t height) {
    std::vector<std::uint8_t> bytes = {0x36, 0x04, mode, height};
    const int count = (mode & 1) ? 512 : 256;
    for (int c = 0; c < count; ++c) {
        for (int r = 0; r < height; ++r) bytes.push_back(pattern(c, r));
    }
    return bytes;
}

TEST(RenderFont, ParsesPsf1AndPsf2GlyphForGlyph) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int rows_given;    // rows the file holds per glyph
        int glyphs_given;  // glyphs the file holds, of the first 256
    } cases[] = {
        {"PSF1 256x16", psf1_font(0, 16), 16, 256},
        {"PSF1 512x16 with a table bit", psf1_font(0x03, 16), 16, 256},
        {"PSF1 256x14", psf1_font(0, 14), 14, 256},
        {"PSF2 256x16", psf2_font(256, 16, 8), 16, 256},
        {"PSF2 100x16", psf2_font(100, 16, 8), 16, 100},
    };
    for (const auto& c : cases) {
        const auto font = parse_psf(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(font.has_value()) << c.name;
        for (int g = 0; g < glyph_count; ++g) {
            for (int r = 0; r < glyph_height; ++r) {
                const bool given = g < c.glyphs_given && r < c.rows_given;
                ASSERT_EQ(font->glyphs[g][r], given ? pattern(g, r) : 0)
                    << c.name << ", glyph " << g << ", row " << r;
            }
        }
    }
}

TEST(RenderFont, RefusesWhatIsNoUsableFont) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"wrong magic", {0x36, 0x05, 0, 16}},
        {"PSF1 header only", {0x36, 0x04, 0, 16}},
        {"PSF1 one byte short", [] {
             auto b = psf1_font(0, 16);
             b.pop_back();
             return b;
         }()},
        {"PSF1 zero bytes a glyph", {0x36, 0x04, 0, 0}},
        {"PSF2 truncated header", {0x72, 0xb5, 0x4a, 0x86, 0, 0}},
        {"PSF2 16 pixels wide", psf2_font(256, 16, 16)},
        {"PSF2 glyphs missing", [] {
             auto b = psf2_font(256, 16, 8);
             b.resize(b.size() - 16);
             return b;
         }()},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(parse_psf(c.bytes.data(), c.bytes.size()).has_value())
            << c.name;
    }
}

// --- drawing cells -----------------------------------------------------------

class RenderFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        screen.cells.fill(Cell{});
        frame = std::make_unique<Frame>();
        // Left over from a frame before: every pixel must be drawn anew.
        frame->pixels.fill(0x12345678);
    }

    void set_cell(int row, int column, std::uint8_t character,
                  std::uint8_t attribute) {
        screen.cells[(row - 1) * screen_columns + (column - 1)] =
            Cell{character, attribute};
    }

    // Every pixel of the cell against the glyph's bits in the cell's colours;
    // the cursor row, when given, in the foreground colour throughout.
    void expect_cell(int row, int column, int cursor_row = -1) {
        const Cell& cell = screen.at(row, column);
        const auto& glyph = embedded_font().glyphs[cell.character];
        const std::uint32_t foreground = palette_colour(cell.attribute & 0xF);
        const std::uint32_t background = palette_colour(cell.attribute >> 4);
        for (int y = 0; y < glyph_height; ++y) {
            for (int x = 0; x < glyph_width; ++x) {
                const bool set = (glyph[y] & (0x80 >> x)) != 0;
                const std::uint32_t expected =
                    (set || y == cursor_row) ? foreground : background;
                ASSERT_EQ(pixel(*frame, (column - 1) * 8 + x,
                                (row - 1) * 16 + y),
                          expected)
                    << "cell " << row << "," << column << " (code "
                    << int{cell.character} << "), pixel " << x << "," << y;
            }
        }
    }

    ScreenSnapshot screen{};
    std::unique_ptr<Frame> frame;
};

TEST_F(RenderFrameTest, DrawsEachGlyphInItsCellsColours) {
    set_cell(1, 1, 'A', 0x07);
    set_cell(1, 2, 'g', 0x07);
    set_cell(13, 40, 1, 0x1E);    // yellow on blue
    set_cell(25, 80, 219, 0x4F);  // the last cell: white on red
    set_cell(25, 79, 'M', 0x70);  // black on light grey
    render_frame(screen, embedded_font(), false, *frame);
    for (int row = 1; row <= screen_rows; ++row) {
        for (int column = 1; column <= screen_columns; ++column) {
            expect_cell(row, column);
        }
    }
}

TEST_F(RenderFrameTest, CursorIsTheFifteenthPixelRowOfItsCell) {
    struct Case {
        bool visible, on;
        int cursor_row;  // -1: no cursor drawn
    } cases[] = {
        {true, true, cursor_pixel_row},
        {true, false, -1},
        {false, true, -1},
    };
    static_assert(cursor_pixel_row == 14);
    set_cell(4, 23, 'y', 0x07);   // a descender on the cursor's row
    set_cell(4, 24, ' ', 0x1E);
    for (const auto& c : cases) {
        for (int column : {23, 24}) {
            screen.cursor_visible = c.visible;
            screen.cursor = CursorState{4, column, false};
            render_frame(screen, embedded_font(), c.on, *frame);
            SCOPED_TRACE("visible " + std::to_string(c.visible) + ", on " +
                         std::to_string(c.on) + ", column " +
                         std::to_string(column));
            expect_cell(4, column, c.cursor_row);
            expect_cell(4, 47 - column);  // the neighbour has none
            expect_cell(5, column);
        }
    }
}

TEST_F(RenderFrameTest, CursorWithAPendingLineEndStaysInTheLastColumn) {
    screen.cursor_visible = true;
    screen.cursor = CursorState{24, screen_columns, true};
    render_frame(screen, embedded_font(), true, *frame);
    expect_cell(24, screen_columns, cursor_pixel_row);
    expect_cell(25, 1);
}

TEST(RenderPalette, IsTheSixteenCgaColours) {
    const std::uint32_t expected[16] = {
        0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA,
        0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
        0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF,
        0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF,
    };
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(palette_colour(i), expected[i]) << "colour " << i;
    }
}

// --- the frame exchange ------------------------------------------------------

void fill_frame(Frame& frame, std::uint32_t value) {
    frame.pixels.fill(value);
}

TEST(RenderFrameExchange, GivesEachFrameOnceAndTheNewestFirst) {
    auto exchange = std::make_unique<FrameExchange>();
    EXPECT_EQ(exchange->take_latest(), nullptr) << "nothing published yet";

    fill_frame(exchange->back(), 1);
    exchange->publish();
    fill_frame(exchange->back(), 2);
    exchange->publish();
    const Frame* latest = exchange->take_latest();
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->pixels.front(), 2u) << "the older frame is skipped";
    EXPECT_EQ(exchange->take_latest(), nullptr) << "no frame twice";

    fill_frame(exchange->back(), 3);
    exchange->publish();
    latest = exchange->take_latest();
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->pixels.front(), 3u);
}

// Records, for each publish it is told of, what a look at the exchange finds
// at that moment: the frame must already be there, or a consumer woken by
// the listener could look too early and sleep through it.
class PeekingListener final : public FrameListener {
public:
    explicit PeekingListener(FrameExchange& exchange) : exchange_(exchange) {}
    void frame_published() override {
        const Frame* frame = exchange_.take_latest();
        found.push_back(frame != nullptr ? frame->pixels.front() : 0);
    }
    std::vector<std::uint32_t> found;

private:
    FrameExchange& exchange_;
};

TEST(RenderFrameExchange, TellsItsListenerOfEachPublishOnceTheFrameIsThere) {
    auto exchange = std::make_unique<FrameExchange>();
    PeekingListener listener(*exchange);

    fill_frame(exchange->back(), 1);
    exchange->publish();
    exchange->set_listener(&listener);
    EXPECT_TRUE(listener.found.empty()) << "told of a publish before it was set";
    ASSERT_NE(exchange->take_latest(), nullptr)
        << "a frame published before the listener is still there";

    for (std::uint32_t value = 2; value <= 4; ++value) {
        fill_frame(exchange->back(), value);
        exchange->publish();
    }
    EXPECT_EQ(listener.found, (std::vector<std::uint32_t>{2, 3, 4}));

    exchange->set_listener(nullptr);
    fill_frame(exchange->back(), 5);
    exchange->publish();
    EXPECT_EQ(listener.found.size(), 3u) << "told after it was removed";
    const Frame* latest = exchange->take_latest();
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->pixels.front(), 5u);
}

// The producer fills whole frames with one value each and never waits. The
// consumer holds each frame it takes while the producer publishes two more,
// and only then reads it: a frame must stay whole while it is held, and no
// frame may come older than one seen before.
TEST(RenderFrameExchange, HandsWholeFramesFromOneThreadToAnother) {
    constexpr std::uint32_t last_frame = 600;
    auto exchange = std::make_unique<FrameExchange>();
    std::atomic<std::uint32_t> published{0};

    std::thread producer([&] {
        for (std::uint32_t value = 1; value <= last_frame; ++value) {
            fill_frame(exchange->back(), value);
            exchange->publish();
            published.store(value);
        }
    });

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto before_deadline = [&] {
        return std::chrono::steady_clock::now() < deadline;
    };
    std::uint32_t last_seen = 0;
    std::string fault;
    while (last_seen != last_frame && fault.empty() && before_deadline()) {
        const Frame* frame = exchange->take_latest();
        if (frame == nullptr) {
            std::this_thread::yield();
            continue;
        }
        const std::uint32_t value = frame->pixels.front();
        const std::uint32_t held_until = std::min(value + 2, last_frame);
        while (published.load() < held_until && before_deadline()) {
            std::this_thread::yield();
        }
        for (std::size_t i = 0; i < frame->pixels.size(); ++i) {
            if (frame->pixels[i] != value) {
                fault = "frame " + std::to_string(value) + " torn at pixel " +
                        std::to_string(i) + " by frame " +
                        std::to_string(frame->pixels[i]);
                break;
            }
        }
        if (value <= last_seen) {
            fault = "frame " + std::to_string(value) + " after " +
                    std::to_string(last_seen);
        }
        last_seen = value;
    }
    producer.join();

    EXPECT_EQ(fault, "");
    EXPECT_EQ(last_seen, last_frame) << "the last frame never arrived";
}

}  // namespace

// A rendered frame of the text screen and its hand-over to the window thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/render/font.h"
#include "platform/screen/screen.h"

namespace platform::render {

constexpr int frame_width = 640;
constexpr int frame_height = 400;

// Pixels as 0xAARRGGBB, row 0 at the top.
struct Frame {
    std::array<std::uint32_t, frame_width * frame_height> pixels{};
};

// The 16 colours of the text screen; 7 is light grey #AAAAAA.
std::uint32_t palette_colour(int index);

// Draws every cell with its glyph and colours, and the line-input cursor
// (pixel row 15 of its cell, 8 pixels wide, in the cell's foreground colour)
// when the snapshot shows it and cursor_on is true.
void render_frame(const ScreenSnapshot& screen, const Font& font,
                  bool cursor_on, Frame& frame);

// The latest finished frame, from the housekeeping thread to the window
// thread, through three buffers so that neither side ever waits for the other.
class FrameExchange {
public:
    // Housekeeping thread: the buffer to draw the next frame into.
    Frame& back();
    // Housekeeping thread: makes the back buffer the latest frame.
    void publish();
    // Window thread: the latest frame when one came since the last call,
    // else nullptr. The frame stays valid until the next call.
    const Frame* take_latest();

private:
    std::array<Frame, 3> buffers_{};
    int back_ = 0;
    int front_ = 1;
    // The middle buffer's index and a "new frame" bit, swapped atomically.
    std::atomic<int> middle_{2};
};

FrameExchange& frame_exchange();

}  // namespace platform::render

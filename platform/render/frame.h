// A rendered frame of the text screen and its hand-over to the window thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/render/font.h"
#include "platform/screen/screen.h"

namespace platform::render {

constexpr int frame_width = 640;
constexpr int frame_height = 400;
// The cursor's pixel row within its cell: the 15th of the 16, counted from 1.
constexpr int cursor_pixel_row = 14;

// Pixels as 0xAARRGGBB, row 0 at the top; in memory on a little-endian
// machine that is B, G, R, A, which the window uploads as GL_BGRA.
struct Frame {
    std::array<std::uint32_t, frame_width * frame_height> pixels{};
};

// The 16 colours of the text screen (0xFFRRGGBB); 7 is light grey #AAAAAA.
// Only the low 4 bits of the index count.
std::uint32_t palette_colour(int index);

// Draws every cell with its glyph in its foreground colour on its background,
// and the line-input cursor (pixel row cursor_pixel_row of its cell, all 8
// pixels, in the cell's foreground colour) when the snapshot shows it and
// cursor_on is true. Writes every pixel of the frame.
void render_frame(const ScreenSnapshot& screen, const Font& font,
                  bool cursor_on, Frame& frame);

// Told of every publish, so that a consumer may sleep until there is a
// frame instead of looking for one on a timer.
class FrameListener {
public:
    // Called on the producer's thread right after the frame became the
    // latest, so a take_latest that begins after this call begins sees it
    // (or a newer one). Must not wait: the producer never does.
    virtual void frame_published() = 0;

protected:
    ~FrameListener() = default;
};

// The latest finished frame, from the housekeeping thread to the window
// thread, through three buffers so that neither side ever waits for the other.
//
// THREADING: one producer (back, publish) and one consumer (take_latest).
// The producer owns the back buffer, the consumer the front one; the third,
// the middle, changes hands only through one atomic exchange of its index
// together with a "fresh" bit, so a frame is never drawn and shown at once.
// A frame that is published while an older one is still unseen replaces it.
// The listener may be set from any thread at any time; the producer calls
// whichever one it sees after each publish.
class FrameExchange {
public:
    // Producer: the buffer to draw the next frame into. Its contents are
    // whatever an earlier frame left there.
    Frame& back();
    // Producer: makes the back buffer the latest frame; never waits.
    void publish();
    // Consumer: the latest frame when one came since the last call, else
    // nullptr; never waits. The frame stays valid until the next call.
    const Frame* take_latest();

    // Any thread: the listener of every later publish; nullptr for none. A
    // listener must outlive every publish that may still see it, so it is
    // only removed once the producer has stopped.
    void set_listener(FrameListener* listener);

private:
    static constexpr int index_mask = 0x3;
    static constexpr int fresh_bit = 0x4;

    std::array<Frame, 3> buffers_{};
    int back_ = 0;   // producer's own
    int front_ = 1;  // consumer's own
    std::atomic<int> middle_{2};
    std::atomic<FrameListener*> listener_{nullptr};
};

// The program's one exchange: the housekeeping thread draws, the window
// thread shows.
FrameExchange& frame_exchange();

}  // namespace platform::render

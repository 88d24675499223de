// The reference window: poll on the connection and a stop descriptor, draw
// on every key press, flush at once.
#include "reference_window.h"

#include <X11/Xutil.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/render/font.h"

namespace e2e_bench {

namespace {

// The program's light grey, as a 24-bit TrueColor pixel.
constexpr unsigned long foreground_pixel = 0xAAAAAA;

}  // namespace

// Wakes the serving thread's poll through the eventfd and joins it before the GC and connection it
// uses are freed. When start failed before the thread began, only the descriptor and connection it
// did open are released.
ReferenceWindow::~ReferenceWindow() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written =
            write(stop_fd_, &one, sizeof one);
        thread_.join();
    }
    if (stop_fd_ >= 0) close(stop_fd_);
    if (display_ != nullptr) {
        if (gc_ != nullptr) XFreeGC(display_, gc_);
        XCloseDisplay(display_);
    }
}

bool ReferenceWindow::start(const std::string& display_name, int x, int y,
                            int width, int height, int row, int first_column,
                            std::string& why) {
    row_ = row;
    first_column_ = first_column;
    display_ = XOpenDisplay(display_name.c_str());
    if (display_ == nullptr) {
        why = "the reference window cannot open " + display_name;
        return false;
    }
    stop_fd_ = eventfd(0, EFD_CLOEXEC);
    if (stop_fd_ < 0) {
        why = "the reference window has no eventfd";
        return false;
    }
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display_, screen);
    attributes.event_mask = KeyPressMask | ExposureMask;
    // Key presses are drawn as echoes, and exposures redraw every cell typed so far.
    window_ = XCreateWindow(
        display_, RootWindow(display_, screen), x, y,
        static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
        CopyFromParent, InputOutput, CopyFromParent,
        CWBackPixel | CWEventMask, &attributes);
    XStoreName(display_, window_, "key echo reference");
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    XSetForeground(display_, gc_, foreground_pixel);
    XMapWindow(display_, window_);
    // The window must exist and be mapped on the server before the caller focuses it or reads it
    // back through another connection; after this only the serving thread uses display_.
    XSync(display_, False);
    thread_ = std::thread([this] { serve(); });
    return true;
}

void ReferenceWindow::draw_cell(std::size_t index) {
    constexpr int w = platform::render::glyph_width;
    constexpr int h = platform::render::glyph_height;
    const auto& glyph = platform::render::embedded_font()
                            .glyphs[static_cast<unsigned char>(typed_[index])];
    // With 8x16 cells, first_column 23, index 2 and row 4 give left (23 - 1 + 2) * 8 = 192 and top
    // (4 - 1) * 16 = 48.
    const int left = (first_column_ - 1 + static_cast<int>(index)) * w;
    const int top = (row_ - 1) * h;
    // One point per lit pixel, so w * h is the most a glyph can need.
    XPoint points[w * h];
    int count = 0;
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            // The high bit of a glyph row is its leftmost pixel, the same order the latency
            // capture reads cells in.
            if ((glyph[r] & (0x80u >> c)) != 0) {
                points[count++] = {static_cast<short>(left + c),
                                   static_cast<short>(top + r)};
            }
        }
    }
    XDrawPoints(display_, window_, gc_, points, count, CoordModeOrigin);
}

void ReferenceWindow::serve() {
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0},
                     {stop_fd_, POLLIN, 0}};
    for (;;) {
        // Events Xlib has already read into its queue would not wake poll on the socket, so the
        // queue is drained first.
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == KeyPress) {
                char character = 0;
                if (XLookupString(&event.xkey, &character, 1, nullptr,
                                  nullptr) == 1 &&
                    character >= 0x20 && character < 0x7F) {
                    typed_.push_back(character);
                    draw_cell(typed_.size() - 1);
                }
            } else if (event.type == Expose && event.xexpose.count == 0) {
                for (std::size_t i = 0; i < typed_.size(); ++i) draw_cell(i);
            }
            // Each event's drawing goes out at once rather than waiting for the next blocking
            // call.
            XFlush(display_);
        }
        // A failed poll, such as one interrupted by a signal, is simply retried; the timeout of -1
        // blocks until an event or the stop.
        if (poll(fds, 2, -1) < 0) continue;
        if ((fds[1].revents & POLLIN) != 0) return;
    }
}

}  // namespace e2e_bench

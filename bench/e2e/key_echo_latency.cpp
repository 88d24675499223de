// The delay from a key press to the window's first frame that shows its
// echo, at the file-name prompt.
//
// On its way a key is taken from the key buffer by the line input (every
// 10 ms), echoed into the screen cells, rendered into a frame by the
// housekeeping thread (every 32 ms) and put on the window by the window
// thread's frame timer (every 16 ms). The measurement presses each key
// through XTEST and then reads back just the echo's cell, every half
// millisecond, until the cell shows the key's glyph; the delay counts up to
// the end of that read, so it is an upper bound. A pause of a pseudo-random
// 0 to 31 ms before each key spreads the presses over the render period.
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "e2e_bench.h"
#include "platform/render/font.h"
#include "platform/render/frame.h"

namespace e2e_bench {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int prompt_row = 4;
constexpr int echo_column = 23;
constexpr int last_column = 80;
constexpr auto frame_period = 32ms;
constexpr auto echo_bound = 2s;
constexpr auto read_interval = 500us;

using GlyphRows = std::array<std::uint8_t, platform::render::glyph_height>;

// The cell as lit pixel rows (brighter than half the foreground), or
// std::nullopt when the window cannot be read.
std::optional<GlyphRows> read_cell(Display* display, Window window, int row,
                                   int column) {
    constexpr int w = platform::render::glyph_width;
    constexpr int h = platform::render::glyph_height;
    XImage* image = XGetImage(display, window, (column - 1) * w, (row - 1) * h,
                              w, h, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return std::nullopt;
    }
    GlyphRows rows{};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const bool lit = ((p >> 16) & 0xFF) > 0x55 ||
                             ((p >> 8) & 0xFF) > 0x55 || (p & 0xFF) > 0x55;
            if (lit) {
                rows[y] = static_cast<std::uint8_t>(rows[y] | (0x80u >> x));
            }
        }
    }
    XDestroyImage(image);
    return rows;
}

// The glyph's rows but the cursor's, which the line input draws in the cell
// after the echo, never in the echo's own.
bool shows_glyph(const GlyphRows& cell, const GlyphRows& glyph) {
    for (int y = 0; y < platform::render::glyph_height; ++y) {
        if (y != platform::render::cursor_pixel_row && cell[y] != glyph[y]) {
            return false;
        }
    }
    return true;
}

// Milliseconds from the press to the capture that showed the echo.
std::optional<double> one_key(e2e::AppSession& app, char key, int column) {
    const GlyphRows& glyph = platform::render::embedded_font()
                                 .glyphs[static_cast<unsigned char>(key)];
    const auto pressed = Clock::now();
    if (!app.input().type_text(std::string(1, key))) {
        return std::nullopt;
    }
    while (Clock::now() - pressed < echo_bound) {
        const std::optional<GlyphRows> cell =
            read_cell(app.display(), app.window(), prompt_row, column);
        const auto read_at = Clock::now();
        if (cell && shows_glyph(*cell, glyph)) {
            return std::chrono::duration<double, std::milli>(read_at - pressed)
                .count();
        }
        std::this_thread::sleep_for(read_interval);
    }
    return std::nullopt;
}

double percentile(std::vector<double> sorted, double fraction) {
    const auto at = static_cast<std::size_t>(
        fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[at];
}

}  // namespace

Verdict measure_key_echo_latency(int keys) {
    const int room = last_column - echo_column + 1;
    if (keys > room) {
        return not_run("latency", "at most " + std::to_string(room) +
                                      " keys fit on the prompt's row");
    }
    BenchRun run;
    std::string why;
    if (!run.start(e2e::AudioSetup::null_driver, why)) {
        return not_run("latency", why);
    }
    e2e::AppSession& app = run.app();
    if (!app.type("1") ||
        !app.wait_for_row(prompt_row, "enter song file name? ")) {
        return not_run("latency", "no prompt:\n" + app.last_screen().dump());
    }
    if (!app.input().focus(app.window())) {
        return not_run("latency", "cannot focus the window");
    }
    std::vector<double> delays_ms;
    unsigned spread = 12345u;
    for (int i = 0; i < keys; ++i) {
        spread = spread * 1103515245u + 12345u;
        std::this_thread::sleep_for(std::chrono::milliseconds(
            (spread >> 16) % static_cast<unsigned>(frame_period.count())));
        const char key = static_cast<char>('a' + i % 26);
        const std::optional<double> delay = one_key(app, key, echo_column + i);
        if (!delay) {
            return not_run("latency", std::string("no echo of key ") + key +
                                          ":\n" + app.screen().dump());
        }
        delays_ms.push_back(*delay);
    }
    app.close_window();
    app.wait_for_exit();

    std::sort(delays_ms.begin(), delays_ms.end());
    const double target_ms = 2.0 * static_cast<double>(frame_period.count());
    const auto over = std::count_if(delays_ms.begin(), delays_ms.end(),
                                    [&](double d) { return d > target_ms; });
    double sum = 0.0;
    for (double d : delays_ms) {
        sum += d;
    }
    std::printf("keys                           %d\n", keys);
    std::printf("press to echo, best            %.1f ms\n", delays_ms.front());
    std::printf("press to echo, median          %.1f ms\n",
                percentile(delays_ms, 0.5));
    std::printf("press to echo, mean            %.1f ms\n",
                sum / static_cast<double>(delays_ms.size()));
    std::printf("press to echo, 90th percentile %.1f ms\n",
                percentile(delays_ms, 0.9));
    std::printf(
        "press to echo, worst           %.1f ms   target %.0f ms "
        "(two frame periods)\n",
        delays_ms.back(), target_ms);
    std::printf("keys over the target           %ld\n",
                static_cast<long>(over));
    return delays_ms.back() <= target_ms ? Verdict::met : Verdict::missed;
}

}  // namespace e2e_bench

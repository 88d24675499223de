// The delay from a key press to the first capture of a window that shows
// its echo, at the file-name prompt, for the program and, in the same run and
// X server, for a bare reference window that draws a key the moment it
// arrives.
//
// On its way through the program a key is taken from the key buffer by the
// line input (every 10 ms), echoed into the screen cells, rendered into a
// frame by the housekeeping thread (every 32 ms) and shown by the window
// thread as soon as that frame is published. The reference window's delay is
// what the X server, the capture and the machine's load cost any client; the
// program's delay less the reference's is what the program adds.
//
// Each key is typed into one window and then into the other, the order
// alternating, each after a pseudo-random pause of 0 to 31 ms that spreads
// the presses over the render period. After a press only the echo's cell is
// read back, every half millisecond, until it shows the key's glyph; the
// delay counts up to the end of that read, so it is an upper bound.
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
#include "reference_window.h"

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
constexpr double median_target_ms = 28.0;
constexpr double p90_target_ms = 45.0;
// Below the program's 400 rows, on the same 1024x768 screen; tall enough for
// the prompt's row.
constexpr int reference_top = 420;
constexpr int reference_height = 5 * platform::render::glyph_height;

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
std::optional<double> one_key(e2e::AppSession& app, Window window, char key,
                              int column) {
    const GlyphRows& glyph = platform::render::embedded_font()
                                 .glyphs[static_cast<unsigned char>(key)];
    const auto pressed = Clock::now();
    if (!app.input().type_text(std::string(1, key))) {
        return std::nullopt;
    }
    while (Clock::now() - pressed < echo_bound) {
        const std::optional<GlyphRows> cell =
            read_cell(app.display(), window, prompt_row, column);
        const auto read_at = Clock::now();
        if (cell && shows_glyph(*cell, glyph)) {
            return std::chrono::duration<double, std::milli>(read_at - pressed)
                .count();
        }
        std::this_thread::sleep_for(read_interval);
    }
    return std::nullopt;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(
        fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

struct EchoTarget {
    const char* name;
    Window window;
    std::vector<double> delays_ms;
};

void print_row(const char* what, const std::vector<double>& program,
               const std::vector<double>& reference,
               const std::vector<double>& difference, double fraction) {
    std::printf("%-23s %9.1f %10.1f %11.1f\n", what,
                percentile(program, fraction), percentile(reference, fraction),
                percentile(difference, fraction));
}

Verdict report(int keys, const std::vector<double>& program,
               const std::vector<double>& reference) {
    std::vector<double> difference;
    for (std::size_t i = 0; i < program.size(); ++i) {
        difference.push_back(program[i] - reference[i]);
    }
    std::printf("keys                    %d into each window, in turn\n",
                keys);
    std::printf("press to echo, ms         program  reference  key by key\n");
    print_row("  best", program, reference, difference, 0.0);
    print_row("  median", program, reference, difference, 0.5);
    print_row("  90th percentile", program, reference, difference, 0.9);
    print_row("  worst", program, reference, difference, 1.0);
    const double median_above =
        percentile(program, 0.5) - percentile(reference, 0.5);
    const double p90_above =
        percentile(program, 0.9) - percentile(reference, 0.9);
    std::printf("program above reference, median  %.1f ms   target %.0f ms\n",
                median_above, median_target_ms);
    std::printf("program above reference, p90     %.1f ms   target %.0f ms\n",
                p90_above, p90_target_ms);
    return median_above <= median_target_ms && p90_above <= p90_target_ms
               ? Verdict::met
               : Verdict::missed;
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
    ReferenceWindow reference;
    if (!reference.start(run.display_name(), 0, reference_top,
                         platform::render::frame_width, reference_height,
                         prompt_row, echo_column, why)) {
        return not_run("latency", why);
    }
    EchoTarget targets[2] = {{"the program", app.window(), {}},
                             {"the reference window", reference.window(), {}}};
    unsigned spread = 12345u;
    for (int i = 0; i < keys; ++i) {
        const char key = static_cast<char>('a' + i % 26);
        for (int turn = 0; turn < 2; ++turn) {
            EchoTarget& target = targets[(i + turn) % 2];
            if (!app.input().focus(target.window)) {
                return not_run("latency", std::string("cannot focus ") +
                                              target.name);
            }
            spread = spread * 1103515245u + 12345u;
            std::this_thread::sleep_for(std::chrono::milliseconds(
                (spread >> 16) % static_cast<unsigned>(frame_period.count())));
            const std::optional<double> delay =
                one_key(app, target.window, key, echo_column + i);
            if (!delay) {
                return not_run("latency", std::string("no echo of key ") +
                                              key + " in " + target.name +
                                              ":\n" + app.screen().dump());
            }
            target.delays_ms.push_back(*delay);
        }
    }
    app.close_window();
    app.wait_for_exit();
    return report(keys, targets[0].delays_ms, targets[1].delays_ms);
}

}  // namespace e2e_bench

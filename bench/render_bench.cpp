// Rendering one full frame of the text screen, every cell in use and the
// cursor shown: the housekeeping thread's cost every 32 ms.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/render/font.h"
#include "platform/render/frame.h"
#include "platform/screen/screen.h"

namespace {

using namespace platform;
using namespace platform::render;

void BM_RenderFullFrame(benchmark::State& state) {
    ScreenSnapshot screen{};
    for (std::size_t i = 0; i < screen.cells.size(); ++i) {
        screen.cells[i] = Cell{static_cast<std::uint8_t>(i % 256),
                               static_cast<std::uint8_t>(i % 128)};
    }
    screen.cursor = CursorState{12, 40, false};
    screen.cursor_visible = true;
    const Font& font = embedded_font();
    const auto frame = std::make_unique<Frame>();
    for (auto _ : state) {
        render_frame(screen, font, true, *frame);
        benchmark::DoNotOptimize(frame->pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frame_width * frame_height);
}
BENCHMARK(BM_RenderFullFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

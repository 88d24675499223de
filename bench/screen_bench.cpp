// The cost of printing: a full row with its line end, on the bottom row so
// that every print also scrolls the region, the dearest case print_text has.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/screen/screen.h"
#include "platform/text/text.h"

namespace {

void BM_PrintFullRowAndScroll(benchmark::State& state) {
    platform::reset_screen();
    platform::Text row;
    row.bytes = std::string(platform::screen_columns, 'x');
    platform::set_cursor_state({platform::scroll_bottom_row, 1, false});
    for (auto _ : state) {
        platform::print_text(&row, 1);
    }
    state.SetItemsProcessed(state.iterations() * platform::screen_columns);
    platform::reset_screen();
}
BENCHMARK(BM_PrintFullRowAndScroll);

// The line input's redraw: the screen composed in a copy and restored whole.
void BM_RedrawTypedLine(benchmark::State& state) {
    platform::reset_screen();
    platform::set_cursor_state({4, 23, false});
    const platform::ScreenSnapshot first = platform::snapshot_screen();
    platform::ScreenSnapshot working;
    const std::string typed(static_cast<std::size_t>(state.range(0)), 'n');
    for (auto _ : state) {
        working = first;
        platform::print_text_into(working, typed, 0);
        platform::restore_screen(working);
    }
    platform::reset_screen();
}
BENCHMARK(BM_RedrawTypedLine)->Arg(1)->Arg(255);

}  // namespace

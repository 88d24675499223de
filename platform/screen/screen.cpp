// The live text screen: atomic cells and cursor, printed on by the logic.
//
// Each cell is one 16-bit word, character | attribute << 8, so a cell is
// never seen half written. The printing rules themselves live in
// private/teletype.h; this file holds the state they act on and the grid
// adapters that let the same rules print here or into a copy.
//
// THREADING: only the logic's thread writes the cells, the cursor and the
// visibility; the housekeeping thread reads them through snapshot_screen and
// screen_generation. Every store is relaxed and every change bumps the
// generation afterwards with release order, so a renderer that sees a new
// generation sees at least the change that bumped it. A snapshot taken in the
// middle of a print shows part of it; the next frame shows the rest.
#include "platform/screen/screen.h"

#include <algorithm>
#include <atomic>

#include "platform/clock/clock.h"
#include "platform/screen/private/teletype.h"
#include "platform/step_control/step_control.h"

namespace platform {
namespace {

constexpr int cell_count = screen_rows * screen_columns;
constexpr std::uint32_t pause_ms = 250;
// The program never changes its colours.
constexpr Cell blank_cell{};
constexpr std::uint8_t current_attribute = blank_cell.attribute;

constexpr std::uint16_t pack(Cell cell) {
    return static_cast<std::uint16_t>(cell.character | cell.attribute << 8);
}

constexpr Cell unpack(std::uint16_t word) {
    return Cell{static_cast<std::uint8_t>(word & 0xff),
                static_cast<std::uint8_t>(word >> 8)};
}

constexpr int cell_index(int row, int column) {
    return (row - 1) * screen_columns + (column - 1);
}

struct LiveScreen {
    std::array<std::atomic<std::uint16_t>, cell_count> cells;
    std::atomic<int> row{1};
    std::atomic<int> column{1};
    std::atomic<bool> pending_line_end{false};
    std::atomic<bool> cursor_visible{false};
    std::atomic<std::uint64_t> generation{0};

    LiveScreen() {
        for (auto& cell : cells) cell.store(pack(blank_cell));
    }
};

// A function-local static, so that a screen exists before any other static
// initialiser could print on it.
LiveScreen& live() {
    static LiveScreen screen;
    return screen;
}

void bump_generation() {
    live().generation.fetch_add(1, std::memory_order_release);
}

void store_cell(int index, Cell cell) {
    live().cells[index].store(pack(cell), std::memory_order_relaxed);
}

void blank_rows(int first_row, int last_row) {
    for (int i = cell_index(first_row, 1); i < cell_index(last_row + 1, 1);
         ++i) {
        store_cell(i, blank_cell);
    }
}

void store_cursor(const CursorState& cursor) {
    auto& screen = live();
    screen.row.store(cursor.row, std::memory_order_relaxed);
    screen.column.store(cursor.column, std::memory_order_relaxed);
    screen.pending_line_end.store(cursor.pending_line_end,
                                  std::memory_order_relaxed);
}

void pause_print() { clock().sleep_ms(pause_ms); }

class LiveGrid {
public:
    CursorState cursor() const { return cursor_state(); }
    void set_cursor(const CursorState& cursor) { set_cursor_state(cursor); }
    void put(int row, int column, std::uint8_t character) {
        store_cell(cell_index(row, column), Cell{character, current_attribute});
        bump_generation();
    }
    void scroll_region_up() {
        auto& cells = live().cells;
        for (int i = 0; i < cell_index(scroll_bottom_row, 1); ++i) {
            cells[i].store(cells[i + screen_columns].load(
                               std::memory_order_relaxed),
                           std::memory_order_relaxed);
        }
        blank_rows(scroll_bottom_row, scroll_bottom_row);
        bump_generation();
    }
};

class SnapshotGrid {
public:
    explicit SnapshotGrid(ScreenSnapshot& screen) : screen_(screen) {}
    CursorState cursor() const { return screen_.cursor; }
    void set_cursor(const CursorState& cursor) { screen_.cursor = cursor; }
    void put(int row, int column, std::uint8_t character) {
        screen_.cells[cell_index(row, column)] =
            Cell{character, current_attribute};
    }
    void scroll_region_up() {
        auto& cells = screen_.cells;
        const auto region_end =
            cells.begin() + cell_index(scroll_bottom_row + 1, 1);
        std::copy(cells.begin() + screen_columns, region_end, cells.begin());
        std::fill(region_end - screen_columns, region_end, blank_cell);
    }

private:
    ScreenSnapshot& screen_;
};

}  // namespace

void clear_screen(int, int, int) {
    if (error_pending()) return;
    blank_rows(1, screen_rows);
    store_cursor(CursorState{});
    bump_generation();
}

void print_text(const Text* text, int line_end) {
    if (error_pending()) return;
    LiveGrid grid;
    teletype::print(grid, text->bytes, line_end != 0, pause_print);
}

void fit_text_on_line(const Text* text) {
    LiveGrid grid;
    teletype::fit_on_line(grid, text->bytes.size());
}

void end_line() {
    LiveGrid grid;
    grid.set_cursor(teletype::end_line(grid, grid.cursor()));
}

void print_text_into(ScreenSnapshot& screen, std::string_view bytes,
                     int line_end) {
    SnapshotGrid grid(screen);
    teletype::print(grid, bytes, line_end != 0, pause_print);
}

ScreenSnapshot snapshot_screen() {
    ScreenSnapshot snapshot;
    const auto& screen = live();
    for (int i = 0; i < cell_count; ++i) {
        snapshot.cells[i] =
            unpack(screen.cells[i].load(std::memory_order_relaxed));
    }
    snapshot.cursor = cursor_state();
    snapshot.cursor_visible =
        screen.cursor_visible.load(std::memory_order_relaxed);
    return snapshot;
}

void restore_screen(const ScreenSnapshot& snapshot) {
    for (int i = 0; i < cell_count; ++i) store_cell(i, snapshot.cells[i]);
    store_cursor(snapshot.cursor);
    bump_generation();
}

CursorState cursor_state() {
    const auto& screen = live();
    return CursorState{
        screen.row.load(std::memory_order_relaxed),
        screen.column.load(std::memory_order_relaxed),
        screen.pending_line_end.load(std::memory_order_relaxed)};
}

void set_cursor_state(const CursorState& cursor) {
    store_cursor(cursor);
    bump_generation();
}

void set_cursor_visible(bool visible) {
    live().cursor_visible.store(visible, std::memory_order_relaxed);
    bump_generation();
}

std::uint64_t screen_generation() {
    return live().generation.load(std::memory_order_acquire);
}

std::string screen_row_text(int row) {
    std::string text(screen_columns, ' ');
    const auto& cells = live().cells;
    for (int column = 1; column <= screen_columns; ++column) {
        text[column - 1] = static_cast<char>(
            unpack(cells[cell_index(row, column)].load(
                       std::memory_order_relaxed))
                .character);
    }
    return text;
}

void reset_screen() {
    blank_rows(1, screen_rows);
    store_cursor(CursorState{});
    live().cursor_visible.store(false, std::memory_order_relaxed);
    bump_generation();
}

}  // namespace platform

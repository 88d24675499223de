// The text screen: 25 rows of 80 cells, a cursor and its pending line end.
//
// The logic's thread is the only writer. The housekeeping thread reads the
// cells about every 32 ms to render a frame; each cell and each cursor field
// is an atomic word, so the renderer reads without a lock and at worst shows
// a print that is half done, which the next frame completes.
//
// Rows and columns are 1-based, as the program counts them. Rows 1 to 24 are
// the scrolling region; row 25 lies outside it and is never moved by a line
// end.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/text.h"

namespace platform {

constexpr int screen_rows = 25;
constexpr int screen_columns = 80;
constexpr int scroll_bottom_row = 24;
constexpr std::uint8_t default_foreground = 7;  // light grey
constexpr std::uint8_t default_background = 0;  // black

struct Cell {
    std::uint8_t character = ' ';
    // Foreground in the low nibble, background in the high one, as on a PC.
    std::uint8_t attribute = default_foreground | (default_background << 4);
    bool operator==(const Cell&) const = default;
};

struct CursorState {
    int row = 1;
    int column = 1;
    bool pending_line_end = false;
    bool operator==(const CursorState&) const = default;
};

// A consistent-enough copy of the screen for the renderer and for tests.
struct ScreenSnapshot {
    std::array<Cell, screen_rows * screen_columns> cells;
    CursorState cursor;
    bool cursor_visible = false;
    const Cell& at(int row, int column) const {
        return cells[(row - 1) * screen_columns + (column - 1)];
    }
};

// Blanks rows 1 to 25 in the current colours and puts the cursor at row 1,
// column 1. The arguments are always 0. Does nothing while an error is pending.
void clear_screen(int method, int colour, int given_mask);

// Writes the text at the cursor by the printing rules; line_end 1 then ends
// the line. Code 7 draws nothing and pauses 250 ms. Does nothing while an
// error is pending.
void print_text(const Text* text, int line_end);

// The line-fit check before a piece of a printed line: ends the line first
// when no line end is pending, the cursor is not in column 1 and the piece
// would run past column 80.
void fit_text_on_line(const Text* text);

// Moves the cursor to column 1 of the next row, scrolling rows 1 to 24 when it
// would fall below row 24.
void end_line();

// Prints into a copy of the screen by the same rules as print_text (code 7
// pauses there too), leaving the live screen alone. The line input composes
// its redraw in such a copy and then restores it in one go, so the renderer
// never catches the typed text gone. No pending-error test of its own.
void print_text_into(ScreenSnapshot& screen, std::string_view bytes,
                     int line_end);

ScreenSnapshot snapshot_screen();
// Puts cells and cursor back as a snapshot holds them (the line input's
// redraw). The cursor's visibility is left as it is: the line input shows the
// cursor after taking its copy, and a redraw must not hide it again.
void restore_screen(const ScreenSnapshot& snapshot);
CursorState cursor_state();
void set_cursor_state(const CursorState& cursor);
void set_cursor_visible(bool visible);
// A counter that grows with every change of the screen, so that the renderer
// can tell whether a new frame is needed.
std::uint64_t screen_generation();

// The characters of a row (1-based), all 80 of them; for tests and tools.
std::string screen_row_text(int row);

// Blank screen, cursor at the top left and hidden: the screen as the program
// starts with it (start-up sets it up so), and between runs of the logic in
// one process, while no thread of the program runs.
void reset_screen();

}  // namespace platform

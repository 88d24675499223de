// The printing rules of the text screen, written once for any grid of cells.
//
// print_text prints on the live screen, whose cells are atomics that the
// renderer reads; the line input composes its redraw in a plain copy of the
// screen. Both must wrap, end lines and scroll alike, to the cell, so the
// rules are one template over the grid. A Grid offers:
//   CursorState cursor();              where printing starts
//   void set_cursor(CursorState);      where it leaves the cursor
//   void put(int row, int column, std::uint8_t character);
//   void scroll_region_up();           rows 1..24 up by one, row 24 blank
//
// The pending line end is what lets a text fill column 80 exactly without
// the screen moving on: the line is ended only when something more is
// printed, or a line end is asked for, and never twice for one row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/screen/screen.h"

namespace platform::teletype {

// Code 7 rings no bell here: it only pauses the print.
constexpr std::uint8_t pause_code = 7;

// The cursor after ending the line: column 1 of the next row, or of row 24
// once the region has scrolled. Row 25 lies outside the region, so a cursor
// there also comes back to row 24.
template <typename Grid>
CursorState end_line(Grid& grid, CursorState cursor) {
    cursor.column = 1;
    cursor.pending_line_end = false;
    if (cursor.row < scroll_bottom_row) {
        ++cursor.row;
    } else {
        grid.scroll_region_up();
        cursor.row = scroll_bottom_row;
    }
    return cursor;
}

// pause() is called for each code 7, with the cursor already published.
template <typename Grid, typename Pause>
void print(Grid& grid, std::string_view bytes, bool line_end, Pause&& pause) {
    CursorState cursor = grid.cursor();
    if (cursor.pending_line_end) {
        if (!bytes.empty()) {
            cursor = end_line(grid, cursor);
        } else if (line_end) {
            cursor.pending_line_end = false;  // the line end below is the one
        }
    }
    bool just_ended = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        just_ended = false;
        const auto character = static_cast<std::uint8_t>(bytes[i]);
        if (character == pause_code) {
            grid.set_cursor(cursor);
            pause();
            continue;
        }
        grid.put(cursor.row, cursor.column, character);
        if (cursor.column < screen_columns) {
            ++cursor.column;
        } else if (i + 1 < bytes.size() || line_end) {
            cursor = end_line(grid, cursor);
            just_ended = true;
        } else {
            cursor.pending_line_end = true;
        }
    }
    if (line_end && !just_ended) cursor = end_line(grid, cursor);
    grid.set_cursor(cursor);
}

// The line-fit check: a piece that would run past column 80 starts on a new
// row, unless it starts a row already or a line end is pending (which moves
// it to a new row anyway).
template <typename Grid>
void fit_on_line(Grid& grid, std::size_t length) {
    const CursorState cursor = grid.cursor();
    if (cursor.pending_line_end || cursor.column == 1) return;
    const auto last_column =
        static_cast<std::size_t>(cursor.column) + length - 1;
    if (last_column > static_cast<std::size_t>(screen_columns)) {
        grid.set_cursor(end_line(grid, cursor));
    }
}

}  // namespace platform::teletype

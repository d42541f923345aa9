// The host terminal's screen: the model of the grid and its cursor, and the bytes that bring
// the terminal to what the model holds.
//
// Holds: the cursor's place on the terminal and its moves with the fewest bytes, the cursor's
// look (visibility and shape) settled at each write, the cells drawn as glyphs, the rows
// known blank, scrolling, clearing, the redraw from the model, the notice of a window too
// small, the terminal's size, and the terminal as the end and a stop leave it.
// Does not: write (host_terminal_output does, when host_terminal_send asks), read keys, or
// act on signals (host_terminal_mode does, and calls the redraw).
//
// The window: the grid needs the display mode's width and the 24 rows of text; row 25,
// which output never writes, is drawn only where the window has it. While the window is
// narrower or shorter than that, only a notice is drawn, every operation changes the model
// alone, and keys wait in the queue (a Ctrl+C among them is handed on at once, so that the
// break still ends the run); once the window is large enough the grid is drawn again from
// the model and the keys go on.
//
// The cursor is not drawn by the operations: at each write its place, visibility and shape
// are brought to what the model wants, sending only what differs from what the terminal
// shows, a hide ahead of the bytes and a show after them. So an echo at the line's end is its
// glyph alone, and the first screen one write.
//
// Conventions: rows and columns count from 0; the physical cursor is tracked so that a
// cursor move is sent only when the next character does not go where the terminal's cursor
// already is (after the terminal's last column it is unknown: the wrap is pending); a move
// to the start of a row a little further down is cr and line feeds (ind) where they cost
// less than cup, for which the scroll region is set to the whole window at the first clear
// and again where it may have changed. Attribute 7 is the only one in use and is drawn as
// plain text. Output post-processing is off: every byte sent is a control string or a
// glyph, and "\n" (ind) only moves down.
#include "runtime/platform/host/host_terminal_screen.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "runtime/platform/host/host_terminal_output.h"
#include "runtime/platform/host/host_terminal_strings.h"

namespace {

bool terminal_cell_blank(const Cell& cell) { return cell.byte == k_blank || cell.byte == 0; }

// Brings the terminal's cursor to the shown look the model wants, after what was composed,
// sending only what differs from what the terminal shows.
void terminal_show_look() {
    const ControlStrings& s = g_terminal.strings;
    const CursorForm form =
        g_terminal.look == CursorLook::insert ? CursorForm::block : CursorForm::underline;
    const bool hidden = g_terminal.shown_visibility != CursorVisibility::shown;
    switch (s.shapes) {
        case ShapeStrings::set_shape:
            if (hidden) terminal_put(s.cnorm);
            if (g_terminal.shown_form != form) {
                terminal_put(terminal_shape(form));
                terminal_set_shape_owed(true);
            }
            break;
        case ShapeStrings::visibility:
            if (hidden || g_terminal.shown_form != form) {
                terminal_put(form == CursorForm::block ? s.cvvis : s.cnorm);
            }
            break;
        case ShapeStrings::none:
            if (hidden) terminal_put(s.cnorm);
            break;
    }
    g_terminal.shown_visibility = CursorVisibility::shown;
    g_terminal.shown_form = form;
}

// Makes what the terminal will show once the composed bytes are written agree with the
// model's cursor: a hidden cursor is hidden ahead of them, a shown one is put in its place and
// given its look after them. Between two writes only the model changes, so a hide and a show
// with nothing written between them cost nothing. The terminal's own cursor, before the
// program asked for any, is only put in its place.
void terminal_settle_cursor() {
    if (g_terminal.width == 0) return;  // nothing is drawn before a display mode
    if (g_terminal.look == CursorLook::hidden) {
        if (g_terminal.shown_visibility != CursorVisibility::hidden) {
            terminal_put_first(g_terminal.strings.civis);
            g_terminal.shown_visibility = CursorVisibility::hidden;
        }
        return;
    }
    if (terminal_inside(g_terminal.cursor_row, g_terminal.cursor_col)) {
        terminal_place(g_terminal.cursor_row, g_terminal.cursor_col);
    }
    if (g_terminal.look != CursorLook::own) terminal_show_look();
}

// Draws the row's non-blank cells on a row the caller has blanked. A short gap of blanks
// between them is written out, as that costs fewer bytes than a cursor move.
void terminal_draw_row_cells(int row) {
    constexpr int k_longest_written_gap = 4;
    const int last_column = std::min(g_terminal.width, g_terminal.terminal_cols);
    int gap_start = k_unknown;
    for (int column = 0; column < last_column; ++column) {
        if (terminal_cell_blank(g_terminal.grid[row][column])) {
            if (gap_start == k_unknown) gap_start = column;
            continue;
        }
        const bool at_gap = g_terminal.physical_row == row && g_terminal.physical_col == gap_start;
        if (gap_start != k_unknown && at_gap && column - gap_start <= k_longest_written_gap) {
            for (int blank = gap_start; blank < column; ++blank) terminal_draw_cell(row, blank);
        }
        gap_start = k_unknown;
        terminal_draw_cell(row, column);
    }
}

}  // namespace

bool terminal_inside(int row, int column) {
    return row >= 0 && row < g_terminal.terminal_rows && column >= 0 &&
           column < g_terminal.terminal_cols;
}

// Moves the terminal's cursor with the fewest bytes: cup, or to the start of a row a few rows
// down cr and line feeds (ind), which cost one byte each where cup costs six or more. A line
// feed scrolls at the bottom of the scroll region, so it is used only while that region is
// known to be the whole window, and never from its last row.
void terminal_place(int row, int column) {
    constexpr int k_most_line_feeds = 4;
    if (g_terminal.physical_row == row && g_terminal.physical_col == column) return;
    const std::string cup = terminal_cup(row, column);
    const int rows_down = row - g_terminal.physical_row;
    const bool by_line_feeds = g_terminal.whole_window_scrolls && column == 0 &&
                               g_terminal.physical_row != k_unknown && rows_down >= 0 &&
                               rows_down <= k_most_line_feeds;
    const ControlStrings& s = g_terminal.strings;
    const std::size_t feeds_length = (g_terminal.physical_col != 0 ? s.cr.size() : 0) +
                                     static_cast<std::size_t>(rows_down) * s.ind.size();
    if (by_line_feeds && feeds_length < cup.size()) {
        if (g_terminal.physical_col != 0) terminal_put(s.cr);
        for (int feed = 0; feed < rows_down; ++feed) terminal_put(s.ind);
    } else {
        terminal_put(cup);
    }
    g_terminal.physical_row = row;
    g_terminal.physical_col = column;
}

void terminal_forget_position() {
    g_terminal.physical_row = k_unknown;
    g_terminal.physical_col = k_unknown;
}

void terminal_know_rows_blank(bool blank) {
    for (bool& row_blank : g_terminal.blank_rows) row_blank = blank;
}

// Draws the glyph of the model's cell; the caller knows the cell lies on the terminal.
void terminal_draw_cell(int row, int column) {
    terminal_place(row, column);
    const Cell& cell = g_terminal.grid[row][column];
    if (!g_terminal.glyphs_of_locale && !terminal_printable_ascii(cell.byte)) {
        terminal_prepare_glyphs();
    }
    const Glyph& glyph = g_terminal.glyphs[cell.byte];
    terminal_put({glyph.bytes, static_cast<std::size_t>(glyph.length)});
    if (!terminal_cell_blank(cell)) g_terminal.blank_rows[row] = false;
    if (column + 1 >= g_terminal.terminal_cols) {
        terminal_forget_position();
    } else {
        g_terminal.physical_col = column + 1;
    }
}

bool terminal_usable() { return g_terminal.open && !g_terminal.output.gone.load(); }

// Whether the grid is on the terminal, so that a change of the model is drawn there.
bool terminal_shows_grid() { return terminal_usable() && !g_terminal.notice_shown; }

// The program is about to wait (or has composed a lot): the terminal is brought to what the
// model holds, cursor included, in one write.
void terminal_send() {
    if (terminal_shows_grid()) terminal_settle_cursor();
    terminal_write_output();
}

// At the end of an operation: what was composed goes out once there is much of it, so that a
// long stretch of output without a wait still reaches the terminal in large pieces.
void terminal_send_if_large() {
    constexpr std::size_t k_large_output = 4096;
    if (g_terminal.output.length.load(std::memory_order_acquire) >= k_large_output) terminal_send();
}

// Keypad transmit mode on, where the program wants it and the terminal has it.
void terminal_append_keypad_transmit() {
    if (!g_terminal.keypad_wanted || g_terminal.keypad_owed || g_terminal.strings.smkx.empty()) {
        return;
    }
    terminal_put(g_terminal.strings.smkx);
    terminal_set_keypad_owed(true);
}

// The terminal as the end and a stop leave it: the cursor shown in the terminal's own shape,
// and the keys sending what they send to the shell.
void terminal_append_given_back() {
    terminal_put(g_terminal.strings.cnorm);
    if (g_terminal.shape_owed) terminal_put(g_terminal.strings.shape_reset);
    terminal_set_shape_owed(false);
    g_terminal.shown_visibility = CursorVisibility::shown;
    g_terminal.shown_form = CursorForm::terminals_own;
    if (g_terminal.keypad_owed) terminal_put(g_terminal.strings.rmkx);
    terminal_set_keypad_owed(false);
}

// Blanks the terminal; clear homes its cursor. Where the scroll region is not known (at the
// start, after a resize or a stop) it is made the whole window first, so that line feeds may
// move the cursor down.
void terminal_append_clear() {
    if (!g_terminal.whole_window_scrolls && g_terminal.terminal_rows > 0) {
        terminal_put(terminal_csr(0, g_terminal.terminal_rows - 1));
        g_terminal.whole_window_scrolls = true;
    }
    terminal_put(g_terminal.strings.clear);
    terminal_put(g_terminal.strings.sgr0);
    g_terminal.physical_row = 0;
    g_terminal.physical_col = 0;
    terminal_know_rows_blank(true);
}

// The whole grid again from the model: what fits on the terminal as it is now.
void terminal_redraw() {
    terminal_append_clear();
    const int last_row = std::min(k_screen_rows, g_terminal.terminal_rows);
    for (int row = 0; row < last_row; ++row) terminal_draw_row_cells(row);
}

// Whether the window holds the grid's width and its rows of text.
bool terminal_window_fits() {
    return g_terminal.width == 0 || (g_terminal.terminal_cols >= g_terminal.width &&
                                     g_terminal.terminal_rows >= k_least_rows);
}

// The notice of a window too small, its words wrapped to the window's width, from the top;
// the cursor is hidden, as no question can be answered until the window grows.
void terminal_draw_notice() {
    char text[96];
    std::snprintf(text, sizeof text,
                  "HDRMEND needs %d x %d: enlarge the window, or press Ctrl+C to end.",
                  g_terminal.width, k_least_rows);
    terminal_append_clear();
    if (g_terminal.shown_visibility != CursorVisibility::hidden) {
        terminal_put(g_terminal.strings.civis);
        g_terminal.shown_visibility = CursorVisibility::hidden;
    }
    const int room_per_row = g_terminal.terminal_cols;
    const std::string_view notice = text;
    std::size_t start = 0;
    int row = 0;
    while (room_per_row > 0 && row < g_terminal.terminal_rows) {
        while (start < notice.size() && notice[start] == ' ') ++start;
        if (start >= notice.size()) break;
        const std::size_t room = static_cast<std::size_t>(room_per_row);
        std::size_t end = notice.size();
        std::size_t next = end;
        if (end - start > room) {
            const std::size_t space = notice.rfind(' ', start + room);
            end = space != std::string_view::npos && space > start ? space : start + room;
            next = end;
        }
        terminal_place(row, 0);
        terminal_put(notice.substr(start, end - start));
        if (end - start >= room) {
            terminal_forget_position();
        } else {
            g_terminal.physical_col = static_cast<int>(end - start);
        }
        start = next;
        ++row;
    }
    g_terminal.notice_rows = row;
    g_terminal.notice_shown = true;
}

// After the window changed (or was taken again): the grid when the window holds it (its
// cursor as the model wants it once written), else the notice.
void terminal_draw_window() {
    if (terminal_window_fits()) {
        g_terminal.notice_shown = false;
        terminal_redraw();
    } else {
        terminal_draw_notice();
    }
}

// Puts the terminal's cursor at the start of the row below what the terminal shows (the
// notice, or the grid as far as the window holds it), so that what the shell writes next
// has a row of its own; below the window's last row the terminal scrolls up one.
void terminal_place_below_text() {
    if (g_terminal.terminal_rows <= 0) return;
    int text_rows = 0;
    if (g_terminal.notice_shown) {
        text_rows = g_terminal.notice_rows;
    } else {
        const int shown_rows = std::min(k_screen_rows, g_terminal.terminal_rows);
        const int shown_columns = std::min(g_terminal.width, g_terminal.terminal_cols);
        for (int row = 0; row < shown_rows; ++row) {
            for (int column = 0; column < shown_columns; ++column) {
                if (!terminal_cell_blank(g_terminal.grid[row][column])) text_rows = row + 1;
            }
        }
    }
    if (text_rows < g_terminal.terminal_rows) {
        terminal_place(text_rows, 0);
        return;
    }
    terminal_place(g_terminal.terminal_rows - 1, 0);
    terminal_put(g_terminal.strings.ind);
    terminal_know_rows_blank(false);  // the terminal scrolled: the rows are not known now
}

bool terminal_read_size(int* rows, int* cols) {
    winsize size = {};
    if (ioctl(g_terminal.fd, TIOCGWINSZ, &size) != 0) return false;
    *rows = size.ws_row;
    *cols = size.ws_col;
    return true;
}

void terminal_update_size() {
    int rows = 0;
    int cols = 0;
    if (terminal_read_size(&rows, &cols)) {
        // A terminal may reset its scroll region when its rows change.
        if (rows != g_terminal.terminal_rows) g_terminal.whole_window_scrolls = false;
        g_terminal.terminal_rows = rows;
        g_terminal.terminal_cols = cols;
    }
}

bool terminal_in_grid(int row, int column) {
    return row >= 0 && row < k_screen_rows && column >= 0 && column < g_terminal.width;
}

// The model of rows `top_row` to `bottom_row` scrolled up, and the terminal with it.
void terminal_scroll_grid(int top_row, int bottom_row, int line_count,
                          std::uint8_t fill_attribute) {
    top_row = std::max(top_row, 0);
    bottom_row = std::min(bottom_row, k_screen_rows - 1);
    if (top_row > bottom_row) return;
    const int window_rows = bottom_row - top_row + 1;
    const bool blank_all = line_count <= 0 || line_count >= window_rows;
    const int moved = blank_all ? 0 : line_count;

    for (int row = top_row; row <= bottom_row; ++row) {
        for (int column = 0; column < k_grid_columns; ++column) {
            g_terminal.grid[row][column] = row + moved <= bottom_row && !blank_all
                                               ? g_terminal.grid[row + moved][column]
                                               : Cell{k_blank, fill_attribute};
        }
    }
    if (!terminal_shows_grid()) return;

    // The grid holds the window's width here; only its last row may lie below the window.
    // Rows the terminal already shows blank are not blanked again.
    const ControlStrings& s = g_terminal.strings;
    bool(&blank_rows)[k_screen_rows] = g_terminal.blank_rows;
    const int last_row = std::min(bottom_row, g_terminal.terminal_rows - 1);
    if (blank_all && top_row == 0 && bottom_row == k_screen_rows - 1) {
        if (std::find(blank_rows, blank_rows + last_row + 1, false) != blank_rows + last_row + 1) {
            terminal_place(0, 0);
            terminal_put(s.ed);
            terminal_know_rows_blank(true);
        }
    } else if (blank_all) {
        for (int row = top_row; row <= last_row; ++row) {
            if (blank_rows[row]) continue;
            terminal_place(row, 0);
            terminal_put(s.el);
            blank_rows[row] = true;
        }
    } else if (last_row < bottom_row) {
        // The window's scroll region would move the wrong rows: the rows on the terminal
        // are drawn again.
        for (int row = top_row; row <= last_row; ++row) {
            terminal_place(row, 0);
            terminal_put(s.el);
            blank_rows[row] = true;
            terminal_draw_row_cells(row);
        }
    } else {
        terminal_put(terminal_csr(top_row, bottom_row));
        terminal_put(terminal_cup(bottom_row, 0));
        for (int i = 0; i < moved; ++i) terminal_put(s.ind);
        terminal_put(terminal_csr(0, g_terminal.terminal_rows - 1));
        g_terminal.whole_window_scrolls = true;
        // Setting the region moves the cursor on many terminals.
        terminal_forget_position();
        for (int row = top_row; row <= bottom_row; ++row) {
            blank_rows[row] = row + moved <= bottom_row ? blank_rows[row + moved] : true;
        }
    }
    terminal_send_if_large();
}

// The screen writer; see screen_writer.h.
#include "runtime/console/screen_writer.h"

#include "runtime/console/console_state.h"
#include "runtime/console/tone.h"
#include "runtime/platform/platform.h"

namespace {

// Puts the hardware cursor where the console's cursor is.
void place_hardware_cursor() {
    g_platform->set_cursor_position(g_console.cursor_row - 1, g_console.cursor_column - 1);
}

void advance_column() {
    // Filling the last column wraps at once, not at the next character, so a new line straight
    // after a full row leaves an empty one.
    if (g_console.cursor_column >= g_console.width) {
        screen_new_row();
        return;
    }
    ++g_console.cursor_column;
    place_hardware_cursor();
}

// From column 1 it steps to the last column of the row above; at row 1, column 1 it stays put.
void move_cursor_left() {
    if (g_console.cursor_column > 1) {
        --g_console.cursor_column;
    } else if (g_console.cursor_row > 1) {
        --g_console.cursor_row;
        g_console.cursor_column = g_console.width;
    }
    place_hardware_cursor();
}

}  // namespace

void screen_new_row() {
    g_console.cursor_column = 1;
    if (g_console.cursor_row < k_text_rows) {
        ++g_console.cursor_row;
    } else {
        g_platform->scroll_up(0, k_text_rows - 1, 1, g_console.fill_attribute);
        EditedLine& line = g_console.edited_line;
        // The remembered cells must follow the scrolled text, or the line editor would later erase
        // and move to the wrong ones. A start on row 1 would become row 0, off the screen, so both
        // cells then stay.
        if (line.active && line.start.row > 1) {
            --line.start.row;
            --line.end.row;
        }
    }
    place_hardware_cursor();
}

void screen_move_cursor(ScreenCell cell) {
    g_console.cursor_row = cell.row;
    g_console.cursor_column = cell.column;
    place_hardware_cursor();
}

void screen_put_cell(ScreenCell cell, std::uint8_t byte) {
    g_platform->write_cell(cell.row - 1, cell.column - 1, byte, g_console.text_attribute);
}

// Only computes a cell and never scrolls: after the last column of row 24 it gives row 25, column
// 1.
ScreenCell screen_next_cell(ScreenCell cell) {
    if (cell.column < g_console.width)
        return {cell.row, static_cast<std::uint8_t>(cell.column + 1)};
    return {static_cast<std::uint8_t>(cell.row + 1), 1};
}

void screen_put_char(std::uint8_t byte) {
    switch (byte) {
        case k_bell: beep(); return;
        // Either byte alone starts a new row, so a carriage return followed by a line feed moves
        // down two.
        case k_line_feed:
        case k_carriage_return: screen_new_row(); return;
        case k_form_feed: clear_screen(); return;
        case k_cursor_right: advance_column(); return;
        case k_cursor_left: move_cursor_left(); return;
        default:
            // The cell is written before the cursor advances, since advancing from the end of row
            // 24 scrolls and carries the new character up to row 23.
            g_platform->write_cell(g_console.cursor_row - 1, g_console.cursor_column - 1, byte,
                                   g_console.text_attribute);
            advance_column();
            return;
    }
}

void clear_screen() {
    // A count of 0 blanks the whole range, unlike the 1 with which screen_new_row shifts rows.
    g_platform->scroll_up(0, k_function_key_row - 1, 0, g_console.fill_attribute);
    // The function-key line is blanked again on its own, as it is kept apart from the text.
    g_platform->scroll_up(k_function_key_row - 1, k_function_key_row - 1, 0,
                          g_console.fill_attribute);
    g_console.cursor_row = 1;
    g_console.cursor_column = 1;
    place_hardware_cursor();
}

// play_tone waits for an earlier tone to end and takes a pending break, so writing a bell byte can
// pause or end the program.
void beep() { play_tone(k_beep_frequency_hz, k_beep_duration_ms); }

// The shape is read at the call, so a caller must set `cursor_shape` first.
void show_cursor() {
    g_console.cursor_visible = true;
    place_hardware_cursor();
    g_platform->show_cursor(g_console.cursor_shape.start_line, g_console.cursor_shape.end_line);
}

void hide_cursor() {
    g_console.cursor_visible = false;
    g_platform->hide_cursor();
}

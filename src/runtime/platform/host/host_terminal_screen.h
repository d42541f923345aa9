// The host terminal's screen: the grid's model, the cursor, scrolling and the notice of a
// window too small; see host_terminal_screen.cpp.
#pragma once

#include <cstdint>

#include "runtime/platform/host/host_terminal_state.h"

// Whether the place lies on the terminal as its size is now.
bool terminal_inside(int row, int column);
// Whether the place lies in the grid of the display mode.
bool terminal_in_grid(int row, int column);
// Moves the terminal's cursor there with the fewest bytes.
void terminal_place(int row, int column);
// The terminal's cursor is no longer known to be anywhere.
void terminal_forget_position();
void terminal_know_rows_blank(bool blank);
// Draws the model's cell; the caller knows it lies on the terminal.
void terminal_draw_cell(int row, int column);

// Whether the terminal is open and not gone.
bool terminal_usable();
// Whether the grid is on the terminal, so that a change of the model is drawn there.
bool terminal_shows_grid();
// Brings the terminal to the model, cursor included, in one write.
void terminal_send();
// Sends once much is composed.
void terminal_send_if_large();

// Keypad transmit mode on, where the program wants it and the terminal has it.
void terminal_append_keypad_transmit();
// The terminal as the end and a stop leave it.
void terminal_append_given_back();
// Blanks the terminal (its scroll region made the whole window first where not known).
void terminal_append_clear();
// The whole grid again from the model.
void terminal_redraw();
// Whether the window holds the grid's width and its rows of text.
bool terminal_window_fits();
// The notice of a window too small, in the grid's place.
void terminal_draw_notice();
// The grid when the window holds it, else the notice.
void terminal_draw_window();
// Puts the terminal's cursor at the start of the row below what the terminal shows.
void terminal_place_below_text();
// Scrolls the model's rows `top_row` to `bottom_row` up by `line_count` (0 or the window's
// rows or more: all blanked), and the terminal with them where it shows the grid.
void terminal_scroll_grid(int top_row, int bottom_row, int line_count, std::uint8_t fill_attribute);

// The terminal's size from the system; false when it gives none.
bool terminal_read_size(int* rows, int* cols);
// The size as it is now into the record (the scroll region forgotten when the rows change).
void terminal_update_size();

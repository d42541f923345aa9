// The screen writer: puts one byte at the cursor, wraps at the right edge, scrolls rows 1 to
// 24 (row 25 never moves) and acts on a few control bytes; also clearing, the bell and the
// hardware cursor.
//
// Rows and columns count from 1 (ConsoleState); the platform below counts from 0, and this
// file is the one place that converts. Nothing here fails.
#pragma once

#include <cstdint>

#include "runtime/console/console_state.h"
#include "runtime/platform/text/ascii.h"

// Control bytes the screen writer acts on (and k_line_feed); every other byte is shown as
// its glyph.
inline constexpr std::uint8_t k_bell = 7;
inline constexpr std::uint8_t k_form_feed = 12;
inline constexpr std::uint8_t k_carriage_return = 13;
inline constexpr std::uint8_t k_cursor_right = 28;
inline constexpr std::uint8_t k_cursor_left = 29;

void screen_put_char(std::uint8_t byte);

// Column 1 of the next row; on row 24 the text area scrolls up instead.
void screen_new_row();

// Moves the cursor to a cell of the screen.
void screen_move_cursor(ScreenCell cell);

// Shows the byte's glyph in a cell without moving the cursor or acting on control bytes.
void screen_put_cell(ScreenCell cell, std::uint8_t byte);

// The cell after `cell` in reading order (column 1 of the next row after the last column).
ScreenCell screen_next_cell(ScreenCell cell);

// Blanks rows 1 to 25 and puts the cursor at row 1, column 1.
void clear_screen();

// The short tone: 800 Hz for about 0.22 s, started without waiting for it to end.
void beep();

// Switch the hardware cursor on, with the console's cursor shape, and off.
void show_cursor();
void hide_cursor();

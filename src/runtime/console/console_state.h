// The console's one record: cursor, width, attributes, cursor shape and the edited line.
//
// Rows and columns count from 1. The screen writer (screen_writer.h) is the only code that
// moves the cursor; start-up sets the width once.
#pragma once

#include <cstdint>

// Rows 1 to 24 hold all output and scroll; row 25 is the function-key line, always blank.
inline constexpr std::uint8_t k_text_rows = 24;
inline constexpr std::uint8_t k_function_key_row = 25;

// A `width` of this value would mean rows of unlimited length; the screen never has it.
inline constexpr std::uint8_t k_unlimited_width = 255;

// Light grey on black, for written characters and for cleared cells alike.
inline constexpr std::uint8_t k_normal_attribute = 7;

// The cursor as scan lines of the character cell, top to bottom.
struct CursorShape {
    std::uint8_t start_line;  // 0 to 13
    std::uint8_t end_line;    // 0 to 13
};

inline constexpr CursorShape k_normal_cursor = {6, 7};
// Top of the taller cursor that marks insert mode; the end line stays the normal one.
inline constexpr std::uint8_t k_insert_cursor_top = 4;

// A screen cell, rows and columns from 1.
struct ScreenCell {
    std::uint8_t row;     // 1 to 25
    std::uint8_t column;  // 1 to width
};

// The line being edited by a question, kept here because scrolling the screen moves it:
// each scroll of the text area moves both cells up a row, unless the line starts on row 1.
struct EditedLine {
    bool active;       // a question is editing a line
    ScreenCell start;  // the cell of the line's first character
    ScreenCell end;    // the cell just after its last character
};

struct ConsoleState {
    std::uint8_t cursor_row;      // 1 to 24 during output
    std::uint8_t cursor_column;   // 1 to width; the print rules' column is this minus 1
    std::uint8_t width;           // characters per row: 40 or 80
    std::uint8_t text_attribute;  // attribute of written characters
    std::uint8_t fill_attribute;  // attribute of cells blanked by scrolling and clearing
    bool cursor_visible;          // shown only while a question waits for a key
    CursorShape cursor_shape;     // shape used when the cursor is shown
    EditedLine edited_line;
};

extern ConsoleState g_console;

// Puts the console in its start-up state for a screen of `width` columns: cursor at row 1,
// column 1, hidden, normal shape.
void console_state_reset(std::uint8_t width);

// The line editor of the questions: reads and edits one line of up to 255 characters on
// the screen, from the cell where the prompt left the cursor, until Enter.
//
// Keys arrive as character code and scan code; an extended key (character code 0) is
// translated to an editing code first. The line may run over several rows; scrolling moves
// its remembered cells with it (ConsoleState's edited line). A pending break, or Ctrl+C,
// ends the program.
#pragma once

#include <cstdint>

#include "runtime/platform/text/ascii.h"

// A line holds at most this many typed bytes; its buffer has one more, for the zero byte
// behind them.
inline constexpr std::uint16_t k_line_max_length = 255;
inline constexpr std::uint16_t k_line_buffer_size = k_line_max_length + 1;

// Editing codes with a meaning of their own; every other code is entered as a character.
enum EditingCode : std::uint8_t {
    k_edit_enter_as_character_1 = 1,  // Ctrl+PgDn: entered like any character
    k_edit_word_left = 2,
    k_edit_break = 3,
    k_edit_erase_to_end = 5,
    k_edit_word_right = 6,
    k_edit_backspace = 8,
    k_edit_tab = k_tab,
    k_edit_line_feed = k_line_feed,
    k_edit_home = 11,
    k_edit_top = 12,
    k_edit_accept = 13,
    k_edit_to_end = 14,
    k_edit_switch_insert = 18,
    k_edit_erase_line = 27,
    k_edit_cursor_right = 28,
    k_edit_cursor_left = 29,
    k_edit_up = 30,
    k_edit_down = 31,
    k_edit_delete = 127,
};

struct LineEditor {
    std::uint8_t line_buffer[k_line_buffer_size];  // the characters, then a zero byte
    std::uint8_t length;                           // characters in the line, 0 to 255
    std::uint8_t cursor_index;                     // 0 to length
    bool insert_mode;                              // kept from one question to the next
};

extern LineEditor g_line_editor;

// Off when the program starts.
void line_editor_reset();

// Reads one line into `line_buffer`, ended by a zero byte. Returns when Enter is pressed,
// leaving the cursor where it stands; does not return on a break.
void read_console_line();

// The editing code of a key: an extended key's scan code through the table of editing keys,
// 0 for an extended key the editor does not use; any other key's character code.
std::uint8_t editing_code_of(std::uint8_t character_code, std::uint8_t scan_code);

// The sound of a refused key: 1000 Hz, then 500 Hz, one timer tick each.
void refusal_signal();

// The console character writer: the layer every text of the program passes through on its
// way to the screen writer. It expands tabs and ends lines; it fits nothing (print_steps.h
// decides where items start).
#pragma once

#include <cstdint>

#include "runtime/platform/text/ascii.h"
#include "runtime/values/string_value.h"

inline constexpr int k_tab_stop = 8;

// Writes one byte to the console; a tab becomes blanks up to the next multiple of 8 of the
// current column (at least one).
void console_put_char(std::uint8_t byte);

// Writes the string's bytes through console_put_char, with no line fitting.
void console_put_string(StringValue text);

// Writes one of the run-time's own fixed texts, always to the screen.
void console_put_message(const char* text);

// Ends the current line of the print steps' destination.
void console_new_line();

// Ends the current line on the screen, whatever the print steps' destination.
void console_new_line_on_screen();

// The print steps of the program's own output: items (strings and 16-bit integers) placed
// by the fitting rule, so that an item that does not fit in the rest of a row starts on the
// next one instead of being split.
//
// An integer item is a sign position (a blank, or a minus sign), its digits and one blank.
// Nothing here fails.
#pragma once

#include <cstdint>

#include "runtime/values/string_value.h"

// Items of this length or more never fit in the rest of a row.
inline constexpr int k_unfittable_item_length = 256;

// Prints the string as an item and stays on the line; a temporary is released.
void print_text(const StringValue& text);

// Prints the string as an item, then ends the line; a temporary is released.
void print_line(const StringValue& text);

// Prints the integer as an item, then ends the line.
void print_int_line(std::int16_t value);

// Starts a new line first when an item of `item_length` characters does not fit in the rest
// of the current row; at column 1 every item starts where it is.
void fit_print_item(int item_length);

// The answer scanners: each reads one typed answer (a string or a 16-bit integer) out of an
// accepted input line, starting at a position, and reports the item and the position behind
// it.
//
// They do not decide whether the line is accepted: the question skips the blanks behind the
// item and refuses the line unless its end follows. Nothing here prints, asks again or raises.
//
// Conventions: a line is the line editor's buffer, the bytes as typed (any of 1..255)
// followed by a zero byte that ends the line, all within k_line_buffer_size bytes. Positions
// are byte offsets from the start of the line. Blanks are space, tab and line feed. No byte
// at or past the zero byte (nor past the buffer) is ever read; a position beyond the end is
// taken as the end, so every `next` lies between the start position and the end.
#pragma once

#include <cstdint>

#include "runtime/console/line_editor.h"

// The number of typed bytes: the offset of the zero byte, k_line_max_length at most.
std::uint16_t line_length(const std::uint8_t* line);

// The position of the first non-blank at or after `position` (the end of the line if only
// blanks follow).
std::uint16_t skip_blanks(const std::uint8_t* line, std::uint16_t position);

// A string answer: the item is line[start, start + length). `next` is where the question
// goes on: behind the closing quote of a quoted item, at the comma that ended an unquoted
// one, or the end of the line.
struct ScannedString {
    std::uint16_t start;
    std::uint16_t length;
    std::uint16_t next;
};

// Skips blanks, then reads a quoted item (the text up to the next double quote or the end
// of the line, exactly as typed) or an unquoted one (up to the first comma or the end of
// the line, less its trailing blanks). The item may be empty.
ScannedString scan_string_item(const std::uint8_t* line, std::uint16_t position);

enum class NumberScan { value, overflow };

// An integer answer. `value` is 0 after an overflow. `next` is the first non-blank that
// cannot continue the number; it depends only on the characters typed, never on the value,
// so an overflowing number ends where the same number with a small value would.
struct ScannedInt16 {
    NumberScan result;
    std::int16_t value;
    std::uint16_t next;
};

// Reads a decimal number (sign, digits with one point, then a type mark % # ! or an
// exponent E/D with its sign and digits) or an &H hexadecimal / &O or & octal one, with
// blanks skipped before, inside and behind it, letters in either case. Decimal values are
// rounded to the nearest integer, halves away from zero; hexadecimal and octal digits are a
// 16-bit two's-complement pattern. A result outside -32768..32767, or digits that need more
// than 16 bits, is an overflow. No number at all reads as 0.
ScannedInt16 scan_int16_item(const std::uint8_t* line, std::uint16_t position);

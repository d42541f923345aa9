// Bytes as hexadecimal text, the one way the program writes them: two upper-case digits a
// byte, high digit first, no separators. The undo files hold their bytes so (and read back
// both cases), the reports show version bytes, dates and byte ranges so, and the fatal report
// writes its address so, a digit at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// The upper-case digit of `nibble`, 0 to 15.
char hex_digit(std::uint8_t nibble);

// The value of the hexadecimal digit `c`, either case; -1 for any other character.
int hex_digit_value(char c);

// `bytes`, two digits each, e.g. {0x7B, 0x03} as "7B03".
std::string hex_text(std::span<const std::uint8_t> bytes);

// One byte as its two digits, e.g. "0D".
std::string hex_byte(std::uint8_t byte);

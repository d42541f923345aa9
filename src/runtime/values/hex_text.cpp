// Bytes as hexadecimal text; see hex_text.h.
#include "runtime/values/hex_text.h"

#include <cassert>

// Byte-to-text output runs through one chain, hex_byte to hex_text to hex_digit, so the table in
// hex_digit alone sets the letter case; hex_digit_value goes the other way, one character at a
// time.
char hex_digit(std::uint8_t nibble) {
    assert(nibble < 16 && "a hexadecimal digit is of 4 bits");
    constexpr char k_digits[] = "0123456789ABCDEF";
    // The mask keeps the index inside the table even when the assert is compiled out.
    return k_digits[nibble & 0xF];
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string hex_text(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text.push_back(hex_digit(static_cast<std::uint8_t>(byte >> 4)));
        text.push_back(hex_digit(static_cast<std::uint8_t>(byte & 0xF)));
    }
    return text;
}

std::string hex_byte(std::uint8_t byte) { return hex_text(std::span(&byte, 1)); }

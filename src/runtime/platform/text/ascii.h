// ASCII's letter case and the control bytes that more than one layer names: one home for
// each, so that the questions, the file names, the devices and the serial options read bytes
// alike. Only a to z and A to Z have a case here; every other byte, 0x80 and up included,
// is left as it is.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t k_tab = 9;
inline constexpr std::uint8_t k_line_feed = 10;

// The byte with a to z taken as A to Z.
constexpr std::uint8_t ascii_upper(std::uint8_t byte) {
    return byte >= 'a' && byte <= 'z' ? static_cast<std::uint8_t>(byte - 'a' + 'A') : byte;
}

constexpr char ascii_upper(char c) {
    return static_cast<char>(ascii_upper(static_cast<std::uint8_t>(c)));
}

// The byte string of the run-time: a descriptor of a length and the address of its bytes.
//
// The bytes have no terminator and no character set; they live in the program's constants,
// in the string space or in a file's record buffer.
#pragma once

#include <cstdint>
#include <string_view>

struct StringValue {
    std::uint16_t length;       // 0 to 32767
    const std::uint8_t* bytes;  // `length` bytes; may be null when `length` is 0
};

// A descriptor of one of the program's constant texts, which lives as long as the program.
inline StringValue string_constant(std::string_view text) {
    return {static_cast<std::uint16_t>(text.size()),
            reinterpret_cast<const std::uint8_t*>(text.data())};
}

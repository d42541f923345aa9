// The byte string of the run-time: a descriptor of a length and the address of its bytes.
//
// The bytes have no terminator and no character set; they live in the program's constants,
// in the string space or in a file's record buffer.
#pragma once

#include <cassert>
#include <cstdint>
#include <string_view>

struct StringValue {
    std::uint16_t length;       // 0 to 32767
    const std::uint8_t* bytes;  // `length` bytes; may be null when `length` is 0
};

// A descriptor of one of the program's constant texts, which lives as long as the program.
// A text longer than a descriptor's 16-bit length can hold is a fault of the program, never
// of its input: its length would wrap round and drop the text's end.
inline StringValue string_constant(std::string_view text) {
    assert(text.size() <= UINT16_MAX && "a constant text longer than a string can be");
    return {static_cast<std::uint16_t>(text.size()),
            reinterpret_cast<const std::uint8_t*>(text.data())};
}

// The byte string of the run-time: a descriptor of a length and the address of its bytes.
//
// The bytes have no terminator and no character set; they live in the program's constants,
// in the string space or in a file's record buffer.
#pragma once

#include <cstdint>

struct StringValue {
    std::uint16_t length;        // 0 to 32767
    const std::uint8_t* bytes;   // `length` bytes; may be null when `length` is 0
};

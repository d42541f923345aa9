// Support shared by the fuzz targets: raised errors thrown back to the target, and a string
// over the fuzzer's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/errors.h"
#include "runtime/values/string_value.h"

// What the targets' error handler throws in place of the fatal report.
struct FuzzRaised {
    ErrorCode code;
};

inline void fuzz_throw_raised(ErrorCode code, ErrorLocation) { throw FuzzRaised{code}; }

// A string over at most 32767 of `size` bytes at `data`, which must outlive it.
inline StringValue fuzz_string(const std::uint8_t* data, std::size_t size) {
    const std::size_t length = size > 32767 ? 32767 : size;
    return StringValue{static_cast<std::uint16_t>(length), data};
}

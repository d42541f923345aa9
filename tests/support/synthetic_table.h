// Test support: tables far larger than memory, as a rule for each byte behind a TableReader.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "dbase/table_reader.h"

// A table of `size` bytes that exists only as the rule `byte_at` for each of its bytes, for
// tables far larger than memory; every byte the reader gives is counted in `*bytes_read`.
inline TableReader synthetic_table(std::uint64_t size,
                                   std::function<std::uint8_t(std::uint64_t)> byte_at,
                                   std::uint64_t* bytes_read) {
    return {size, [byte_at = std::move(byte_at), bytes_read](std::uint64_t offset,
                                                             std::span<std::uint8_t> into) {
                *bytes_read += into.size();
                for (std::size_t at = 0; at < into.size(); ++at) into[at] = byte_at(offset + at);
            }};
}

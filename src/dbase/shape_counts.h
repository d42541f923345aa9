// What a shapefile's .shx and .shp beside a table say of the rows of the set: the .shx holds
// one 8-byte entry a shape behind its 100-byte header, so it counts the shapes the .dbf's
// records must match; both files state their own length in header bytes 24-27 (high byte
// first, in 16-bit words), which is held against their size.
//
// Pure: the first 100 bytes and the size in, facts out. The files are only ever read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

inline constexpr std::uint64_t k_shape_header_bytes = 100;
inline constexpr std::uint32_t k_shape_file_code = 9994;

struct ShapeFileHead {
    std::uint64_t size;           // bytes the file holds
    bool file_code;               // bytes 0-3 hold 9994, as every shapefile's do
    std::uint64_t stated_length;  // bytes 24-27 times 2
    bool length_agrees;           // stated_length == size
};

// The head of a .shx or .shp of `size` bytes, from its first bytes (as many as it holds, up
// to 100); none where it is shorter than its header.
std::optional<ShapeFileHead> read_shape_file_head(std::span<const std::uint8_t> head,
                                                  std::uint64_t size);

// The shapes a .shx of `size` bytes indexes: (size - 100) / 8; none where the entries do not
// fill it whole.
std::optional<std::uint64_t> shape_index_count(std::uint64_t size);

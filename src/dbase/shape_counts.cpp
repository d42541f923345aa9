// What a shapefile's .shx and .shp say; see shape_counts.h.
#include "dbase/shape_counts.h"

namespace {

constexpr std::uint64_t k_index_entry_bytes = 8;

// Needs `at + 3` inside `bytes`, as nothing here checks it; each byte is widened first so that the
// shift by 24 stays unsigned.
std::uint32_t big_endian_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

}  // namespace

std::optional<ShapeFileHead> read_shape_file_head(std::span<const std::uint8_t> head,
                                                  std::uint64_t size) {
    if (size < k_shape_header_bytes || head.size() < k_shape_header_bytes) return std::nullopt;
    // Widened before doubling: 2^31 words or more would wrap in 32 bits.
    const std::uint64_t stated = std::uint64_t{big_endian_at(head, 24)} * 2;
    return ShapeFileHead{size, big_endian_at(head, 0) == k_shape_file_code, stated, stated == size};
}

std::optional<std::uint64_t> shape_index_count(std::uint64_t size) {
    // The size is tested first, since the unsigned subtraction would wrap below 100. 188 bytes
    // give 88 / 8 = 11 shapes, 100 give 0, 107 none.
    if (size < k_shape_header_bytes || (size - k_shape_header_bytes) % k_index_entry_bytes != 0) {
        return std::nullopt;
    }
    return (size - k_shape_header_bytes) / k_index_entry_bytes;
}

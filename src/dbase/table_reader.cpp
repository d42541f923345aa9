// A reader over bytes in memory, and a byte read alone; see table_reader.h.
#include "dbase/table_reader.h"

#include <algorithm>

// Lets code written for a TableReader run over memory, with byte_at as the one-byte case of the
// same read. The lambda keeps a view, not a copy.
TableReader table_reader_over(std::span<const std::uint8_t> bytes) {
    return {bytes.size(), [bytes](std::uint64_t offset, std::span<std::uint8_t> into) {
                std::size_t copied = 0;
                // Checked first because the unsigned subtraction below would wrap for an offset
                // past the end. Reading 4 bytes at offset 8 of 10 copies 2 and zeroes 2.
                if (offset < bytes.size()) {
                    copied = static_cast<std::size_t>(
                        std::min<std::uint64_t>(bytes.size() - offset, into.size()));
                    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), copied,
                                into.begin());
                }
                std::fill(into.begin() + static_cast<std::ptrdiff_t>(copied), into.end(), 0);
            }};
}

std::uint8_t byte_at(const TableReader& table, std::uint64_t offset) {
    std::uint8_t byte = 0;
    table.read(offset, std::span<std::uint8_t>(&byte, 1));
    return byte;
}

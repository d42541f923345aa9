// How the pure dbase procedures read a table: a size, and a read of bytes at an offset that
// gives zero bytes at and behind the end of the file. The commands give one over an open
// file, the tests and the template's judgement one over bytes in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

// Reads `into.size()` bytes at `offset`; bytes at or behind the end of the file read as zero.
struct TableReader {
    std::uint64_t size;
    std::function<void(std::uint64_t offset, std::span<std::uint8_t> into)> read;
};

// A reader over bytes in memory, such as a template's head; good while they live.
TableReader table_reader_over(std::span<const std::uint8_t> bytes);

// The byte at `offset`, read alone.
std::uint8_t byte_at(const TableReader& table, std::uint64_t offset);

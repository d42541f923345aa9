// Where a table's records may start and how long they may be, told by the period of their
// deletion flags and the file's size alone: each start and record length that fits, with the
// multiples that merely repeat a shorter length dropped; and the bytes of the table read for it.
//
// Pure: the bytes come through a TableReader, and at most k_most_inference_bytes are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dbase/table_reader.h"

// The most bytes of a table the inference reads: its first 3 MiB and its last 1 MiB.
inline constexpr std::uint64_t k_most_inference_bytes = std::uint64_t{4} << 20;

// The fewest records a structure is inferred from: fewer do not tell a period from chance.
inline constexpr std::uint64_t k_fewest_inference_records = 3;

namespace inference {

// The bytes whose runs make numbers, codes and words.
inline bool is_digit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }
inline bool is_upper(std::uint8_t byte) { return byte >= 'A' && byte <= 'Z'; }
inline bool is_lower(std::uint8_t byte) { return byte >= 'a' && byte <= 'z'; }

// The records whose columns are judged: from the head, and from the tail when it is read.
inline constexpr std::size_t k_head_rows = 250;
inline constexpr std::size_t k_tail_rows = 50;

// The bytes read: the head, and the tail where the head does not reach it.
struct Sample {
    std::uint64_t size;
    std::vector<std::uint8_t> head;
    std::uint64_t tail_from;
    std::vector<std::uint8_t> tail;

    // The byte at `offset` when it was read.
    std::optional<std::uint8_t> at(std::uint64_t offset) const {
        if (offset < head.size()) return head[offset];
        if (offset >= tail_from && offset < size) return tail[offset - tail_from];
        return std::nullopt;
    }
    // The `length` bytes at `offset` when they were read in one piece.
    const std::uint8_t* bytes(std::uint64_t offset, std::uint64_t length) const {
        if (offset + length <= head.size()) return head.data() + offset;
        if (offset >= tail_from && offset + length <= size) return tail.data() + offset - tail_from;
        return nullptr;
    }
};

Sample sample_of(const TableReader& table);

// A record length that fits: its records from `start` fill the file, perhaps with a final 1A.
// The first `lost` of them lie where a block of zero bytes was written over the head and
// reached into the records; they are counted, but not read.
struct Period {
    std::uint64_t start;
    std::uint32_t record_length;
    std::uint64_t count;
    std::uint64_t lost;

    // Where the first record read starts.
    std::uint64_t first_read() const { return start + lost * record_length; }
};

// The first record under `period` whose flag the tail holds, for a walk over the records
// read that skips the middle the sample leaves out.
std::uint64_t first_record_in_tail(const Sample& sample, const Period& period);

// The periods the records may have, or why none is found. A record holds no zero byte, so
// the records start at or right behind the last zero byte of the head. Where none fits
// there, a block of zero bytes may have been written over the head and the first records
// (as a copy in blocks of 512 bytes does): each start inside that block is tried, its
// records in the block counted but not read. Else the earliest start behind the last zero
// byte that fits is taken. With each start come its record lengths that fit; the fields
// then tell which of them it is.
struct PeriodFound {
    std::vector<Period> periods;
    std::string refusal;
};

PeriodFound find_period(const Sample& sample);

// Every record the sample holds whole under `period`, not only the rows judged.
std::vector<const std::uint8_t*> every_row(const Sample& sample, const Period& period);

}  // namespace inference

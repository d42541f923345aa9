// Bytes a line-end conversion put into a table: a transfer in text mode (an FTP in ASCII mode,
// unix2dos, a mail gateway) writes 0D before every 0A, and from the first record holding a 0A
// on, the deletion flags no longer stand at start + k x record length. Found here: where such
// bytes stand, whether taking them out puts every flag back in its place, and a view of the
// table with them taken out, for a check to report and a mended copy to read.
//
// Pure: the bytes come through a TableReader. The whole file is read once, in pieces, so only
// tables of up to k_most_line_end_scan_bytes are looked through. Offsets count from the start
// of the file, from 0. The table's start and record length are those of the table before the
// conversion: where the head held no 0A they are what its header says; else they are read from
// line_end_head_view.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dbase/table_analysis.h"

// The largest table looked through for inserted bytes.
inline constexpr std::uint64_t k_most_line_end_scan_bytes = std::uint64_t{64} << 20;
// The most inserted bytes listed one by one: a table with more is told of, never mended.
inline constexpr std::uint64_t k_most_line_end_insertions = 1'000'000;
// How many of the first inserted bytes are kept for the report.
inline constexpr std::size_t k_line_end_offsets_shown = 5;

enum class LineEndScan {
    scanned,    // the whole file was read
    too_large,  // larger than k_most_line_end_scan_bytes: not read at all
};

struct LineEndDamage {
    LineEndScan scan;
    // The records do not lie at start + k x record length as the table stands (a flag that is
    // no blank or `*` before the first 1A at a flag, or a size that is no whole records with no
    // such 1A), and a 0D stands right before a 0A in it: a conversion is the likely cause.
    // False for a table whose records lie in place, whatever pairs its data holds.
    bool found;
    std::uint64_t inserted;  // the 0D bytes standing right before a 0A; 0 unless found
    // The first of them (at most k_line_end_offsets_shown), as offsets in the table as it stands.
    std::vector<std::uint64_t> first_offsets;
    // Every one of them, in order; empty unless `listed`.
    std::vector<std::uint64_t> offsets;
    bool listed;  // found, and no more than k_most_line_end_insertions: `offsets` holds them all
    // With all of them taken out, every record's flag is a blank or `*` and the size is the
    // start plus whole records, perhaps with a final 1A: nothing behind that (bytes behind a
    // 1A make it false even where the records are all in place). False unless found: where the
    // table held a pair of its own (a 0D 0A in a field's data that the conversion left alone),
    // taking that one out too breaks the period again.
    bool restores;
    std::uint64_t repaired_size;  // the size with them taken out; the size itself unless found
    // Whole records in the bytes with them taken out; 0 unless restores.
    std::uint64_t repaired_count;
};

// Looks through `table` for the bytes a line-end conversion inserted, the header included, for
// records of `record_length` (at least 1) bytes from `records_start`.
LineEndDamage find_line_end_damage(const TableReader& table, std::uint64_t records_start,
                                   std::uint32_t record_length);

// `table` without the bytes at `offsets` (in order, each inside the table): offset r of the view
// reads the table's byte r + the number of taken-out bytes before it. Keeps its own copy of the
// offsets and of `table` (whose own reads must stay good as long as the view is read).
TableReader without_inserted_bytes(const TableReader& table, std::vector<std::uint64_t> offsets);

// `table` with each 0D that stands right before a 0A in its first k_most_head_bytes taken out:
// its header as it was before a conversion that found a 0A in the date, the count or a field's
// length (10 is 0A), to read the records' start and length from. Reads that many bytes at once.
TableReader line_end_head_view(const TableReader& table);

// The line-end damage of a table whose analysis is `facts`, where it is worth looking for: a
// judged table whose records are not found where its header puts them, or whose values do not
// read, or whose descriptors' end mark is not found, of at most k_most_line_end_scan_bytes; none
// where no conversion is found. The header's start and record length are read through
// line_end_head_view.
std::optional<LineEndDamage> line_end_damage_of(const TableReader& table, const TableFacts& facts);

// The problem, "line_ends_converted": how many bytes, the first offsets, and whether a copy
// without them would hold every record.
Finding line_end_problem(const LineEndDamage& damage);

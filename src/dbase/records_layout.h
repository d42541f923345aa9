// How a table's records lie: where they start and by which rule, how many whole ones there
// are and how they end (at a 1A, at the end of the file, with a cut record or with bytes that
// are no record's behind them), and how that end is found in the file's last bytes.
#pragma once

#include <cstdint>
#include <span>

#include "dbase/field.h"
#include "dbase/table_reader.h"

// Where the records were found to start, and by which rule.
enum class RecordsStart {
    header_length,  // where the stored header length says
    style_33,       // 32n + 33: right behind the end mark of n descriptors
    style_34,       // 32n + 34: one byte further, as older writers put them
    visual_foxpro,  // 32n + 296: behind the end mark and the 263 bytes Visual FoxPro keeps there
                    // (which FoxPro and FoxBASE writers may keep too)
    not_found,      // no start fits the size and the sampled deletion flags
};

// How the records end. Readers that read to the end of the file stop at a 1A where a record's
// flag would stand, so bytes behind one are no records of theirs; bytes behind the last record
// with no 1A before them are read as records that were never written.
enum class RecordsEnd {
    file_end,      // the last whole record ends the file
    end_byte,      // a 1A stands where the next record's flag would, and ends the records
    cut_record,    // a record begun behind the whole ones is cut short by the end of the file
    bytes_behind,  // bytes that are no record's follow the last record, and no 1A before them
};

// How records of `record_length` bytes lie from `start` on. The records end at the first 1A
// where a record's flag would stand; without one, at the last record whose flag is sound (a
// blank or `*`): bytes behind it, a run of zero bytes padding the file among them, are not
// records. The end is looked for in the file's last bytes only (at most
// k_most_tail_bytes of them).
struct RecordsLayout {
    RecordsStart rule;
    std::uint64_t start;          // meaningful unless rule is not_found
    std::uint32_t record_length;  // 0 when no record length is known
    std::uint64_t implied_count;  // whole records from the start to their end
    RecordsEnd end;
    bool end_of_file_byte;       // a 1A ends the records, or the cut record as the file's last byte
    std::uint32_t cut_bytes;     // bytes of a cut last record but that 1A; 0 unless cut_record
    std::uint64_t bytes_behind;  // behind the end byte, or behind the last record; else 0
};

// The most bytes at the end of a file looked through for where its records end.
inline constexpr std::uint64_t k_most_tail_bytes = std::uint64_t{1} << 20;

// Where the byte behind the layout's whole records stands: where a 1A ends them.
std::uint64_t records_end_offset(const RecordsLayout& layout);

// Whether a repair writes a 1A at records_end_offset: where the records are followed by a cut
// record or by bytes that are no record's, so that readers stop there.
bool records_need_end_byte(const RecordsLayout& layout);

// The pieces a run of zero bytes is read in: a small one first, since a sound table's first
// record ends a run at its start at its second byte, then each twice the last.
inline constexpr std::uint64_t k_first_zero_piece = 64;
inline constexpr std::uint64_t k_largest_zero_piece = 64 * 1024;

// Records of `record_length` bytes from `start`: how many whole ones, and how they end. The
// file's last bytes are read in one piece, a few records' worth; where what they hold could be
// padding that goes on further back, k_most_tail_bytes of them are read once more. `fields`,
// where known, tell a 1A that damage put on a flag from the records' end.
RecordsLayout layout_from(const TableReader& table, RecordsStart rule, std::uint64_t start,
                          std::uint32_t record_length, std::span<const FieldFacts> fields);

// The sentence for a layout's start rule, e.g. "32n + 33 (right behind the end mark)".
const char* records_start_rule_text(RecordsStart rule);

// A repair as the byte ranges it changes: for each, where it lies, the bytes the file holds
// there now and the bytes the repair puts there. The undo file keeps exactly this, and the
// dry run prints it.
//
// Pure: the caller reads the current bytes and writes the new ones. A range may reach behind
// the end of the file, where there are fewer old bytes than new: the file then grows to the
// end of the range, as long as the rebuilt head, and no further.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dbase/table_analysis.h"

struct ByteRange {
    std::uint64_t offset;
    std::vector<std::uint8_t> old_bytes;  // fewer than new_bytes where the file grows
    std::vector<std::uint8_t> new_bytes;
};

struct RepairPlan {
    std::uint64_t size_before;
    std::uint64_t size_after;       // repaired_length (header_rules.h): the caller sets it
    std::vector<ByteRange> ranges;  // in order of offset, none overlapping
};

// Adds to `plan` the runs of `wanted`, to go at `offset`, that differ from `current`, the
// file's bytes there now (shorter than `wanted` where the file ends). Runs must be planned in
// order of offset.
void plan_write(RepairPlan& plan, std::uint64_t offset, std::span<const std::uint8_t> current,
                std::span<const std::uint8_t> wanted);

// The head a template rebuilds: its first `head_length` bytes, with `count` in bytes 4-7 and
// `header_length` in bytes 8-9.
std::vector<std::uint8_t> rebuilt_head(std::span<const std::uint8_t> template_head,
                                       std::uint32_t head_length, std::uint32_t count,
                                       std::uint16_t header_length);

// The count in bytes 4-7, low byte first.
std::vector<std::uint8_t> count_bytes(std::uint32_t count);

// Why `plan`, read back from an undo file, cannot be one a repair made, or nullptr when it
// can: its ranges lie in order without overlapping, each inside the rebuilt head and the flag
// behind it (k_most_rebuilt_bytes), or is the one end-of-file byte 1A written over a byte of
// the old file, or a mended deletion flag; each holds the old bytes of the part inside the old
// file; the file grew only by the ranges, and no further than the rebuilt head: not past
// k_most_rebuilt_bytes, nor past the header length the plan writes in bytes 8-9 (where it
// writes both).
const char* plan_refusal(const RepairPlan& plan);

// Why the plan cannot be one a repair made of `file`, as the file stands now, or nullptr when it
// can. The repaired header is `file`'s with the plan's new bytes put over it. A file that grew
// grew no further than that header's length. The head ends at that length and the first
// record's flag behind it (or at k_most_rebuilt_bytes); a range behind it is an end byte or a
// mended flag, and stands where that header puts it: the end-of-file byte where the records end
// (the header length plus the count times the record length), a mended flag at a counted record's
// start. And where `file` holds such a byte as the repair wrote it, no byte of the head holds its
// old bytes: a repair writes the head first, and an undo puts it back last.
const char* end_byte_refusal(const RepairPlan& plan, const TableReader& file);

// What a file holds, byte for byte, where a plan wrote.
struct PlanState {
    std::uint64_t repaired_bytes;  // bytes that hold what the repair wrote
    std::uint64_t old_bytes;       // bytes that hold what was there before it
    // The ranges (their indexes) with a byte that holds neither: changed since the repair.
    std::vector<std::size_t> changed_ranges;
};

// Where `file` holds each byte of `plan`'s ranges. A byte behind the file's end that the repair
// added counts as old (never written); one the old file had counts as changed.
PlanState plan_state(const RepairPlan& plan, const TableReader& file);

// A repair as byte ranges; see repair_plan.h.
#include "dbase/repair_plan.h"

#include <algorithm>
#include <optional>

#include "dbase/header_rules.h"

// Turns a repair into the runs of bytes it changes, and checks such a list before it is relied on
// again. plan_write adds runs in the order it is called, and that order is what plan_refusal later
// demands, along with bounds and growth it can check from the plan alone. end_byte_refusal then
// needs the file's header to place the end-of-file byte, and plan_state compares the file with
// both the old and the new bytes of each range.
void plan_write(RepairPlan& plan, std::uint64_t offset, std::span<const std::uint8_t> current,
                std::span<const std::uint8_t> wanted) {
    const auto differs = [&](std::size_t at) {
        // A byte behind the end of `current` always differs, even a zero, because the file has to
        // grow to hold it. The size test also keeps the index in bounds.
        return at >= current.size() || current[at] != wanted[at];
    };
    for (std::size_t at = 0; at < wanted.size();) {
        if (!differs(at)) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < wanted.size() && differs(end)) ++end;
        // With current 1 2 3 and wanted 1 9 3 4, two ranges result: 9 over the old 2 at offset +
        // 1, and 4 with no old byte at offset + 3.
        ByteRange range = {offset + at,
                           {},
                           {wanted.begin() + static_cast<std::ptrdiff_t>(at),
                            wanted.begin() + static_cast<std::ptrdiff_t>(end)}};
        const std::size_t old_end = std::min(end, current.size());
        // A run that starts behind the current bytes has no old ones. Its start may then lie past
        // `old_end`, which would make a reversed iterator pair, so the copy is skipped.
        if (at < old_end) {
            range.old_bytes.assign(current.begin() + static_cast<std::ptrdiff_t>(at),
                                   current.begin() + static_cast<std::ptrdiff_t>(old_end));
        }
        plan.ranges.push_back(std::move(range));
        at = end;
    }
}

std::vector<std::uint8_t> count_bytes(std::uint32_t count) {
    // Each cast keeps the low 8 bits of the shifted count: 300 becomes 2C 01 00 00.
    return {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
            static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
}

std::vector<std::uint8_t> rebuilt_head(std::span<const std::uint8_t> template_head,
                                       std::uint32_t head_length, std::uint32_t count,
                                       std::uint16_t header_length) {
    std::vector<std::uint8_t> head(template_head.begin(), template_head.begin() + head_length);
    const std::vector<std::uint8_t> count_field = count_bytes(count);
    std::copy(count_field.begin(), count_field.end(), head.begin() + k_count_offset);
    put_header_word(head, k_header_length_offset, header_length);
    return head;
}

namespace {

// Offsets and lengths beyond this are no file's: they could not even be sought to.
constexpr std::uint64_t k_largest_offset = std::uint64_t{1} << 62;

// The end-of-file byte 1A over one byte of the old file: the one byte a repair writes behind
// the rebuilt head, where the records end.
bool is_end_byte(const ByteRange& range) {
    // Exactly one old byte is required, so this write replaces a byte and can never make the file
    // longer.
    return range.new_bytes.size() == 1 && range.new_bytes[0] == k_end_of_file_mark &&
           range.old_bytes.size() == 1;
}

// Whether a range is a deletion flag set to a blank over a byte that was no flag.
bool is_mended_flag(const ByteRange& range) {
    return range.new_bytes.size() == 1 && range.new_bytes[0] == k_record_kept &&
           range.old_bytes.size() == 1 && !is_deletion_flag(range.old_bytes[0]);
}

// The byte the plan writes at `at`, where one of its ranges (in order of offset) covers it.
std::optional<std::uint8_t> new_byte_at(const RepairPlan& plan, std::uint64_t at) {
    for (const ByteRange& range : plan.ranges) {
        if (range.offset > at) break;
        if (at - range.offset < range.new_bytes.size()) {
            return range.new_bytes[static_cast<std::size_t>(at - range.offset)];
        }
    }
    return std::nullopt;
}

constexpr const char* k_outside_repair =
    "a range lies outside what a repair writes: the rebuilt head, the flag behind it, mended "
    "deletion flags and one end-of-file byte.";

// A repair grows a file only by the head it rebuilt, and that head stops where the records
// start, at the header length it writes: a plan that grows the file further, over records, is
// none a repair made (and its undo would cut the records off).
constexpr const char* k_grown_past_header =
    "the file grew past the header the repair rebuilt, where a repair stops.";

bool grows_past_header(const RepairPlan& plan, std::uint64_t header_length) {
    return plan.size_after > plan.size_before && plan.size_after > header_length;
}

}  // namespace

const char* plan_refusal(const RepairPlan& plan) {
    if (plan.size_before > k_largest_offset || plan.size_after > k_largest_offset) {
        return "its sizes are larger than any file's.";
    }
    if (plan.size_after < plan.size_before) return "it says the repair made the file shorter.";
    std::uint64_t end = 0;       // of the ranges so far
    std::uint64_t grown_to = 0;  // the growth the ranges cover, from size_before on
    bool end_byte_seen = false;
    for (const ByteRange& range : plan.ranges) {
        if (range.new_bytes.empty()) return "it holds an empty range.";
        if (range.offset > k_largest_offset || range.new_bytes.size() > k_largest_offset) {
            return "a range lies beyond any file.";
        }
        if (range.offset < end) return "its ranges overlap or are out of order.";
        end = range.offset + range.new_bytes.size();
        if (end > plan.size_after) return "a range reaches behind the repaired file's end.";
        if (end > k_most_rebuilt_bytes) {
            const bool flag = is_mended_flag(range) && !end_byte_seen && end <= plan.size_before;
            if (!flag && (!is_end_byte(range) || end_byte_seen)) return k_outside_repair;
            end_byte_seen = end_byte_seen || !flag;
        }
        const std::uint64_t inside_old =
            range.offset < plan.size_before
                ? std::min<std::uint64_t>(range.new_bytes.size(), plan.size_before - range.offset)
                : 0;
        if (range.old_bytes.size() != inside_old) {
            return "a range's old bytes do not match the old file's length.";
        }
        if (end > plan.size_before) {
            if (std::max(range.offset, plan.size_before) != std::max(grown_to, plan.size_before)) {
                return "the file grew by more than its ranges.";
            }
            grown_to = end;
        }
    }
    if (plan.size_after > plan.size_before) {
        if (grown_to != plan.size_after) return "the file grew by more than its ranges.";
        if (plan.size_after > k_most_rebuilt_bytes) {
            return "the file grew further than a repair makes it grow.";
        }
        // Where the plan writes the header length, it tells how far the head reaches; where it
        // does not, end_byte_refusal judges it with the file's own bytes.
        const std::optional<std::uint8_t> low = new_byte_at(plan, k_header_length_offset);
        const std::optional<std::uint8_t> high = new_byte_at(plan, k_header_length_offset + 1);
        if (low && high && grows_past_header(plan, *low | std::uint64_t{*high} << 8)) {
            return k_grown_past_header;
        }
    }
    return nullptr;
}

namespace {

// Whether the file holds the one byte of `range`, a range behind the head, as the repair wrote it.
bool holds_new_byte(const ByteRange& range, const TableReader& file) {
    if (range.offset >= file.size) return false;
    std::uint8_t held[1] = {0};
    file.read(range.offset, held);
    return held[0] == range.new_bytes[0];
}

// Whether a byte of the ranges of the head, which ends at `head_end`, holds what was there
// before the repair.
bool head_holds_old_bytes(const RepairPlan& plan, const TableReader& file, std::uint64_t head_end) {
    for (const ByteRange& range : plan.ranges) {
        if (range.offset + range.new_bytes.size() > head_end) break;
        if (range.offset >= file.size) continue;
        std::vector<std::uint8_t> held(
            std::min<std::uint64_t>(range.old_bytes.size(), file.size - range.offset));
        file.read(range.offset, held);
        for (std::size_t at = 0; at < held.size(); ++at) {
            if (held[at] == range.old_bytes[at]) return true;
        }
    }
    return false;
}

}  // namespace

const char* end_byte_refusal(const RepairPlan& plan, const TableReader& file) {
    std::vector<std::uint8_t> head(k_counted_block_end);
    file.read(0, head);
    for (std::size_t at = 0; at < k_counted_block_end; ++at) {
        if (const std::optional<std::uint8_t> written = new_byte_at(plan, at)) head[at] = *written;
    }
    const std::uint64_t records_end =
        header_word(head, k_header_length_offset) +
        std::uint64_t{header_count(head)} * header_word(head, k_record_length_offset);
    const std::uint64_t start = header_word(head, k_header_length_offset);
    const std::uint64_t record_length = header_word(head, k_record_length_offset);
    if (grows_past_header(plan, start)) return k_grown_past_header;
    // The head a repair rewrites ends at the header and the first record's flag behind it; in a
    // table shorter than k_most_rebuilt_bytes, plan_refusal cannot tell its records from it.
    const std::uint64_t head_end = std::min(start + 1, k_most_rebuilt_bytes);
    std::optional<bool> head_old;  // read once, at the first byte behind the head that needs it
    for (const ByteRange& range : plan.ranges) {
        if (range.offset + range.new_bytes.size() <= head_end) continue;
        if (!is_mended_flag(range) && !is_end_byte(range)) return k_outside_repair;
        // A repair writes the head before the bytes behind it, and an undo puts those back
        // before the head: no file holds the repair's byte here while the head holds old bytes.
        if (holds_new_byte(range, file)) {
            if (!head_old) head_old = head_holds_old_bytes(plan, file, head_end);
            if (*head_old) {
                return "the file holds a byte the repair wrote behind the header, but the "
                       "header as it was before the repair, which a repair writes first.";
            }
        }
        if (is_mended_flag(range)) {
            // A mended flag stands at a record's start, among the records the header counts.
            if (record_length == 0 || range.offset < start || range.offset >= records_end ||
                (range.offset - start) % record_length != 0) {
                return "a mended deletion flag does not stand where the repaired header puts a "
                       "record's flag.";
            }
        } else if (range.offset != records_end) {
            return "its end-of-file byte does not stand where the repaired header says the "
                   "records end.";
        }
    }
    return nullptr;
}

PlanState plan_state(const RepairPlan& plan, const TableReader& file) {
    PlanState state = {0, 0, {}};
    for (std::size_t index = 0; index < plan.ranges.size(); ++index) {
        const ByteRange& range = plan.ranges[index];
        std::vector<std::uint8_t> held(range.new_bytes.size());
        // How many of the range's bytes the file holds now, which may be fewer than when the
        // repair was made if the file has since been cut.
        const std::uint64_t available =
            range.offset < file.size
                ? std::min<std::uint64_t>(held.size(), file.size - range.offset)
                : 0;
        if (available != 0) {
            file.read(range.offset, std::span<std::uint8_t>(held.data(), available));
        }
        bool changed = false;
        for (std::size_t at = 0; at < held.size(); ++at) {
            const bool inside_old = at < range.old_bytes.size();
            // This must come before the comparisons: the part of `held` that was not read is zero,
            // and would pass for a repaired byte wherever the repair writes 00.
            if (at >= available) {
                // Not in the file (now): a byte it grew by is simply not written yet.
                if (inside_old)
                    changed = true;
                else
                    ++state.old_bytes;
            } else if (held[at] == range.new_bytes[at]) {
                // The new byte is tried first, so a byte that is the same before and after the
                // repair counts as repaired.
                ++state.repaired_bytes;
            } else if (inside_old && held[at] == range.old_bytes[at]) {
                ++state.old_bytes;
            } else {
                changed = true;
            }
        }
        // Added once per range, however many of its bytes changed, so the indexes rise without
        // repeats. The other bytes of such a range still count in the two totals.
        if (changed) state.changed_ranges.push_back(index);
    }
    return state;
}

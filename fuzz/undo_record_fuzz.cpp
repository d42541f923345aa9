// Fuzz target: any bytes as the text of an undo file. Reading it never throws, and a record it
// accepts is one a repair can have written, by rules checked here on their own: an absolute
// path, or a bare name (of a file beside the undo file) where the record says which file it is;
// sizes that never shrink; ranges in order, none empty or overlapping, each inside the
// rebuilt head and the flag behind it, or the one end-of-file byte 1A; as many old bytes as lie
// inside the old file; growth only by the ranges, to the rebuilt head at most or by that one
// byte. The memo file a repair mended, where the record holds one: an absolute path, and one
// range of 4 bytes at offset 0 inside its length. An accepted record written out again reads
// back as the same record.
//
// Input: the undo file's text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/undo_file.h"
#include "dbase/header_rules.h"
#include "dbase/repair_plan.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

// Every byte the plan writes lies where a repair writes; read back, it undoes no more.
void require_plan_a_repair_can_make(const RepairPlan& plan) {
    require(plan.size_after >= plan.size_before);
    std::uint64_t end = 0;
    int end_bytes = 0;
    std::uint64_t grown = 0;  // bytes from size_before on that the ranges cover
    for (const ByteRange& range : plan.ranges) {
        require(!range.new_bytes.empty());
        require(range.offset >= end);
        end = range.offset + range.new_bytes.size();
        require(end <= plan.size_after);
        if (end > k_most_rebuilt_bytes) {
            require(range.new_bytes.size() == 1 && range.new_bytes[0] == k_end_of_file_mark);
            ++end_bytes;
        }
        const std::uint64_t old_end = end < plan.size_before ? end : plan.size_before;
        require(range.old_bytes.size() == (range.offset < old_end ? old_end - range.offset : 0));
        if (end > plan.size_before) {
            grown += end - (range.offset > plan.size_before ? range.offset : plan.size_before);
        }
    }
    require(end_bytes <= 1);
    require(grown == plan.size_after - plan.size_before);
    if (plan.size_after > k_most_rebuilt_bytes && plan.size_after != plan.size_before) {
        // Only the end byte grows a file that far, and by itself alone.
        require(plan.size_after == plan.size_before + 1 && end_bytes == 1 &&
                end == plan.size_after);
    }
}

bool same_ranges(const std::vector<ByteRange>& a, const std::vector<ByteRange>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t at = 0; at < a.size(); ++at) {
        if (a[at].offset != b[at].offset || a[at].old_bytes != b[at].old_bytes ||
            a[at].new_bytes != b[at].new_bytes) {
            return false;
        }
    }
    return true;
}

bool same_records(const UndoRecord& a, const UndoRecord& b) {
    if (a.path != b.path || a.identity != b.identity) return false;
    if (a.memo.has_value() != b.memo.has_value()) return false;
    if (a.memo && (a.memo->path != b.memo->path || a.memo->identity != b.memo->identity ||
                   a.memo->size != b.memo->size || !same_ranges(a.memo->ranges, b.memo->ranges))) {
        return false;
    }
    if (a.plan.size_before != b.plan.size_before || a.plan.size_after != b.plan.size_after) {
        return false;
    }
    if (!same_ranges(a.plan.ranges, b.plan.ranges)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const UndoReading reading = read_undo_record(text);
    if (!reading.record) {
        require(!reading.refusal.empty());
        return 0;
    }
    const UndoRecord& record = *reading.record;
    const bool bare_name =
        record.path.find('/') == std::string::npos && record.path != "." && record.path != "..";
    require(!record.path.empty() && (record.path[0] == '/' || (bare_name && record.identity)));
    require(record.path.find('\0') == std::string::npos);
    require(plan_refusal(record.plan) == nullptr);
    require_plan_a_repair_can_make(record.plan);
    if (record.memo) {
        require(record.identity.has_value());
        require(!record.memo->path.empty() && record.memo->path[0] == '/');
        require(record.memo->ranges.size() == 1 && record.memo->ranges[0].offset == 0);
        require(record.memo->ranges[0].old_bytes.size() == 4 &&
                record.memo->ranges[0].new_bytes.size() == 4 && record.memo->size >= 4);
    }

    const UndoReading again = read_undo_record(undo_file_text(record));
    require(again.record && same_records(*again.record, record));
    return 0;
}

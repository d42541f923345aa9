// Fuzz target: the table analysis and the repair plan, over any head and any size a file can
// have. The table is a few fuzzed bytes at its head, and behind them bytes made as they are
// asked for (deletion flags at a fuzzed period among filler, a last 1A or not), so that a
// table of petabytes costs no more than one of a hundred bytes; the template is fuzzed bytes
// too. What is held:
// - the analysis and the template fit read only inside the table, and only a few hundred
//   bytes past its head;
// - the end mark found is the first 0D at a descriptor's place in the head the analysis
//   reads (behind as many as 1,024 descriptors);
// - a layout found starts where one of its rule's candidates lies, inside the table, and its
//   records, a cut last one and a last 1A add up to the table's size;
// - a template judged from the records the dialogue reads of it is judged as from its whole
//   head, as the commands read it (for the same reason, once it holds 32 bytes);
// - the plan a repair makes, as `hdrmend repair TABLE TEMPLATE` makes it, changes only bytes
//   of the rebuilt head or the first deletion flag behind it, in ranges in order that do not
//   overlap, each holding the table's bytes there as its old bytes; the rebuilt head keeps
//   the template's end mark; and writing the plan and then its old bytes, as the undo does,
//   gives back the table exactly.
//
// Input: 8 bytes of size, a byte of options (how the size is taken, a last 1A, --force, a
// count given), 2 bytes of flag period, 2 of where the flags start, the flag and the filler
// bytes, 4 bytes of the count given; then the head's length in 2 bytes and the head; the
// rest is the template.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "dbase/header_geometry.h"
#include "dbase/header_rules.h"
#include "dbase/repair_plan.h"
#include "dbase/table_analysis.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// What the analysis may read besides the head: for each start it tries (three at most) under
// each record length (the fields' and the header's), and once more where a Visual FoxPro
// version byte is put to the test, a few dozen sampled flags, the last byte, the file's last
// bytes (a few records' worth, then k_most_tail_bytes where they may be padding) and the
// zero bytes that may pad a cut record (64 KiB); the records' values under each length, again
// under the version's test, and once more under a mended length or a new end (each at most
// k_most_value_reading_bytes), and the windows of first and last records those two look
// through (64 KiB each); and the run of zero bytes at the records' start. A bound of the
// same size whatever the table's.
constexpr std::uint64_t k_most_tail_read = 4 * 65535 + k_most_tail_bytes + 64 * 1024;
constexpr std::uint64_t k_layouts_tried = 3 * 2 * 2;
constexpr std::uint64_t k_most_bytes_past_head = 512 + k_layouts_tried * k_most_tail_read +
                                                 6 * k_most_value_reading_bytes + 2 * 64 * 1024 +
                                                 k_most_zero_run_bytes;
// The largest size a file can have (a file offset is signed).
constexpr std::uint64_t k_largest_size = std::numeric_limits<std::int64_t>::max();

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    std::uint64_t number(int bytes) {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            const std::uint64_t byte = at < size ? data[at++] : 0;
            value |= byte << (8 * i);
        }
        return value;
    }
    Bytes bytes(std::size_t wanted) {
        const std::size_t count = std::min(wanted, size - std::min(at, size));
        Bytes taken(data + at, data + at + count);
        at += count;
        return taken;
    }
};

// A table of `size` bytes: `head`, then flags every `period` bytes from `flags_from` among
// filler, and a 1A as the last byte when `ends_in_mark`.
struct MadeTable {
    Bytes head;
    std::uint64_t size;
    std::uint64_t period;  // 0: no flags
    std::uint64_t flags_from;
    std::uint8_t flag;
    std::uint8_t filler;
    bool ends_in_mark;
};

std::uint8_t table_byte(const MadeTable& table, std::uint64_t offset) {
    if (offset >= table.size) std::abort();
    if (offset < table.head.size()) return table.head[offset];
    if (table.ends_in_mark && offset == table.size - 1) return k_end_of_file_mark;
    if (table.period != 0 && offset >= table.flags_from &&
        (offset - table.flags_from) % table.period == 0) {
        return table.flag;
    }
    return table.filler;
}

// The table's bytes from `offset`, as many of `wanted` as it holds.
Bytes table_bytes(const MadeTable& table, std::uint64_t offset, std::uint64_t wanted) {
    const std::uint64_t available = offset < table.size ? std::min(wanted, table.size - offset) : 0;
    Bytes bytes(static_cast<std::size_t>(available));
    for (std::size_t at = 0; at < bytes.size(); ++at) bytes[at] = table_byte(table, offset + at);
    return bytes;
}

// A reader that fails the run at any read outside the table, and counts what it reads.
TableReader reader_of(const MadeTable& table, std::uint64_t& bytes_read) {
    return {table.size, [&table, &bytes_read](std::uint64_t offset, std::span<std::uint8_t> into) {
                if (offset > table.size || into.size() > table.size - offset) std::abort();
                bytes_read += into.size();
                for (std::size_t at = 0; at < into.size(); ++at) {
                    into[at] = table_byte(table, offset + at);
                }
            }};
}

// What holds for any layout: a record length when found, and the records, a cut last one and
// a last 1A filling the table from the start to the end.
void check_layout(const MadeTable& table, const RecordsLayout& layout) {
    if (layout.rule == RecordsStart::not_found) return;
    if (layout.record_length == 0 || layout.start > table.size) std::abort();
    const std::uint64_t data = table.size - layout.start;
    if (layout.implied_count > data / layout.record_length) std::abort();
    const std::uint64_t rest = data - layout.implied_count * layout.record_length;
    const std::uint64_t end = records_end_offset(layout);
    switch (layout.end) {
        case RecordsEnd::file_end:
            if (rest != 0 || layout.end_of_file_byte || layout.bytes_behind != 0) std::abort();
            break;
        case RecordsEnd::end_byte:
            // A 1A at a flag's place (an earlier one only where the records go on behind it),
            // with every byte behind it counted.
            if (table_byte(table, end) != k_end_of_file_mark || !layout.end_of_file_byte) {
                std::abort();
            }
            if (rest != layout.bytes_behind + 1 || layout.cut_bytes != 0) std::abort();
            break;
        case RecordsEnd::cut_record:
            // The cut record's bytes, then a last 1A or the zero bytes that padded the file.
            if (rest !=
                layout.cut_bytes + layout.bytes_behind + (layout.end_of_file_byte ? 1u : 0u)) {
                std::abort();
            }
            if (layout.cut_bytes == 0 || layout.cut_bytes >= layout.record_length) std::abort();
            for (std::uint64_t at = end + layout.cut_bytes;
                 layout.bytes_behind != 0 && at < table.size; ++at) {
                if (table_byte(table, at) != 0) std::abort();
            }
            if (layout.end_of_file_byte &&
                table_byte(table, table.size - 1) != k_end_of_file_mark) {
                std::abort();
            }
            break;
        case RecordsEnd::bytes_behind:
            // Behind a record whose flag is sound, bytes that are no record's: the next flag's
            // place holds no 1A (else that would end them).
            if (rest != layout.bytes_behind || rest == 0 || layout.cut_bytes != 0) std::abort();
            if (layout.implied_count == 0) std::abort();
            {
                const std::uint8_t last_flag = table_byte(table, end - layout.record_length);
                if (last_flag != k_record_kept && last_flag != k_record_deleted) std::abort();
                if (table_byte(table, end) == k_end_of_file_mark) std::abort();
            }
            break;
    }
    if (records_need_end_byte(layout) !=
        (layout.end == RecordsEnd::cut_record || layout.end == RecordsEnd::bytes_behind)) {
        std::abort();
    }
    // The last record's flag was sampled, and held, or the records end at a 1A.
    if (layout.implied_count > 0 && layout.end == RecordsEnd::bytes_behind) {
        const std::uint8_t flag = table_byte(table, end - layout.record_length);
        if (flag != k_record_kept && flag != k_record_deleted) std::abort();
    }
}

void check_analysis(const MadeTable& table, const TableFacts& facts) {
    if (facts.size != table.size || facts.has_header != (table.size >= 32)) std::abort();
    check_layout(table, facts.records);
    if (!facts.has_header) {
        if (facts.records.rule != RecordsStart::not_found || facts.problems.empty()) std::abort();
        return;
    }
    // A dBASE 7 table is named and left: its descriptors are not 32 bytes.
    if (facts.descriptors_read != (facts.kind != TableKind::dbase7)) std::abort();
    if (!facts.descriptors_read) {
        if (facts.records.rule != RecordsStart::not_found || !facts.problems.empty()) std::abort();
        return;
    }
    // The end mark is the first 0D at a descriptor's start, inside the head read.
    const std::uint64_t head_read = std::min<std::uint64_t>(table.size, k_most_head_bytes);
    std::uint64_t first_mark = 0;
    for (std::uint64_t at = 32; at < head_read && first_mark == 0; at += 32) {
        if (table_byte(table, at) == k_descriptors_end_mark) first_mark = at;
    }
    // Or, where that mark was lost, where the header length puts it, before the first 0D.
    if (facts.end_mark_lost) {
        if (facts.end_mark != facts.end_mark_lost ||
            table_byte(table, *facts.end_mark_lost) == k_descriptors_end_mark ||
            (first_mark != 0 && first_mark < *facts.end_mark_lost)) {
            std::abort();
        }
    } else if (facts.end_mark.value_or(0) != first_mark) {
        std::abort();
    }
    if (facts.end_mark && facts.descriptors != (*facts.end_mark - 32) / 32) std::abort();
    if (facts.fields.size() > facts.descriptors) std::abort();
    const RecordsLayout& records = facts.records;
    switch (records.rule) {
        case RecordsStart::style_33:
        case RecordsStart::style_34: {
            const std::uint64_t behind = records.rule == RecordsStart::style_33 ? 1 : 2;
            if (!facts.end_mark || records.start != *facts.end_mark + behind) std::abort();
            break;
        }
        case RecordsStart::header_length:
            if (facts.end_mark || facts.header_length < 33) std::abort();
            if (records.start != facts.header_length) std::abort();
            break;
        case RecordsStart::visual_foxpro:
            // Behind the 263 bytes: in a table of another member, one whose version byte is
            // lost, or where the header length says so.
            if (!facts.end_mark || records.start != *facts.end_mark + 264 ||
                (facts.kind == TableKind::dbase3 && facts.header_length != records.start)) {
                std::abort();
            }
            break;
        case RecordsStart::not_found: break;
    }
    // The fields' record length, or the header's where the records are padded or a length
    // byte is damaged.
    if (records.rule != RecordsStart::not_found &&
        records.record_length != facts.fields_record_length.value_or(facts.record_length) &&
        records.record_length != facts.record_length) {
        std::abort();
    }
    if (facts.header_sound &&
        (records.rule == RecordsStart::not_found || records.start != facts.header_length ||
         facts.fields.size() != facts.descriptors || !facts.end_mark)) {
        std::abort();
    }
    if (facts.problems.empty() && facts.descriptors_read &&
        (!facts.header_sound || records_need_end_byte(records) ||
         records.implied_count != facts.count)) {
        std::abort();
    }
}

void check_fit(const MadeTable& table, const TemplateFit& fit, std::uint32_t field_count,
               std::uint32_t header_length, std::uint32_t record_length) {
    check_layout(table, fit.records);
    const std::uint64_t style_33 = 32 * static_cast<std::uint64_t>(field_count) + 33;
    switch (fit.records.rule) {
        case RecordsStart::style_33:
            if (fit.records.start != style_33) std::abort();
            break;
        case RecordsStart::style_34:
            if (fit.records.start != style_33 + 1) std::abort();
            break;
        case RecordsStart::header_length:
        case RecordsStart::visual_foxpro: std::abort();
        case RecordsStart::not_found: break;
    }
    if (fit.records.rule != RecordsStart::not_found && fit.records.record_length != record_length) {
        std::abort();
    }
    const bool found = fit.records.rule != RecordsStart::not_found;
    if (fit.style_matches != (found && fit.records.start == header_length)) std::abort();
}

// The table's first bytes as a file: the bytes a plan can reach, and the size.
struct FileWindow {
    Bytes bytes;
    std::uint64_t size;
};

void write_at(FileWindow& file, std::uint64_t offset, const Bytes& bytes) {
    if (offset + bytes.size() > file.bytes.size()) file.bytes.resize(offset + bytes.size());
    std::copy(bytes.begin(), bytes.end(), file.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    file.size = std::max<std::uint64_t>(file.size, offset + bytes.size());
}

// The template judged as the dialogue reads it: 32-byte records, the first zero-filled where
// the file is shorter.
TemplateJudgement dialogue_judgement(const Bytes& template_bytes) {
    const TableReader over = table_reader_over(template_bytes);
    return judge_template_records(
        [&over](std::uint32_t record, std::span<std::uint8_t> into) {
            over.read(std::uint64_t{record} * 32, into);
        },
        template_bytes.size());
}

// The repair from a template, as the repair command plans it, and what holds for its plan.
void check_plan(const MadeTable& table, const Bytes& template_head, bool force,
                std::optional<std::uint32_t> count_given) {
    const std::uint64_t template_size = template_head.size();
    const TemplateJudgement judged = judge_template_head(template_head, template_size);
    // Both refuse the same templates, and for the same reason once the file holds a whole
    // first record: only a shorter one is zero-filled where the commands see no bytes. Both
    // take the same shape from the templates they accept.
    const TemplateJudgement dialogue_judged = dialogue_judgement(template_head);
    if ((dialogue_judged.refusal == nullptr) != (judged.refusal == nullptr)) std::abort();
    if (template_size >= 32 && dialogue_judged.refusal != judged.refusal) std::abort();
    if (judged.refusal != nullptr) return;
    if (dialogue_judged.field_count != judged.field_count ||
        dialogue_judged.header_length != judged.header_length ||
        dialogue_judged.record_length != judged.record_length) {
        std::abort();
    }

    const std::uint32_t header_length = judged.header_length;
    const std::int16_t field_count = judged.field_count;
    const std::uint32_t record_length = judged.record_length;
    if (field_count < 0 || record_length == 0) std::abort();
    std::uint64_t bytes_read = 0;
    const TemplateFit fit =
        fit_template(reader_of(table, bytes_read), static_cast<std::uint32_t>(field_count),
                     header_length, record_length);
    if (bytes_read > k_most_bytes_past_head) std::abort();
    check_fit(table, fit, static_cast<std::uint32_t>(field_count), header_length, record_length);

    std::uint64_t start = header_length;
    std::uint64_t implied = table.size > start ? (table.size - start) / record_length : 0;
    if (fit.records.rule != RecordsStart::not_found) {
        start = fit.records.start;
        implied = fit.records.implied_count;
    } else if (!force) {
        return;  // refused
    }
    if (!count_given && implied > std::numeric_limits<std::uint32_t>::max()) return;  // refused
    const std::uint32_t count = count_given.value_or(static_cast<std::uint32_t>(implied));

    const std::uint32_t head_length = rebuilt_head_length(header_length, field_count, start);
    const std::uint64_t end_mark = 32 * static_cast<std::uint64_t>(field_count) + 32;
    if (head_length <= end_mark || head_length > start || head_length > template_size) {
        std::abort();
    }
    const Bytes head =
        rebuilt_head(template_head, head_length, count, static_cast<std::uint16_t>(start));
    if (head.size() != head_length || head[end_mark] != k_descriptors_end_mark) std::abort();
    if (header_word(head, 4) != (count & 0xFFFF) || header_word(head, 6) != count >> 16 ||
        header_word(head, 8) != start) {
        std::abort();
    }

    RepairPlan plan = {table.size, 0, {}};
    plan_write(plan, 0, table_bytes(table, 0, head_length), head);
    const Bytes first_record = table_bytes(table, start, record_length);
    const bool blank_flag = first_flag_needs_blank(count, table.size, start, first_record);
    if (blank_flag) {
        const std::uint8_t kept[] = {k_record_kept};
        plan_write(plan, start, std::span(first_record).first(1), kept);
    }
    plan.size_after = repaired_length(table.size, head_length);
    if (plan.size_after < table.size || plan.size_after < head_length) std::abort();

    // The ranges: in order, apart, in the head or on the flag, over the table's bytes.
    std::uint64_t free_from = 0;
    for (const ByteRange& range : plan.ranges) {
        const std::uint64_t end = range.offset + range.new_bytes.size();
        if (range.new_bytes.empty() || range.offset < free_from) std::abort();
        const bool in_head = end <= head_length;
        const bool on_flag = blank_flag && range.offset == start && end == start + 1;
        if (!in_head && !on_flag) std::abort();
        if (range.old_bytes != table_bytes(table, range.offset, range.new_bytes.size())) {
            std::abort();
        }
        for (std::size_t at = 0; at < range.old_bytes.size(); ++at) {
            if (range.old_bytes[at] == range.new_bytes[at]) std::abort();  // changes nothing
        }
        free_from = end;
    }

    // Written, the table holds the rebuilt head and a kept first flag; undone, it is as it was.
    const std::uint64_t reach = std::max<std::uint64_t>(head_length, start + 1);
    const FileWindow before = {table_bytes(table, 0, reach), table.size};
    FileWindow file = before;
    for (const ByteRange& range : plan.ranges) write_at(file, range.offset, range.new_bytes);
    if (file.size != plan.size_after) std::abort();
    if (!std::equal(head.begin(), head.end(), file.bytes.begin())) std::abort();
    if (count != 0 && start < file.size) {
        const std::uint8_t first_flag = file.bytes[start];
        const bool ends_file = start + 1 == file.size && first_flag == k_end_of_file_mark;
        // A record zeroed whole keeps its zero flag: readers pass over it.
        const bool zeroed_whole =
            first_flag == 0 && std::all_of(first_record.begin(), first_record.end(),
                                           [](std::uint8_t byte) { return byte == 0; });
        if (first_flag != k_record_kept && first_flag != k_record_deleted && !ends_file &&
            !zeroed_whole) {
            std::abort();
        }
    }
    for (const ByteRange& range : plan.ranges) write_at(file, range.offset, range.old_bytes);
    if (plan.size_after > plan.size_before) {
        file.size = plan.size_before;
        file.bytes.resize(std::min<std::uint64_t>(file.bytes.size(), file.size));
    }
    if (file.size != before.size || file.bytes != before.bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input = {data, size};
    const std::uint64_t size_number = input.number(8);
    const auto options = static_cast<std::uint8_t>(input.number(1));
    MadeTable table = {};
    table.period = input.number(2);
    table.flags_from = input.number(2);
    table.flag = static_cast<std::uint8_t>(input.number(1));
    table.filler = static_cast<std::uint8_t>(input.number(1));
    table.ends_in_mark = (options & 0x04) != 0;
    const bool force = (options & 0x08) != 0;
    const auto count_number = static_cast<std::uint32_t>(input.number(4));
    const std::optional<std::uint32_t> count_given =
        (options & 0x10) != 0 ? std::optional(count_number) : std::nullopt;
    table.head = input.bytes(static_cast<std::size_t>(input.number(2)));
    const Bytes template_head = input.bytes(static_cast<std::size_t>(k_most_head_bytes));

    // The size: close behind the head given, anywhere near it (cutting it short), or any
    // size a file can have.
    switch ((options & 0x03) % 3) {
        case 0: table.size = table.head.size() + size_number % 65536; break;
        case 1: table.size = size_number % 65536; break;
        default: table.size = size_number % (k_largest_size + 1); break;
    }
    if (table.head.size() > table.size) table.head.resize(static_cast<std::size_t>(table.size));

    std::uint64_t bytes_read = 0;
    const TableFacts facts = analyze_table(reader_of(table, bytes_read));
    if (bytes_read >
        std::min<std::uint64_t>(table.size, k_most_head_bytes) + k_most_bytes_past_head) {
        std::abort();
    }
    check_analysis(table, facts);
    check_plan(table, template_head, force, count_given);
    return 0;
}

// The header reconstruction; see header_reconstruction.h.
//
// Both files are record files. With 32-byte records, record 1 is the dBASE III file header
// and record k + 1 the k-th field descriptor; the header's bytes 4-5 hold the low word of the
// record count and bytes 8-9 the header length h, low byte first. A header of n fields is
// 32n + 33 bytes (the descriptors end with the byte 0D) or, from older writers, 32n + 34.
//
// Before anything is opened, both names must name existing, non-empty disk files, or a device
// named as a file (a serial port), which is bound and moved as its own rules say and never
// looked into. Once the count is typed, and before the first write, the damaged file's
// records are looked for where the new-structure file's fields put them (fit_template): their
// start s is h where they fit its header style; the length of the other style, or the start
// behind the 263 bytes Visual FoxPro and FoxPro writers keep behind the end mark, where they
// fit only there (the fields' values deciding where the flags of a record or two fit more
// than one start); and h again where they fit nowhere or where they start cannot be told
// (header_length_for_records, the rule the commands rebuild by too). After the repair the
// damaged file's first q bytes, q = min(h, 32n + 34, s), are the new-structure file's first q
// bytes with the typed count in bytes 4-5 and s in bytes 8-9, and byte s, the first record's
// deletion flag, is a blank where it was damaged (not where the whole record is zero bytes).
// Every other byte stays as it was, and the file is as long as before, or as the q bytes
// where it was shorter. So a template of the other header style writes no byte of the
// records: neither its 00 behind the end mark over the first flag, nor a blank over the first
// record's data.
//
// The records are looked for through a second, read-only opening of the damaged file with
// 128-byte records, one block each, whose numbers stop at 32767: a file longer than they
// reach is not looked into, and s is h, as where the start cannot be told.
//
// Each file is opened by name once, and only when it is there: the new-structure file for
// reading only, the damaged file for reading and writing. The damaged file's second opening
// and its single-byte records are taken over the handle of its first opening, never by its
// name again, so that another file put under the name meanwhile is neither judged nor
// written.
#include "hdrmend/header_reconstruction.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "dbase/header_geometry.h"
#include "dbase/header_rules.h"
#include "dbase/table_analysis.h"
#include "runtime/console/print_steps.h"
#include "runtime/console/question.h"
#include "runtime/files/record_file.h"
#include "runtime/lifecycle/termination.h"
#include "runtime/values/string_operations.h"
#include "runtime/values/string_space.h"

namespace {

constexpr FileNumber k_structure_file = 1;
constexpr FileNumber k_damaged_file = 2;
constexpr std::int16_t k_header_record_length = 32;
constexpr std::int16_t k_byte_record_length = 1;
// The damaged file opened again to look for its records, a block a record.
constexpr FileNumber k_damaged_blocks = 3;
constexpr std::int16_t k_block_record_length = 128;
// Record numbers go to 32767: the bytes of a file that its 128-byte records reach.
constexpr std::uint32_t k_last_record_number = 32767;
constexpr std::uint32_t k_block_records_reach = k_last_record_number * k_block_record_length;

// Views of the new-structure file's record buffer. bind_fields lays views end to end from
// offset 0, so a view's offset is the sum of the widths bound before it: new_count_lo,
// new_prefix8 and old_stamp are never read, and exist only to put new_count_hi at byte 6,
// new_header_len at byte 8 and old_count_lo at byte 4 of the header.
StringValue new_stamp, new_count_lo, new_count_hi;
StringValue new_prefix8, new_header_len, new_tail22;
StringValue new_record;
StringValue new_end_mark, new_after_mark;  // the two bytes behind the descriptors
// Views of the damaged file's record buffer, for 32-byte records and then for single bytes;
// the two written through are FieldViews.
StringValue old_stamp, old_count_lo, old_count_hi;
FieldView old_record;
FieldView old_byte;
StringValue old_block;  // of the damaged file's second opening

std::int16_t new_count;
std::int16_t field_count;
std::int16_t descriptor_index;

StringValue* const k_views[] = {
    &new_stamp,    &new_count_lo, &new_count_hi, &new_prefix8,    &new_header_len,
    &new_tail22,   &new_record,   &new_end_mark, &new_after_mark, &old_stamp,
    &old_count_lo, &old_count_hi, &old_block,
};
FieldView* const k_written_views[] = {&old_record, &old_byte};

// Why a file the name of which names `named` cannot take part at all, or nothing when it can.
// A device named as a file is left to its own open and its own reports.
const char* unusable_file_reason(NamedFile named) {
    switch (named) {
        case NamedFile::disk_file:
        case NamedFile::device: return nullptr;
        case NamedFile::empty_file: return "it is empty.";
        case NamedFile::no_file: return "there is no file of that name.";
        case NamedFile::not_a_file: return "it is a folder or a device, not a file.";
        case NamedFile::several_files: return "several files have that name in other letter cases.";
    }
    return nullptr;
}

[[noreturn]] void refuse_file(const StringValue& name, const char* role, const char* reason) {
    print_text(name);
    print_line(string_constant(role));
    print_line(string_constant(reason));
    print_line(string_constant("Nothing was written."));
    end_program_with_status(3);
}

// Ends the run before anything is opened when the file typed as `name` cannot take part;
// `role` says what it was asked for ("cannot be repaired:"). Says what the name names.
NamedFile refuse_unless_usable(const StringValue& name, const char* role) {
    const NamedFile named = judge_named_file(name);
    const char* reason = unusable_file_reason(named);
    if (reason != nullptr) refuse_file(name, role, reason);
    return named;
}

// Keeps other programs off the damaged file from before its count is asked until it is
// closed; ends the run, nothing written, when another program is using it.
void lock_damaged_file(const StringValue& damaged_name) {
    if (!lock_record_file(k_damaged_file)) {
        refuse_file(damaged_name, " cannot be repaired:", "it is in use by another program.");
    }
}

// The new-structure file's judgement, as the commands judge a template: its head, as far as
// the judgement reads it, is read record by record and judged. Reads over the header in the
// record buffer, which must be read again after.
// The head's bytes read for it are kept in `head`.
TemplateJudgement judge_structure_file(std::vector<std::uint8_t>& head) {
    const std::uint32_t size = record_file_length(k_structure_file);
    bind_fields(k_structure_file, {{new_record, 32}});
    return judge_template_records(
        [&head](std::uint32_t record, std::span<std::uint8_t> into) {
            read_record(k_structure_file, static_cast<std::int16_t>(record + 1));
            std::copy_n(new_record.bytes, into.size(), into.begin());
            head.resize(std::max<std::size_t>(head.size(), 32 * (record + 1)));
            std::copy(into.begin(), into.end(), head.begin() + 32 * record);
        },
        size);
}

[[noreturn]] void refuse_structure(const StringValue& damaged_name,
                                   const StringValue& structure_name, const char* reason) {
    print_text(structure_name);
    print_line(string_constant(" cannot serve as the new structure file:"));
    print_line(string_constant(reason));
    print_text(string_constant("The damaged file "));
    print_text(damaged_name);
    print_line(string_constant(" was not changed."));
    end_program_with_status(3);
}

void show_claimed_count(const StringValue& damaged_name) {
    print_text(string_constant("Number of records in "));
    print_text(damaged_name);
    print_text(string_constant(" = "));
    print_int_line(int16_from_bytes(old_count_lo));
}

// The damaged file's blocks read so far, by record number, while where its records start is
// looked for.
using ReadBlocks = std::map<std::int16_t, std::array<std::uint8_t, k_block_record_length>>;

// The damaged file of `size` bytes as the analysis reads it, through its second opening's
// 128-byte records: each read once and kept in `read_blocks`, for the analysis reads the
// flags of both header styles, a byte apart. Bytes at or behind the end read as zeros and are
// never asked of the file; the file lies within the records' reach.
TableReader damaged_file_reader(std::uint32_t size, ReadBlocks& read_blocks) {
    return {size, [size, &read_blocks](std::uint64_t offset, std::span<std::uint8_t> into) {
                std::fill(into.begin(), into.end(), std::uint8_t{0});
                const std::uint64_t end = std::min<std::uint64_t>(offset + into.size(), size);
                for (std::uint64_t at = offset; at < end;) {
                    const auto record = static_cast<std::int16_t>(at / k_block_record_length + 1);
                    auto [kept, is_new] = read_blocks.try_emplace(record);
                    if (is_new) {
                        read_record(k_damaged_blocks, record);
                        std::copy_n(old_block.bytes, k_block_record_length, kept->second.begin());
                    }
                    const std::uint64_t within = at % k_block_record_length;
                    const std::uint64_t piece =
                        std::min<std::uint64_t>(k_block_record_length - within, end - at);
                    std::copy_n(kept->second.begin() + static_cast<std::ptrdiff_t>(within), piece,
                                into.begin() + static_cast<std::ptrdiff_t>(at - offset));
                    at += piece;
                }
            }};
}

// What the damaged file's name names: a disk file, whose records are looked for, or a device
// named as a file (a serial port), which has no records to look for and no length.
enum class DamagedFile { disk_file, device };

// Where the damaged file's records start, for the new-structure file's fields, as the
// dialogue and the commands both judge it (header_length_for_records). Opens the damaged file
// a second time, for reading only, over its first opening's handle, and closes it again; the
// first opening keeps its lock.
std::int16_t damaged_records_start(DamagedFile damaged, std::int16_t header_length,
                                   std::span<const FieldFacts> structure_fields) {
    if (damaged == DamagedFile::device) return header_length;
    const std::uint32_t size = record_file_length(k_damaged_file);
    if (size > k_block_records_reach) return header_length;  // where they start is not told
    open_record_file_copy(k_damaged_file, k_damaged_blocks, k_block_record_length);
    bind_fields(k_damaged_blocks, {{old_block, k_block_record_length}});
    ReadBlocks read_blocks;
    // new_tail22 starts at byte 10 of the new-structure header: the record length.
    const auto record_length = static_cast<std::uint16_t>(int16_from_bytes(new_tail22));
    // The typed count, as the low word it goes into, is taken where its records fill the file.
    const TemplateFit fit = fit_template(
        damaged_file_reader(size, read_blocks), static_cast<std::uint32_t>(field_count),
        static_cast<std::uint32_t>(header_length), record_length,
        static_cast<std::uint32_t>(static_cast<std::uint16_t>(new_count)), structure_fields);
    close_file(k_damaged_blocks);
    return static_cast<std::int16_t>(
        header_length_for_records(fit, static_cast<std::uint32_t>(header_length)));
}

// Writes the new header: the new count in bytes 4-5, where the records start in bytes 8-9.
void write_new_header(std::int16_t records_start) {
    bind_fields(k_damaged_file, {{old_record, 32}});
    assign_left(
        concat_strings(
            concat_strings(
                concat_strings(concat_strings(new_stamp, int16_to_bytes(new_count)), new_count_hi),
                int16_to_bytes(records_start)),
            new_tail22),
        old_record);
    write_record(k_damaged_file, 1);
}

void copy_descriptors() {
    bind_fields(k_structure_file, {{new_record, 32}});
    const std::int16_t limit = field_count;
    for (descriptor_index = 1; descriptor_index <= limit; ++descriptor_index) {
        read_record(k_structure_file, static_cast<std::int16_t>(descriptor_index + 1));
        assign_left(new_record, old_record);
        write_record(k_damaged_file, static_cast<std::int16_t>(descriptor_index + 1));
    }
    // The record behind the descriptors starts with the end mark and the byte after it.
    read_record(k_structure_file, static_cast<std::int16_t>(field_count + 2));
    bind_fields(k_structure_file, {{new_end_mark, 1}, {new_after_mark, 1}});
}

// Whether the first record's deletion flag, the byte at `offset`, must become a blank; reads
// the record of `record_length` bytes through the 1-byte view, up to its first byte that is
// not zero (the flag alone, but for a zero flag), the file's end or the last record number.
bool deletion_flag_is_damaged(std::int16_t offset, std::uint32_t record_length) {
    const std::uint32_t length = record_file_length(k_damaged_file);
    const auto start = static_cast<std::uint32_t>(offset);
    const std::uint32_t end = std::min<std::uint32_t>(
        {length, start + record_length, static_cast<std::uint32_t>(k_last_record_number)});
    std::vector<std::uint8_t> record;
    for (std::uint32_t at = start; at < end && (record.empty() || record.back() == 0); ++at) {
        read_record(k_damaged_file, static_cast<std::int16_t>(at + 1));
        record.push_back(old_byte.bytes[0]);
    }
    return first_flag_needs_blank(static_cast<std::uint16_t>(new_count), length, start, record);
}

// With single-byte records: the end mark (and the byte after it, for a 32n + 34 header,
// unless the records start there) from the new-structure file, then the first record's
// deletion flag, at `records_start`, where it is damaged. A device is closed and opened again
// by its name with single-byte records, as it has no handle to keep; its transfers move byte
// counts, and the first one here, above its record length, fails.
void write_end_of_header(const StringValue& damaged_name, DamagedFile damaged,
                         std::int16_t header_length, std::int16_t records_start,
                         std::uint32_t record_length) {
    if (damaged == DamagedFile::device) {
        close_file(k_damaged_file);
        open_record_file(string_constant("R"), k_damaged_file, damaged_name, k_byte_record_length);
    } else {
        // The same handle, and with it the lock, held throughout.
        reopen_record_file(k_damaged_file, k_byte_record_length);
    }
    bind_fields(k_damaged_file, {{old_byte, 1}});
    const auto end_mark =
        static_cast<std::int16_t>(end_mark_offset(static_cast<std::uint32_t>(field_count)));
    const auto head_end = static_cast<std::int16_t>(
        rebuilt_head_length(static_cast<std::uint32_t>(header_length), field_count,
                            static_cast<std::uint64_t>(records_start)));
    const StringValue* const copied[] = {&new_end_mark, &new_after_mark};
    for (std::int16_t offset = end_mark; offset < head_end; ++offset) {
        assign_left(*copied[offset - end_mark], old_byte);
        write_record(k_damaged_file, static_cast<std::int16_t>(offset + 1));
    }
    if (deletion_flag_is_damaged(records_start, record_length)) {
        assign_left(string_constant(" "), old_byte);
        write_record(k_damaged_file, static_cast<std::int16_t>(records_start + 1));
    }
}

}  // namespace

void clear_reconstruction_variables() {
    for (StringValue* view : k_views) *view = k_empty_string;
    for (FieldView* view : k_written_views) *view = {};
    new_count = 0;
    field_count = 0;
    descriptor_index = 0;
}

void reconstruct_header(StringValue& damaged_name, StringValue& structure_name) {
    // Nothing is opened, and so nothing made, until both names are known to name files.
    const DamagedFile damaged =
        refuse_unless_usable(damaged_name, " cannot be repaired:") == NamedFile::device
            ? DamagedFile::device
            : DamagedFile::disk_file;
    refuse_unless_usable(structure_name, " cannot serve as the new structure file:");
    open_existing_record_file(k_structure_file, structure_name, k_header_record_length,
                              FileAccess::read_only);
    bind_fields(k_structure_file, {{new_stamp, 4}, {new_count_lo, 2}, {new_count_hi, 2}});
    bind_fields(k_structure_file, {{new_prefix8, 8}, {new_header_len, 2}, {new_tail22, 22}});
    read_record(k_structure_file, 1);
    // The new-structure file is judged before the damaged file is opened, so that a refusal
    // leaves the damaged file as it was, and does not make one where there was none.
    const std::int16_t header_length = int16_from_bytes(new_header_len);
    std::vector<std::uint8_t> structure_head;
    const TemplateJudgement judged = judge_structure_file(structure_head);
    if (judged.refusal != nullptr) refuse_structure(damaged_name, structure_name, judged.refusal);
    field_count = judged.field_count;
    read_record(k_structure_file, 1);  // the check read the descriptors over the header

    open_existing_record_file(k_damaged_file, damaged_name, k_header_record_length,
                              FileAccess::read_write);
    lock_damaged_file(damaged_name);
    bind_fields(k_damaged_file, {{old_stamp, 4}, {old_count_lo, 2}, {old_count_hi, 2}});
    read_record(k_damaged_file, 1);

    show_claimed_count(damaged_name);
    ask_int16(string_constant("To repair header, change number of records to "), new_count);
    // Judged only once the count is typed, so that a break at the question reads no more.
    // The new-structure file's fields, as the commands read a template's, tell where a record
    // or two start where their flags alone cannot.
    const std::vector<FieldFacts> structure_fields =
        analyze_table(table_reader_over(structure_head)).fields;
    const std::int16_t records_start =
        damaged_records_start(damaged, header_length, structure_fields);
    write_new_header(records_start);
    copy_descriptors();
    write_end_of_header(damaged_name, damaged, header_length, records_start, judged.record_length);
    close_file(k_structure_file);
    close_file(k_damaged_file);
}

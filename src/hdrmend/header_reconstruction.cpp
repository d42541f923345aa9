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
// The records are looked for through a second, read-only opening of the damaged file, whose
// bytes are read in pieces at any offset (not by record numbers, which would stop short of a
// large file): a file of up to 4 MiB in one read, a larger one a piece for each place the look
// samples. So the look costs a handful of calls at every size, and reaches the end of any file.
//
// Each file is opened by name once, and only when it is there: the new-structure file for
// reading only, the damaged file for reading and writing. The damaged file's second opening
// and its single-byte records are taken over the handle of its first opening, never by its
// name again, so that another file put under the name meanwhile is neither judged nor
// written.
#include "hdrmend/header_reconstruction.h"

#include <algorithm>
#include <cstdint>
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
// The damaged file opened again to look for its records, which reads its bytes in pieces.
constexpr FileNumber k_damaged_copy = 3;
constexpr std::int16_t k_copy_record_length = 128;  // no record of it is read
// A file of at most this many bytes is read for the look in one piece; a larger one in pieces
// of k_look_piece_bytes, each where the look first asks for a byte of it.
constexpr std::uint32_t k_look_whole_bytes = 4u << 20;
constexpr std::uint32_t k_look_piece_bytes = 64u << 10;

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

std::int16_t new_count;
std::int16_t field_count;
std::int16_t descriptor_index;

StringValue* const k_views[] = {
    &new_stamp,  &new_count_lo, &new_count_hi,   &new_prefix8, &new_header_len, &new_tail22,
    &new_record, &new_end_mark, &new_after_mark, &old_stamp,   &old_count_lo,   &old_count_hi,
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
// any judgement reads it, is read in one transfer and kept in `head`, and judged record by
// record as the dialogue reads records. The record buffer is left as it was.
TemplateJudgement judge_structure_file(std::vector<std::uint8_t>& head) {
    const std::uint32_t size = record_file_length(k_structure_file);
    head.assign(static_cast<std::size_t>(std::min<std::uint64_t>(size, k_most_rebuilt_bytes)), 0);
    read_record_file_bytes(k_structure_file, 0, head);
    return judge_template_records(
        [&head](std::uint32_t record, std::span<std::uint8_t> into) {
            const std::size_t from = std::size_t{record} * k_header_record_size;
            for (std::size_t at = 0; at < into.size(); ++at) {
                into[at] = from + at < head.size() ? head[from + at] : 0;
            }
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

// The damaged file's pieces read while where its records start is looked for, in the slots
// of one buffer that the program holds from its start, so that a look allocates nothing. A
// file of up to k_look_whole_bytes is one piece; a larger one takes pieces of
// k_look_piece_bytes, and where the look asks for more pieces than the buffer holds, the
// oldest one's slot is read over.
constexpr std::size_t k_look_slots = k_look_whole_bytes / k_look_piece_bytes;
std::uint8_t g_look_bytes[k_look_whole_bytes];

struct ReadPieces {
    std::uint64_t piece_in[k_look_slots];  // the offset of the piece each slot holds
    std::size_t used;                      // slots that hold a piece
    std::size_t next_slot;                 // the slot the next new piece takes once all are used
};

// The damaged file of `size` bytes as the analysis reads it, through its second opening: in
// pieces, each read once and kept in `pieces`, for the analysis reads the flags of each start
// it weighs, a byte or a few records apart. Bytes at or behind the end read as zeros and are
// never asked of the file. So the look costs one read for a file of up to k_look_whole_bytes,
// and for a larger one a read for each piece that holds what it samples: the head, a few dozen
// flags spread over the records, and the last bytes.
TableReader damaged_file_reader(std::uint32_t size, ReadPieces& pieces) {
    const std::uint64_t piece_size =
        size <= k_look_whole_bytes ? std::max<std::uint32_t>(size, 1) : k_look_piece_bytes;
    const std::size_t slots = size <= k_look_whole_bytes ? 1 : k_look_slots;
    pieces.used = 0;
    pieces.next_slot = 0;
    // The slot that holds the piece from `first`, read into it where none does.
    const auto piece_at = [size, piece_size, slots, &pieces](std::uint64_t first) {
        for (std::size_t slot = 0; slot < pieces.used; ++slot) {
            if (pieces.piece_in[slot] == first) return slot;
        }
        std::size_t slot = pieces.used;
        if (pieces.used < slots) {
            ++pieces.used;
        } else {
            slot = pieces.next_slot;
            pieces.next_slot = (slot + 1) % slots;
        }
        pieces.piece_in[slot] = first;
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, size - first));
        read_record_file_bytes(
            k_damaged_copy, first,
            std::span(g_look_bytes).subspan(slot * static_cast<std::size_t>(piece_size), length));
        return slot;
    };
    return {size, [size, piece_size, piece_at](std::uint64_t offset, std::span<std::uint8_t> into) {
                std::fill(into.begin(), into.end(), std::uint8_t{0});
                const std::uint64_t end = std::min<std::uint64_t>(offset + into.size(), size);
                for (std::uint64_t at = offset; at < end;) {
                    const std::uint64_t first = at / piece_size * piece_size;
                    const std::size_t slot = piece_at(first);
                    const std::uint64_t piece_end =
                        std::min<std::uint64_t>(first + piece_size, size);
                    const std::uint64_t piece = std::min(piece_end, end) - at;
                    std::copy_n(g_look_bytes + slot * piece_size + (at - first), piece,
                                into.begin() + static_cast<std::ptrdiff_t>(at - offset));
                    at += piece;
                }
            }};
}

// What the damaged file's name names: a disk file, whose records are looked for, or a device
// named as a file (a serial port), which has no records to look for and no length.
enum class DamagedFile { disk_file, device };

// What the look found: where the damaged file's records start, and the first record's bytes
// there as the file holds them (up to the new-structure file's record length), which the
// head's writes, all before that start, leave as they are.
struct RecordsLook {
    std::int16_t start;
    std::vector<std::uint8_t> first_record;
};

// Where the damaged file's records start, for the new-structure file's fields, as the
// dialogue and the commands both judge it (header_length_for_records). Opens the damaged file
// a second time, for reading only, over its first opening's handle, and closes it again; the
// first opening keeps its lock. A device is not looked into: its records start where the
// new-structure file's header ends, and it has no first record to judge.
RecordsLook look_for_records(DamagedFile damaged, std::int16_t header_length,
                             std::span<const FieldFacts> structure_fields) {
    if (damaged == DamagedFile::device) return {header_length, {}};
    const std::uint32_t size = record_file_length(k_damaged_file);
    open_record_file_copy(k_damaged_file, k_damaged_copy, k_copy_record_length);
    ReadPieces pieces = {};
    const TableReader reader = damaged_file_reader(size, pieces);
    // new_tail22 starts at byte 10 of the new-structure header: the record length.
    const auto record_length = static_cast<std::uint16_t>(int16_from_bytes(new_tail22));
    // The typed count, as the low word it goes into, is taken where its records fill the file.
    const TemplateFit fit = fit_template(
        reader, static_cast<std::uint32_t>(field_count), static_cast<std::uint32_t>(header_length),
        record_length, static_cast<std::uint32_t>(static_cast<std::uint16_t>(new_count)),
        structure_fields);
    RecordsLook look = {static_cast<std::int16_t>(header_length_for_records(
                            fit, static_cast<std::uint32_t>(header_length))),
                        {}};
    const auto start = static_cast<std::uint64_t>(look.start);
    if (start < size) {
        look.first_record.resize(
            static_cast<std::size_t>(std::min<std::uint64_t>(record_length, size - start)));
        reader.read(start, look.first_record);
    }
    close_file(k_damaged_copy);
    return look;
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

// With single-byte records: the end mark (and the byte after it, for a 32n + 34 header,
// unless the records start there) from the new-structure file, then the first record's
// deletion flag, at `records_start`, where it is damaged. A device is closed and opened again
// by its name with single-byte records, as it has no handle to keep; its transfers move byte
// counts, and the first one here, above its record length, fails.
void write_end_of_header(const StringValue& damaged_name, DamagedFile damaged,
                         std::int16_t header_length, const RecordsLook& look) {
    const std::int16_t records_start = look.start;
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
    if (first_flag_needs_blank(static_cast<std::uint16_t>(new_count),
                               record_file_length(k_damaged_file),
                               static_cast<std::uint64_t>(records_start), look.first_record)) {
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
    const RecordsLook look = look_for_records(damaged, header_length, structure_fields);
    write_new_header(look.start);
    copy_descriptors();
    write_end_of_header(damaged_name, damaged, header_length, look);
    close_file(k_structure_file);
    close_file(k_damaged_file);
}

// The rules of a dBASE III header repair, in one place for the dialogue and the commands:
// the field count a header length gives, the judgement of a new-structure file (the
// template), how many of its bytes the repair copies, when the first record's deletion flag
// is set, how long the repaired file is, and whether a count the user gives fits the file.
//
// Pure procedures over bytes: nothing here reads or writes a file. Offsets count from the
// start of the file, from 0. A header of n fields is 32n + 33 bytes (the descriptors end with
// the byte 0D) or, from older writers, 32n + 34.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "dbase/header_geometry.h"

inline constexpr std::uint8_t k_descriptors_end_mark = 0x0D;
inline constexpr std::uint8_t k_end_of_file_mark = 0x1A;
// The deletion flags of a record: kept, or deleted.
inline constexpr std::uint8_t k_record_kept = ' ';
inline constexpr std::uint8_t k_record_deleted = '*';

// A 16-bit little-endian word of `bytes` at `at`; 0 where `bytes` end before it.
std::uint16_t header_word(std::span<const std::uint8_t> bytes, std::uint32_t at);
// The 32-bit record count of a header's first block; 0 where `bytes` end before it.
std::uint32_t header_count(std::span<const std::uint8_t> bytes);
// Writes `value` as a 16-bit little-endian word at `at`, which `bytes` must hold.
void put_header_word(std::span<std::uint8_t> bytes, std::uint32_t at, std::uint16_t value);

// The number of field descriptors a header of `header_length` bytes holds, by the rule the
// files are written with: (h - 34) / 32 in 16-bit arithmetic, rounded half away from zero in
// Single arithmetic. Usable only from 0 to k_most_field_count.
std::int16_t field_count_of_header_length(std::int16_t header_length);

// How many bytes from the start of a template its judgement reads, given its first 32 bytes
// (fewer when the file is shorter) and its size: through the end mark when the header length
// gives a usable field count that the file holds, else just the 32.
std::uint32_t template_bytes_to_judge(std::span<const std::uint8_t> first_bytes,
                                      std::uint64_t size);

// Why a template of `size` bytes cannot serve as the new structure, or nullptr when it can.
// `head` holds its first template_bytes_to_judge bytes (or all of them, when fewer). The
// reasons are sentences for the user: its header length, its field descriptors, their end
// mark at 32n + 32, and a record length of 1 (the deletion flag) plus the fields' lengths.
const char* template_refusal(std::span<const std::uint8_t> head, std::uint64_t size);

// A template's head as the dialogue and the commands both judge it: why it cannot serve, and
// where it can, the shape its header gives the rebuilt one.
struct TemplateJudgement {
    const char* refusal;          // template_refusal; nullptr when it can serve
    std::int16_t field_count;     // field_count_of_header_length; 0 when refused
    std::uint32_t header_length;  // bytes 8-9; 0 when refused
    std::uint32_t record_length;  // bytes 10-11; 0 when refused
};

// The judgement of a template of `size` bytes whose first bytes are `head`, as for
// template_refusal.
TemplateJudgement judge_template_head(std::span<const std::uint8_t> head, std::uint64_t size);

// Reads the template's 32-byte record `record` (from 0) into `into`: zeros behind its end.
using TemplateRecordRead = std::function<void(std::uint32_t record, std::span<std::uint8_t> into)>;

// The same judgement for a template read a record at a time, as the dialogue reads one: only
// the records template_bytes_to_judge asks for, from the first on.
TemplateJudgement judge_template_records(const TemplateRecordRead& read_record, std::uint64_t size);

// How many of the template's bytes the repair copies over the head of the damaged file:
// its header through its descriptors and their end mark, min(h, 32n + 34), and never a
// byte at or behind `records_start`, where the damaged file's own records begin.
std::uint32_t rebuilt_head_length(std::uint32_t header_length, std::int16_t field_count,
                                  std::uint64_t records_start);

// Whether the first record's deletion flag, the byte at `offset`, must become a blank: only
// when the count says there are records, the file of `size` bytes holds that byte, and it
// is neither a flag (a blank, or `*` for a deleted record) nor the end-of-file mark that ends
// a table of no records, nor the 00 of a record whose bytes are all zero. Such a record was
// zeroed whole, and readers pass over a 00 flag where a blank would have them read its zero
// fields as data (dbfread then fails on the whole file).
//
// `first_record` holds the record's bytes from `offset` on, as far as the record and the file
// reach; a reader may stop at the first byte that is not zero, which decides.
bool first_flag_needs_blank(std::uint32_t count, std::uint64_t size, std::uint64_t offset,
                            std::span<const std::uint8_t> first_record);

// The length of the repaired file: as before, or as the rebuilt head where it was shorter.
std::uint64_t repaired_length(std::uint64_t size_before, std::uint32_t head_length);

// How a count the user gives (`--count N`) stands against the whole records the file holds.
// Readers believe the count: more than the file holds and they read past its end, fewer and
// the records behind the count are never seen.
enum class GivenCountVerdict {
    fits,             // the count is the whole records the file holds
    beyond_the_file,  // its records do not fit in the file
    hides_records,    // it stops short of records the file holds
};

struct GivenCount {
    GivenCountVerdict verdict;
    std::uint32_t given;
    std::uint64_t whole_records;  // RecordsLayout::implied_count
    std::uint64_t difference;     // records claimed past the file, or hidden; 0 when it fits
};

GivenCount judge_given_count(std::uint32_t given, std::uint64_t whole_records);

// Why the count is refused, as a sentence for the user, e.g. "its records do not fit in the
// file: it holds 100 whole records, not 200."; none when it fits.
std::optional<std::string> given_count_refusal(const GivenCount& count);

// What the count does when it is put in all the same, as a clause for the repair's summary
// line (no full stop), e.g. "the count 5 hides 95 records"; none when it fits.
std::optional<std::string> forced_count_effect(const GivenCount& count);

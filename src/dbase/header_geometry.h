// Where the parts of a dBASE III header lie, for a header of n field descriptors: the 32-byte
// block, the descriptors behind it, 32 bytes each, their end mark 0D at 32n + 32, and the
// records right behind the mark (a header of 32n + 33 bytes, as CREATE writes it) or one byte
// further (32n + 34, from older writers, who put a 00 there). And the most descriptors a header
// is read for, and the most a repair rebuilds.
//
// Every offset and length of the header's layout is computed here, so that the analysis, the
// inference, the repair's rules, the dialogue, the commands and the template maker all place
// the descriptors and the end mark alike. Offsets count from the start of the file, from 0;
// descriptors are numbered from 0. The field counts given stay at or below
// k_most_header_descriptors, so that no offset overflows.
#pragma once

#include <cstdint>

// The header's first block, and each field descriptor, are this many bytes.
inline constexpr std::uint32_t k_header_record_size = 32;
// Where the first block holds the version byte, the date of the last update (3 bytes: the
// year less 1900, the month, the day), the count (4 bytes), the header length and the record
// length (2 bytes each), low byte first; the block's counted part ends behind the record
// length.
inline constexpr std::uint32_t k_version_offset = 0;
inline constexpr std::uint32_t k_update_date_offset = 1;
inline constexpr std::uint32_t k_count_offset = 4;
inline constexpr std::uint32_t k_header_length_offset = 8;
inline constexpr std::uint32_t k_record_length_offset = 10;
inline constexpr std::uint32_t k_counted_block_end = 12;
// Where a field descriptor holds its field's type, its length in bytes and its decimals.
inline constexpr std::uint32_t k_descriptor_type_byte = 11;
inline constexpr std::uint32_t k_descriptor_length_byte = 16;
inline constexpr std::uint32_t k_descriptor_decimals_byte = 17;

// Where descriptor `k` starts, behind the first block and the k descriptors before it.
constexpr std::uint32_t descriptor_offset(std::uint32_t k) {
    return k_header_record_size + k_header_record_size * k;
}

// Where the end mark of `field_count` descriptors stands: 32n + 32, where descriptor n would.
constexpr std::uint32_t end_mark_offset(std::uint32_t field_count) {
    return descriptor_offset(field_count);
}

// The header length of `field_count` fields with the records right behind the end mark,
// 32n + 33: CREATE's.
constexpr std::uint32_t style_33_header_length(std::uint32_t field_count) {
    return end_mark_offset(field_count) + 1;
}

// The header length of `field_count` fields with one byte between the end mark and the
// records, 32n + 34: older writers'.
constexpr std::uint32_t style_34_header_length(std::uint32_t field_count) {
    return end_mark_offset(field_count) + 2;
}

// The bytes Visual FoxPro keeps behind the end mark as part of its header, as FoxPro's and
// FoxBASE's writers may too: such a table's records start at 32n + 296, not at 32n + 33.
inline constexpr std::uint32_t k_visual_foxpro_area = 263;

// How many whole descriptors lie between the first block and `offset` (at least 32): for an
// end mark's offset, the descriptors it ends; for a header length of either style, its n.
constexpr std::uint32_t descriptors_before(std::uint32_t offset) {
    return (offset - k_header_record_size) / k_header_record_size;
}

// Whether `length` is the header length of either style for some `field_count` of 1 or more.
constexpr bool is_header_length_of_fields(std::uint64_t length) {
    return length >= style_33_header_length(1) &&
           (length % k_header_record_size == 1 || length % k_header_record_size == 2);
}

// The most descriptors the analysis and the inference look through for the end mark. A round
// bound, not one of a writer's: dBASE III allows 128 fields and the other members of the
// family 255, but a header length is an unsigned 16-bit word, so a damaged or foreign header
// may claim far more. 1,024 holds every header a repair can rebuild (k_most_field_count) with
// a little room, and keeps what is read of any table's head near 32 KiB.
inline constexpr std::uint32_t k_most_header_descriptors = 1024;
// The most of a table's head that is ever read for its header: that many descriptors, their
// end mark and the byte behind it. Also the latest place the records of a table start.
inline constexpr std::uint32_t k_most_head_bytes =
    style_34_header_length(k_most_header_descriptors);

// The most fields of a template that a repair rebuilds a header from. The dialogue reads the
// header length as a signed 16-bit number and writes the end of the header through 1-byte
// records numbered up to the first record's flag, 32n + 35, also signed 16-bit: the largest n
// for which all of them stay at or below 32767 is 1,022 (32 x 1,022 + 35 = 32,739, where 1,023
// fields would put the end mark at 32,768). The commands keep the same limit, so that both
// refuse the same templates.
inline constexpr std::int16_t k_most_field_count = 1022;
// The bytes a repair can rewrite at the head of a table: the rebuilt header of the most
// fields (32n + 34 bytes at most), and the first record's deletion flag right behind it.
inline constexpr std::uint64_t k_most_rebuilt_bytes =
    style_34_header_length(k_most_field_count) + 1;

static_assert(style_34_header_length(k_most_field_count) + 1 <= 32767,
              "the dialogue's record numbers reach the first flag of the largest header");
static_assert(end_mark_offset(k_most_field_count + 1) > 32767,
              "one field more puts the end mark beyond the dialogue's reach");
static_assert(k_most_field_count <= k_most_header_descriptors,
              "every header a repair rebuilds is read whole");

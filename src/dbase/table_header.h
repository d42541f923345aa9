// A dBASE III header made from its fields, as CREATE writes it: the first 32 bytes (the
// version, the date of last update, the count, the header length and the record length, and
// zero bytes in 12-31), a 32-byte descriptor for each field, the end mark 0D, and for an empty
// table the end-of-file byte 1A. For the template maker and for a header rebuilt from a table's
// own descriptors.
//
// Pure: the date comes from the caller, and the table's bytes from its analysis.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dbase/table_analysis.h"

// 03, or 83 where a field is a memo field (M).
std::uint8_t version_for_fields(std::span<const FieldFacts> fields);

// 1, the deletion flag, plus the lengths of the fields.
std::uint32_t record_length_of_fields(std::span<const FieldFacts> fields);

// The header length CREATE writes: the descriptors and the end mark, 32n + 33.
std::uint32_t created_header_length(std::size_t field_count);

struct HeaderBlock {
    std::uint8_t version;
    std::uint8_t year_byte;  // the year less 1900
    std::uint8_t month;
    std::uint8_t day;
    std::uint32_t count;
    std::uint16_t header_length;
    std::uint16_t record_length;
};

// The first 32 bytes of the header: bytes 12-31 zero.
std::vector<std::uint8_t> header_block_bytes(const HeaderBlock& block);

// The whole of an empty table of `fields`: the header block with the count 0 and the date
// given, the descriptors, 0D, then 1A.
std::vector<std::uint8_t> empty_table_bytes(std::span<const FieldFacts> fields,
                                            std::uint8_t year_byte, std::uint8_t month,
                                            std::uint8_t day);

// A date of last update as bytes 1-3 hold it.
struct HeaderDate {
    std::uint8_t year_byte;  // the year less 1900
    std::uint8_t month;
    std::uint8_t day;
};

// Whether the first 32 bytes of the table `facts` describes can be rebuilt from its own field
// descriptors, with no template: they are all sound and their end mark found
// (TableFacts::fields_record_length), bytes 10-11 can hold the record length they take, the
// records are found where they put them, the first record's flag lies where a repair may write
// (k_most_rebuilt_bytes), and the table is of a kind whose header hdrmend rebuilds.
bool own_descriptors_rebuild(const TableFacts& facts);

// The first 32 bytes rebuilt from the table's own descriptors, for a table they can rebuild
// (own_descriptors_rebuild); `stored` is its first 32 bytes as they are. The version 03, or 83
// with a memo field; the date `today`, unless bytes 1-3 hold a date already (is_update_date),
// which is kept; the count `count`; the header length where the records start; the record
// length the records were found to have (1 plus the fields' lengths, or the header's where the
// records are padded or a descriptor's length byte is damaged).
//
// Where the version byte is damaged, the block was overwritten, and bytes 12-31 are made zero,
// as CREATE writes them. Where it names a member of the family, bytes 12-31 are kept: they
// hold the writer's code page (byte 29), by which readers decode the records, and the flags
// and index mark of FoxPro and dBASE IV. A table of a member other than dBASE III keeps its
// version byte too: 03 or 83 would make it another kind.
std::vector<std::uint8_t> own_header_block(const TableFacts& facts,
                                           std::span<const std::uint8_t> stored, HeaderDate today,
                                           std::uint32_t count);

// What a dBASE III table's bytes say about it: the header as stored, which field descriptors
// are sound and where their end mark is, where the records start, the count the size implies,
// the first records when zero bytes overwrote them, and each problem found. The diagnosis
// behind `hdrmend check`, and what `hdrmend repair` relies on to find the count and the
// records' start itself. And a template held against a table: where its structure puts the
// records, and where its fields differ from the table's own.
//
// Pure: the bytes come through a TableReader, and only a few hundred KiB of a table are ever
// read, whatever its size (the head, a few dozen sampled deletion flags, the last byte), and
// at most 1 MiB more where the records begin with zero bytes. Offsets count from the start of
// the file, from 0; records are numbered from 1.
//
// How the records lie and end (records_layout.h), where they start and a template's fit
// (records_start.h) and the family member a version byte names (table_kind.h) are held apart;
// this header brings them in for its callers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dbase/field.h"
#include "dbase/finding.h"
#include "dbase/record_values.h"
#include "dbase/records_layout.h"
#include "dbase/records_start.h"
#include "dbase/table_kind.h"
#include "dbase/table_reader.h"

// A descriptor's length byte mended: the field (from 0), the length it holds and the one
// under which every value of the records reads.
struct DescriptorMend {
    std::size_t field;
    std::uint8_t stored_length;
    std::uint8_t length;
};

struct TableFacts {
    std::uint64_t size;
    bool has_header;  // the file holds the 32 bytes of a header at all
    // The member of the family its version byte names. None where that byte is no member's:
    // the table is then judged as a dBASE III table whose version byte is damaged.
    std::optional<TableKind> kind;
    bool descriptors_read;  // false for a dBASE 7 table, whose 48-byte descriptors are not read
    // The header as stored.
    std::uint8_t version;
    std::uint8_t year_byte, month, day;  // the date of last update: year - 1900, 1-12, 1-31
    std::uint32_t count;                 // bytes 4-7
    std::uint16_t header_length;         // bytes 8-9
    std::uint16_t record_length;         // bytes 10-11
    // The descriptors: the sound ones in order, and how many lie before the end mark.
    std::vector<FieldFacts> fields;
    std::uint32_t descriptors;  // before the end mark; the sound run when none was found
    std::optional<std::uint64_t> end_mark;
    std::optional<std::uint32_t> fields_record_length;  // 1 + the lengths, when all are sound
    RecordsLayout records;
    std::optional<ZeroedRecords> zeroed_records;  // for `records`, when found
    // Where the end mark 0D of the descriptors the header length counts should stand, but
    // another byte does; the descriptors before it are sound and take the record length.
    std::optional<std::uint64_t> end_mark_lost;
    // The version byte names another member of the family, but the header is laid out as
    // dBASE III's and its records lie as dBASE III's do: the byte is damaged, and `kind` is
    // none.
    bool version_contradicted;
    // One descriptor whose length byte is damaged, told by the record length and the values.
    std::optional<DescriptorMend> descriptor_mend;
    // What the records hold under `records`, with `fields` (the mended descriptor's length in
    // place): none where the descriptors are not all sound or the records were not found.
    std::optional<ValueReading> values;
    // The records are one byte longer than their fields, as the header's record length says,
    // every value reads so, and that byte is a blank or a zero: a pad byte behind each record,
    // which readers that take the header's length skip.
    bool records_padded;
    // Everything but the count (and a cut last record) is sound: setting the count mends it.
    bool header_sound;
    // Each problem found; none for a sound table. The zeroed records' one, which no repair of
    // the header mends, comes last.
    std::vector<Finding> problems;
    // What is worth knowing of a sound table, such as bytes kept behind its end byte.
    std::vector<Finding> notes;
};

// The fields as the records hold them: the sound descriptors', with a mended length byte's
// length (TableFacts::descriptor_mend) in place.
std::vector<FieldFacts> fields_as_held(const TableFacts& facts);

// The diagnosis of `table`. Where its stored count fills the file exactly with whole records
// (and perhaps a final 1A), deletion flags that are all zero do not refuse that layout.
TableFacts analyze_table(const TableReader& table);

// Where the fields of a template differ from the table's own descriptors, as sentences for
// the user: their count, then the first field that differs, as it is on both sides, e.g.
// "field 2 is AMOUNT N(10,2) in the table but AMOUNT N(8,2) in the template.". None when they
// match, and none when the table's descriptors are not all sound with their end mark found
// (TableFacts::fields_record_length unset): then the template is what tells the fields.
// `template_facts` is analyze_table over the template's head (table_reader_over).
std::vector<Finding> field_differences(const TableFacts& table, const TableFacts& template_facts);
// The same for a template given by the bytes of its head, as far as the file goes: the check
// and the repair hold a judged template's fields against a table's by this.
std::vector<Finding> field_differences(const TableFacts& table,
                                       std::span<const std::uint8_t> template_head);

// Why a template whose version byte is `template_version` cannot rebuild the header of `table`,
// or none when it can: its version byte is no member's of the family, its header is not of
// dBASE III's layout, or the table is of another member of the family than it. Code
// "template_kind_differs".
std::optional<Finding> template_kind_refusal(const TableFacts& table,
                                             std::uint8_t template_version);

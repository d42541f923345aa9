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
#include "dbase/table_reader.h"

// The most of a run of zero bytes at the records' start that the analysis reads.
inline constexpr std::uint64_t k_most_zero_run_bytes = std::uint64_t{1} << 20;

// Where the records were found to start, and by which rule.
enum class RecordsStart {
    header_length,  // where the stored header length says
    style_33,       // 32n + 33: right behind the end mark of n descriptors
    style_34,       // 32n + 34: one byte further, as older writers put them
    visual_foxpro,  // 32n + 296: behind the end mark and the 263 bytes Visual FoxPro keeps there
                    // (which FoxPro and FoxBASE writers may keep too)
    not_found,      // no start fits the size and the sampled deletion flags
};

// How the records end. Readers that read to the end of the file stop at a 1A where a record's
// flag would stand, so bytes behind one are no records of theirs; bytes behind the last record
// with no 1A before them are read as records that were never written.
enum class RecordsEnd {
    file_end,      // the last whole record ends the file
    end_byte,      // a 1A stands where the next record's flag would, and ends the records
    cut_record,    // a record begun behind the whole ones is cut short by the end of the file
    bytes_behind,  // bytes that are no record's follow the last record, and no 1A before them
};

// How records of `record_length` bytes lie from `start` on. The records end at the first 1A
// where a record's flag would stand; without one, at the last record whose flag is sound (a
// blank or `*`): bytes behind it, a run of zero bytes padding the file among them, are not
// records. The end is looked for in the file's last bytes only (at most
// k_most_tail_bytes of them).
struct RecordsLayout {
    RecordsStart rule;
    std::uint64_t start;          // meaningful unless rule is not_found
    std::uint32_t record_length;  // 0 when no record length is known
    std::uint64_t implied_count;  // whole records from the start to their end
    RecordsEnd end;
    bool end_of_file_byte;       // a 1A ends the records, or the cut record as the file's last byte
    std::uint32_t cut_bytes;     // bytes of a cut last record but that 1A; 0 unless cut_record
    std::uint64_t bytes_behind;  // behind the end byte, or behind the last record; else 0
};

// The most bytes at the end of a file looked through for where its records end.
inline constexpr std::uint64_t k_most_tail_bytes = std::uint64_t{1} << 20;

// Where the byte behind the layout's whole records stands: where a 1A ends them.
std::uint64_t records_end_offset(const RecordsLayout& layout);

// Whether a repair writes a 1A at records_end_offset: where the records are followed by a cut
// record or by bytes that are no record's, so that readers stop there.
bool records_need_end_byte(const RecordsLayout& layout);

// The members of the dBASE family, told by the version byte. They share the 32-byte header and
// its count, header length and record length; all but dBASE 7 have 32-byte field descriptors.
enum class TableKind {
    dbase3,         // 03, or 83 with memo fields (FoxPro writes 03 too)
    foxbase,        // 02, FB
    foxpro,         // F5: FoxPro with memo fields
    dbase4,         // 43, 63, 8B, CB
    visual_foxpro,  // 30, 31, 32
    dbase7,         // 04, 8C: 48-byte descriptors, not read here
};

// The kind whose version byte `version` is; none for a byte no member writes.
std::optional<TableKind> table_kind_of(std::uint8_t version);
// Its name, e.g. "Visual FoxPro".
const char* table_kind_name(TableKind kind);
// The kind and version as words, e.g. "a Visual FoxPro table (version 30)".
std::string table_kind_text(TableKind kind, std::uint8_t version);

// Whether the last record of a run of zero bytes is known, or lies past what is read of it.
enum class ZeroRunEnd {
    seen,                 // the run ends at a byte that is not zero, or at the records' end
    past_the_read_limit,  // the run goes on past the bytes read; `last` is the least it is
};

// The records, from record 1, that a run of zero bytes from the records' start covers wholly
// or partly. dBASE III never writes a zero byte into a record (its fields are padded with
// blanks), so such a run is damage: an overwrite from the start of the file, such as
// `dd if=/dev/zero bs=512 count=1 conv=notrunc`, that reached past the header. A blank first
// deletion flag before the zeros belongs to the run, as a repair puts one there.
struct ZeroedRecords {
    std::uint64_t first;  // 1: the run starts with the records
    std::uint64_t last;
    ZeroRunEnd end;
};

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
    bool judged;  // false for a dBASE 7 table, whose descriptors are not read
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

// What a template's structure says about where a table's records lie: the table's records
// for the template's header styles (32n + 33 and 32n + 34) and record length.
struct TemplateFit {
    RecordsLayout records;  // in the table, with the template's record length
    bool style_matches;     // the records start where the template's header ends
    std::optional<ZeroedRecords> zeroed_records;  // for `records`
};

// The fields as the records hold them: the sound descriptors', with a mended length byte's
// length (TableFacts::descriptor_mend) in place.
std::vector<FieldFacts> fields_as_held(const TableFacts& facts);

// The diagnosis of `table`. Where its stored count fills the file exactly with whole records
// (and perhaps a final 1A), deletion flags that are all zero do not refuse that layout.
TableFacts analyze_table(const TableReader& table);

// Where the records of `table` lie for a template of `field_count` fields, `header_length`
// bytes of header and `record_length`-byte records. The template is judged sound already, so
// `field_count` is at most k_max_field_count.
// `given_count`, a count the user gives, is taken where its records fill the file exactly, even
// when the deletion flags there are all zero. The starts looked at are the template's two
// header styles and, behind its end mark, the 263 bytes Visual FoxPro keeps there. Where the
// template's fields are given, a start whose flags hold is passed over for another under which
// the fields' values read better (a record or two with bytes behind them, which the flags
// alone cannot place).
TemplateFit fit_template(const TableReader& table, std::uint32_t field_count,
                         std::uint32_t header_length, std::uint32_t record_length,
                         std::optional<std::uint32_t> given_count = std::nullopt,
                         std::span<const FieldFacts> template_fields = {});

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

// The zeroed records as words: "records 1 to 11", "record 1", or "records 1 to at least 25576"
// when the run goes on past what is read of it.
std::string zeroed_records_text(const ZeroedRecords& zeroed);
// The problem for them, "zeroed_records": e.g. "records 1 to 11 hold zero bytes where their
// data was: restore them from a copy."
Finding zeroed_records_problem(const ZeroedRecords& zeroed);

// Whether a header of this kind can be rebuilt from a template: the members whose header is
// dBASE III's, 32n + 33 or 32n + 34 bytes. A table whose version byte is damaged is one.
bool rebuilt_from_templates(std::optional<TableKind> kind);

// Why a template whose version byte is `template_version` cannot rebuild the header of `table`,
// or none when it can: its version byte is no member's of the family, its header is not of
// dBASE III's layout, or the table is of another member of the family than it. Code
// "template_kind_differs".
std::optional<Finding> template_kind_refusal(const TableFacts& table,
                                             std::uint8_t template_version);

// The header length a header rebuilt from a template must hold, for a template of
// `template_header_length` bytes whose fit over the table is `fit`: where the table's records
// start when they fit only the template's other header style (32n + 33 against 32n + 34),
// else the template's own length, as when they fit its style or where they lie cannot be told.
// The dialogue and the commands both rebuild by it, so that no record byte is written over.
std::uint64_t header_length_for_records(const TemplateFit& fit,
                                        std::uint32_t template_header_length);

// The sentence for a layout's start rule, e.g. "32n + 33 (right behind the end mark)".
const char* records_start_rule_text(RecordsStart rule);

// Where a table's records start: the start whose sampled deletion flags hold and whose records
// fit the file best, a run of zero bytes that overwrote the first records, and where a
// template's structure puts the records of a table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "dbase/field.h"
#include "dbase/finding.h"
#include "dbase/record_values.h"
#include "dbase/records_layout.h"
#include "dbase/table_reader.h"

// The most of a run of zero bytes at the records' start that the analysis reads.
inline constexpr std::uint64_t k_most_zero_run_bytes = std::uint64_t{1} << 20;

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

// A start the records may have, and the rule that names it.
struct StartCandidate {
    RecordsStart rule;
    std::uint64_t start;
};

// The candidate whose sampled flags hold and whose records fit the file best (fit_rank); among
// equals, the first in order. None when no candidate's flags hold. `count_hint`, where its
// records fill the file exactly, lets flags that are all zero hold.
RecordsLayout choose_layout(const TableReader& table, std::span<const StartCandidate> candidates,
                            std::uint32_t record_length, std::optional<std::uint64_t> count_hint,
                            std::span<const FieldFacts> fields = {});

// The run of zero bytes from the records' start, read only while it lasts and never past
// k_most_zero_run_bytes. A first flag alone, zero or blank, is no run: the data behind it is
// whole, and first_flag_needs_blank (header_rules.h) mends a zero flag.
std::optional<ZeroedRecords> zeroed_records_of(const TableReader& table,
                                               const RecordsLayout& layout);

// What the records hold under a layout, read with `fields`.
ValueReading values_under(const TableReader& table, std::span<const FieldFacts> fields,
                          const RecordsLayout& layout);

// What a template's structure says about where a table's records lie: the table's records
// for the template's header styles (32n + 33 and 32n + 34) and record length.
struct TemplateFit {
    RecordsLayout records;  // in the table, with the template's record length
    bool style_matches;     // the records start where the template's header ends
    std::optional<ZeroedRecords> zeroed_records;  // for `records`
};

// Where the records of `table` lie for a template of `field_count` fields, `header_length`
// bytes of header and `record_length`-byte records. The template is judged sound already, so
// `field_count` is at most k_most_field_count.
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

// The zeroed records as words: "records 1 to 11", "record 1", or "records 1 to at least 25576"
// when the run goes on past what is read of it.
std::string zeroed_records_text(const ZeroedRecords& zeroed);
// The problem for them, "zeroed_records": e.g. "records 1 to 11 hold zero bytes where their
// data was: restore them from a copy."
Finding zeroed_records_problem(const ZeroedRecords& zeroed);

// The header length a header rebuilt from a template must hold, for a template of
// `template_header_length` bytes whose fit over the table is `fit`: where the table's records
// start when they fit only the template's other header style (32n + 33 against 32n + 34),
// else the template's own length, as when they fit its style or where they lie cannot be told.
// The dialogue and the commands both rebuild by it, so that no record byte is written over.
std::uint64_t header_length_for_records(const TemplateFit& fit,
                                        std::uint32_t template_header_length);

// What a table's records hold, read as readers read them: for records laid out at a start with
// a record length, and fields in order behind each record's deletion flag, how many of their
// values read as their fields' types (field.h), which fields do not and from which record, the
// records whose flag is neither a blank nor `*`, and the records that hold nothing but zero
// bytes. Every judgement of a layout, of a header and of a plan weighs it by this.
//
// Pure, and flat in cost: a table whose records take at most k_most_values_read_whole bytes is
// read whole; a larger one through a sample (its first and last records, and records spread
// between them). Records are numbered from 1.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dbase/field.h"
#include "dbase/finding.h"
#include "dbase/table_reader.h"

// Records whose bytes together stay under this are read whole.
inline constexpr std::uint64_t k_most_values_read_whole = 32 * 1024;
// A sample of a large table reads about this many bytes of records: fewer records where they
// are long, but never fewer than 8 (so at most 8 records of the longest, 64 KiB each).
inline constexpr std::uint64_t k_most_value_sample_bytes = 256 * 1024;
inline constexpr std::uint64_t k_most_value_reading_bytes =
    8 * 65536 > k_most_value_sample_bytes ? 8 * 65536 : k_most_value_sample_bytes;

// The records named in a sentence: the first few.
inline constexpr std::size_t k_most_records_named = 5;

// Where records lie: `count` records of `record_length` bytes from `start`.
struct RecordsGeometry {
    std::uint64_t start;
    std::uint32_t record_length;
    std::uint64_t count;
};

// One field's values in the records read.
struct FieldValues {
    std::uint64_t unread;        // values that do not read as the field's type
    std::uint64_t first_unread;  // the record of the first of them; 0 when none
};

struct ValueReading {
    std::uint64_t records;            // records read, zero ones among them
    bool whole;                       // every record of the geometry was read
    std::uint64_t values;             // values judged: fields times the records not all zero
    std::uint64_t values_read;        // of those, the ones that read as their type
    std::vector<FieldValues> fields;  // one for each field, in order
    std::uint64_t bad_flags;          // records read whose flag is no deletion flag
    std::vector<std::uint64_t> bad_flag_records;  // the first k_most_records_named of them
    std::uint64_t zero_records;  // records read that zeros overwrote: all, or from their start
};

// The values of `fields` in the records `geometry` places. A field that reaches past the
// record length reads as nothing, and so does not read.
ValueReading read_record_values(const TableReader& table, std::span<const FieldFacts> fields,
                                const RecordsGeometry& geometry);

// Whether the values read are all of them (zero records aside), and whether most of them are:
// at least nine in ten, enough that a header which places them so is the table's own and what
// does not read is damage to the records themselves.
bool all_values_read(const ValueReading& reading);
bool most_values_read(const ValueReading& reading);

// The problems the values tell, for the fields that do not read, e.g. "field AGE N(4,0): 37 of
// 50 values are not numbers, the first in record 3." (code "values_unreadable"); and for
// flags that are neither blank nor `*`: "records 4 and 9 have deletion flags that are neither a
// blank nor *." (code "deletion_flags_invalid").
std::vector<Finding> value_problems(std::span<const FieldFacts> fields,
                                    const ValueReading& reading);

// Records as words: "record 4", "records 4 and 9", "records 4, 9, 12 and 2 more".
std::string records_named_text(std::span<const std::uint64_t> records, std::uint64_t total);

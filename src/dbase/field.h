// One field of a table: its 32-byte descriptor read and written, the rules its name, type,
// length and decimals keep, the one way a field is shown ("AGE N(3,0)"), and whether the bytes
// of one record's field read as its type, as the readers users open tables with read them
// (dbfread, python3-dbf, pyshp, GDAL).
//
// Pure: bytes in, facts out. A descriptor's bytes count from 0 within the descriptor; a
// value's bytes are exactly the field's bytes in one record.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A field descriptor that is sound: a name of letters, digits and underscores, a type among
// C N D L M F, and a length and decimals that type allows. In the other members of the family
// a field may be of a type dBASE III lacks: it is taken as it stands, and not judged.
struct FieldFacts {
    std::string name;
    char type;
    std::uint8_t length;  // bytes in each record, 1-255
    std::uint8_t decimals;
    bool judged;  // its type is one of dBASE III's, and its length and decimals were judged
};

// The widest number dBASE III writes. GDAL and QGIS write wider ones (N(24,15) for a real,
// N(20,0) for a large integer) that every reader takes: a wider number is worth a note, not
// damage.
inline constexpr std::uint8_t k_widest_dbase3_number = 19;

// Whether a descriptor is read as one of dBASE III's, or of another member of the family, whose
// system fields may start with `_` and whose types dBASE III lacks are taken as they stand.
enum class DescriptorFamily { dbase3, other_member };

// The field a descriptor holds when it is sound. Its name is read up to the first zero byte, as
// readers read it: bytes behind that zero are what a writer left in its buffer, not the name.
std::optional<FieldFacts> field_from_descriptor(std::span<const std::uint8_t> descriptor,
                                                DescriptorFamily family);

// The field's 32-byte descriptor: the name padded with zero bytes to 11, the type, zero bytes,
// the length and the decimals, then zero bytes.
std::vector<std::uint8_t> descriptor_bytes(const FieldFacts& field);

// The one length of D, L and M fields; none for the types that take a length.
std::optional<std::uint8_t> field_fixed_length(char type);

// A field as one item of a field list, and in every report: "NAME C(20)", "AGE N(3,0)",
// "BORN D". D, L and M at their one length are shown bare; any other field with its length,
// and its decimals where they are not 0 (N always with them).
std::string field_text(const FieldFacts& field);

// Whether a number field is wider than dBASE III writes one.
bool field_wider_than_dbase3(const FieldFacts& field);

// Whether `value`, the field's bytes in one record, reads as the field's type:
// - C, and types that are not judged: any bytes;
// - N and F: all blanks; an optionally signed decimal number with at most the field's decimals
//   after the point, or in exponent form ("1.5E+03"), right-aligned (blanks before it) or, as
//   some writers put it, left-aligned with blanks or zero bytes behind it; or all `*`, the null
//   that pyshp and GDAL write. A zero byte anywhere else, as damage leaves one, does not read;
// - D: all blanks, eight `0` (pyshp's and GDAL's null), or a day of the calendar as YYYYMMDD;
// - L: one of `?YyNnTtFf` or a blank;
// - M: all blanks, or a right-aligned block number.
bool field_value_reads(const FieldFacts& field, std::span<const std::uint8_t> value);

// What `count` values of the type are, for a sentence: "a number" or "numbers", "a date" or
// "dates", and so on.
const char* field_value_kind(char type, std::uint64_t count);

// Whether `flag`, a record's first byte, is a deletion flag: a blank (kept) or `*` (deleted).
bool is_deletion_flag(std::uint8_t flag);

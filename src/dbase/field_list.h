// The fields of a table as one line of text, in python3-dbf's field-spec syntax:
// "NAME C(20); AGE N(3,0); BORN D; OK L; NOTES M". The template command reads such a list to
// make an empty table of those fields, and writes one back to show what it made or would make.
//
// Items are separated by ';', blanks (spaces and tabs) allowed around an item and inside its
// parentheses; one ';' may end the list. An item is NAME TYPE, NAME TYPE(LEN) or
// NAME TYPE(LEN,DEC), with at least one blank between the name and the type. The rules are
// those of dBASE III's CREATE:
// - a name is 1 to 10 letters, digits or '_', starts with a letter, and is upper-cased; no
//   two fields have the same name;
// - the type is one letter of C N D L M, in either case;
// - C takes a length from 1 to 254 and no decimals;
// - N takes a length from 1 to 254, and decimals from 0 to the length less 2 (0 when left
//   out): dBASE III writes numbers of at most 19 bytes, but GDAL, R and QGIS write wider ones
//   (N(24,15) for a real) that every reader takes, and a template must hold them;
// - D, L and M take no length: they are 8, 1 and 10 bytes long;
// - at most 1022 fields, and a record (the deletion flag and the fields) of at most 4000 bytes.
//   dBASE III's CREATE stops at 128 fields, but dBASE IV and the shapefile writers make
//   tables of 255 fields and more, and a template must hold the fields of the table it
//   mends: 1022 is the most a rebuilt header holds (header_geometry.h).
//
// Pure: no file is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbase/header_geometry.h"
#include "dbase/table_analysis.h"

inline constexpr std::size_t k_most_created_fields = k_most_field_count;
inline constexpr std::uint8_t k_longest_created_number = 254;
inline constexpr std::uint32_t k_most_created_record_length = 4000;

// Which rule an item breaks.
enum class FieldListRule {
    no_fields,           // the list names no field at all
    item_empty,          // nothing stands between two ';'
    item_form,           // not NAME TYPE, NAME TYPE(LEN) or NAME TYPE(LEN,DEC)
    name_form,           // not 1 to 10 letters, digits or '_' starting with a letter
    name_repeated,       // the name of an earlier field
    type_unknown,        // not one of C N D L M
    character_length,    // C without a length from 1 to 254
    character_decimals,  // C with decimals
    numeric_length,      // N without a length from 1 to 254
    numeric_decimals,    // N with decimals above its length less 2
    length_fixed,        // D, L or M with a length
    too_many_fields,     // the 129th field
    record_too_long,     // the field that makes a record longer than 4000 bytes
};

// The rule's stable name for programs, e.g. "numeric_length".
const char* field_list_rule_code(FieldListRule rule);

// Why a list is refused: the item (from 1), its text as given (blanks around it trimmed), the
// rule it breaks and that rule as a sentence, e.g. "N takes a length from 1 to 254.".
struct FieldListRefusal {
    std::size_t item;
    std::string item_text;
    FieldListRule rule;
    std::string reason;
};

// The fields of a list, or why it is refused. Fields are `judged`; the first item that breaks
// a rule refuses the list.
struct FieldListReading {
    std::vector<FieldFacts> fields;  // empty when refused
    std::optional<FieldListRefusal> refusal;
};
FieldListReading parse_field_list(std::string_view text);

// Why `fields` (a table's own descriptors, say) cannot make a table by the same rules, or none
// when they can. Names are compared upper-cased but not changed; an item's text is the field
// as field_text writes it.
std::optional<FieldListRefusal> field_list_refusal(std::span<const FieldFacts> fields);

// The fields as a list, items separated by "; ". parse_field_list reads it back as the same
// fields wherever field_list_refusal finds nothing wrong with them.
std::string field_list_text(std::span<const FieldFacts> fields);

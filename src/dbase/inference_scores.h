// A span of a record's columns scored as one field: which type, length and decimals its values
// read as, how badly they fit it, and how much a cut between two columns would split a word or a
// number; and an inferred field's sentence of why the inference is sure of it or not.
//
// Pure: it judges the records a candidate's sample holds, and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "dbase/inference_candidates.h"
#include "dbase/table_analysis.h"

// One inferred field, with how sure the inference is of it and why, as a sentence such as
// "sure: 50 of 50 values are dates".
// Why the inference is not sure of a field.
enum class InferredDoubt {
    none,                // sure of it
    all_blank,           // every value blank: neither type nor length told, but all read alike
    text_cut,            // text that starts with blanks, holds gaps or cuts words
    boundary_in_blanks,  // the boundary with a neighbour lies in blanks every record has
    boundary_moved,      // its length moved by a column, so that more values read
    digits_abut,         // digits stand on both sides of the boundary with a neighbour
    digits_alike,        // every value a whole number of as many digits: it may be two fields
};

struct InferredField {
    FieldFacts field;  // named FIELD1, FIELD2 and so on unless its descriptor survives
    bool sure;
    std::string why;
    InferredDoubt doubt;
};

namespace inference {

// dBASE III's longest text field.
inline constexpr std::uint32_t k_longest_text = 254;

// A span of columns judged as one field: its best type and how badly the values fit it.
struct Segment {
    double cost = std::numeric_limits<double>::infinity();
    char type = 'C';
    std::uint8_t decimals = 0;
};

// The records judged, each the bytes of one record from its deletion flag on.
struct Rows {
    std::vector<const std::uint8_t*> rows;
    std::uint32_t record_length;
    double share(std::size_t count) const {
        return static_cast<double>(count) / static_cast<double>(rows.size());
    }
};

// The steps of judging one record's spans, or of one field's in the split: its length times
// the widths a field can have.
std::uint64_t steps_a_row(const Period& period);

// How many records of `period` are judged.
std::size_t judged_rows(const Period& period);

Rows rows_of(const Sample& sample, const Period& period);

// How much cutting a field between columns `column` - 1 and `column` cuts through a word or
// a number: lower-case letters behind any letter, digits behind digits, and capitals behind
// capitals (which may also be two codes).
struct Cuts {
    std::vector<double> any;      // through words and numbers
    std::vector<double> letters;  // through lower-case words: dates, flags and memos may abut
};

Cuts cut_costs(const Rows& rows);

// Every span of columns from `first` on, of 1 to 254 bytes, judged as one field.
std::vector<Segment> segments_from(const Rows& rows, std::uint32_t first, const Cuts& cuts,
                                   std::uint64_t memo_file_blocks);

// The sentence of how sure a field is, from what its values are.
InferredField judged_field(const Rows& rows, std::uint32_t first, const FieldFacts& field,
                           const Segment& segment);

}  // namespace inference

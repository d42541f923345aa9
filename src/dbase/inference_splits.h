// A candidate's records split into exactly as many fields as its start tells, at the boundaries
// whose spans score best, with the fields of descriptors that survive taken as they stand; each
// boundary the values do not tell doubted; and numbers widened where their columns say.
//
// Pure: it judges the records a candidate's sample holds, and nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dbase/inference_scores.h"

namespace inference {

// The fields of records of one period: the split into exactly as many fields as the start
// tells that the values fit best, with the fields of surviving descriptors as they stand.
struct Split {
    Period period;
    Rows rows;
    std::vector<std::optional<FieldFacts>> fixed;
    std::vector<std::vector<Segment>> segments;
    std::vector<std::uint32_t> widths;  // empty when no split fits
    double cost;

    const Segment* segment_at(std::uint32_t first, std::uint32_t width) const {
        if (width == 0 || first + width > period.record_length) return nullptr;
        if (width >= segments[first].size()) return nullptr;
        return &segments[first][width];
    }
};

std::uint32_t fields_of(const Period& period);

Split split_of(const Sample& sample, const Period& period, std::uint64_t memo_blocks);

// The fields of a split, each with how sure it is; a boundary that moves by a byte or a few
// at no cost is not told by the values.
std::vector<InferredField> fields_of(const Split& split);

// Numbers widened to the left over every record read: a rare minus or digit more than the
// rows judged show sits in the blank tail of the text in front, and would be cut from its
// number. A column moves only where it is blank in every other record.
void widen_numbers(const Sample& sample, Split& split);

// Numbers whose start lies in the blanks behind a text given the width of the numbers like
// them: where a writer gives every real one width (GDAL and R write N(24,15)), the numbers
// whose both edges their values tell say how wide the others are, and a boundary no value
// tells is put where theirs would be. Only blank columns move, so every value reads as before.
void numbers_as_wide_as_their_like(const Sample& sample, Split& split);

}  // namespace inference

// Spans of columns scored as fields; see inference_scores.h.
#include "dbase/inference_scores.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "dbase/update_date.h"
#include "runtime/values/count_text.h"

namespace inference {

namespace {

// dBASE III writes numbers of at most 19 bytes; GDAL and R write reals of 24 and wider.
constexpr std::uint32_t k_longest_number = 32;
// Judging the spans of a record costs its length, times the widths a field can have, times
// the records judged: long records are judged over fewer of them, so that the inference of
// any table stays well under a fifth of a second, but never over fewer than this many.
constexpr std::uint64_t k_most_span_steps = 40'000'000;
constexpr std::size_t k_fewest_judged_rows = 24;
// What a cut where a value starts in every record is worth: more than a field's own cost,
// so that abutting fields are parted rather than a field of padding split off elsewhere.
constexpr double k_aligned_start_weight = 0.2;

bool is_date(const std::uint8_t* value) { return is_calendar_date_text(value); }

// The null date of writers that fill an empty date with zeros.
bool is_zero_date(const std::uint8_t* value) {
    return std::all_of(value, value + 8, [](std::uint8_t byte) { return byte == '0'; });
}

bool is_logical(std::uint8_t byte) {
    static constexpr std::string_view k_logical = "TtFfYyNn? ";
    return k_logical.find(static_cast<char>(byte)) != std::string_view::npos;
}

// A value read a byte at a time, from the field's first byte: as text (where it starts with
// a blank or holds a gap of blanks before more text, as a value cut at a wrong place does)
// and as a number (blanks, perhaps a minus, digits, perhaps a point and digits; or the
// asterisks from the field's first byte that shapefile writers fill an empty number with).
struct ValueScan {
    bool seen_text = false;
    bool starts_blank = false;
    bool starts_point = false;
    int blanks_behind = 0;
    bool gap = false;
    int text_from = -1;  // the column of the first byte that is not a blank
    enum class Number {
        blanks,
        sign,
        whole,
        point,
        fraction,
        exponent_mark,  // the E behind a mantissa
        exponent_sign,
        exponent,  // an exponent's digits: ArcView writes reals as 1.111049E-01
        stars,
        not_a_number
    };
    Number number = Number::blanks;
    bool leading_zero = false;
    int whole_digits = 0;
    int point_column = -1;
    int fraction_digits = 0;  // of a mantissa, behind its point
    int exponent_digits = 0;

    void take(std::uint8_t byte, int column, bool first) {
        if (first) {
            starts_blank = byte == ' ';
            starts_point = byte == '.';
            if (byte == '*') number = Number::stars;
        }
        if (byte == ' ') {
            if (seen_text) ++blanks_behind;
        } else {
            if (!seen_text) text_from = column;
            if (seen_text && blanks_behind >= 2) gap = true;
            blanks_behind = 0;
            seen_text = true;
        }
        take_number(byte, column);
    }

    void take_number(std::uint8_t byte, int column) {
        switch (number) {
            case Number::stars:
                if (byte != '*') number = Number::not_a_number;
                return;
            case Number::blanks:
                if (byte == ' ') return;
                if (byte == '-') {
                    number = Number::sign;
                    return;
                }
                [[fallthrough]];
            case Number::sign:
                if (is_digit(byte)) {
                    number = Number::whole;
                    whole_digits = 1;
                    leading_zero = byte == '0';
                } else {
                    number = Number::not_a_number;
                }
                return;
            case Number::whole:
                if (is_digit(byte)) {
                    // dBASE writes no zero before a number's first significant digit.
                    number = leading_zero ? Number::not_a_number : Number::whole;
                    ++whole_digits;
                } else if (byte == '.') {
                    number = Number::point;
                    point_column = column;
                } else {
                    number = whole_digits == 1 && (byte == 'E' || byte == 'e')
                                 ? Number::exponent_mark
                                 : Number::not_a_number;
                }
                return;
            case Number::point:
            case Number::fraction:
                if (is_digit(byte)) {
                    number = Number::fraction;
                    ++fraction_digits;
                } else {
                    // A mantissa has one digit in front of its point.
                    number = number == Number::fraction && whole_digits == 1 &&
                                     (byte == 'E' || byte == 'e')
                                 ? Number::exponent_mark
                                 : Number::not_a_number;
                }
                return;
            case Number::exponent_mark:
                if (byte == '+' || byte == '-') {
                    number = Number::exponent_sign;
                    return;
                }
                [[fallthrough]];
            case Number::exponent_sign:
            case Number::exponent:
                number = is_digit(byte) ? Number::exponent : Number::not_a_number;
                ++exponent_digits;
                return;
            case Number::not_a_number: return;
        }
    }

    bool blank() const { return !seen_text; }
    // Writers give an exponent two digits or more.
    bool a_number() const {
        return number == Number::blanks || number == Number::whole || number == Number::fraction ||
               (number == Number::exponent && exponent_digits >= 2) || number == Number::stars;
    }
    bool an_exponent() const { return number == Number::exponent; }
    bool null_number() const { return number == Number::stars; }
};

// Whether the 8 bytes at `first` are a date or blank in every record, and a date in some.
bool dates_at(const Rows& rows, std::uint32_t first) {
    if (first < 1 || first + 8 > rows.record_length) return false;
    bool any = false;
    for (const std::uint8_t* row : rows.rows) {
        if (std::all_of(row + first, row + first + 8,
                        [](std::uint8_t byte) { return byte == ' '; }) ||
            is_zero_date(row + first))
            continue;
        if (!is_date(row + first)) return false;
        any = true;
    }
    return any;
}

// Whether the column holds but logical flags, at least two of them different: a field of
// its own, whatever follows it.
bool flags_at(const Rows& rows, std::uint32_t column) {
    std::optional<std::uint8_t> seen;
    bool differ = false;
    for (const std::uint8_t* row : rows.rows) {
        const std::uint8_t byte = row[column];
        if (!is_logical(byte)) return false;
        if (byte == ' ') continue;
        if (seen && *seen != byte) differ = true;
        seen = byte;
    }
    return differ;
}

// Whether the non-blank values of a 10-byte number column rise from record to record, as
// the block numbers of memos written one after another do, each inside a memo file of
// `blocks` blocks.
bool memo_blocks(const Rows& rows, std::uint32_t first, std::uint64_t blocks) {
    if (blocks == 0) return false;
    std::uint64_t last = 0;
    std::size_t numbers = 0;
    for (const std::uint8_t* row : rows.rows) {
        std::uint64_t value = 0;
        bool blank = true;
        for (std::uint32_t at = first; at < first + 10; ++at) {
            if (row[at] == ' ') continue;
            if (!is_digit(row[at])) return false;
            value = value * 10 + (row[at] - '0');
            blank = false;
        }
        if (blank) continue;
        if (value == 0 || value <= last || value >= blocks) return false;
        last = value;
        ++numbers;
    }
    return numbers > 0;
}

}  // namespace

std::uint64_t steps_a_row(const Period& period) {
    return std::uint64_t{period.record_length} * std::min(k_longest_text, period.record_length);
}

std::size_t judged_rows(const Period& period) {
    return std::clamp<std::size_t>(
        static_cast<std::size_t>(k_most_span_steps / steps_a_row(period)), k_fewest_judged_rows,
        k_head_rows + k_tail_rows);
}

Rows rows_of(const Sample& sample, const Period& period) {
    Rows rows = {{}, period.record_length};
    const std::size_t judged = judged_rows(period);
    const std::size_t head_rows = judged * k_head_rows / (k_head_rows + k_tail_rows);
    const std::size_t tail_rows = judged - head_rows;
    for (std::uint64_t k = period.lost; k < period.count && rows.rows.size() < head_rows; ++k) {
        const std::uint64_t offset = period.start + k * period.record_length;
        if (offset + period.record_length > sample.head.size()) break;
        rows.rows.push_back(sample.head.data() + offset);
    }
    // The tail's last records, in their order, so that memo block numbers still rise.
    std::vector<const std::uint8_t*> tail;
    for (std::uint64_t k = period.count; k-- > period.lost && tail.size() < tail_rows;) {
        const std::uint64_t offset = period.start + k * period.record_length;
        if (offset < sample.tail_from) break;
        const std::uint8_t* row = sample.bytes(offset, period.record_length);
        if (row != nullptr) tail.push_back(row);
    }
    rows.rows.insert(rows.rows.end(), tail.rbegin(), tail.rend());
    return rows;
}

Cuts cut_costs(const Rows& rows) {
    Cuts cuts = {std::vector<double>(rows.record_length + 1, 0.0),
                 std::vector<double>(rows.record_length + 1, 0.0)};
    for (std::uint32_t column = 2; column < rows.record_length; ++column) {
        // Where a flag column ends, no word is cut: the flag is a field of its own.
        if (flags_at(rows, column - 1)) continue;
        // Digits behind digits are no cut through one number where a column of dates ends
        // or starts: a date is a field of its own, whatever digits abut it.
        const bool numbers_meet =
            (column >= 9 && dates_at(rows, column - 8)) || dates_at(rows, column);
        double words = 0, numbers = 0, capitals = 0, starts = 0;
        for (const std::uint8_t* row : rows.rows) {
            const std::uint8_t before = row[column - 1];
            const std::uint8_t after = row[column];
            // An exponent's E between the digits of a mantissa and its sign or digits.
            const std::uint8_t behind = column + 1 < rows.record_length ? row[column + 1] : ' ';
            const bool exponent_mark = (after == 'E' || after == 'e') && is_digit(before) &&
                                       (behind == '+' || behind == '-' || is_digit(behind));
            const bool exponent_sign =
                (before == 'E' || before == 'e') && (after == '+' || after == '-');
            if (exponent_mark || exponent_sign) {
                numbers += 1;
                continue;
            }
            // A value starts here: a capital right behind a word or digits, or digits right
            // behind a lower-case word (codes are capitals and digits).
            if ((is_upper(after) && (is_lower(before) || is_digit(before))) ||
                (is_digit(after) && is_lower(before))) {
                starts += 1;
            }
            if (is_lower(after) && (is_lower(before) || is_upper(before))) {
                words += 1;
            } else if (before == '-' && is_digit(after)) {
                // A minus and its digits are one number.
                numbers += 1;
            } else if ((is_digit(after) || after == '.') && (is_digit(before) || before == '.')) {
                // Digits and a number's point: a cut here may split one number in two, or
                // part a number from a code of digits behind it, which no value tells apart;
                // so it weighs less than a field of blanks the field count would pay for.
                if (!numbers_meet) numbers += 0.15;
            } else if (is_upper(after) && is_upper(before)) {
                capitals += 0.5;
            } else if (after == '*' && before == '*') {
                // Inside the asterisks of a null number.
                words += 1;
            }
        }
        const auto rows_judged = static_cast<double>(rows.rows.size());
        // Values that start in one column in most records are fields that abut: a column
        // of codes and one of towns, with no blank between them where the codes are full.
        // Words start at one column in few records of one field of text.
        const double aligned = k_aligned_start_weight * starts / rows_judged;
        cuts.letters[column] = words / rows_judged - aligned;
        cuts.any[column] = (words + numbers + capitals) / rows_judged - aligned;
    }
    return cuts;
}

std::vector<Segment> segments_from(const Rows& rows, std::uint32_t first, const Cuts& cuts,
                                   std::uint64_t memo_file_blocks) {
    const std::uint32_t longest = std::min(k_longest_text, rows.record_length - first);
    std::vector<Segment> segments(longest + 1);
    std::vector<ValueScan> scans(rows.rows.size());
    for (std::uint32_t width = 1; width <= longest; ++width) {
        const std::uint32_t column = first + width - 1;
        std::size_t blank = 0, starts_blank = 0, starts_point = 0, gaps = 0, numbers = 0;
        std::size_t dates = 0, real_dates = 0, logicals = 0, ends_filled = 0;
        std::optional<int> text_from;
        bool one_text_start = true;
        std::optional<int> point_column;
        bool one_point_column = true;
        std::optional<int> exponent_decimals;  // the digits behind the point of a mantissa
        for (std::size_t row = 0; row < rows.rows.size(); ++row) {
            ValueScan& scan = scans[row];
            scan.take(rows.rows[row][column], static_cast<int>(column), width == 1);
            if (scan.blank()) {
                ++blank;
                continue;
            }
            starts_blank += scan.starts_blank;
            starts_point += scan.starts_point;
            ends_filled += rows.rows[row][column] != ' ';
            if (!text_from) text_from = scan.text_from;
            one_text_start = one_text_start && *text_from == scan.text_from;
            gaps += scan.gap;
            // A null number holds no point: the point's column is told by the numbers.
            if (scan.a_number()) ++numbers;
            if (scan.a_number() && !scan.null_number()) {
                if (!point_column) point_column = scan.point_column;
                one_point_column = one_point_column && *point_column == scan.point_column;
                if (scan.an_exponent()) exponent_decimals = scan.fraction_digits;
            }
            if (width == 8) {
                dates += is_date(rows.rows[row] + first) || is_zero_date(rows.rows[row] + first);
                real_dates += is_date(rows.rows[row] + first);
            }
            if (width == 1) logicals += is_logical(rows.rows[row][first]);
        }
        const std::size_t values = rows.rows.size() - blank;
        Segment& segment = segments[width];
        const auto edges_of = [&](const std::vector<double>& costs) {
            return (first > 1 ? costs[first] : 0.0) +
                   (column + 1 < rows.record_length ? costs[column + 1] : 0.0);
        };
        const double edges = edges_of(cuts.any);
        const double word_edges = edges_of(cuts.letters);
        // Text right-aligned in its field (every value ends in its last byte) starts with
        // blanks as a matter of course: no cut at the wrong place.
        // Numbers are right-aligned too: values that all read as numbers are none of it; nor
        // is a full code behind another field's blank tail, whose values all start in one
        // column.
        const bool right_aligned = ends_filled == rows.rows.size() - blank && ends_filled > 0 &&
                                   numbers < ends_filled && !one_text_start;
        segment = {0.05 + (right_aligned ? 0.0 : rows.share(starts_blank)) + rows.share(gaps) +
                       0.5 * rows.share(starts_point) + edges,
                   'C', 0};
        // A field blank in every record is rare: more often it is another field's padding.
        if (values == 0) {
            segment.cost = 0.4;
            continue;
        }
        // Values that read as a type are evidence for the split that finds them.
        const double found = rows.share(values);
        // Behind an exponent the decimals are no longer told by the point: those of the
        // mantissa are taken, as many as the width leaves room for.
        const int decimals =
            exponent_decimals
                ? std::min(*exponent_decimals, std::max(0, static_cast<int>(width) - 2))
            : point_column && *point_column >= 0 ? static_cast<int>(column) - *point_column
                                                 : 0;
        const bool number = numbers == values && one_point_column && width <= k_longest_number &&
                            (decimals == 0 || decimals + 2 <= static_cast<int>(width));
        if (width == 8 && dates == values && real_dates > 0) {
            segment = {word_edges - found, 'D', 0};
        } else if (width == 1 && logicals == values) {
            // A flag's letter followed by a word is no cut through the word: only the edge
            // in front of the flag counts.
            segment = {(first > 1 ? cuts.letters[first] : 0.0) - 0.3 * found, 'L', 0};
        } else if (width == 10 && number && decimals == 0 &&
                   memo_blocks(rows, first, memo_file_blocks)) {
            segment = {word_edges - found, 'M', 0};
        } else if (number) {
            segment = {edges - 0.3 * found + 1e-4 * width, 'N',
                       static_cast<std::uint8_t>(decimals)};
        }
    }
    return segments;
}

namespace {

// How many digits every value of the whole numbers in `length` columns from `first` holds,
// where all that are not blank hold as many and no sign or null: 0 where they differ.
std::uint32_t digits_of_every_value(const Rows& rows, std::uint32_t first, std::uint32_t length) {
    std::uint32_t digits = 0;
    for (const std::uint8_t* row : rows.rows) {
        const std::uint8_t* const end = row + first + length;
        const std::uint8_t* start =
            std::find_if(row + first, end, [](std::uint8_t byte) { return byte != ' '; });
        if (start == end) continue;
        if (!std::all_of(start, end, [](std::uint8_t byte) { return is_digit(byte); })) return 0;
        const auto count = static_cast<std::uint32_t>(end - start);
        if (digits != 0 && count != digits) return 0;
        digits = count;
    }
    return digits;
}

}  // namespace

InferredField judged_field(const Rows& rows, std::uint32_t first, const FieldFacts& field,
                           const Segment& segment) {
    std::size_t blank = 0;
    for (const std::uint8_t* row : rows.rows) {
        blank += std::all_of(row + first, row + first + field.length,
                             [](std::uint8_t byte) { return byte == ' '; });
    }
    const std::size_t total = rows.rows.size();
    const std::string of = std::to_string(total - blank) + " of " + std::to_string(total);
    const std::string blanks = blank == 0 ? std::string() : ", " + std::to_string(blank) + " blank";
    if (blank == total) {
        return {field, false,
                "unsure: all " + std::to_string(total) +
                    " values are blank, so neither its type nor its length is told",
                InferredDoubt::all_blank};
    }
    switch (segment.type) {
        case 'D':
            return {field, true, "sure: " + of + " values are dates" + blanks, InferredDoubt::none};
        case 'L':
            return {field, true, "sure: " + of + " values are logical" + blanks,
                    InferredDoubt::none};
        case 'M':
            return {field, true, "sure: " + of + " values are rising memo block numbers" + blanks,
                    InferredDoubt::none};
        case 'N': {
            // Whole numbers that all hold as many digits are also what a number and a code of
            // digits behind it make, or two numbers that fill theirs: their starts tell no
            // edge, and one value of fewer digits may show one.
            const std::uint32_t digits = digits_of_every_value(rows, first, field.length);
            if (digits >= 2) {
                return {field, false,
                        "unsure: " + of + " values all hold " + count_text(digits, "digit") +
                            ", so it reads as well as two fields of digits side by side",
                        InferredDoubt::digits_alike};
            }
            return {field, true,
                    "sure: " + of + " values are right-aligned numbers with " +
                        count_text(field.decimals, "decimal") + blanks,
                    InferredDoubt::none};
        }
        default: break;
    }
    if (segment.cost > 0.35) {
        return {field, false,
                "unsure: many values start with a blank, hold a gap or cut through a word, as "
                "text cut at the wrong place would",
                InferredDoubt::text_cut};
    }
    return {field, true, "sure: " + of + " values are text" + blanks, InferredDoubt::none};
}

}  // namespace inference

// A table's structure from its records; see structure_inference.h.
#include "dbase/structure_inference.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "dbase/field_list.h"
#include "dbase/header_geometry.h"
#include "dbase/header_rules.h"
#include "dbase/inferred_boundaries.h"
#include "runtime/values/count_text.h"

namespace {

constexpr std::uint64_t k_head_bytes = std::uint64_t{3} << 20;
constexpr std::uint64_t k_tail_bytes = k_most_inference_bytes - k_head_bytes;
// Where the records start at the latest: behind the most descriptors a header is read for.
constexpr std::uint64_t k_latest_start = style_34_header_length(k_most_header_descriptors);
// dBASE III's longest record, and its longest text and number fields.
constexpr std::uint32_t k_longest_record = 4000;
constexpr std::uint32_t k_longest_text = 254;
// dBASE III writes numbers of at most 19 bytes; GDAL and R write reals of 24 and wider.
constexpr std::uint32_t k_longest_number = 32;
// The records whose columns are judged: from the head, and from the tail when it is read.
constexpr std::size_t k_head_rows = 250;
constexpr std::size_t k_tail_rows = 50;
// Judging the spans of a record costs its length, times the widths a field can have, times
// the records judged: long records are judged over fewer of them, so that the inference of
// any table stays well under a fifth of a second, but never over fewer than this many.
constexpr std::uint64_t k_most_span_steps = 40'000'000;
constexpr std::size_t k_fewest_judged_rows = 24;
// The fewest records of a length that tell it from a shorter one it is a multiple of.
constexpr std::uint64_t k_rows_telling_multiples = 20;
// The share of records differing in class, over all columns, that tells records of a length
// from runs of a shorter one: chance differences between records of one table stay far below.
constexpr double k_apart_throughout = 0.2;
// The most steps the splits of one table take together, once one is found: enough for the
// splits of many short records, and for about two of the longest. A table of more fields
// than that holds has its first split all the same.
constexpr std::uint64_t k_most_split_steps = 100'000'000;
// Two splits whose costs differ by less than this are told apart by no value.
constexpr double k_tie = 0.01;
// What a cut where a value starts in every record is worth: more than a field's own cost,
// so that abutting fields are parted rather than a field of padding split off elsewhere.
constexpr double k_aligned_start_weight = 0.2;

// The bytes read: the head, and the tail where the head does not reach it.
struct Sample {
    std::uint64_t size;
    std::vector<std::uint8_t> head;
    std::uint64_t tail_from;
    std::vector<std::uint8_t> tail;

    // The byte at `offset` when it was read.
    std::optional<std::uint8_t> at(std::uint64_t offset) const {
        if (offset < head.size()) return head[offset];
        if (offset >= tail_from && offset < size) return tail[offset - tail_from];
        return std::nullopt;
    }
    // The `length` bytes at `offset` when they were read in one piece.
    const std::uint8_t* bytes(std::uint64_t offset, std::uint64_t length) const {
        if (offset + length <= head.size()) return head.data() + offset;
        if (offset >= tail_from && offset + length <= size) return tail.data() + offset - tail_from;
        return nullptr;
    }
};

Sample sample_of(const TableReader& table) {
    Sample sample;
    sample.size = table.size;
    sample.head.resize(static_cast<std::size_t>(std::min(table.size, k_head_bytes)));
    table.read(0, sample.head);
    sample.tail_from = std::max<std::uint64_t>(sample.head.size(),
                                               table.size - std::min(table.size, k_tail_bytes));
    sample.tail.resize(static_cast<std::size_t>(table.size - sample.tail_from));
    if (!sample.tail.empty()) table.read(sample.tail_from, sample.tail);
    return sample;
}

bool is_flag(std::uint8_t byte) { return byte == k_record_kept || byte == k_record_deleted; }
bool is_digit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }
bool is_upper(std::uint8_t byte) { return byte >= 'A' && byte <= 'Z'; }
bool is_lower(std::uint8_t byte) { return byte >= 'a' && byte <= 'z'; }

// A record length that fits: its records from `start` fill the file, perhaps with a final 1A.
// The first `lost` of them lie where a block of zero bytes was written over the head and
// reached into the records; they are counted, but not read.
struct Period {
    std::uint64_t start;
    std::uint32_t record_length;
    std::uint64_t count;
    std::uint64_t lost;

    // Where the first record read starts.
    std::uint64_t first_read() const { return start + lost * record_length; }
};

// The first record under `period` whose flag the tail holds, for a walk over the records
// read that skips the middle the sample leaves out.
std::uint64_t first_record_in_tail(const Sample& sample, const Period& period) {
    return (sample.tail_from - period.start + period.record_length - 1) / period.record_length;
}

// Whether every deletion flag read under `period` is a blank or `*`.
bool flags_hold(const Sample& sample, const Period& period) {
    for (std::uint64_t k = period.lost; k < period.count; ++k) {
        const std::uint64_t flag = period.start + k * period.record_length;
        if (flag >= sample.head.size() && flag < sample.tail_from) {
            k = first_record_in_tail(sample, period) - 1;
            continue;
        }
        const std::optional<std::uint8_t> byte = sample.at(flag);
        if (byte && !is_flag(*byte)) return false;
    }
    return true;
}

// The classes of bytes whose spread over a column tells a period from its multiples.
int byte_class(std::uint8_t byte) {
    if (byte == ' ') return 0;
    if (is_digit(byte)) return 1;
    if (is_upper(byte)) return 2;
    if (is_lower(byte)) return 3;
    return byte == '.' ? 4 : 5;
}

// How many of the records under `period` the head holds whole, up to the rows judged.
std::uint64_t rows_seen(const Sample& sample, const Period& period) {
    if (period.first_read() >= sample.head.size()) return 0;
    return std::min<std::uint64_t>(
        {period.count - period.lost, k_head_rows,
         (sample.head.size() - period.first_read()) / period.record_length});
}

// How the records under `period` compare with runs of records of `shorter` bytes, column by
// column: the classes of bytes of each column spread alike in each shorter record it spans
// where they are but such runs.
struct Likeness {
    bool a_column_apart;  // in some column, half the records or more differ in class
    double apart;         // the share of records that differ in class, over every column
};

Likeness likeness(const Sample& sample, const Period& period, std::uint32_t shorter) {
    const std::uint64_t rows = rows_seen(sample, period);
    if (rows == 0) return {false, 0};
    const std::uint32_t parts = period.record_length / shorter;
    Likeness result = {false, 0};
    std::uint64_t apart_total = 0;
    for (std::uint32_t column = 0; column < shorter; ++column) {
        std::array<std::uint64_t, 6> first{};
        for (std::uint32_t part = 0; part < parts; ++part) {
            std::array<std::uint64_t, 6> counts{};
            for (std::uint64_t row = 0; row < rows; ++row) {
                ++counts[static_cast<std::size_t>(
                    byte_class(sample.head[period.first_read() + row * period.record_length +
                                           part * shorter + column]))];
            }
            if (part == 0) {
                first = counts;
                continue;
            }
            std::uint64_t apart = 0;
            for (std::size_t at = 0; at < counts.size(); ++at) {
                apart += counts[at] > first[at] ? counts[at] - first[at] : first[at] - counts[at];
            }
            if (apart >= rows) result.a_column_apart = true;
            apart_total += apart;
        }
    }
    // Each record that differs in class counts twice: once where it left, once where it came.
    result.apart = static_cast<double>(apart_total) /
                   (2.0 * static_cast<double>(rows) * shorter * (parts - 1));
    return result;
}

// Of the fitting periods, in rising length, those worth splitting into fields: every
// multiple of the records' length fits too, and is dropped where its records merely repeat
// a shorter one's. A length shorter than the records' own fits only where blank columns
// fall at its flags' places; it is dropped where enough records of a multiple of it differ
// from runs of it throughout, and otherwise the split into fields tells it from the
// records' own.
std::vector<Period> plausible(const Sample& sample, const std::vector<Period>& fitting) {
    std::vector<Period> kept;
    for (const Period& period : fitting) {
        bool repetition = false;
        std::vector<std::uint32_t> false_lengths;
        for (const Period& shorter : kept) {
            if (period.record_length % shorter.record_length != 0) continue;
            const Likeness like = likeness(sample, period, shorter.record_length);
            if (!like.a_column_apart) {
                repetition = true;
            } else if (rows_seen(sample, period) >= k_rows_telling_multiples &&
                       like.apart >= k_apart_throughout) {
                // Records of the shorter length would repeat in every multiple of it; these
                // do not, so it was but blank columns that fell where its flags stand.
                false_lengths.push_back(shorter.record_length);
            }
        }
        if (repetition) continue;
        std::erase_if(kept, [&](const Period& shorter) {
            return std::find(false_lengths.begin(), false_lengths.end(), shorter.record_length) !=
                   false_lengths.end();
        });
        kept.push_back(period);
    }
    return kept;
}

// The record lengths that fit with the records starting at `start`, where those whose flags
// lie before `read_from` are not read (zero bytes were written over them); and the most
// records any length gives, fitting flags or not, for the refusal.
std::vector<Period> lengths_fitting(const Sample& sample, std::uint64_t start,
                                    std::uint64_t read_from, std::uint64_t& most_records_seen) {
    const bool ends_in_mark = sample.at(sample.size - 1) == k_end_of_file_mark;
    std::vector<Period> fitting;
    const std::uint64_t data = sample.size - start;
    const std::uint64_t longest = std::min<std::uint64_t>(k_longest_record, data);
    for (std::uint32_t length = 2; length <= longest; ++length) {
        std::uint64_t count = 0;
        if (data % length == 0) {
            count = data / length;
        } else if (ends_in_mark && (data - 1) % length == 0) {
            count = (data - 1) / length;
        } else {
            continue;
        }
        const std::uint64_t lost =
            read_from > start ? (read_from - start + length - 1) / length : 0;
        if (lost >= count) continue;
        const Period period = {start, length, count, lost};
        if (!flags_hold(sample, period)) continue;
        most_records_seen = std::max(most_records_seen, count - lost);
        if (count - lost >= k_fewest_inference_records) fitting.push_back(period);
    }
    return fitting;
}

// The periods the records may have, or why none is found. A record holds no zero byte, so
// the records start at or right behind the last zero byte of the head. Where none fits
// there, a block of zero bytes may have been written over the head and the first records
// (as a copy in blocks of 512 bytes does): each start inside that block is tried, its
// records in the block counted but not read. Else the earliest start behind the last zero
// byte that fits is taken. With each start come its record lengths that fit; the fields
// then tell which of them it is.
struct PeriodFound {
    std::vector<Period> periods;
    std::string refusal;
};

PeriodFound find_period(const Sample& sample) {
    std::uint64_t earliest = 33;
    const std::uint64_t head_end = std::min<std::uint64_t>(sample.head.size(), k_latest_start);
    for (std::uint64_t at = head_end; at > 0; --at) {
        if (sample.head[at - 1] == 0) {
            earliest = std::max<std::uint64_t>(earliest, at);
            break;
        }
    }
    // Where the zero bytes in front of the earliest start begin.
    std::uint64_t zeros_from = std::min<std::uint64_t>(earliest, sample.head.size());
    while (zeros_from > 0 && sample.head[zeros_from - 1] == 0) --zeros_from;
    std::uint64_t most_records_seen = 0;
    // 32n + 33 or 32n + 34, for n of 1 or more.
    const auto a_start = [](std::uint64_t start) { return is_header_length_of_fields(start); };
    // Right at the zero bytes' end, or one behind it (the 00 of the older header style).
    for (const std::uint64_t start : {earliest, earliest + 1}) {
        if (!a_start(start) || start >= sample.size || start > k_latest_start) continue;
        std::vector<Period> fitting = lengths_fitting(sample, start, start, most_records_seen);
        if (!fitting.empty()) return {plausible(sample, fitting), {}};
    }
    std::vector<Period> later;   // the first start further behind the last zero byte that fits
    std::vector<Period> inside;  // starts inside the block of zero bytes
    for (std::uint32_t n = 1; n <= k_most_header_descriptors; ++n) {
        for (const std::uint64_t start : {style_33_header_length(n), style_34_header_length(n)}) {
            if (start >= sample.size) continue;
            if (start > earliest + 1) {
                if (!later.empty()) continue;
                const std::vector<Period> fitting =
                    lengths_fitting(sample, start, start, most_records_seen);
                if (!fitting.empty()) later = plausible(sample, fitting);
            } else if (start >= zeros_from && start < earliest) {
                const std::vector<Period> fitting =
                    plausible(sample, lengths_fitting(sample, start, earliest, most_records_seen));
                inside.insert(inside.end(), fitting.begin(), fitting.end());
            }
        }
    }
    if (!inside.empty()) return {inside, {}};
    if (!later.empty()) return {later, {}};
    if (most_records_seen > 0) {
        return {{},
                "at most " + count_text(most_records_seen, "record") + " " +
                    agreeing(most_records_seen, "fits", "fit") + " the file's size; at least " +
                    std::to_string(k_fewest_inference_records) +
                    " are needed to tell their period from chance."};
    }
    return {{},
            "no record length fits the file's size with a blank or * deletion flag at the "
            "start of every record, so the records' period is not found."};
}

// The field a surviving descriptor holds, judged as table_analysis judges one: alone in a
// head of its own behind a dBASE III header.
std::optional<FieldFacts> surviving_field(std::span<const std::uint8_t> descriptor) {
    std::vector<std::uint8_t> head(style_33_header_length(1), 0);
    head[0] = 0x03;
    std::copy(descriptor.begin(), descriptor.end(), head.begin() + descriptor_offset(0));
    head[end_mark_offset(1)] = k_descriptors_end_mark;
    const TableFacts facts = analyze_table(table_reader_over(head));
    if (facts.fields.size() != 1 || !facts.fields.front().judged) return std::nullopt;
    // Only a field a template can hold (no F, no number wider than 19) is taken as it stands.
    if (field_list_refusal(facts.fields)) return std::nullopt;
    return facts.fields.front();
}

bool is_date(const std::uint8_t* value) {
    for (int at = 0; at < 8; ++at) {
        if (!is_digit(value[at])) return false;
    }
    const auto number = [&](int from, int length) {
        int result = 0;
        for (int at = from; at < from + length; ++at) result = result * 10 + (value[at] - '0');
        return result;
    };
    const int year = number(0, 4);
    const int month = number(4, 2);
    const int day = number(6, 2);
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    constexpr std::array<int, 12> k_days = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29) return leap;
    return day <= k_days[static_cast<std::size_t>(month - 1)];
}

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
std::uint64_t steps_a_row(const Period& period) {
    return std::uint64_t{period.record_length} * std::min(k_longest_text, period.record_length);
}

// How many records of `period` are judged.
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

// How much cutting a field between columns `column` - 1 and `column` cuts through a word or
// a number: lower-case letters behind any letter, digits behind digits, and capitals behind
// capitals (which may also be two codes).
struct Cuts {
    std::vector<double> any;      // through words and numbers
    std::vector<double> letters;  // through lower-case words: dates, flags and memos may abut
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

// Every span of columns from `first` on, of 1 to 254 bytes, judged as one field.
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

// Why a field the descriptors kept is sure.
constexpr const char* k_survived_why = "sure: its descriptor survives";

// The sentence of how sure a field is, from what its values are.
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
        case 'N':
            return {field, true,
                    "sure: " + of + " values are right-aligned numbers with " +
                        count_text(field.decimals, "decimal") + blanks,
                    InferredDoubt::none};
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

std::uint32_t fields_of(const Period& period) {
    return descriptors_before(static_cast<std::uint32_t>(period.start));
}

// The fields of sound descriptors, where their lengths leave room for the other fields.
// Whether two names are one for a field list: equal but for the case of ASCII letters.
bool same_name(const std::string& one, const std::string& other) {
    return std::equal(one.begin(), one.end(), other.begin(), other.end(), [](char a, char b) {
        const auto upper = [](char c) {
            return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        };
        return upper(a) == upper(b);
    });
}

std::vector<std::optional<FieldFacts>> surviving_fields(const Sample& sample,
                                                        const Period& period) {
    const std::uint32_t fields = fields_of(period);
    std::vector<std::optional<FieldFacts>> fixed(fields);
    std::uint32_t fixed_bytes = 0, fixed_fields = 0;
    for (std::uint32_t k = 0; k < fields; ++k) {
        fixed[k] = surviving_field(
            std::span(sample.head).subspan(descriptor_offset(k), k_header_record_size));
        // A name an earlier field has already (in any letter case) is no template's: the
        // descriptor is damage, and its field is told by the values like any other.
        for (std::uint32_t earlier = 0; fixed[k] && earlier < k; ++earlier) {
            if (fixed[earlier] && same_name(fixed[earlier]->name, fixed[k]->name)) fixed[k].reset();
        }
        if (fixed[k]) {
            fixed_bytes += fixed[k]->length;
            ++fixed_fields;
        }
    }
    if (fixed_bytes + (fields - fixed_fields) > period.record_length - 1) {
        fixed.assign(fields, std::nullopt);
    }
    return fixed;
}

Split split_of(const Sample& sample, const Period& period, std::uint64_t memo_blocks) {
    const std::uint32_t fields = fields_of(period);
    const std::uint32_t length = period.record_length;
    Split split = {period, rows_of(sample, period), surviving_fields(sample, period), {}, {}, 0};
    const Cuts cuts = cut_costs(split.rows);
    split.segments.resize(length);
    for (std::uint32_t first = 1; first < length; ++first) {
        split.segments[first] = segments_from(split.rows, first, cuts, memo_blocks);
    }
    // cost[k][column]: the least cost of the first k fields ending before `column`.
    constexpr double k_none = std::numeric_limits<double>::infinity();
    std::vector<std::vector<double>> cost(fields + 1, std::vector<double>(length + 1, k_none));
    std::vector<std::vector<std::uint32_t>> width_of(fields + 1,
                                                     std::vector<std::uint32_t>(length + 1, 0));
    cost[0][1] = 0;
    for (std::uint32_t k = 0; k < fields; ++k) {
        for (std::uint32_t first = 1; first < length; ++first) {
            if (cost[k][first] == k_none) continue;
            const std::uint32_t room = length - first;
            if (room < fields - k) continue;
            const auto extend = [&](std::uint32_t width, double added) {
                const double total = cost[k][first] + added;
                if (total < cost[k + 1][first + width]) {
                    cost[k + 1][first + width] = total;
                    width_of[k + 1][first + width] = width;
                }
            };
            if (split.fixed[k]) {
                if (split.fixed[k]->length <= room) extend(split.fixed[k]->length, 0);
                continue;
            }
            for (std::uint32_t width = 1; width < split.segments[first].size(); ++width) {
                extend(width, split.segments[first][width].cost);
            }
        }
    }
    split.cost = cost[fields][length];
    if (split.cost == k_none) return split;
    split.widths.resize(fields);
    for (std::uint32_t k = fields, end = length; k > 0; --k) {
        split.widths[k - 1] = width_of[k][end];
        end -= split.widths[k - 1];
    }
    return split;
}

// Whether the boundary behind field `k`, which starts at `first`, moves by up to three bytes
// either way at no more cost.
bool boundary_moves(const Split& split, std::uint32_t k, std::uint32_t first) {
    const std::uint32_t left = split.widths[k];
    const std::uint32_t right = split.widths[k + 1];
    const double here =
        split.segment_at(first, left)->cost + split.segment_at(first + left, right)->cost;
    for (int shift = -3; shift <= 3; ++shift) {
        if (shift == 0 || static_cast<int>(left) + shift < 1) continue;
        const auto moved = static_cast<std::uint32_t>(static_cast<int>(left) + shift);
        if (moved >= left + right) continue;
        const Segment* a = split.segment_at(first, moved);
        const Segment* b = split.segment_at(first + moved, left + right - moved);
        if (a != nullptr && b != nullptr && a->cost + b->cost <= here + k_tie) return true;
    }
    return false;
}

// The fields of a split, each with how sure it is; a boundary that moves by a byte or a few
// at no cost is not told by the values.
std::vector<InferredField> fields_of(const Split& split) {
    const std::uint32_t fields = fields_of(split.period);
    std::vector<InferredField> result;
    std::uint32_t first = 1;
    for (std::uint32_t k = 0; k < fields; ++k) {
        const std::uint32_t width = split.widths[k];
        if (split.fixed[k]) {
            result.push_back({*split.fixed[k], true, k_survived_why, InferredDoubt::none});
        } else {
            const Segment& segment = *split.segment_at(first, width);
            const FieldFacts field = {"FIELD" + std::to_string(k + 1), segment.type,
                                      static_cast<std::uint8_t>(width), segment.decimals, true};
            result.push_back(judged_field(split.rows, first, field, segment));
        }
        first += width;
    }
    // Both fields of a boundary the values do not tell are unsure: `why` says why, given the
    // other field's name.
    const auto doubt_boundary = [&result](std::uint32_t k, InferredDoubt doubt, const auto& why) {
        for (const std::uint32_t which : {k, k + 1}) {
            InferredField& field = result[which];
            if (!field.sure) continue;
            field.sure = false;
            field.doubt = doubt;
            field.why = why(result[which == k ? k + 1 : k].field.name);
        }
    };
    // A date's or a flag's length tells its edges.
    const auto told_by_length = [&result](std::uint32_t which) {
        return field_fixed_length(result[which].field.type).has_value();
    };
    first = 1;
    for (std::uint32_t k = 0; k + 1 < fields; ++k) {
        const std::uint32_t next = first + split.widths[k];
        const bool surviving = split.fixed[k] || split.fixed[k + 1];
        if (!surviving && boundary_moves(split, k, first)) {
            doubt_boundary(k, InferredDoubt::boundary_in_blanks, [](const std::string& other) {
                return "unsure: the boundary with " + other +
                       " is not told by the values; it reads as well a byte or more away";
            });
        }
        first = next;
        // Digits on both sides of a boundary: a number and the number or code of digits
        // behind it read as well with the boundary a digit away, and one more record may show
        // it moved.
        if (surviving || told_by_length(k) || told_by_length(k + 1)) continue;
        std::size_t abutting = 0;
        for (const std::uint8_t* row : split.rows.rows) {
            abutting += is_digit(row[next - 1]) && is_digit(row[next]);
        }
        if (abutting == 0) continue;
        const std::string of =
            std::to_string(abutting) + " of " + std::to_string(split.rows.rows.size()) + " records";
        doubt_boundary(k, InferredDoubt::digits_abut, [&of](const std::string& other) {
            return "unsure: digits abut at the boundary with " + other + " in " + of +
                   ", so no value tells where one ends";
        });
    }
    return result;
}

// Every record the sample holds whole under `period`, not only the rows judged.
std::vector<const std::uint8_t*> every_row(const Sample& sample, const Period& period) {
    std::vector<const std::uint8_t*> rows;
    for (std::uint64_t k = period.lost; k < period.count; ++k) {
        const std::uint64_t offset = period.start + k * period.record_length;
        if (offset >= sample.head.size() && offset < sample.tail_from) {
            k = first_record_in_tail(sample, period) - 1;
            continue;
        }
        const std::uint8_t* row = sample.bytes(offset, period.record_length);
        if (row != nullptr) rows.push_back(row);
    }
    return rows;
}

// Numbers widened to the left over every record read: a rare minus or digit more than the
// rows judged show sits in the blank tail of the text in front, and would be cut from its
// number. A column moves only where it is blank in every other record.
void widen_numbers(const Sample& sample, Split& split) {
    const std::vector<const std::uint8_t*> rows = every_row(sample, split.period);
    std::uint32_t first = 1;
    for (std::uint32_t k = 0; k < split.widths.size(); ++k) {
        const std::uint32_t before = first - (k > 0 ? split.widths[k - 1] : 0);
        while (k > 0 && !split.fixed[k] && !split.fixed[k - 1] && split.widths[k - 1] > 1) {
            const Segment* number = split.segment_at(first, split.widths[k]);
            const Segment* wider = split.segment_at(first - 1, split.widths[k] + 1);
            if (number->type != 'N' || wider == nullptr || wider->type != 'N' ||
                wider->decimals != number->decimals ||
                split.segment_at(before, split.widths[k - 1])->type != 'C') {
                break;
            }
            bool glued = false, apart = false;
            for (const std::uint8_t* row : rows) {
                const std::uint8_t left = row[first - 1];
                if (left == ' ') continue;
                if ((left == '-' || is_digit(left)) && is_digit(row[first])) {
                    glued = true;
                } else {
                    apart = true;
                    break;
                }
            }
            if (!glued || apart) break;
            --split.widths[k - 1];
            ++split.widths[k];
            --first;
        }
        first += split.widths[k];
    }
}

// Whether column `column` is blank in every row.
bool blank_column(const std::vector<const std::uint8_t*>& rows, std::uint32_t column) {
    return std::all_of(rows.begin(), rows.end(),
                       [column](const std::uint8_t* row) { return row[column] == ' '; });
}

// Numbers whose start lies in the blanks behind a text given the width of the numbers like
// them: where a writer gives every real one width (GDAL and R write N(24,15)), the numbers
// whose both edges their values tell say how wide the others are, and a boundary no value
// tells is put where theirs would be. Only blank columns move, so every value reads as before.
void numbers_as_wide_as_their_like(const Sample& sample, Split& split) {
    const std::size_t fields = split.widths.size();
    if (fields < 2) return;
    const std::vector<const std::uint8_t*> rows = every_row(sample, split.period);
    std::vector<std::uint32_t> firsts(fields);
    for (std::size_t k = 0, first = 1; k < fields; first += split.widths[k], ++k) {
        firsts[k] = static_cast<std::uint32_t>(first);
    }
    const auto segment_of = [&](std::size_t k) {
        return split.segment_at(firsts[k], split.widths[k]);
    };
    // A number's width is told where its start cannot move: at the record's first field, or
    // behind a field whose last byte is not always blank and that is no text that could give
    // up columns, unless the number's own first byte is not always blank.
    std::vector<bool> told(fields, false);
    for (std::size_t k = 0; k < fields; ++k) {
        if (split.fixed[k] || segment_of(k)->type != 'N') continue;
        if (k == 0) {
            told[k] = true;
            continue;
        }
        const bool before_blank = blank_column(rows, firsts[k] - 1);
        const bool own_blank = blank_column(rows, firsts[k]);
        told[k] = !before_blank && (segment_of(k - 1)->type != 'C' || !own_blank);
    }
    for (std::size_t k = 1; k < fields; ++k) {
        if (told[k] || split.fixed[k] || split.fixed[k - 1] || segment_of(k)->type != 'N' ||
            segment_of(k - 1)->type != 'C') {
            continue;
        }
        const std::uint8_t decimals = segment_of(k)->decimals;
        std::optional<std::uint32_t> width;
        bool agree = true;
        for (std::size_t other = 0; other < fields; ++other) {
            if (!told[other] || segment_of(other)->decimals != decimals) continue;
            if (width && *width != split.widths[other]) agree = false;
            width = split.widths[other];
        }
        if (!width || !agree || *width == split.widths[k]) continue;
        const std::uint32_t end = firsts[k] + split.widths[k];
        // The columns that change hands are blank in every record read; the text keeps one.
        if (*width >= end - firsts[k - 1]) continue;
        const std::uint32_t first = end - *width;
        bool blank = true;
        for (std::uint32_t column = std::min(first, firsts[k]);
             blank && column < std::max(first, firsts[k]); ++column) {
            blank = blank_column(rows, column);
        }
        const Segment* number = split.segment_at(first, *width);
        const Segment* text = split.segment_at(firsts[k - 1], first - firsts[k - 1]);
        if (!blank || number == nullptr || text == nullptr || number->type != 'N' ||
            number->decimals != decimals || text->type != 'C') {
            continue;
        }
        split.widths[k - 1] = first - firsts[k - 1];
        split.widths[k] = *width;
        firsts[k] = first;
    }
}

}  // namespace

// The records whose values move the boundaries: the first ones, which the sample holds.
constexpr std::uint64_t k_boundary_records = 256;

InferredStructure infer_structure(const TableReader& table, std::uint64_t memo_blocks) {
    InferredStructure result = {{}, RecordsStart::not_found, 0, 0, 0, {}, 0};
    const Sample sample = sample_of(table);
    const PeriodFound found = find_period(sample);
    if (found.periods.empty()) {
        result.refusal = found.refusal;
        return result;
    }
    // Of the record lengths that fit, the one whose records split best into the fields; those
    // that give the most records read are split first, as the budget may end the search
    // (a long length that fits by chance gives a few records, and costs the most to split).
    std::vector<Period> periods = found.periods;
    std::stable_sort(periods.begin(), periods.end(), [](const Period& a, const Period& b) {
        return a.count - a.lost > b.count - b.lost;
    });
    std::optional<Split> best;
    std::uint64_t steps = 0;
    for (const Period& period : periods) {
        // A structure no template can be made of is not looked into: the split of a wide one
        // costs its fields times its length times the widths a field can have.
        if (fields_of(period) > k_most_created_fields ||
            period.record_length > k_most_created_record_length) {
            continue;
        }
        // Nor are more lengths split, once a split is found, than the budget allows: a
        // hostile file fits many, and so does a head whose zeros end where a start fits. A
        // split costs its spans judged over its rows and its fields laid over them.
        const std::uint64_t cost = (judged_rows(period) + fields_of(period)) * steps_a_row(period);
        if (best && steps + cost > k_most_split_steps) break;
        steps += cost;
        Split split = split_of(sample, period, memo_blocks);
        if (split.widths.empty()) continue;
        if (!best || split.cost < best->cost) best = std::move(split);
    }
    if (!best) {
        const Period& period = found.periods.front();
        result.refusal = "the records' " + count_text(period.record_length - 1, "byte") +
                         " cannot be split into the " + count_text(fields_of(period), "field") +
                         " the header's size tells.";
        return result;
    }
    widen_numbers(sample, *best);
    numbers_as_wide_as_their_like(sample, *best);
    const Period& period = best->period;
    result.rule = period.start == style_33_header_length(fields_of(period))
                      ? RecordsStart::style_33
                      : RecordsStart::style_34;
    result.start = period.start;
    result.record_length = period.record_length;
    result.count = period.count;
    result.fields = fields_of(*best);
    for (const auto& fixed : best->fixed) result.surviving_descriptors += fixed.has_value();
    // A boundary one column off makes every field behind it read wrong: the values move it.
    std::vector<FieldFacts> fields;
    std::vector<bool> surviving;
    for (const InferredField& inferred : result.fields) fields.push_back(inferred.field);
    for (const auto& fixed : best->fixed) surviving.push_back(fixed.has_value());
    surviving.resize(fields.size(), false);
    // The records the sample's head holds, read again from it and not from the table.
    const std::uint64_t in_head = sample.head.size() > result.start
                                      ? (sample.head.size() - result.start) / result.record_length
                                      : 0;
    const TableReader head_records = table_reader_over(sample.head);
    fields = fit_boundaries_to_values(head_records, fields, surviving,
                                      {result.start, result.record_length,
                                       std::min({result.count, in_head, k_boundary_records})});
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (fields[k].length != result.fields[k].field.length) {
            result.fields[k].field.length = fields[k].length;
            result.fields[k].sure = false;
            result.fields[k].doubt = InferredDoubt::boundary_moved;
            result.fields[k].why =
                "not sure: its length moved by a column, so that more of the "
                "records' values read";
        }
    }
    return result;
}

// The records' candidate starts and lengths; see inference_candidates.h.
#include "dbase/inference_candidates.h"

#include <algorithm>
#include <array>

#include "dbase/header_geometry.h"
#include "dbase/header_rules.h"
#include "runtime/values/count_text.h"

namespace inference {

namespace {

constexpr std::uint64_t k_head_bytes = std::uint64_t{3} << 20;
constexpr std::uint64_t k_tail_bytes = k_most_inference_bytes - k_head_bytes;
// Where the records start at the latest: behind the most descriptors a header is read for.
constexpr std::uint64_t k_latest_start = style_34_header_length(k_most_header_descriptors);
// dBASE III's longest record.
constexpr std::uint32_t k_longest_record = 4000;
// The fewest records of a length that tell it from a shorter one it is a multiple of.
constexpr std::uint64_t k_rows_telling_multiples = 20;
// The share of records differing in class, over all columns, that tells records of a length
// from runs of a shorter one: chance differences between records of one table stay far below.
constexpr double k_apart_throughout = 0.2;

bool is_flag(std::uint8_t byte) { return byte == k_record_kept || byte == k_record_deleted; }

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

}  // namespace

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

std::uint64_t first_record_in_tail(const Sample& sample, const Period& period) {
    return (sample.tail_from - period.start + period.record_length - 1) / period.record_length;
}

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

}  // namespace inference

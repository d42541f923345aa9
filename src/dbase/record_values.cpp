// What a table's records hold; see record_values.h.
#include "dbase/record_values.h"

#include <algorithm>
#include <memory>

#include "dbase/problem_codes.h"
#include "runtime/values/count_text.h"

namespace {

// A large table's sample: this many records at each end, and runs of this many records spread
// between, read a run at a time.
constexpr std::uint64_t k_sampled_at_each_end = 64;
constexpr std::uint64_t k_spread_runs = 32;
constexpr std::uint64_t k_spread_run_records = 4;
// Runs of records are read in pieces of at most this many bytes.
constexpr std::uint64_t k_piece_bytes = 64 * 1024;

struct FieldPlace {
    std::uint32_t offset;  // within the record, behind the flag
    std::uint32_t length;  // 0 where the field lies past the record's end
    bool any_bytes;        // every value reads (text, a type not judged): none is looked at
};

std::vector<FieldPlace> field_places(std::span<const FieldFacts> fields,
                                     std::uint32_t record_length) {
    std::vector<FieldPlace> places;
    std::uint32_t offset = 1;
    for (const FieldFacts& field : fields) {
        const bool inside = offset + field.length <= record_length;
        const bool any_bytes = field.type == 'C' || !field.judged;
        places.push_back({offset, inside ? field.length : 0u, any_bytes});
        offset += field.length;
    }
    return places;
}

void read_one(ValueReading& reading, std::span<const FieldFacts> fields,
              std::span<const FieldPlace> places, std::span<const std::uint8_t> record,
              std::uint64_t number) {
    ++reading.records;
    // A record whose first data byte is zero behind a zero or blank flag was overwritten from
    // its start (a run of zeros reached into it, and a repair may have blanked the first flag
    // since): its values are damage of their own, named as zeroed records.
    const bool overwritten =
        record.size() >= 2 && (record[0] == 0 || record[0] == ' ') && record[1] == 0;
    if (overwritten ||
        std::all_of(record.begin(), record.end(), [](std::uint8_t b) { return b == 0; })) {
        ++reading.zero_records;
        return;
    }
    if (!is_deletion_flag(record[0])) {
        if (reading.bad_flag_records.size() < k_most_records_named) {
            reading.bad_flag_records.push_back(number);
        }
        ++reading.bad_flags;
    }
    for (std::size_t k = 0; k < fields.size(); ++k) {
        ++reading.values;
        const bool reads =
            places[k].length != 0 &&
            (places[k].any_bytes ||
             field_value_reads(fields[k], record.subspan(places[k].offset, places[k].length)));
        if (reads) {
            ++reading.values_read;
            continue;
        }
        FieldValues& field = reading.fields[k];
        if (field.unread++ == 0) field.first_unread = number;
    }
}

// Reads records `first` to `last` (from 0) in pieces.
void read_run(ValueReading& reading, const TableReader& table, std::span<const FieldFacts> fields,
              std::span<const FieldPlace> places, const RecordsGeometry& geometry,
              std::uint64_t first, std::uint64_t last) {
    const std::uint64_t per_piece =
        std::max<std::uint64_t>(1, k_piece_bytes / geometry.record_length);
    // Not zeroed first: the read fills every byte.
    const std::uint64_t most = std::min(per_piece, last - first + 1) * geometry.record_length;
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[most]);
    for (std::uint64_t from = first; from <= last; from += per_piece) {
        const std::uint64_t records = std::min(per_piece, last - from + 1);
        const std::span<std::uint8_t> piece(
            buffer.get(), static_cast<std::size_t>(records * geometry.record_length));
        table.read(geometry.start + from * geometry.record_length, piece);
        for (std::uint64_t k = 0; k < records; ++k) {
            read_one(reading, fields, places,
                     std::span<const std::uint8_t>(piece.data(), piece.size())
                         .subspan(static_cast<std::size_t>(k * geometry.record_length),
                                  geometry.record_length),
                     from + k + 1);
        }
    }
}

}  // namespace

ValueReading read_record_values(const TableReader& table, std::span<const FieldFacts> fields,
                                const RecordsGeometry& geometry) {
    ValueReading reading = {0, true, 0, 0, std::vector<FieldValues>(fields.size()), 0, {}, 0};
    if (geometry.count == 0 || geometry.record_length == 0) return reading;
    const std::vector<FieldPlace> places = field_places(fields, geometry.record_length);
    const std::uint64_t count = geometry.count;
    // Long records are sampled fewer, so that a sample's bytes stay under its budget.
    const std::uint64_t affordable =
        std::max<std::uint64_t>(8, k_most_value_sample_bytes / geometry.record_length);
    const std::uint64_t at_each_end = std::min(k_sampled_at_each_end, affordable / 4);
    const std::uint64_t runs = std::min(k_spread_runs, affordable / (2 * k_spread_run_records));
    const std::uint64_t sampled = 2 * at_each_end + runs * k_spread_run_records;
    if (count * geometry.record_length <= k_most_values_read_whole || count <= sampled) {
        read_run(reading, table, fields, places, geometry, 0, count - 1);
        return reading;
    }
    reading.whole = false;
    read_run(reading, table, fields, places, geometry, 0, at_each_end - 1);
    const std::uint64_t between = count - 2 * at_each_end - k_spread_run_records;
    for (std::uint64_t i = 1; i <= runs; ++i) {
        const std::uint64_t first = at_each_end + i * between / (runs + 1);
        read_run(reading, table, fields, places, geometry, first, first + k_spread_run_records - 1);
    }
    read_run(reading, table, fields, places, geometry, count - at_each_end, count - 1);
    return reading;
}

bool all_values_read(const ValueReading& reading) { return reading.values_read == reading.values; }

bool most_values_read(const ValueReading& reading) {
    return reading.values_read * 10 >= reading.values * 9;
}

std::string records_named_text(std::span<const std::uint64_t> records, std::uint64_t total) {
    std::string text = total == 1 ? "record " : "records ";
    for (std::size_t at = 0; at < records.size(); ++at) {
        if (at != 0) text += at + 1 == records.size() && total == records.size() ? " and " : ", ";
        text += std::to_string(records[at]);
    }
    if (total > records.size()) text += " and " + std::to_string(total - records.size()) + " more";
    return text;
}

std::vector<Finding> value_problems(std::span<const FieldFacts> fields,
                                    const ValueReading& reading) {
    std::vector<Finding> problems;
    const std::uint64_t judged = reading.records - reading.zero_records;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const FieldValues& values = reading.fields[k];
        if (values.unread == 0) continue;
        const bool one = values.unread == 1;
        problems.push_back({codes::values_unreadable,
                            "field " + field_text(fields[k]) + ": " +
                                std::to_string(values.unread) + " of " +
                                count_text(judged, "value") + (one ? " is not " : " are not ") +
                                field_value_kind(fields[k].type, values.unread) +
                                (one ? ", in record " : ", the first in record ") +
                                std::to_string(values.first_unread) +
                                (reading.whole ? "." : " (of those read).")});
    }
    if (reading.bad_flags != 0) {
        problems.push_back({codes::deletion_flags_invalid,
                            records_named_text(reading.bad_flag_records, reading.bad_flags) +
                                (reading.bad_flags == 1 ? " has a deletion flag that is"
                                                        : " have deletion flags that are") +
                                " neither a blank nor *: `repair --mend-flags` sets " +
                                (reading.bad_flags == 1 ? "it" : "them") + " to a blank."});
    }
    return problems;
}

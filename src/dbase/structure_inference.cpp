// A table's structure from its records; see structure_inference.h.
#include "dbase/structure_inference.h"

#include <algorithm>
#include <optional>

#include "dbase/field_list.h"
#include "dbase/header_geometry.h"
#include "dbase/inference_splits.h"
#include "dbase/inferred_boundaries.h"
#include "runtime/values/count_text.h"

using inference::fields_of;
using inference::find_period;
using inference::judged_rows;
using inference::numbers_as_wide_as_their_like;
using inference::Period;
using inference::PeriodFound;
using inference::Sample;
using inference::sample_of;
using inference::Split;
using inference::split_of;
using inference::steps_a_row;
using inference::widen_numbers;

namespace {

// The most steps the splits of one table take together, once one is found: enough for the
// splits of many short records, and for about two of the longest. A table of more fields
// than that holds has its first split all the same.
constexpr std::uint64_t k_most_split_steps = 100'000'000;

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

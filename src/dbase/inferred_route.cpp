// Whether the template a table's records tell would mend it; see inferred_route.h.
#include "dbase/inferred_route.h"

#include "dbase/field_list.h"
#include "dbase/header_rules.h"
#include "dbase/repair_planner.h"
#include "dbase/table_header.h"
#include "runtime/values/count_text.h"

namespace {

// The fewest records, zeros aside, a route from the records is offered for: with fewer, a
// period of flags found inside a record or two tells a structure that is chance.
constexpr std::uint64_t k_fewest_route_records = 5;

// Any day serves: the template's date is not what the planner weighs.
constexpr HeaderDate k_any_day = {127, 1, 1};

}  // namespace

InferredRoute inferred_route(const TableReader& table, const TableFacts& facts,
                             std::uint64_t memo_blocks) {
    InferredStructure structure = infer_structure(table, memo_blocks);
    if (!structure.refusal.empty()) return {{}, structure.refusal};
    std::vector<FieldFacts> fields;
    for (const InferredField& inferred : structure.fields) fields.push_back(inferred.field);
    InferredRoute route = {std::move(structure.fields), ""};
    // Text that starts with blanks, holds gaps or cuts words beside a number is what a split a
    // few columns off makes of a number's digits, while every value may still read: such a
    // split is not offered.
    const auto is_number = [&route](std::size_t k) {
        return k < route.fields.size() &&
               (route.fields[k].field.type == 'N' || route.fields[k].field.type == 'F');
    };
    for (std::size_t k = 0; k < route.fields.size(); ++k) {
        if (route.fields[k].doubt == InferredDoubt::text_cut &&
            ((k > 0 && is_number(k - 1)) || is_number(k + 1))) {
            route.refusal = "the records do not tell where " + route.fields[k].field.name +
                            " ends: " + route.fields[k].why + ".";
            return route;
        }
    }
    if (const std::optional<FieldListRefusal> refusal = field_list_refusal(fields)) {
        route.refusal = "the fields the records tell cannot make a template: " + refusal->reason;
        return route;
    }
    const std::vector<std::uint8_t> head =
        empty_table_bytes(fields, k_any_day.year_byte, k_any_day.month, k_any_day.day);
    const PlanTemplate made = {"the template", judge_template_head(head, head.size()), head};
    try {
        const PlannedRepair planned =
            plan_repair(table, facts, {"the table", made, std::nullopt, false, false, k_any_day});
        const ValueReading values = read_record_values(
            table, fields,
            {planned.records_start, made.judgement.record_length, planned.new_count});
        // Records that zeros overwrote (inside a zeroed head, say) tell nothing.
        const std::uint64_t telling = values.records - values.zero_records;
        if (telling < k_fewest_route_records) {
            route.refusal = "the records the template would place hold " +
                            count_text(telling, "record") +
                            " that zeros did not overwrite, too few to tell a structure from "
                            "chance.";
        } else if (!most_values_read(values)) {
            route.refusal = "under the fields the records tell, only " +
                            std::to_string(values.values_read) + " of " +
                            std::to_string(values.values) + " values read as their types.";
        }
    } catch (const Refusal& refusal) {
        route.refusal = refusal.sentences.front();
    }
    return route;
}

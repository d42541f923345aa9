// Whether the template a table's records tell would mend it: for a table whose header only a
// template can rebuild, the fields the inference finds (structure_inference.h), held to the
// rules a template's fields keep, made into the template `template --from-records` would make,
// and given to the planner as the repair would be given it. The check offers that route only
// where this finds nothing against it, so that every command it offers runs.
//
// Pure: the bytes come through a TableReader.
#pragma once

#include <string>
#include <vector>

#include "dbase/repair_planner.h"
#include "dbase/structure_inference.h"
#include "dbase/table_analysis.h"

struct InferredRoute {
    std::vector<InferredField> fields;  // what the records tell; empty where they tell nothing
    std::string refusal;                // why the route cannot serve, a sentence; empty if it can
};

// `memo_blocks` is how many blocks the memo file beside the table holds, 0 with none: memo
// fields are told only where their block numbers fall inside it (infer_structure).
InferredRoute inferred_route(const TableReader& table, const TableFacts& facts,
                             std::uint64_t memo_blocks);

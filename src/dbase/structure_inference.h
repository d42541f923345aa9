// A table's structure told by its records alone, for a table whose header and field
// descriptors are lost: where the records start and how long they are, from the period of
// their deletion flags and the file's size; the fields, from what their columns hold; and
// the fields of descriptors that survive in a partly damaged head, taken as they stand.
// What `hdrmend template --from-records` makes a template from.
//
// Pure: the bytes come through a TableReader, and at most k_most_inference_bytes of a table
// are read, whatever its size (its head, and its tail when the head does not reach it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbase/inference_candidates.h"
#include "dbase/inference_scores.h"
#include "dbase/table_analysis.h"

struct InferredStructure {
    // Why no structure can be told, as a sentence; empty when one is inferred.
    std::string refusal;
    RecordsStart rule;                    // style_33 or style_34; not_found on a refusal
    std::uint64_t start;                  // where the records start: 32n + 33 or 32n + 34
    std::uint32_t record_length;          // the deletion flag and the fields' lengths
    std::uint64_t count;                  // whole records from the start to the end of the file
    std::vector<InferredField> fields;    // n of them, n told by the start
    std::uint32_t surviving_descriptors;  // fields taken from sound descriptors
};

// The structure of `table` as its records tell it, or a refusal: too few records, or no
// period of deletion flags that fits the file's size. `memo_blocks` is how many blocks the
// memo file beside the table holds, 0 where there is none: a column of rising block numbers
// is told a memo field only where they all fall inside that file. Elsewhere it is a rising
// number such as an ID, and a memo field would have readers look for a memo file that is not
// there (or read past its end).
InferredStructure infer_structure(const TableReader& table, std::uint64_t memo_blocks = 0);

// The boundaries between inferred fields moved where the values say: where the inference
// split a table's records into fields one column off (a number's leading blank given to the
// field before it, say), every field behind the slip reads wrong. Moving a column from one
// field to another, with the fields between them shifted, is tried wherever it makes more of
// the records' values read as their types (record_values.h), until none does.
//
// Pure. The fields keep their types; D, L and M keep their one length; a number keeps room for
// its decimals.
#pragma once

#include <vector>

#include "dbase/record_values.h"

// `fields` laid behind the flag of `geometry`'s records, their boundaries moved to make the
// most values read. Surviving descriptors (the `fixed` ones) keep their place and length.
std::vector<FieldFacts> fit_boundaries_to_values(const TableReader& table,
                                                 std::vector<FieldFacts> fields,
                                                 const std::vector<bool>& fixed,
                                                 const RecordsGeometry& geometry);

// A mended copy of a table, for `repair T.DBF --output NEW.DBF`: the damaged table is only read
// and a new file gets what the repair would leave in place, cut to the records the mended
// header counts, with a copy of the table's memo file beside it.
//
// NEW.DBF and its memo file are made only where nothing has their names (never over a file,
// never through a link): each is written under a temporary name in NEW.DBF's folder, flushed,
// then renamed into place without replacing; a failure on the way leaves neither. The bytes go
// through in pieces of k_mended_copy_piece, whatever the table's size. What the copy leaves
// out of the table is told in sentences for the summary. Failures of the files throw
// CommandFailure (command_files.h); refusals are returned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_files.h"
#include "dbase/repair_plan.h"
#include "dbase/repair_planner.h"
#include "dbase/table_analysis.h"

// The most bytes held in memory at once while copying.
inline constexpr std::uint64_t k_mended_copy_piece = std::uint64_t{1} << 20;

struct MendedCopyRequest {
    const CommandFile* table;  // open, read only
    // The bytes to copy, when not the table's own: a view of them such as the one without the
    // bytes a line-end conversion inserted (line_end_damage.h). The plan's offsets, the
    // records' start, the count and the length are all in these bytes.
    std::optional<TableReader> bytes;
    const RepairPlan* plan;       // the ranges the repair would write in place
    std::uint64_t records_start;  // as the mended header says
    std::uint64_t count;          // whole records the mended header counts
    std::uint32_t record_length;  // at least 1
    std::string output_path;      // NEW.DBF
};

struct MendedCopy {
    // Why nothing was made: "output_exists", "output_is_link", "memo_output_exists",
    // "memo_output_is_link" or "records_missing" (the table holds fewer records than the count),
    // with its sentence. Nothing is written then.
    std::optional<Finding> refusal;
    std::uint64_t size = 0;                // the copy's bytes
    std::optional<std::string> memo_from;  // the table's memo file copied
    std::optional<std::string> memo_path;  // its copy beside NEW.DBF
    // Where the memo file's next free block lay inside its blocks: the sentence of the copy's
    // holding it set right (the memo file itself only read, as the table is).
    std::optional<std::string> memo_mended;
    std::vector<std::string> left_out;  // sentences: what of the table the copy leaves out
};

// Writes the mended copy: the bytes up to the records' start with the plan's ranges put over
// them (a range behind the start, such as the first record's flag, applies too), then `count`
// whole records, then one 1A, and nothing behind it.
MendedCopy write_mended_copy(const MendedCopyRequest& request);

// The name of the memo copy beside `output_path` for the memo file `memo_path`: NEW's stem with
// the memo's extension in the case of NEW's extension, letter by letter (NEW.DBF: NEW.DBT;
// new.dbf: new.dbt), or as the memo has it where NEW's extension is not three letters.
std::string memo_copy_name(const std::string& output_path, const std::string& memo_path);

// Why no mended copy can be made at `output_path` (something has that name), as
// write_mended_copy would refuse it; none where the name is free. A dry run judges it by this.
std::optional<Finding> output_name_refusal(const std::string& output_path);

// The one planner of a header repair: what `hdrmend repair` carries out, and what `hdrmend
// check` offers, so that the two cannot disagree. For a table's bytes, its analysis and what the
// user gives (a template, a count, --force, --mend-flags), it returns the repair as byte ranges
// with the words of its summary, or raises the refusal.
//
// Each route (the count alone, the end byte, the table's own descriptors, a template) is judged
// by the values it makes readable (record_values.h): a plan under which fewer of the records'
// values read than under the header that stands is refused, with the figures, unless forced.
//
// Pure: the bytes come through a TableReader; the names come in as they are to be printed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dbase/header_rules.h"
#include "dbase/repair_plan.h"
#include "dbase/table_analysis.h"
#include "dbase/table_header.h"

// A template as the planner takes it: judged already, its head's bytes, and its name.
struct PlanTemplate {
    std::string shown;  // its name as printed
    TemplateJudgement judgement;
    std::span<const std::uint8_t> head;  // every byte a header can hold, as far as the file goes
};

// The memo file that lies beside a table: dBASE III's or dBASE IV's .DBT (told by its header),
// or FoxPro's .FPT.
enum class MemoFile { none, dbase, dbase4, foxpro };

// A code page for byte 29 from a file beside the table: its value and where it comes from, as
// the summary says it ("'T.CPG' names code page 1252"); 0 where it names UTF-8, which no value
// of byte 29 states.
struct PlanCodePage {
    std::uint8_t driver;
    std::string said;
};

struct PlanRequest {
    std::string table_shown;                    // the table's name as printed
    std::optional<PlanTemplate> template_file;  // none, or the table named as its own
    std::optional<std::uint32_t> count;         // none: the whole records the file holds
    bool force;
    bool mend_flags;  // set every deletion flag that is neither a blank nor `*` to a blank
    HeaderDate today;
    // Where the version byte is lost, a FoxPro memo file beside the table keeps it FoxPro's
    // (F5): readers open the .FPT by it.
    MemoFile memo_beside = MemoFile::none;
    // Where a rebuilt header lost byte 29 (the code page) and neither the table nor the template
    // kept one: the value a .cpg beside the table gives, and the words that say so.
    std::optional<PlanCodePage> code_page_file = std::nullopt;
    // Byte 29 set to this whatever the route, as the user asks (--codepage).
    std::optional<std::uint8_t> code_page = std::nullopt;
    // Byte 28's production index flag cleared (--clear-index-flag).
    bool clear_index_flag = false;
};

// What a repair rebuilt the header from.
enum class RebuiltFrom {
    nothing,          // the count alone was set (and the end byte or flags mended)
    template_file,    // the template's header and descriptors
    own_descriptors,  // bytes 0-31, from the table's own sound descriptors
};

// A planned repair and the words of its summary line.
struct PlannedRepair {
    RepairPlan plan;
    std::uint64_t old_count;
    std::uint64_t new_count;
    std::uint64_t records_start;
    RebuiltFrom source;
    std::uint32_t record_length;  // of the records as the repaired header counts them
    std::size_t field_count;      // of the fields the header was rebuilt from; 0 for a count alone
    std::string rebuilt;          // what was rebuilt, for the summary; empty for a count alone
    std::vector<Finding> notes;   // what the summary says besides: forced counts, zeroed records
};

// The repair of `table`, whose analysis is `facts`, for `request`. Raises Refusal. A
// refusal coded "template_needed" is where only a template can tell the fields: the caller
// adds the words that say how to make one.
PlannedRepair plan_repair(const TableReader& table, const TableFacts& facts,
                          const PlanRequest& request);

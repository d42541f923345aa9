// `hdrmend repair FILE [TEMPLATE] [--count N|auto|shapes] [--mend-flags] [--codepage NAME]
// [--clear-index-flag] [--dry-run] [--force] [--undo PATH] [--json]`.
//
// A repair is planned as byte ranges first (repair_plan.h), by the same rules as the
// dialogue's (header_rules.h), through the one open and locked table it then writes; then the
// undo file is put in place whole and flushed to the disk, and only then is the table written.
// Everything that can refuse a repair is judged before that first write, so a run that ends
// before it leaves no undo file (undo_command.h puts the bytes back).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

struct RepairRequest {
    std::string file;
    std::optional<std::string> template_path;
    std::optional<std::uint32_t> count;  // nothing: the count the records' bytes imply
    bool dry_run;
    bool force;
    std::optional<std::string> undo_path;  // named, it may replace what is there
    bool json;                             // the summary as one JSON document, errors in it
    bool mend_flags;  // deletion flags that are neither a blank nor `*` set to a blank
    // A mended copy made here instead of a change in place: the table is only read.
    std::optional<std::string> output;
    // Byte 29 set to this language-driver value (--codepage NAME), whatever the route.
    std::optional<std::uint8_t> code_page = std::nullopt;
    // Byte 28's production index flag cleared (--clear-index-flag).
    bool clear_index_flag = false;
    // The count taken from the shapes the .shx beside the table indexes (--count shapes).
    bool count_from_shapes = false;
};

// 0 repaired (or nothing to repair, or a dry run), 1 refused with nothing written, 2 a file
// that could not be read or written.
int run_repair(const RepairRequest& request, std::ostream& out, std::ostream& err);

// `hdrmend repair --each TABLE...` (with `-r`, folders walked as check -r walks them,
// table_walk.h): each table repaired on its own by a route that needs no template (the count,
// the end byte, its own descriptors), as `repair TABLE` repairs it, with its own undo file; a
// table that needs a template, an inference or a mended copy is listed with the commands
// `check` offers for it and left untouched. --dry-run shows every plan; a summary ends the
// run. The tables are repaired one after another, in path order.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "commands/check_command.h"

struct EachRepairRequest {
    std::vector<std::string> files;
    bool recursive;
    bool dry_run;
    bool mend_flags;  // as for one table; a table that wants it is left untouched without it
    bool json;        // JSON Lines: a document a table, then a `hdrmend-repair-summary`
};

// 0 every table sound or mended (or, with --dry-run, to be mended), 1 one left untouched,
// 2 one that could not be read or written, 130 interrupted.
int run_each_repair(const EachRepairRequest& request, std::ostream& out, std::ostream& err);

// Whether `repair --each` mends the table at `path` that check judged so: check offers the
// repair with no template nor copy, and its undo file's name fits beside it.
bool each_mends(const std::string& path, const TableJudgement& judgement);

// "hdrmend repair --each [-r] [--mend-flags] NAME...", the names as a shell reads them back.
std::string each_command(const std::vector<std::string>& names, bool recursive, bool mend_flags);

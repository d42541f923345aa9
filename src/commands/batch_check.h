// `hdrmend check` over many tables: `-r` (folders walked, table_walk.h), `--brief` (one line a
// table), `--json` as JSON Lines (one `hdrmend-check` document a table, as `check FILE --json`
// prints it, then one `hdrmend-check-summary` document), `-j N` (N tables judged at once).
// Each table's report comes in path order whatever the order the work is done in, and a
// summary ends the run: how many tables, sound, damaged (by problem code), not judged,
// unreadable, and how many `repair --each` mends, with the command that does.
//
// A progress line goes to stderr only where stderr is a terminal. Ctrl+C ends the run once the
// tables under way are judged, with the summary of what was judged, status 130.
#pragma once

#include <iosfwd>

#include "commands/check_command.h"

// Whether the request asks for the form for many tables: -r, --brief or -j.
bool check_request_is_batch(const CheckRequest& request);

// 0 every table sound (or not judged), 1 one damaged, 2 one that could not be read, 130
// interrupted.
int run_batch_check(const CheckRequest& request, std::ostream& out, std::ostream& err);

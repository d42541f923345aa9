// `hdrmend undo UNDOFILE [--force] [--keep] [--json]`: puts back what a repair recorded in its
// undo file, the original bytes and length, only into the file the repair changed (and the memo
// file it mended), and only where a repair can have written.
#pragma once

#include <iosfwd>
#include <string>

struct UndoRequest {
    std::string undo_path;
    bool force;  // put back into another file at the path, or over bytes changed since
    bool keep;   // keep the undo file once the table is back
    bool json;   // the summary as one JSON document, errors in it
};

// 0 put back (the file as it was), 1 refused with nothing written, or put back with --force
// over bytes changed since (and so not vouched for), 2 a file failure (the table perhaps put
// back only in part, the undo file kept for another run).
int run_undo(const UndoRequest& request, std::ostream& out, std::ostream& err);

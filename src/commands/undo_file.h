// The undo file a repair writes before it touches a table: the table's path and size, and for
// every range the repair changes the original bytes and the new ones. `hdrmend undo` reads it
// back. A JSON document, bytes as hexadecimal text:
//
//   {"format": "hdrmend-undo", "version": 1, "path": "/abs/T.DBF",
//    "size_before": 1234, "size_after": 1234,
//    "ranges": [{"offset": 4, "old": "00000000", "new": "28000000"}, ...]}
#pragma once

#include <string>

#include "dbase/repair_plan.h"

struct UndoRecord {
    std::string path;  // absolute
    RepairPlan plan;
};

std::string undo_file_text(const UndoRecord& record);

// Throws CommandFailure, naming `source`, when the text is not an undo file.
UndoRecord undo_record_from_text(const std::string& text, const std::string& source);

// The bytes as two hexadecimal digits each, upper case.
std::string hex_text(std::span<const std::uint8_t> bytes);

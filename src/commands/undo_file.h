// The undo file a repair writes before it touches a table: which file it changed (its path,
// and its device and inode, so that another file at that path is told apart), the file's
// length before and after, and for every range the repair changes the old bytes and the new
// ones. `hdrmend undo` reads it back. A JSON document, bytes as hexadecimal text:
//
//   {"format": "hdrmend-undo", "version": 2, "path": "/abs/T.DBF", "path_hex": "2F61...",
//    "device": 2049, "inode": 1234567, "size_before": 1234, "size_after": 1234,
//    "ranges": [{"offset": 4, "old": "00000000", "new": "28000000"}, ...]}
//
// "path" is the path as UTF-8 for people to read; "path_hex" holds its exact bytes. Undo files
// of version 1 (no path_hex, device or inode) are still read; they cannot tell the file.
//
// A repair that also mends the memo file beside the table writes version 3, which adds
//
//   "memo": {"path": ..., "path_hex": ..., "device": ..., "inode": ..., "size": 9216,
//            "offset": 0, "old": "01000000", "new": "12000000"}
//
// the memo file's next free block, the one thing of it a repair writes; its length never
// changes. Version 2 stays what a repair of the table alone writes.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_system.h"
#include "dbase/repair_plan.h"
// Its bytes are written by hex_text, as the reports write theirs.
#include "runtime/values/hex_text.h"

// No repair writes an undo file this long: one is refused unread.
inline constexpr std::uint64_t k_most_undo_file_bytes = std::uint64_t{1} << 20;

// The second file a repair changed: the memo file beside the table.
struct UndoMemo {
    std::string path;  // absolute, its exact bytes
    FileIdentity identity;
    std::uint64_t size;             // before and after alike
    std::vector<ByteRange> ranges;  // the next free block's 4 bytes at offset 0
};

struct UndoRecord {
    // Absolute, its exact bytes; or a bare name, of the file beside the undo file, where the
    // folder is too deep for an absolute path (the identity then says which file it is).
    std::string path;
    std::optional<FileIdentity> identity;  // none in an undo file of version 1
    RepairPlan plan;
    std::optional<UndoMemo> memo = std::nullopt;  // only in an undo file of version 3
};

// The text of `record`, which read_undo_record reads back as the same record: a record with no
// identity (read from an undo file of version 1) is written as version 1.
std::string undo_file_text(const UndoRecord& record);

// The record `text` holds, or why it is not one a repair of this program can have written: a
// sentence naming the first thing wrong. Never throws for any text.
struct UndoReading {
    std::optional<UndoRecord> record;
    std::string refusal;  // when there is no record
};
UndoReading read_undo_record(std::string_view text);

// How deep the lists and objects of `text`, read as JSON, nest: 0 for none, brackets inside
// strings not counted. An undo file nests three deep (the document, its ranges, a range).
// Building a parsed document takes some 80 bytes a level, so a deeper text is refused before
// anything of it is built: a mebibyte of "[" would take some 80 MB.
std::size_t json_nesting(std::string_view text);

// Byte ranges as a list of {"offset": ..., "old": hex, "new": hex}, as the undo file holds them;
// the reports of a repair and an undo list them so too.
nlohmann::json ranges_json(const std::vector<ByteRange>& ranges);

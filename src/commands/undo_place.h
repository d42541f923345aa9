// Where a repair's undo file may go, and how its record names the table: judged before the
// table is written, so that an undo file never lands on the table, its template, its memo file,
// a link, a device or another program's file, and an earlier repair's undo file is replaced
// only where its table no longer holds what that repair wrote.
#pragma once

#include <optional>
#include <string>

#include "commands/command_files.h"
#include "commands/table_files.h"
#include "commands/undo_file.h"

// Where the undo file may go: a new name, or an undo file that `--undo` names and whose
// repair no table holds any more. Everything else at the name is refused and left alone.
struct UndoPlace {
    Placement placement;
    FileIdentity replaced;
    bool stale;  // an undo file whose repair no table holds any more is replaced
};

// How the undo file's name came: the table's own name with ".undo", or named by `--undo`.
enum class UndoNaming { by_default, named };

// Where the undo file `path` may go for a repair of `table` (with `judged`, the template, and
// `memo`, the memo file the repair mends, where there are); raises Refusal.
UndoPlace judge_undo_place(const std::string& path, UndoNaming naming, const CommandFile& table,
                           const std::optional<JudgedTemplate>& judged,
                           const std::optional<FileIdentity>& memo);

// The table's path as its undo file records it: absolute; or, in a folder deeper than the
// longest absolute path the system gives, its bare name where the undo file lies beside it
// (else the refusal "folder_too_deep").
std::string table_path_recorded(const std::string& table_path, const std::string& undo_path);

// Where a path the undo file `undo_path` records is opened: a bare name is of the file beside
// the undo file, in a folder too deep for an absolute path.
std::string recorded_path_opened(const std::string& recorded, const std::string& undo_path);

// Where an undo file may go; see undo_place.h.
#include "commands/undo_place.h"

#include "commands/command_outcome.h"
#include "commands/name_text.h"
#include "commands/path_parts.h"
#include "commands/table_files.h"
#include "dbase/problem_codes.h"
#include "dbase/repair_plan.h"

// Where a path the undo file `undo_path` records is opened: a bare name is of the file beside
// the undo file, in a folder too deep for an absolute path.
std::string recorded_path_opened(const std::string& recorded, const std::string& undo_path) {
    return recorded.front() == '/' ? recorded : folder_of(undo_path) + "/" + recorded;
}

namespace {

// Whether the file the undo `record` was made for still holds a byte its repair wrote, as far
// as can be told; `table` is the table being repaired now. When the file cannot be found as
// the one it was, that cannot be told, and it counts as holding them.
bool earlier_repair_still_held(const UndoRecord& record, const std::string& undo_path,
                               const CommandFile& table) {
    if (record.identity && *record.identity == table.identity) {
        return plan_state(record.plan, table_reader_of(table)).repaired_bytes != 0;
    }
    try {
        const CommandFile other = command_file_open(recorded_path_opened(record.path, undo_path),
                                                    CommandFileAccess::read_only);
        const bool same_file =
            record.identity ? *record.identity == other.identity : other.identity == table.identity;
        if (!same_file) return true;
        const CommandFile& file = other.identity == table.identity ? table : other;
        return plan_state(record.plan, table_reader_of(file)).repaired_bytes != 0;
    } catch (const CommandFailure&) {
        return true;
    }
}

// What to do where the undo file cannot go where it was to go.
constexpr const char* k_another_undo_file = "name another undo file with --undo.";

}  // namespace

UndoPlace judge_undo_place(const std::string& path, UndoNaming naming, const CommandFile& table,
                           const std::optional<JudgedTemplate>& judged,
                           const std::optional<FileIdentity>& memo) {
    const std::string shown = quoted_name(path);
    const PathStatus status = command_path_status(path);
    switch (status.kind) {
        case PathKind::missing: return {Placement::new_only, {0, 0}, false};
        case PathKind::symbolic_link:
            throw Refusal{codes::undo_file_is_link,
                          {"the undo file " + shown + " is a symbolic link.",
                           "an undo file is never written through one.", k_another_undo_file}};
        case PathKind::folder:
        case PathKind::other:
            throw Refusal{
                codes::undo_file_not_regular,
                {"the undo file " + shown + " is not a regular file.", k_another_undo_file}};
        case PathKind::regular: break;
    }
    if (status.identity == table.identity) {
        throw Refusal{codes::undo_file_is_table,
                      {"the undo file " + shown + " is the table itself.", k_another_undo_file}};
    }
    if (judged && status.identity == judged->identity) {
        throw Refusal{codes::undo_file_is_template,
                      {"the undo file " + shown + " is the template.", k_another_undo_file}};
    }
    if (memo && status.identity == *memo) {
        throw Refusal{
            codes::undo_file_is_memo,
            {"the undo file " + shown + " is the table's memo file.", k_another_undo_file}};
    }
    CommandFile existing = command_file_open(path, CommandFileAccess::read_only);
    const std::optional<std::string> text = command_file_text(existing, k_most_undo_file_bytes);
    command_file_close(existing);
    const UndoReading reading = text ? read_undo_record(*text) : UndoReading{};
    if (!reading.record) {
        throw Refusal{codes::undo_file_foreign,
                      {shown + " exists and is not an undo file of hdrmend: it is left alone.",
                       k_another_undo_file}};
    }
    const std::string undo_first =
        "undo that repair first (" + undo_command(path) + "), or " + k_another_undo_file;
    if (earlier_repair_still_held(*reading.record, path, table)) {
        if (naming == UndoNaming::by_default) {
            throw Refusal{
                codes::undo_file_exists,
                {shown + " exists already: it is the undo file of an earlier repair.", undo_first}};
        }
        throw Refusal{codes::undo_file_still_needed,
                      {shown + " is the only record of an earlier repair of " +
                           quoted_name(reading.record->path) + " that is still in that table.",
                       undo_first}};
    }
    // Stale: its table holds none of the bytes its repair wrote (a run that died before it
    // wrote, or after the undo put them back), so nothing is lost by replacing it.
    return {Placement::replace, status.identity, true};
}

// The table's path as its undo file records it: absolute; or, in a folder deeper than the
// longest absolute path the system gives, its bare name where the undo file lies beside it.
std::string table_path_recorded(const std::string& table_path, const std::string& undo_path) {
    if (std::optional<std::string> absolute = command_absolute_path(table_path)) return *absolute;
    const PathStatus table_folder = command_path_status(folder_of(table_path));
    const PathStatus undo_folder = command_path_status(folder_of(undo_path));
    if (table_folder.kind == PathKind::folder && table_folder.identity == undo_folder.identity) {
        return base_name_of(table_path);
    }
    throw Refusal{codes::folder_too_deep,
                  {"the folder of " + quoted_name(table_path) +
                       " is too deep for its absolute path to be recorded.",
                   "let the undo file lie beside the table: leave out --undo, or name a file "
                   "in the table's folder."}};
}

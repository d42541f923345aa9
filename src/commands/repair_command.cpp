// The repair and undo commands; see repair_command.h.
//
// The order of a repair: the table opened for writing and locked; the template read; the plan
// made and every refusal judged; the undo file's name judged; the undo file put in place and
// flushed; the table written and flushed. Only the last step changes the table, so only a
// failure there keeps the undo file (and says how to use it).
//
// Each run records what it did (RepairReport, UndoReport), and that record is said at its end,
// as text (the summary on stdout, each sentence of a refusal or failure on its own line of
// stderr) or as one JSON document on stdout (command_report.h) with the refusal or failure in
// it and nothing on stderr.
#include "commands/repair_command.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

#include "commands/command_files.h"
#include "commands/command_report.h"
#include "commands/command_status.h"
#include "commands/mended_copy.h"
#include "commands/table_files.h"
#include "commands/undo_file.h"
#include "dbase/header_geometry.h"
#include "dbase/header_rules.h"
#include "dbase/line_end_damage.h"
#include "dbase/repair_plan.h"
#include "dbase/repair_planner.h"
#include "dbase/table_analysis.h"
#include "dbase/table_header.h"
#include "runtime/values/count_text.h"
#include "runtime/values/hex_text.h"

namespace {

// Why a repair or an undo is refused, status 1 with nothing written: the planner's refusal
// (repair_planner.h), and the undo's own, alike.
using Refusal = PlanRefusal;

// The command that puts back what the repair recorded in the undo file at `undo_path`.
std::string undo_command(const std::string& undo_path) {
    return "hdrmend undo " + shell_word(undo_path);
}

void refuse_if_locked_elsewhere(const CommandFile& file) {
    if (command_file_lock(file) == LockOutcome::held_elsewhere) {
        throw Refusal{"table_locked", {quoted_name(file.path) + " is in use by another program."}};
    }
}

// The bytes a repair plans over: the table's own, or, for a mended copy of a table whose line
// ends a transfer converted, a view of them without the inserted bytes.
struct PlannedBytes {
    TableReader reader;
    bool without_line_ends;
};

// Where a line-end conversion inserted bytes into the table, the view without them, for a
// mended copy where taking them out puts every record back; else the refusal: no header
// written in place mends such a table.
PlannedBytes bytes_to_plan_over(const RepairRequest& request, const TableReader& reader,
                                const TableFacts& facts) {
    const std::optional<LineEndDamage> damage = line_end_damage_of(reader, facts);
    if (!damage) return {reader, false};
    if (request.output && damage->restores && damage->listed) {
        return {without_inserted_bytes(reader, damage->offsets), true};
    }
    Refusal refusal = {"line_ends_converted",
                       {quoted_name(request.file) +
                            " cannot be repaired by rewriting its header: bytes were inserted "
                            "among its records.",
                        line_end_problem(*damage).message}};
    if (damage->restores && damage->listed) {
        const std::optional<std::string> copy = mended_copy_path_for(request.file);
        refusal.sentences.push_back(
            "with --output NEW.DBF, a mended copy is written without "
            "them: " +
            std::string("hdrmend repair ") + shell_word(request.file) + " --output " +
            shell_word(copy.value_or(k_name_placeholder)));
        if (!copy) refusal.sentences.push_back(no_free_name_sentence(request.file));
    }
    throw refusal;
}

// The planner's repair of the open table (read once the lock is held; a dry run and a mended
// copy take none), over `reader`. The table named as its own template is no other structure:
// it is repaired as without one. Where only a template can tell the fields, the refusal says
// how to make one.
PlannedRepair plan_table_repair(const RepairRequest& request, const CommandFile& table,
                                const TableReader& reader,
                                const std::optional<JudgedTemplate>& judged) {
    const TableFacts facts = analyze_table(reader);
    PlanRequest plan_request = {
        quoted_name(request.file), std::nullopt,          request.count, request.force,
        request.mend_flags,        today_as_header_date()};
    plan_request.memo_beside = memo_beside(request.file);
    if (judged && judged->identity != table.identity) {
        plan_request.template_file = PlanTemplate{quoted_name(judged->path), *judged, judged->head};
    }
    try {
        return plan_repair(reader, facts, plan_request);
    } catch (PlanRefusal& refusal) {
        if (refusal.code == "template_needed") {
            for (std::string& sentence : template_needed_sentences(
                     request.file,
                     inferred_route(reader, facts, memo_blocks_beside(request.file)))) {
                refusal.sentences.push_back(std::move(sentence));
            }
        }
        throw;
    }
}

void print_ranges(const RepairPlan& plan, const std::string& shown, std::ostream& out) {
    out << shown << ": " << count_text(plan.ranges.size(), "byte range") << " would change";
    if (plan.size_after == plan.size_before) {
        out << "; the file stays " << count_text(plan.size_before, "byte") << "\n";
    } else {
        out << "; the file would grow from " << plan.size_before << " to "
            << count_text(plan.size_after, "byte") << "\n";
    }
    for (const ByteRange& range : plan.ranges) {
        const std::uint64_t last = range.offset + range.new_bytes.size() - 1;
        out << "  bytes " << range.offset << "-" << last << ": "
            << (range.old_bytes.empty() ? "(none)" : hex_text(range.old_bytes)) << " -> "
            << hex_text(range.new_bytes) << "\n";
    }
}

// Whether the file the undo `record` was made for still holds a byte its repair wrote, as far
// as can be told; `table` is the table being repaired now. When the file cannot be found as
// the one it was, that cannot be told, and it counts as holding them.
bool earlier_repair_still_held(const UndoRecord& record, const CommandFile& table) {
    if (record.identity && *record.identity == table.identity) {
        return plan_state(record.plan, table_reader_of(table)).repaired_bytes != 0;
    }
    try {
        const CommandFile other = command_file_open(record.path, CommandFileAccess::read_only);
        const bool same_file =
            record.identity ? *record.identity == other.identity : other.identity == table.identity;
        if (!same_file) return true;
        const CommandFile& file = other.identity == table.identity ? table : other;
        return plan_state(record.plan, table_reader_of(file)).repaired_bytes != 0;
    } catch (const CommandFailure&) {
        return true;
    }
}

// Where the undo file may go: a new name, or an undo file that `--undo` names and whose
// repair no table holds any more. Everything else at the name is refused and left alone.
struct UndoPlace {
    Placement placement;
    FileIdentity replaced;
    bool stale;  // an undo file whose repair no table holds any more is replaced
};

// What to do where the undo file cannot go where it was to go.
constexpr const char* k_another_undo_file = "name another undo file with --undo.";

UndoPlace judge_undo_place(const std::string& path, bool named, const CommandFile& table,
                           const std::optional<JudgedTemplate>& judged) {
    const std::string shown = quoted_name(path);
    const PathStatus status = command_path_status(path);
    switch (status.kind) {
        case PathKind::missing: return {Placement::new_only, {0, 0}, false};
        case PathKind::symbolic_link:
            throw Refusal{"undo_file_is_link",
                          {"the undo file " + shown + " is a symbolic link.",
                           "an undo file is never written through one.", k_another_undo_file}};
        case PathKind::folder:
        case PathKind::other:
            throw Refusal{
                "undo_file_not_regular",
                {"the undo file " + shown + " is not a regular file.", k_another_undo_file}};
        case PathKind::regular: break;
    }
    if (status.identity == table.identity) {
        throw Refusal{"undo_file_is_table",
                      {"the undo file " + shown + " is the table itself.", k_another_undo_file}};
    }
    if (judged && status.identity == judged->identity) {
        throw Refusal{"undo_file_is_template",
                      {"the undo file " + shown + " is the template.", k_another_undo_file}};
    }
    CommandFile existing = command_file_open(path, CommandFileAccess::read_only);
    const std::optional<std::string> text = command_file_text(existing, k_most_undo_file_bytes);
    command_file_close(existing);
    const UndoReading reading = text ? read_undo_record(*text) : UndoReading{};
    if (!reading.record) {
        throw Refusal{"undo_file_foreign",
                      {shown + " exists and is not an undo file of hdrmend: it is left alone.",
                       k_another_undo_file}};
    }
    const std::string undo_first =
        "undo that repair first (" + undo_command(path) + "), or " + k_another_undo_file;
    if (earlier_repair_still_held(*reading.record, table)) {
        if (!named) {
            throw Refusal{
                "undo_file_exists",
                {shown + " exists already: it is the undo file of an earlier repair.", undo_first}};
        }
        throw Refusal{"undo_file_still_needed",
                      {shown + " is the only record of an earlier repair of " +
                           quoted_name(reading.record->path) + " that is still in that table.",
                       undo_first}};
    }
    // Stale: its table holds none of the bytes its repair wrote (a run that died before it
    // wrote, or after the undo put them back), so nothing is lost by replacing it.
    return {Placement::replace, status.identity, true};
}

// Writes the planned ranges through the locked table, once it is seen to hold what was
// planned over; `written` counts the bytes that reached it.
void apply_plan(const CommandFile& table, const RepairPlan& plan, std::uint64_t* written) {
    bool unchanged = command_file_size(table) == plan.size_before;
    for (const ByteRange& range : plan.ranges) {
        unchanged = unchanged && command_file_bytes(table, range.offset, range.old_bytes.size()) ==
                                     range.old_bytes;
    }
    if (!unchanged) {
        throw CommandFailure(quoted_name(table.path) + ": changed while the repair was planned");
    }
    for (const ByteRange& range : plan.ranges) {
        command_file_write(table, range.offset, range.new_bytes, written);
    }
    command_file_flush(table);
}

void print_summary(const RepairRequest& request, const PlannedRepair& planned,
                   const std::string& undo_path, std::ostream& out) {
    out << quoted_name(request.file) << ": ";
    if (!planned.rebuilt.empty()) out << planned.rebuilt << "; ";
    out << "count " << planned.old_count << " -> " << planned.new_count
        << "; records start at byte " << planned.records_start << "; undo file "
        << quoted_name(undo_path) << "\n";
}

void print_notes(const std::vector<Finding>& notes, std::ostream& out) {
    for (const Finding& note : notes) out << "  " << note.message << "\n";
}

// A refusal or failure in a JSON document: {"code": ..., "message": its sentences as one text}.
nlohmann::json reason_json(const std::string& code, const std::vector<std::string>& sentences) {
    std::string message;
    for (const std::string& sentence : sentences) {
        message += (message.empty() ? "" : " ") + sentence;
    }
    return {{"code", code}, {"message", name_as_utf8(message)}};
}

// A file failure's line (command_files.h), e.g. "T.DBF: No space left on device", and the
// code of what it left.
struct Failure {
    std::string code;
    std::string line;
};

// The keys a repair's and an undo's documents end with: "undo_command", the undo to run where
// `undo_to_run` (else null), and "refusal" and "error" (null where there was none).
void put_closing_keys(nlohmann::json& document, bool undo_to_run, const std::string& undo_path,
                      const std::optional<Refusal>& refusal,
                      const std::optional<Failure>& failure) {
    document["undo_command"] = undo_to_run ? nlohmann::json(undo_command(undo_path)) : nullptr;
    document["refusal"] = refusal ? reason_json(refusal->code, refusal->sentences) : nullptr;
    document["error"] = failure ? reason_json(failure->code, {failure->line}) : nullptr;
}

constexpr const char* k_nothing_written = "nothing was written.";

// What a repair did, told at its end.
struct RepairReport {
    int status = k_command_done;
    std::optional<PlannedRepair> planned;  // once the plan is made
    std::optional<JudgedTemplate> judged;  // the template, once read
    bool undo_placed = false;              // the undo file was put in place
    bool undo_removed = false;             // and removed again, the table untouched
    std::optional<std::string> removal_failure;
    std::uint64_t written = 0;       // bytes of the table written
    std::optional<MendedCopy> copy;  // the mended copy, once written (--output)
    bool without_line_ends = false;  // the copy leaves out what a line-end conversion inserted
    std::optional<Refusal> refusal;
    std::optional<Failure> failure;
};

// A mended copy's summary: what it holds, that the table was only read, and what it left out.
void print_copy_summary(const RepairRequest& request, const PlannedRepair& planned,
                        const RepairReport& report, std::ostream& out) {
    const MendedCopy& copy = *report.copy;
    out << quoted_name(request.file) << ": mended copy " << quoted_name(*request.output) << " ("
        << count_text(copy.size, "byte") << ")";
    if (!planned.rebuilt.empty()) out << "; " << planned.rebuilt;
    out << "; count " << planned.old_count << " -> " << planned.new_count
        << "; records start at byte " << planned.records_start << "; " << quoted_name(request.file)
        << " was only read\n";
    if (report.without_line_ends) {
        out << "  the bytes a line-end conversion inserted were left out of the copy.\n";
    }
    if (copy.memo_from && copy.memo_path) {
        out << "  its memo file " << quoted_name(*copy.memo_from) << " was copied as "
            << quoted_name(*copy.memo_path) << ".\n";
    }
    for (const std::string& sentence : copy.left_out) out << "  " << sentence << "\n";
}

// The repair itself; what it did is in the report, whatever happened.
RepairReport repair_table(const RepairRequest& request, const std::string& undo_path) {
    RepairReport report;
    try {
        // A mended copy only reads the table, as a dry run does.
        const bool only_read = request.dry_run || request.output.has_value();
        CommandFile table = command_file_open(
            request.file, only_read ? CommandFileAccess::read_only : CommandFileAccess::read_write);
        if (!only_read) refuse_if_locked_elsewhere(table);
        if (request.template_path) report.judged = judge_template_file(*request.template_path);
        const TableReader reader = table_reader_of(table);
        const PlannedBytes bytes = bytes_to_plan_over(request, reader, analyze_table(reader));
        report.without_line_ends = bytes.without_line_ends;
        report.planned = plan_table_repair(request, table, bytes.reader, report.judged);
        const PlannedRepair& planned = *report.planned;
        if (request.dry_run) {
            if (request.output) {
                if (const std::optional<Finding> taken = output_name_refusal(*request.output)) {
                    throw Refusal{taken->code, {taken->message}};
                }
            }
            return report;
        }
        if (request.output) {
            MendedCopy copy = write_mended_copy(
                {&table, bytes.without_line_ends ? std::optional(bytes.reader) : std::nullopt,
                 &planned.plan, planned.records_start, planned.new_count, planned.record_length,
                 *request.output});
            if (copy.refusal) throw Refusal{copy.refusal->code, {copy.refusal->message}};
            report.copy = std::move(copy);
            command_file_close(table);
            return report;
        }
        if (planned.plan.ranges.empty()) return report;
        const UndoPlace place =
            judge_undo_place(undo_path, request.undo_path.has_value(), table, report.judged);
        const UndoRecord record = {command_absolute_path(request.file), table.identity,
                                   planned.plan};
        command_file_place(undo_path, undo_file_text(record), table.mode & 0666, place.placement,
                           place.replaced);
        report.undo_placed = true;
        if (place.stale) {
            report.planned->notes.push_back(
                {"stale_undo_file_replaced",
                 quoted_name(undo_path) + ", the undo file of an earlier repair that " +
                     quoted_name(request.file) + " no longer holds, was replaced."});
        }
        apply_plan(table, planned.plan, &report.written);
        command_file_close(table);
    } catch (const Refusal& refusal) {
        report.status = k_command_refused;
        report.refusal = refusal;
    } catch (const CommandFailure& failure) {
        report.status = k_command_failed;
        report.failure =
            Failure{report.written == 0 ? "file_failed" : "half_written", failure.what()};
        if (report.undo_placed && report.written == 0) {
            // The table was never touched: its undo file would only stand in the next one's way.
            try {
                command_file_remove(undo_path);
                report.undo_removed = true;
            } catch (const CommandFailure& removal) {
                report.removal_failure = removal.what();
            }
        }
    }
    return report;
}

const char* repair_outcome(const RepairRequest& request, const RepairReport& report) {
    if (report.refusal) return "refused";
    if (report.failure) return "failed";
    if (request.dry_run) return "dry_run";
    if (report.copy) return "copied";
    if (report.planned->plan.ranges.empty()) return "nothing_to_repair";
    return "repaired";
}

void print_repair_text(const RepairRequest& request, const std::string& undo_path,
                       const RepairReport& report, std::ostream& out, std::ostream& err) {
    const std::string shown = quoted_name(request.file);
    if (report.refusal) {
        write_sentences(report.refusal->sentences, err);
        write_sentences({k_nothing_written}, err);
        return;
    }
    if (report.failure) {
        std::vector<std::string> said = {report.failure->line};
        if (!report.undo_placed) {
            said.push_back(k_nothing_written);
        } else if (report.written == 0) {
            said.push_back(shown + " was not changed.");
            said.push_back(report.undo_removed
                               ? "its undo file " + quoted_name(undo_path) + " was removed."
                               : "its undo file could not be removed: " + *report.removal_failure);
        } else {
            said.push_back(shown + " may be half repaired.");
            said.push_back("restore it with: " + undo_command(undo_path));
        }
        write_sentences(said, err);
        return;
    }
    const PlannedRepair& planned = *report.planned;
    if (report.copy) {
        print_copy_summary(request, planned, report, out);
        print_notes(planned.notes, out);
        return;
    }
    if (request.dry_run && request.output) {
        // What the copy would hold: the mended head, the counted records and one 1A.
        print_ranges(planned.plan, shown, out);
        out << "  with --output, " << quoted_name(*request.output)
            << " would hold the mended header, " << count_text(planned.new_count, "record")
            << " and one 1A, and nothing behind them"
            << (report.without_line_ends ? ", the bytes a line-end conversion inserted left out"
                                         : "")
            << "; " << shown << " would only be read\n";
        print_notes(planned.notes, out);
        return;
    }
    if (planned.plan.ranges.empty()) {
        out << shown << ": nothing to repair\n";
        return;
    }
    if (request.dry_run) {
        print_ranges(planned.plan, shown, out);
    } else {
        print_summary(request, planned, undo_path, out);
    }
    print_notes(planned.notes, out);
}

nlohmann::json repair_json(const RepairRequest& request, const std::string& undo_path,
                           const RepairReport& report) {
    nlohmann::json document = report_document("hdrmend-repair");
    document["file"] = name_json(request.file);
    document["status"] = report.status;
    document["outcome"] = repair_outcome(request, report);
    document["dry_run"] = request.dry_run;
    document["written"] = report.written != 0;
    // What the plan says, where one was made; null before that.
    const PlannedRepair* plan = report.planned ? &*report.planned : nullptr;
    for (const char* key : {"old_count", "new_count", "records_start", "size_before", "size_after",
                            "rebuilt", "ranges"}) {
        document[key] = nullptr;
    }
    if (plan) {
        document["old_count"] = plan->old_count;
        document["new_count"] = plan->new_count;
        document["records_start"] = plan->records_start;
        document["size_before"] = plan->plan.size_before;
        document["size_after"] = plan->plan.size_after;
        document["ranges"] = ranges_json(plan->plan.ranges);
    }
    if (plan && plan->source != RebuiltFrom::nothing) {
        const bool from_template = plan->source == RebuiltFrom::template_file;
        nlohmann::json rebuilt = {{"source", from_template ? "template" : "own_descriptors"},
                                  {"template", nullptr},
                                  {"field_count", plan->field_count},
                                  {"template_header_length", nullptr},
                                  {"header_length", plan->records_start},
                                  {"message", name_as_utf8(plan->rebuilt)}};
        if (from_template) {
            rebuilt["template"] = name_json(report.judged->path);
            rebuilt["template_header_length"] = report.judged->header_length;
        }
        document["rebuilt"] = rebuilt;
    }
    document["notes"] = findings_json(plan ? plan->notes : std::vector<Finding>{});
    // The mended copy, with --output, once written: its name and size, the memo file copied
    // beside it, and what of the table it left out.
    document["output"] = nullptr;
    if (report.copy) {
        nlohmann::json output = name_json(*request.output);
        output["size"] = report.copy->size;
        output["memo_file"] =
            report.copy->memo_path ? name_json(*report.copy->memo_path) : nlohmann::json(nullptr);
        output["without_line_ends"] = report.without_line_ends;
        nlohmann::json left_out = nlohmann::json::array();
        for (const std::string& sentence : report.copy->left_out) {
            left_out.push_back(name_as_utf8(sentence));
        }
        output["left_out"] = left_out;
        document["output"] = output;
    }
    // The undo file once it was put in place: kept, or removed again with the table untouched.
    const bool undo_kept = report.undo_placed && !report.undo_removed;
    document["undo_file"] = nullptr;
    if (report.undo_placed) {
        nlohmann::json undo = name_json(undo_path);
        undo["kept"] = undo_kept;
        if (report.removal_failure) undo["removal_error"] = name_as_utf8(*report.removal_failure);
        document["undo_file"] = undo;
    }
    // The command that puts the table back, wherever the repair wrote to it.
    put_closing_keys(document, report.written != 0, undo_path, report.refusal, report.failure);
    return document;
}

}  // namespace

int run_repair(const RepairRequest& request, std::ostream& out, std::ostream& err) {
    const std::string undo_path = request.undo_path.value_or(undo_path_for(request.file));
    RepairReport report;
    if (!request.undo_path && !request.output && !request.dry_run && !name_fits(undo_path)) {
        // NAME.undo would be longer than a name can be: said plainly, before anything is read.
        report.status = k_command_refused;
        report.refusal =
            Refusal{"undo_name_too_long",
                    {"no undo file name fits beside " + quoted_name(request.file) + ": " +
                         quoted_name(request.file) + ".undo is longer than " +
                         std::to_string(k_longest_name_piece) + " bytes, the most a name holds.",
                     "name one with --undo PATH."}};
    } else {
        report = repair_table(request, undo_path);
    }
    if (request.json) {
        write_document(repair_json(request, undo_path, report), out);
    } else {
        print_repair_text(request, undo_path, report, out, err);
    }
    return report.status;
}

namespace {

// The undo file's record, or why it cannot be used.
UndoRecord undo_record_at(const std::string& undo_path, FileIdentity& undo_identity) {
    CommandFile file = command_file_open(undo_path, CommandFileAccess::read_only);
    undo_identity = file.identity;
    const std::optional<std::string> text = command_file_text(file, k_most_undo_file_bytes);
    command_file_close(file);
    if (!text) {
        throw Refusal{"undo_file_too_large",
                      {quoted_name(undo_path) + " is larger than any undo file hdrmend writes."}};
    }
    UndoReading reading = read_undo_record(*text);
    if (!reading.record) {
        throw Refusal{"undo_file_unusable",
                      {quoted_name(undo_path) + " cannot be used: " + reading.refusal}};
    }
    return std::move(*reading.record);
}

std::string range_text(const ByteRange& range) {
    return "bytes " + std::to_string(range.offset) + "-" +
           std::to_string(range.offset + range.new_bytes.size() - 1);
}

// Refuses an undo into `table` unless it is the file the repair changed, at a length the repair
// can have left; `--force` passes another file, never another length.
void judge_undo_target(const UndoRecord& record, const CommandFile& table, std::uint64_t size,
                       bool force) {
    const std::string shown = quoted_name(record.path);
    const RepairPlan& plan = record.plan;
    if (!force && !record.identity) {
        throw Refusal{"undo_file_old_kind",
                      {"the undo file is of an older kind that does not say which file it was "
                       "made for.",
                       "with --force, the bytes are put back into " + shown + " anyway."}};
    }
    if (!force && *record.identity != table.identity) {
        throw Refusal{"not_the_repaired_file",
                      {shown + " is not the file the repair changed: another file has its name "
                               "now.",
                       "with --force, the bytes are put back into it anyway."}};
    }
    if (size < plan.size_before || size > plan.size_after) {
        throw Refusal{
            "length_changed",
            {shown + " is " + count_text(size, "byte") + " long, but the repair found it " +
                 count_text(plan.size_before, "byte") + " long and left it " +
                 std::to_string(plan.size_after) + ".",
             "it was changed since, and nothing can be put back safely."}};
    }
}

// What an undo did, told at its end.
struct UndoReport {
    int status = k_command_done;
    std::optional<UndoRecord> record;         // once the undo file is read
    bool put_back = false;                    // every range written, the length set, flushed
    bool same_file = false;                   // the table is known to be the file repaired
    std::vector<std::size_t> changed_ranges;  // forced over them: changed since the repair
    bool undo_removed = false;
    bool touched = false;  // a byte of the table written, or its length set
    std::optional<Refusal> refusal;
    std::optional<Failure> failure;
};

// Why the undo file is still there, when it is: a code and a sentence. None once removed.
std::optional<Finding> undo_kept_because(const UndoReport& report) {
    if (report.undo_removed) return std::nullopt;
    if (report.failure && report.put_back) {
        return Finding{"removal_failed", report.failure->line};
    }
    if (!report.put_back) {
        if (report.touched) {
            return Finding{"put_back_in_part",
                           "the table is put back only in part: run the undo again."};
        }
        return Finding{"not_put_back", "nothing was put back."};
    }
    if (!report.changed_ranges.empty()) {
        return Finding{"not_vouched_for",
                       "the ranges had changed since the repair, so the file may not be as it "
                       "was."};
    }
    if (!report.same_file) {
        return Finding{"file_may_be_elsewhere", "the file it was made for may be elsewhere."};
    }
    return Finding{"keep_asked", "--keep keeps it."};
}

// The undo itself; what it did is in the report, whatever happened.
UndoReport undo_repair(const UndoRequest& request) {
    UndoReport report;
    std::uint64_t written = 0;
    try {
        FileIdentity undo_identity = {0, 0};
        report.record = undo_record_at(request.undo_path, undo_identity);
        const UndoRecord& record = *report.record;
        const RepairPlan& plan = record.plan;
        const std::string shown = quoted_name(record.path);
        CommandFile table = command_file_open(record.path, CommandFileAccess::read_write);
        if (table.identity == undo_identity) {
            throw Refusal{
                "undo_names_itself",
                {quoted_name(request.undo_path) + " names itself as the file to put back."}};
        }
        refuse_if_locked_elsewhere(table);
        // Forced into a file it cannot tell is the one repaired, it keeps the undo file: the
        // repaired file may still be elsewhere, and this is then its only record.
        report.same_file = record.identity && *record.identity == table.identity;
        const std::uint64_t size = command_file_size(table);
        judge_undo_target(record, table, size, request.force);
        if (const char* refusal = end_byte_refusal(plan, table_reader_of(table))) {
            throw Refusal{"undo_file_unusable",
                          {quoted_name(request.undo_path) + " cannot be used: " + refusal}};
        }
        const PlanState state = plan_state(plan, table_reader_of(table));
        if (!state.changed_ranges.empty() && !request.force) {
            throw Refusal{
                "table_changed",
                {shown + " no longer holds what the repair wrote: " +
                     range_text(plan.ranges[state.changed_ranges.front()]) + " changed since.",
                 "with --force, the old bytes are put back anyway."}};
        }
        report.changed_ranges = state.changed_ranges;
        // Put back from the last range to the first: the repair wrote the head first, so an
        // undo cut short leaves, as a repair cut short does, the head's new bytes in place
        // while any byte behind it holds the repair's (end_byte_refusal holds undo files to it).
        for (auto at = plan.ranges.rbegin(); at != plan.ranges.rend(); ++at) {
            const ByteRange& range = *at;
            if (!range.old_bytes.empty()) {
                command_file_write(table, range.offset, range.old_bytes, &written);
                report.touched = report.touched || written != 0;
            }
        }
        if (size != plan.size_before) {
            report.touched = true;
            command_file_truncate(table, plan.size_before);
        }
        command_file_flush(table);
        command_file_close(table);
        report.put_back = true;
        if (!state.changed_ranges.empty()) {
            report.status = k_command_refused;  // put back, but not vouched for
            return report;
        }
        if (request.keep || !report.same_file) return report;
        command_file_remove(request.undo_path);
        report.undo_removed = true;
    } catch (const Refusal& refusal) {
        report.status = k_command_refused;
        report.refusal = refusal;
    } catch (const CommandFailure& failure) {
        report.status = k_command_failed;
        report.touched = report.touched || written != 0;
        const char* code = report.put_back  ? "undo_file_not_removed"
                           : report.touched ? "half_put_back"
                                            : "file_failed";
        report.failure = Failure{code, failure.what()};
    }
    return report;
}

const char* undo_outcome(const UndoReport& report) {
    if (report.refusal) return "refused";
    if (!report.put_back) return "failed";
    return report.changed_ranges.empty() ? "put_back" : "put_back_unsure";
}

// "3 of the ranges had changed since the repair (the first: bytes 4-7)."
std::string changed_ranges_text(const UndoReport& report) {
    const RepairPlan& plan = report.record->plan;
    return std::to_string(report.changed_ranges.size()) +
           " of the ranges had changed since the repair (the first: " +
           range_text(plan.ranges[report.changed_ranges.front()]) + ").";
}

void print_undo_text(const UndoRequest& request, const UndoReport& report, std::ostream& out,
                     std::ostream& err) {
    const std::string shown_undo = quoted_name(request.undo_path);
    if (report.refusal) {
        write_sentences(report.refusal->sentences, err);
        write_sentences({k_nothing_written}, err);
        return;
    }
    if (!report.put_back) {
        std::vector<std::string> said = {report.failure->line};
        if (report.touched) {
            said.push_back(quoted_name(report.record->path) + " is put back only in part.");
            said.push_back(shown_undo +
                           " is kept: finish the undo with: " + undo_command(request.undo_path));
        } else {
            said.push_back(k_nothing_written);
        }
        write_sentences(said, err);
        return;
    }
    const RepairPlan& plan = report.record->plan;
    const std::string shown = quoted_name(report.record->path);
    out << shown << ": " << count_text(plan.ranges.size(), "byte range") << " put back from "
        << shown_undo;
    if (!report.changed_ranges.empty()) {
        // Forced over later changes: what else changed since is not known.
        out << "\n";
        write_sentences({shown + ": " + changed_ranges_text(report),
                         "the old bytes were put back over them, but what else changed since "
                         "cannot be told, so the file may not be as it was.",
                         shown_undo + " is kept."},
                        err);
        return;
    }
    out << "; the file is as it was before the repair";
    if (request.keep || !report.same_file) {
        out << "; " << shown_undo << " is kept"
            << (report.same_file ? "" : ", as the file it was made for may be elsewhere") << "\n";
        return;
    }
    out << "\n";
    if (report.undo_removed) {
        out << shown_undo << " removed\n";
        return;
    }
    write_sentences({report.failure->line, "its undo file could not be removed."}, err);
}

nlohmann::json undo_json(const UndoRequest& request, const UndoReport& report) {
    nlohmann::json document = report_document("hdrmend-undo-report");
    nlohmann::json undo = name_json(request.undo_path);
    undo["removed"] = report.undo_removed;
    const std::optional<Finding> kept = undo_kept_because(report);
    undo["kept_because"] =
        kept ? nlohmann::json{{"code", kept->code}, {"message", name_as_utf8(kept->message)}}
             : nlohmann::json(nullptr);
    document["undo_file"] = undo;
    document["file"] = report.record ? name_json(report.record->path) : nlohmann::json(nullptr);
    document["status"] = report.status;
    document["outcome"] = undo_outcome(report);
    document["written"] = report.touched;
    document["as_before"] = report.put_back && report.changed_ranges.empty();
    document["ranges"] =
        report.put_back ? ranges_json(report.record->plan.ranges) : nlohmann::json(nullptr);
    std::vector<Finding> notes;
    if (!report.changed_ranges.empty()) {
        notes.push_back({"changed_since_repair",
                         changed_ranges_text(report) +
                             " The old bytes were put back over them, but what else changed "
                             "since cannot be told."});
    }
    document["notes"] = findings_json(notes);
    // The command that finishes an undo cut short.
    put_closing_keys(document, !report.put_back && report.touched, request.undo_path,
                     report.refusal, report.failure);
    return document;
}

}  // namespace

int run_undo(const UndoRequest& request, std::ostream& out, std::ostream& err) {
    const UndoReport report = undo_repair(request);
    if (request.json) {
        write_document(undo_json(request, report), out);
    } else {
        print_undo_text(request, report, out, err);
    }
    return report.status;
}

// The repair command; see repair_command.h.
//
// The order of a repair: the table opened for writing and locked; the template read; the plan
// made and every refusal judged; the undo file's name judged; the undo file put in place and
// flushed; the table written and flushed. Only the last step changes the table, so only a
// failure there keeps the undo file (and says how to use it).
//
// Each run records what it did (RepairReport), and that record is said at its end,
// as text (the summary on stdout, each sentence of a refusal or failure on its own line of
// stderr) or as one JSON document on stdout (command_report.h) with the refusal or failure in
// it and nothing on stderr.
#include "commands/repair_command.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

#include "commands/command_files.h"
#include "commands/command_outcome.h"
#include "commands/command_report.h"
#include "commands/command_status.h"
#include "commands/files_beside.h"
#include "commands/mended_copy.h"
#include "commands/table_files.h"
#include "commands/undo_file.h"
#include "commands/undo_place.h"
#include "dbase/header_geometry.h"
#include "dbase/header_rules.h"
#include "dbase/line_end_damage.h"
#include "dbase/problem_codes.h"
#include "dbase/repair_plan.h"
#include "dbase/repair_planner.h"
#include "dbase/table_analysis.h"
#include "dbase/table_header.h"
#include "runtime/values/count_text.h"
#include "runtime/values/hex_text.h"

namespace {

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
    Refusal refusal = {codes::line_ends_converted,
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

// The count `--count shapes` takes: the shapes the .shx beside the table indexes.
std::uint32_t count_of_shapes(const std::string& path) {
    const std::optional<std::string> shx = file_beside(path, "SHX");
    if (!shx) {
        throw Refusal{codes::no_shape_index,
                      {"--count shapes takes the count from the .shx beside " + quoted_name(path) +
                       ", but there is none (" + quoted_name(name_beside(path, "SHX")) + ")."}};
    }
    CommandFile file = command_file_open(*shx, CommandFileAccess::read_only);
    const std::vector<std::uint8_t> head = command_file_bytes(file, 0, k_shape_header_bytes);
    const std::optional<ShapeFileHead> read = read_shape_file_head(head, file.opened_size);
    command_file_close(file);
    const std::optional<std::uint64_t> shapes = shape_index_count(file.opened_size);
    if (!read || !read->file_code || !read->length_agrees || !shapes ||
        *shapes > std::numeric_limits<std::uint32_t>::max()) {
        throw Refusal{codes::shape_index_unusable,
                      {quoted_name(*shx) + " gives no count of shapes that can be trusted: its "
                                           "size, or the length its header states, is not that of "
                                           "a whole index."}};
    }
    return static_cast<std::uint32_t>(*shapes);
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
    if (const std::optional<CodePageFromFile> cpg = code_page_from_file_beside(request.file)) {
        plan_request.code_page_file = PlanCodePage{cpg->driver, cpg->said};
    }
    plan_request.code_page = request.code_page;
    plan_request.clear_index_flag = request.clear_index_flag;
    if (request.count_from_shapes) plan_request.count = count_of_shapes(request.file);
    if (judged && judged->identity != table.identity) {
        plan_request.template_file = PlanTemplate{quoted_name(judged->path), *judged, judged->head};
    }
    try {
        return plan_repair(reader, facts, plan_request);
    } catch (Refusal& refusal) {
        if (refusal.code == codes::template_needed) {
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
    // The memo file's next free block, where it lies inside the blocks the file holds; written
    // once the table is.
    std::optional<MemoMend> memo_mend;
    bool memo_written = false;
    std::uint64_t memo_bytes = 0;  // bytes of the memo file written
    // Whether any file the undo file records was written: the table or its memo file.
    bool any_written() const { return written != 0 || memo_bytes != 0; }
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
    if (copy.memo_mended) out << "  " << *copy.memo_mended << "\n";
    for (const std::string& sentence : copy.left_out) out << "  " << sentence << "\n";
}

// Opens the memo file to be mended for writing, locked, and sees that it is no other file the
// repair handles.
CommandFile open_memo_to_mend(const MemoMend& mend, const CommandFile& table) {
    CommandFile memo = command_file_open(mend.path, CommandFileAccess::read_write);
    refuse_if_locked_elsewhere(memo);
    if (memo.identity == table.identity) {
        throw Refusal{codes::memo_file_is_table,
                      {"the memo file " + quoted_name(mend.path) + " is the table itself."}};
    }
    return memo;
}

// Writes the memo file's next free block, once it is seen to hold what was judged.
void apply_memo_mend(const CommandFile& memo, const MemoMend& mend, std::uint64_t* written) {
    if (command_file_size(memo) != mend.size ||
        command_file_bytes(memo, 0, mend.range.old_bytes.size()) != mend.range.old_bytes) {
        throw CommandFailure(quoted_name(memo.path) + ": changed while the repair was planned");
    }
    command_file_write(memo, 0, mend.range.new_bytes, written);
    command_file_flush(memo);
}

// The note of a memo file's next free block set right.
Finding memo_mend_note(const MemoMend& mend) {
    return {codes::memo_next_free_mended,
            "the memo file " + quoted_name(mend.path) + " has its next free block set from " +
                std::to_string(mend.next_free) + " to " + std::to_string(mend.mended) + "."};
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
        // A mended copy copies the memo file as it is; in place, its next free block is mended.
        if (!request.output) report.memo_mend = memo_mend_beside(request.file);
        if (report.memo_mend) report.planned->notes.push_back(memo_mend_note(*report.memo_mend));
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
        if (planned.plan.ranges.empty() && !report.memo_mend) return report;
        std::optional<CommandFile> memo;
        std::optional<UndoMemo> memo_undo;
        if (report.memo_mend) {
            memo.emplace(open_memo_to_mend(*report.memo_mend, table));
            memo_undo = UndoMemo{table_path_recorded(report.memo_mend->path, undo_path),
                                 memo->identity,
                                 report.memo_mend->size,
                                 {report.memo_mend->range}};
        }
        const UndoPlace place = judge_undo_place(
            undo_path, request.undo_path ? UndoNaming::named : UndoNaming::by_default, table,
            report.judged, memo ? std::optional(memo->identity) : std::nullopt);
        const UndoRecord record = {table_path_recorded(request.file, undo_path), table.identity,
                                   planned.plan, memo_undo};
        command_file_place(undo_path, undo_file_text(record), table.mode & 0666, place.placement,
                           place.replaced);
        report.undo_placed = true;
        if (place.stale) {
            report.planned->notes.push_back(
                {codes::stale_undo_file_replaced,
                 quoted_name(undo_path) + ", the undo file of an earlier repair that " +
                     quoted_name(request.file) + " no longer holds, was replaced."});
        }
        apply_plan(table, planned.plan, &report.written);
        if (memo) {
            apply_memo_mend(*memo, *report.memo_mend, &report.memo_bytes);
            report.memo_written = true;
            command_file_close(*memo);
        }
        command_file_close(table);
    } catch (const Refusal& refusal) {
        report.status = k_command_refused;
        report.refusal = refusal;
    } catch (const CommandFailure& failure) {
        report.status = k_command_failed;
        report.failure = Failure{report.any_written() ? codes::half_written : codes::file_failed,
                                 failure.what()};
        if (report.undo_placed && !report.any_written()) {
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
    if (report.planned->plan.ranges.empty() && !report.memo_mend) return "nothing_to_repair";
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
        } else if (!report.any_written()) {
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
    if (planned.plan.ranges.empty() && !report.memo_mend) {
        out << shown << ": nothing to repair\n";
        return;
    }
    if (request.dry_run) {
        print_ranges(planned.plan, shown, out);
        if (report.memo_mend) {
            const ByteRange& range = report.memo_mend->range;
            out << quoted_name(report.memo_mend->path)
                << ": bytes 0-3: " << hex_text(range.old_bytes) << " -> "
                << hex_text(range.new_bytes) << "\n";
        }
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
    // The memo file whose next free block the repair mends (or would, in a dry run).
    document["memo_file"] = nullptr;
    if (report.memo_mend) {
        nlohmann::json memo = name_json(report.memo_mend->path);
        memo["ranges"] = ranges_json({report.memo_mend->range});
        memo["written"] = report.memo_written;
        document["memo_file"] = memo;
    }
    // The mended copy, with --output, once written: its name and size, the memo file copied
    // beside it, and what of the table it left out.
    document["output"] = nullptr;
    if (report.copy) {
        nlohmann::json output = name_json(*request.output);
        output["size"] = report.copy->size;
        output["memo_file"] =
            report.copy->memo_path ? name_json(*report.copy->memo_path) : nlohmann::json(nullptr);
        output["memo_mended"] = report.copy->memo_mended
                                    ? nlohmann::json(name_as_utf8(*report.copy->memo_mended))
                                    : nlohmann::json(nullptr);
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
    put_closing_keys(document, report.any_written(), undo_path, report.refusal, report.failure);
    return document;
}

}  // namespace

int run_repair(const RepairRequest& request, std::ostream& out, std::ostream& err) {
    // The table's folder listed once for the files beside it.
    const FolderListings listings;
    const std::string undo_path = request.undo_path.value_or(undo_path_for(request.file));
    RepairReport report;
    if (!request.undo_path && !request.output && !request.dry_run && !name_fits(undo_path)) {
        // NAME.undo would be longer than a name can be: said plainly, before anything is read.
        report.status = k_command_refused;
        report.refusal =
            Refusal{codes::undo_name_too_long,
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

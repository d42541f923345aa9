// The undo command; see undo_command.h.
//
// Each run records what it did (UndoReport), and that record is said at its end, as text (the
// summary on stdout, each sentence of a refusal or failure on its own line of stderr) or as
// one JSON document on stdout with the refusal or failure in it and nothing on stderr.
#include "commands/undo_command.h"

#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

#include "commands/command_files.h"
#include "commands/command_outcome.h"
#include "commands/command_report.h"
#include "commands/command_status.h"
#include "commands/table_files.h"
#include "commands/undo_file.h"
#include "commands/undo_place.h"
#include "dbase/problem_codes.h"
#include "dbase/repair_plan.h"
#include "runtime/values/count_text.h"
#include "runtime/values/hex_text.h"

namespace {

// The undo file's record, or why it cannot be used.
UndoRecord undo_record_at(const std::string& undo_path, FileIdentity& undo_identity) {
    CommandFile file = command_file_open(undo_path, CommandFileAccess::read_only);
    undo_identity = file.identity;
    const std::optional<std::string> text = command_file_text(file, k_most_undo_file_bytes);
    command_file_close(file);
    if (!text) {
        throw Refusal{codes::undo_file_too_large,
                      {quoted_name(undo_path) + " is larger than any undo file hdrmend writes."}};
    }
    UndoReading reading = read_undo_record(*text);
    if (!reading.record) {
        throw Refusal{codes::undo_file_unusable,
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
        throw Refusal{codes::undo_file_old_kind,
                      {"the undo file is of an older kind that does not say which file it was "
                       "made for.",
                       "with --force, the bytes are put back into " + shown + " anyway."}};
    }
    if (!force && *record.identity != table.identity) {
        throw Refusal{codes::not_the_repaired_file,
                      {shown + " is not the file the repair changed: another file has its name "
                               "now.",
                       "with --force, the bytes are put back into it anyway."}};
    }
    if (size < plan.size_before || size > plan.size_after) {
        throw Refusal{
            codes::length_changed,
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
    bool touched = false;        // a byte of the table written, or its length set
    bool memo_put_back = false;  // the memo file's next free block too
    std::optional<Refusal> refusal;
    std::optional<Failure> failure;
};

// Why the undo file is still there, when it is: a code and a sentence. None once removed.
std::optional<Finding> undo_kept_because(const UndoReport& report) {
    if (report.undo_removed) return std::nullopt;
    if (report.failure && report.put_back) {
        return Finding{codes::removal_failed, report.failure->line};
    }
    if (!report.put_back) {
        if (report.touched) {
            return Finding{codes::put_back_in_part,
                           "the table is put back only in part: run the undo again."};
        }
        return Finding{codes::not_put_back, "nothing was put back."};
    }
    if (!report.changed_ranges.empty()) {
        return Finding{codes::not_vouched_for,
                       "the ranges had changed since the repair, so the file may not be as it "
                       "was."};
    }
    if (!report.same_file) {
        return Finding{codes::file_may_be_elsewhere, "the file it was made for may be elsewhere."};
    }
    return Finding{codes::keep_asked, "--keep keeps it."};
}

// The memo file an undo puts back, opened and locked: the one the repair changed, as long as it
// was, its next free block the repair's or the old one (`force` passes another file at the
// path and a block changed since, never another length).
CommandFile memo_to_put_back(const UndoMemo& memo, const std::string& undo_path, bool force) {
    const std::string shown = quoted_name(memo.path);
    CommandFile file = command_file_open(recorded_path_opened(memo.path, undo_path),
                                         CommandFileAccess::read_write);
    refuse_if_locked_elsewhere(file);
    if (!force && file.identity != memo.identity) {
        throw Refusal{codes::not_the_repaired_memo_file,
                      {shown + " is not the memo file the repair changed: another file has its "
                               "name now.",
                       "with --force, its bytes are put back into it anyway."}};
    }
    if (command_file_size(file) != memo.size) {
        throw Refusal{codes::memo_length_changed,
                      {shown + " is " + count_text(command_file_size(file), "byte") +
                           " long, but the repair left it " + std::to_string(memo.size) + ".",
                       "it was changed since, and nothing can be put back safely."}};
    }
    // Byte by byte, as a repair cut short in its write can leave the block.
    const ByteRange& range = memo.ranges.front();
    const std::vector<std::uint8_t> held = command_file_bytes(file, 0, range.new_bytes.size());
    bool each_byte_known = held.size() == range.new_bytes.size();
    for (std::size_t at = 0; each_byte_known && at < held.size(); ++at) {
        each_byte_known = held[at] == range.new_bytes[at] || held[at] == range.old_bytes[at];
    }
    if (!force && !each_byte_known) {
        throw Refusal{codes::memo_changed,
                      {shown + " no longer holds the next free block the repair wrote.",
                       "with --force, the old bytes are put back anyway."}};
    }
    return file;
}

// The undo itself; what it did is in the report, whatever happened.
UndoReport undo_repair(const UndoRequest& request) {
    UndoReport report;
    std::uint64_t written = 0;
    try {
        // What a repair that died while it wrote this undo file left beside it goes first.
        command_temporary_leftover_clear(request.undo_path);
        FileIdentity undo_identity = {0, 0};
        report.record = undo_record_at(request.undo_path, undo_identity);
        const UndoRecord& record = *report.record;
        const RepairPlan& plan = record.plan;
        const std::string shown = quoted_name(record.path);
        const std::string table_path = recorded_path_opened(record.path, request.undo_path);
        CommandFile table = command_file_open(table_path, CommandFileAccess::read_write);
        if (table.identity == undo_identity) {
            throw Refusal{
                codes::undo_names_itself,
                {quoted_name(request.undo_path) + " names itself as the file to put back."}};
        }
        refuse_if_locked_elsewhere(table);
        // Forced into a file it cannot tell is the one repaired, it keeps the undo file: the
        // repaired file may still be elsewhere, and this is then its only record.
        report.same_file = record.identity && *record.identity == table.identity;
        const std::uint64_t size = command_file_size(table);
        judge_undo_target(record, table, size, request.force);
        if (const char* refusal = end_byte_refusal(plan, table_reader_of(table))) {
            throw Refusal{codes::undo_file_unusable,
                          {quoted_name(request.undo_path) + " cannot be used: " + refusal}};
        }
        const PlanState state = plan_state(plan, table_reader_of(table));
        if (!state.changed_ranges.empty() && !request.force) {
            throw Refusal{
                codes::table_changed,
                {shown + " no longer holds what the repair wrote: " +
                     range_text(plan.ranges[state.changed_ranges.front()]) + " changed since.",
                 "with --force, the old bytes are put back anyway."}};
        }
        report.changed_ranges = state.changed_ranges;
        std::optional<CommandFile> memo;
        if (record.memo)
            memo.emplace(memo_to_put_back(*record.memo, request.undo_path, request.force));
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
        if (memo) {
            command_file_write(*memo, 0, record.memo->ranges.front().old_bytes, &written);
            command_file_flush(*memo);
            command_file_close(*memo);
            report.memo_put_back = true;
        }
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
        const char* code = report.put_back  ? codes::undo_file_not_removed
                           : report.touched ? codes::half_put_back
                                            : codes::file_failed;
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
    if (report.memo_put_back) {
        out << ", and the next free block of " << quoted_name(report.record->memo->path);
    }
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
    document["memo_file"] = nullptr;
    if (report.record && report.record->memo) {
        nlohmann::json memo = name_json(report.record->memo->path);
        memo["put_back"] = report.memo_put_back;
        document["memo_file"] = memo;
    }
    std::vector<Finding> notes;
    if (!report.changed_ranges.empty()) {
        notes.push_back({codes::changed_since_repair,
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

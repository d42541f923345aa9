// The repair and undo commands; see repair_command.h.
//
// The order of a repair: the table opened for writing and locked; the template read; the plan
// made and every refusal judged; the undo file's name judged; the undo file put in place and
// flushed; the table written and flushed. Only the last step changes the table, so only a
// failure there keeps the undo file (and says how to use it).
#include "commands/repair_command.h"

#include <limits>
#include <ostream>
#include <vector>

#include "commands/command_files.h"
#include "commands/command_status.h"
#include "commands/table_files.h"
#include "commands/undo_file.h"
#include "dbase/header_rules.h"
#include "dbase/repair_plan.h"
#include "dbase/table_analysis.h"

namespace {

// Why a repair or an undo is refused; said on stderr, status 1, nothing written.
struct Refusal {
    std::string reason;
};

// A planned repair and the words of its summary line.
struct PlannedRepair {
    RepairPlan plan;
    std::uint64_t old_count;
    std::uint64_t new_count;
    std::uint64_t records_start;
    std::string rebuilt;             // what was rebuilt, for the summary; empty for a count alone
    std::vector<std::string> notes;  // what the summary says besides: forced counts, zeroed records
};

void refuse_if_locked_elsewhere(const CommandFile& file) {
    if (command_file_lock(file) == LockOutcome::held_elsewhere) {
        throw Refusal{quoted_name(file.path) + " is in use by another program."};
    }
}

// The count to write: the one given, held to the `whole_records` the file holds (refused when
// it differs, unless forced, and then said in the summary), or those records themselves.
std::uint32_t chosen_count(const RepairRequest& request, std::uint64_t whole_records,
                           std::vector<std::string>& notes) {
    if (request.count) {
        const GivenCount judged = judge_given_count(*request.count, whole_records);
        if (const std::optional<std::string> refusal = given_count_refusal(judged)) {
            if (!request.force) throw Refusal{*refusal + " --force writes it anyway."};
            notes.push_back(*forced_count_effect(judged) + ".");
        }
        return *request.count;
    }
    if (whole_records > std::numeric_limits<std::uint32_t>::max()) {
        throw Refusal{"the file holds more records than a count can say."};
    }
    return static_cast<std::uint32_t>(whole_records);
}

// Where the records are followed by a cut record or by bytes that are no record's, a 1A where
// the next record's flag would stand, so that readers that read to the end of the file stop
// there. Not where the count is forced to another: the records' end is then the user's word.
void plan_end_byte(RepairPlan& plan, const CommandFile& file, const RecordsLayout& records,
                   std::uint64_t count, std::vector<std::string>& notes) {
    if (!records_need_end_byte(records) || count != records.implied_count) return;
    const std::uint64_t at = records_end_offset(records);
    const std::uint8_t end_byte[] = {k_end_of_file_mark};
    plan_write(plan, at, command_file_bytes(file, at, 1), end_byte);
    const std::uint64_t kept = plan.size_before - at - 1;
    notes.push_back("a 1A now ends the records at byte " + std::to_string(at) + "; the " +
                    std::to_string(kept) + (kept == 1 ? " byte" : " bytes") +
                    " behind it are kept.");
}

// What the summary says of records the damage overwrote with zero bytes.
void note_zeroed_records(const std::optional<ZeroedRecords>& zeroed,
                         std::vector<std::string>& notes) {
    if (zeroed) notes.push_back(zeroed_records_problem(*zeroed).message);
}

PlannedRepair plan_from_template(const RepairRequest& request, const CommandFile& file,
                                 const TableReader& table, const TableFacts& facts,
                                 const JudgedTemplate& judged) {
    if (judged.refusal != nullptr) {
        throw Refusal{quoted_name(judged.path) +
                      " cannot serve as the new structure file: " + judged.refusal};
    }
    const std::uint64_t size = facts.size;
    const TemplateFit fit = fit_template(table, static_cast<std::uint32_t>(judged.field_count),
                                         judged.header_length, judged.record_length, request.count);
    const std::uint64_t start = header_length_for_records(fit, judged.header_length);
    std::uint64_t implied = size > start ? (size - start) / judged.record_length : 0;
    if (fit.records.rule != RecordsStart::not_found) {
        implied = fit.records.implied_count;
    } else if (!request.force) {
        throw Refusal{"its records fit neither header style of " + quoted_name(judged.path) + " (" +
                      std::to_string(32 * judged.field_count + 33) + " or " +
                      std::to_string(32 * judged.field_count + 34) +
                      " bytes of header with records of " + std::to_string(judged.record_length) +
                      " bytes); --force repairs it with the template's own header."};
    }
    PlannedRepair planned = {{size, 0, {}}, facts.count, 0, start, "", {}};
    planned.new_count = chosen_count(request, implied, planned.notes);
    note_zeroed_records(fit.zeroed_records, planned.notes);
    const std::uint32_t head_length =
        rebuilt_head_length(judged.header_length, judged.field_count, start);
    const std::vector<std::uint8_t> head =
        rebuilt_head(judged.head, head_length, static_cast<std::uint32_t>(planned.new_count),
                     static_cast<std::uint16_t>(start));
    plan_write(planned.plan, 0, command_file_bytes(file, 0, head_length), head);
    const std::vector<std::uint8_t> flag = command_file_bytes(file, start, 1);
    if (first_flag_needs_blank(static_cast<std::uint32_t>(planned.new_count), size, start,
                               flag.empty() ? 0 : flag[0])) {
        const std::uint8_t kept[] = {k_record_kept};
        plan_write(planned.plan, start, flag, kept);
    }
    if (fit.records.rule != RecordsStart::not_found) {
        plan_end_byte(planned.plan, file, fit.records, planned.new_count, planned.notes);
    }
    planned.plan.size_after = repaired_length(size, head_length);
    planned.rebuilt = "rebuilt the header and " + std::to_string(judged.field_count) +
                      " field descriptors from " + quoted_name(judged.path);
    if (start != judged.header_length) {
        planned.rebuilt += " (its header of " + std::to_string(judged.header_length) +
                           " bytes made " + std::to_string(start) +
                           ", where this table's records start)";
    }
    return planned;
}

PlannedRepair plan_count(const RepairRequest& request, const CommandFile& file,
                         const TableFacts& facts) {
    if (!facts.header_sound && !rebuilt_from_templates(facts.kind)) {
        throw Refusal{"it is " + table_kind_text(*facts.kind, facts.version) +
                      ", and its header or field descriptors are damaged; hdrmend rebuilds "
                      "only headers of dBASE III's layout."};
    }
    if (!facts.header_sound) {
        std::string reason = "its header or field descriptors are damaged";
        if (!facts.problems.empty()) reason += " (" + facts.problems.front().message + ")";
        throw Refusal{reason + "; give a template: hdrmend repair " + shell_word(request.file) +
                      " TEMPLATE"};
    }
    PlannedRepair planned = {{facts.size, facts.size, {}}, facts.count, 0,
                             facts.records.start,          "",          {}};
    planned.new_count = chosen_count(request, facts.records.implied_count, planned.notes);
    note_zeroed_records(facts.zeroed_records, planned.notes);
    plan_write(planned.plan, 4, command_file_bytes(file, 4, 4),
               count_bytes(static_cast<std::uint32_t>(planned.new_count)));
    plan_end_byte(planned.plan, file, facts.records, planned.new_count, planned.notes);
    return planned;
}

// A template whose fields differ from the table's own sound descriptors is refused, unless
// forced. A template is used only where the table's own header is damaged, or forced over
// other fields: on a table whose header is sound but for its count, the count alone is set.
PlannedRepair plan_repair(const RepairRequest& request, const CommandFile& table,
                          const std::optional<JudgedTemplate>& judged) {
    // Read once the lock is held (a dry run takes none), once for the analysis and the
    // template's fit alike.
    const TableReader reader = table_reader_of(table);
    const TableFacts facts = analyze_table(reader);
    if (!judged) return plan_count(request, table, facts);
    std::vector<Finding> differences;
    if (judged->refusal == nullptr) {
        differences = field_differences(facts, analyze_table(table_reader_over(judged->head)));
    }
    if (!differences.empty() && !request.force) {
        throw Refusal{"the fields of " + quoted_name(judged->path) +
                      " differ from the table's own: " + differences.front().message +
                      " --force rebuilds the header from it anyway."};
    }
    if (facts.header_sound && differences.empty()) return plan_count(request, table, facts);
    if (judged->refusal == nullptr && !request.force) {
        if (const std::optional<Finding> refusal = template_kind_refusal(facts, judged->head[0])) {
            throw Refusal{refusal->message + " --force rebuilds the header from it anyway."};
        }
    }
    return plan_from_template(request, table, reader, facts, *judged);
}

void print_ranges(const RepairPlan& plan, const std::string& shown, std::ostream& out) {
    out << shown << ": " << plan.ranges.size()
        << (plan.ranges.size() == 1 ? " byte range would change" : " byte ranges would change");
    if (plan.size_after == plan.size_before) {
        out << "; the file stays " << plan.size_before << " bytes\n";
    } else {
        out << "; the file would grow from " << plan.size_before << " to " << plan.size_after
            << " bytes\n";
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
};

UndoPlace judge_undo_place(const std::string& path, bool named, const CommandFile& table,
                           const std::optional<JudgedTemplate>& judged) {
    const std::string shown = quoted_name(path);
    const PathStatus status = command_path_status(path);
    switch (status.kind) {
        case PathKind::missing: return {Placement::new_only, {0, 0}};
        case PathKind::symbolic_link:
            throw Refusal{"the undo file " + shown +
                          " is a symbolic link; an undo file is never written through one."};
        case PathKind::folder:
        case PathKind::other: throw Refusal{"the undo file " + shown + " is not a regular file."};
        case PathKind::regular: break;
    }
    if (status.identity == table.identity) {
        throw Refusal{"the undo file " + shown + " is the table itself."};
    }
    if (judged && status.identity == judged->identity) {
        throw Refusal{"the undo file " + shown + " is the template."};
    }
    CommandFile existing = command_file_open(path, CommandFileAccess::read_only);
    const std::optional<std::string> text = command_file_text(existing, k_most_undo_file_bytes);
    command_file_close(existing);
    const UndoReading reading = text ? read_undo_record(*text) : UndoReading{};
    if (!reading.record) {
        throw Refusal{shown + " exists and is not an undo file of hdrmend; it is left alone."};
    }
    if (!named) {
        throw Refusal{shown +
                      " exists already, the undo file of an earlier repair; undo that "
                      "repair (hdrmend undo " +
                      shell_word(path) + ") or name another undo file with --undo PATH."};
    }
    if (earlier_repair_still_held(*reading.record, table)) {
        throw Refusal{shown + " is the only record of an earlier repair of " +
                      quoted_name(reading.record->path) +
                      " that is still in that table; undo it first (hdrmend undo " +
                      shell_word(path) + "), or name another undo file."};
    }
    return {Placement::replace, status.identity};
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
    for (const std::string& note : planned.notes) out << "  " << note << "\n";
}

}  // namespace

int run_repair(const RepairRequest& request, std::ostream& out, std::ostream& err) {
    const std::string undo_path = request.undo_path.value_or(request.file + ".undo");
    bool undo_placed = false;
    std::uint64_t written = 0;
    try {
        CommandFile table =
            command_file_open(request.file, request.dry_run ? CommandFileAccess::read_only
                                                            : CommandFileAccess::read_write);
        if (!request.dry_run) refuse_if_locked_elsewhere(table);
        std::optional<JudgedTemplate> judged;
        if (request.template_path) judged = judge_template_file(*request.template_path);
        const PlannedRepair planned = plan_repair(request, table, judged);
        if (planned.plan.ranges.empty()) {
            out << quoted_name(request.file) << ": nothing to repair\n";
            return k_command_done;
        }
        if (request.dry_run) {
            print_ranges(planned.plan, quoted_name(request.file), out);
            for (const std::string& note : planned.notes) out << "  " << note << "\n";
            return k_command_done;
        }
        const UndoPlace place =
            judge_undo_place(undo_path, request.undo_path.has_value(), table, judged);
        const UndoRecord record = {command_absolute_path(request.file), table.identity,
                                   planned.plan};
        command_file_place(undo_path, undo_file_text(record), table.mode & 0666, place.placement,
                           place.replaced);
        undo_placed = true;
        apply_plan(table, planned.plan, &written);
        command_file_close(table);
        print_summary(request, planned, undo_path, out);
        return k_command_done;
    } catch (const Refusal& refusal) {
        err << "hdrmend: " << quoted_name(request.file) << ": " << refusal.reason
            << " Nothing was written.\n";
        return k_command_refused;
    } catch (const CommandFailure& failure) {
        err << "hdrmend: " << failure.what() << "\n";
        if (!undo_placed) return k_command_failed;
        if (written == 0) {
            // The table was never touched: its undo file would only stand in the next one's way.
            try {
                command_file_remove(undo_path);
                err << "hdrmend: " << quoted_name(request.file)
                    << " was not changed; its undo file was removed.\n";
            } catch (const CommandFailure& removal) {
                err << "hdrmend: " << quoted_name(request.file)
                    << " was not changed, but its undo file could not be removed: "
                    << removal.what() << "\n";
            }
        } else {
            err << "hdrmend: " << quoted_name(request.file)
                << " may be half repaired; restore it with: hdrmend undo " << shell_word(undo_path)
                << "\n";
        }
        return k_command_failed;
    }
}

namespace {

// The undo file's record, or why it cannot be used.
UndoRecord undo_record_at(const std::string& undo_path, FileIdentity& undo_identity) {
    CommandFile file = command_file_open(undo_path, CommandFileAccess::read_only);
    undo_identity = file.identity;
    const std::optional<std::string> text = command_file_text(file, k_most_undo_file_bytes);
    command_file_close(file);
    if (!text) {
        throw Refusal{quoted_name(undo_path) + " is larger than any undo file hdrmend writes."};
    }
    UndoReading reading = read_undo_record(*text);
    if (!reading.record) {
        throw Refusal{quoted_name(undo_path) + " cannot be used: " + reading.refusal};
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
        throw Refusal{
            "the undo file is of an older kind that does not say which file it was "
            "made for; --force puts the bytes back into " +
            shown + " anyway."};
    }
    if (!force && *record.identity != table.identity) {
        throw Refusal{shown +
                      " is not the file the repair changed: another file has its name "
                      "now. --force puts the bytes back into it anyway."};
    }
    if (size < plan.size_before || size > plan.size_after) {
        throw Refusal{shown + " is " + std::to_string(size) +
                      " bytes long, but the repair found it " + std::to_string(plan.size_before) +
                      " bytes long and left it " + std::to_string(plan.size_after) +
                      ": it was changed since, and nothing can be put back safely."};
    }
}

}  // namespace

int run_undo(const UndoRequest& request, std::ostream& out, std::ostream& err) {
    const std::string shown_undo = quoted_name(request.undo_path);
    std::uint64_t written = 0;
    try {
        FileIdentity undo_identity = {0, 0};
        const UndoRecord record = undo_record_at(request.undo_path, undo_identity);
        const RepairPlan& plan = record.plan;
        const std::string shown = quoted_name(record.path);
        CommandFile table = command_file_open(record.path, CommandFileAccess::read_write);
        if (table.identity == undo_identity) {
            throw Refusal{shown_undo + " names itself as the file to put back."};
        }
        refuse_if_locked_elsewhere(table);
        // Forced into a file it cannot tell is the one repaired, it keeps the undo file: the
        // repaired file may still be elsewhere, and this is then its only record.
        const bool same_file = record.identity && *record.identity == table.identity;
        const std::uint64_t size = command_file_size(table);
        judge_undo_target(record, table, size, request.force);
        if (const char* refusal = end_byte_refusal(plan, table_reader_of(table))) {
            throw Refusal{shown_undo + " cannot be used: " + refusal};
        }
        const PlanState state = plan_state(plan, table_reader_of(table));
        if (!state.changed_ranges.empty() && !request.force) {
            throw Refusal{shown + " no longer holds what the repair wrote (" +
                          range_text(plan.ranges[state.changed_ranges.front()]) +
                          " changed since). --force puts the old bytes back anyway."};
        }
        for (const ByteRange& range : plan.ranges) {
            if (!range.old_bytes.empty()) {
                command_file_write(table, range.offset, range.old_bytes, &written);
            }
        }
        if (size != plan.size_before) command_file_truncate(table, plan.size_before);
        command_file_flush(table);
        command_file_close(table);
        out << shown << ": " << plan.ranges.size()
            << (plan.ranges.size() == 1 ? " byte range" : " byte ranges") << " put back from "
            << shown_undo;
        if (!state.changed_ranges.empty()) {
            // Forced over later changes: what else changed since is not known.
            out << "\n";
            err << "hdrmend: " << shown << ": " << state.changed_ranges.size()
                << " of the ranges had changed since the repair (the first: "
                << range_text(plan.ranges[state.changed_ranges.front()])
                << "); the old bytes were put back over them, but what else changed since "
                   "cannot be told, so the file may not be as it was. "
                << shown_undo << " is kept.\n";
            return k_command_refused;
        }
        out << "; the file is as it was before the repair";
        if (request.keep || !same_file) {
            out << "; " << shown_undo << " is kept"
                << (same_file ? "" : ", as the file it was made for may be elsewhere") << "\n";
            return k_command_done;
        }
        out << "\n";
        try {
            command_file_remove(request.undo_path);
        } catch (const CommandFailure& failure) {
            err << "hdrmend: the table is back, but its undo file could not be removed: "
                << failure.what() << "\n";
            return k_command_failed;
        }
        out << shown_undo << " removed\n";
        return k_command_done;
    } catch (const Refusal& refusal) {
        err << "hdrmend: " << refusal.reason << " Nothing was written.\n";
        return k_command_refused;
    } catch (const CommandFailure& failure) {
        err << "hdrmend: " << failure.what() << "\n";
        if (written != 0) {
            err << "hdrmend: the table is put back only in part; " << shown_undo
                << " is kept: run hdrmend undo " << shell_word(request.undo_path) << " again.\n";
        }
        return k_command_failed;
    }
}

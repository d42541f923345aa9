// The repair and undo commands; see repair_command.h.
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

// Why a repair is refused; it is said on stderr and ends with status 1.
struct RepairRefusal {
    std::string reason;
};

// A planned repair and the words of its summary line.
struct PlannedRepair {
    RepairPlan plan;
    std::uint64_t old_count;
    std::uint64_t new_count;
    std::uint64_t records_start;
    std::string rebuilt;  // what was rebuilt, for the summary; empty for a count alone
};

std::vector<std::uint8_t> bytes_at(const CommandFile& file, std::uint64_t offset,
                                   std::uint64_t wanted, std::uint64_t size) {
    const std::uint64_t available = offset < size ? std::min(wanted, size - offset) : 0;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(available));
    command_file_read(file, offset, bytes);
    return bytes;
}

std::uint32_t chosen_count(const RepairRequest& request, std::uint64_t implied) {
    if (request.count) return *request.count;
    if (implied > std::numeric_limits<std::uint32_t>::max()) {
        throw RepairRefusal{"the file holds more records than a count can say."};
    }
    return static_cast<std::uint32_t>(implied);
}

PlannedRepair plan_from_template(const RepairRequest& request, const CommandFile& file,
                                 const TableFacts& facts, const JudgedTemplate& judged) {
    if (judged.refusal != nullptr) {
        throw RepairRefusal{judged.path +
                            " cannot serve as the new structure file: " + judged.refusal};
    }
    const std::uint64_t size = facts.size;
    const TemplateFit fit =
        fit_template(table_reader_of(file), static_cast<std::uint32_t>(judged.field_count),
                     judged.header_length, judged.record_length);
    std::uint64_t start = judged.header_length;
    std::uint64_t implied = size > start ? (size - start) / judged.record_length : 0;
    if (fit.records.rule != RecordsStart::not_found) {
        start = fit.records.start;
        implied = fit.records.implied_count;
    } else if (!request.force) {
        throw RepairRefusal{"its records fit neither header style of " + judged.path + " (" +
                            std::to_string(32 * judged.field_count + 33) + " or " +
                            std::to_string(32 * judged.field_count + 34) +
                            " bytes of header with records of " +
                            std::to_string(judged.record_length) +
                            " bytes); --force repairs it with the template's own header."};
    }
    PlannedRepair planned = {{size, 0, {}}, facts.count, chosen_count(request, implied), start, ""};
    const std::uint32_t head_length =
        rebuilt_head_length(judged.header_length, judged.field_count, start);
    const std::vector<std::uint8_t> head =
        rebuilt_head(judged.head, head_length, static_cast<std::uint32_t>(planned.new_count),
                     static_cast<std::uint16_t>(start));
    plan_write(planned.plan, 0, bytes_at(file, 0, head_length, size), head);
    const std::vector<std::uint8_t> flag = bytes_at(file, start, 1, size);
    if (first_flag_needs_blank(static_cast<std::uint32_t>(planned.new_count), size, start,
                               flag.empty() ? 0 : flag[0])) {
        const std::uint8_t kept[] = {k_record_kept};
        plan_write(planned.plan, start, flag, kept);
    }
    planned.plan.size_after = repaired_length(size, head_length);
    planned.rebuilt = "rebuilt the header and " + std::to_string(judged.field_count) +
                      " field descriptors from " + judged.path;
    if (start != judged.header_length) {
        planned.rebuilt += " (its header of " + std::to_string(judged.header_length) +
                           " bytes made " + std::to_string(start) +
                           ", where this table's records start)";
    }
    return planned;
}

PlannedRepair plan_count(const RepairRequest& request, const CommandFile& file,
                         const TableFacts& facts) {
    if (!facts.header_sound) {
        std::string reason = "its header or field descriptors are damaged";
        if (!facts.problems.empty()) reason += " (" + facts.problems.front() + ")";
        throw RepairRefusal{reason + "; give a template: hdrmend repair " +
                            shell_word(request.file) + " TEMPLATE"};
    }
    PlannedRepair planned = {{facts.size, facts.size, {}},
                             facts.count,
                             chosen_count(request, facts.records.implied_count),
                             facts.records.start,
                             ""};
    plan_write(planned.plan, 4, bytes_at(file, 4, 4, facts.size),
               count_bytes(static_cast<std::uint32_t>(planned.new_count)));
    return planned;
}

void print_ranges(const RepairPlan& plan, const std::string& path, std::ostream& out) {
    out << path << ": " << plan.ranges.size()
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

// Writes the undo file and flushes it and its folder to the disk. Removes what it made when
// that fails; a file named with --undo is replaced, never removed.
void write_undo_file(const std::string& undo_path, bool named, const UndoRecord& record) {
    if (!named && command_path_exists(undo_path)) {
        throw RepairRefusal{undo_path +
                            " exists already; name another undo file with --undo PATH."};
    }
    CommandFile undo = command_file_create(
        undo_path, named ? CommandFileCreation::replace : CommandFileCreation::new_only);
    try {
        const std::string text = undo_file_text(record);
        command_file_write(undo, 0,
                           std::span<const std::uint8_t>(
                               reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        command_file_flush(undo);
        command_file_close(undo);
        command_folder_flush(undo_path);
    } catch (const CommandFailure&) {
        if (!named) command_file_remove(undo_path);  // still open here: closed on the way out
        throw;
    }
}

// Writes the planned ranges, once the file is seen to hold what was planned over.
void apply_plan(const std::string& path, const RepairPlan& plan) {
    CommandFile file = command_file_open(path, CommandFileAccess::read_write);
    bool unchanged = command_file_size(file) == plan.size_before;
    for (const ByteRange& range : plan.ranges) {
        unchanged = unchanged && bytes_at(file, range.offset, range.old_bytes.size(),
                                          plan.size_before) == range.old_bytes;
    }
    if (!unchanged) throw CommandFailure(path + ": changed while the repair was planned");
    for (const ByteRange& range : plan.ranges) {
        command_file_write(file, range.offset, range.new_bytes);
    }
    command_file_flush(file);
    command_file_close(file);
}

PlannedRepair plan_repair(const RepairRequest& request) {
    const CommandFile file = command_file_open(request.file, CommandFileAccess::read_only);
    const TableFacts facts = analyze_table(table_reader_of(file));
    if (request.template_path) {
        return plan_from_template(request, file, facts,
                                  judge_template_file(*request.template_path));
    }
    return plan_count(request, file, facts);
}

}  // namespace

int run_repair(const RepairRequest& request, std::ostream& out, std::ostream& err) {
    try {
        const PlannedRepair planned = plan_repair(request);
        if (planned.plan.ranges.empty()) {
            out << request.file << ": nothing to repair\n";
            return k_command_done;
        }
        if (request.dry_run) {
            print_ranges(planned.plan, request.file, out);
            return k_command_done;
        }
        const std::string undo_path = request.undo_path.value_or(request.file + ".undo");
        write_undo_file(undo_path, request.undo_path.has_value(),
                        {command_absolute_path(request.file), planned.plan});
        apply_plan(request.file, planned.plan);
        out << request.file << ": ";
        if (!planned.rebuilt.empty()) out << planned.rebuilt << "; ";
        out << "count " << planned.old_count << " -> " << planned.new_count
            << "; records start at byte " << planned.records_start << "; undo file " << undo_path
            << "\n";
        return k_command_done;
    } catch (const RepairRefusal& refusal) {
        err << "hdrmend: " << request.file << ": " << refusal.reason << " Nothing was written.\n";
        return k_command_refused;
    } catch (const CommandFailure& failure) {
        err << "hdrmend: " << failure.what() << "\n";
        return k_command_failed;
    }
}

int run_undo(const UndoRequest& request, std::ostream& out, std::ostream& err) {
    try {
        const UndoRecord record =
            undo_record_from_text(command_file_read_all(request.undo_path), request.undo_path);
        const RepairPlan& plan = record.plan;
        CommandFile file = command_file_open(record.path, CommandFileAccess::read_write);
        const std::uint64_t size = command_file_size(file);
        bool holds_repair = size == plan.size_after;
        for (const ByteRange& range : plan.ranges) {
            holds_repair = holds_repair && bytes_at(file, range.offset, range.new_bytes.size(),
                                                    size) == range.new_bytes;
        }
        if (!holds_repair && !request.force) {
            err << "hdrmend: " << record.path
                << " no longer holds the bytes the repair wrote; nothing was written. "
                   "--force puts the old bytes back anyway.\n";
            return k_command_refused;
        }
        for (const ByteRange& range : plan.ranges) {
            command_file_write(file, range.offset, range.old_bytes);
        }
        if (plan.size_after > plan.size_before && size > plan.size_before) {
            command_file_truncate(file, plan.size_before);
        }
        command_file_flush(file);
        command_file_close(file);
        out << record.path << ": " << plan.ranges.size()
            << (plan.ranges.size() == 1 ? " byte range" : " byte ranges") << " put back from "
            << request.undo_path << "; the file is as it was before the repair\n";
        return k_command_done;
    } catch (const CommandFailure& failure) {
        err << "hdrmend: " << failure.what() << "\n";
        return k_command_failed;
    }
}

// The repair of many tables, each on its own; see batch_repair.h.
//
// Each table is judged as check judges it first (check_command.h), so that only the tables
// check offers `repair TABLE` for are repaired, and by run_repair itself: the same lock, plan,
// refusals and undo file as for one table. Everything else is only read.
#include "commands/batch_repair.h"

#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

#include "commands/command_outcome.h"
#include "commands/command_report.h"
#include "commands/command_status.h"
#include "commands/files_beside.h"
#include "commands/ordered_batch.h"
#include "commands/path_parts.h"
#include "commands/repair_command.h"
#include "commands/table_walk.h"
#include "dbase/problem_codes.h"
#include "runtime/values/count_text.h"

namespace {

struct EachTally {
    std::uint64_t tables = 0;
    std::uint64_t mended = 0;  // or, in a dry run, to be mended
    std::uint64_t sound = 0;
    std::uint64_t left = 0;
    std::uint64_t not_judged = 0;
    std::uint64_t failed = 0;
};

// The document of a table the repair did not run on: its name, status and outcome, and for
// one left untouched its problems and the commands check offers.
nlohmann::json unrun_document(const EachRepairRequest& request, const std::string& path, int status,
                              const char* outcome) {
    nlohmann::json document = report_document("hdrmend-repair");
    document["file"] = name_json(path);
    document["status"] = status;
    document["outcome"] = outcome;
    document["dry_run"] = request.dry_run;
    document["written"] = false;
    return document;
}

// The commands check offers for a table left untouched; empty where it offers none.
std::vector<std::string> offered_commands(const TableJudgement& judgement) {
    if (judgement.repair_command) return {*judgement.repair_command};
    return judgement.mend_commands;
}

void say_left(const EachRepairRequest& request, const std::string& path,
              const TableJudgement& judgement, std::ostream& out) {
    const std::vector<std::string> commands = offered_commands(judgement);
    if (request.json) {
        nlohmann::json document = unrun_document(request, path, k_command_refused, "left");
        document["problems"] = judgement.problem_codes;
        nlohmann::json offered = nlohmann::json::array();
        for (const std::string& command : commands) offered.push_back(name_as_utf8(command));
        document["commands"] = offered;
        write_document_line(document, out);
        return;
    }
    out << quoted_name(path) << ": left untouched (";
    for (std::size_t at = 0; at < judgement.problem_codes.size(); ++at) {
        out << (at == 0 ? "" : ", ") << judgement.problem_codes[at];
    }
    out << ")\n";
    for (std::size_t at = 0; at < commands.size(); ++at) {
        out << (at == 0 ? "  to mend it: " : "        then: ") << commands[at] << "\n";
    }
    if (commands.empty()) {
        out << (judgement.template_needed ? "  it needs a template: " : "  no repair offered: ")
            << "see hdrmend check " << shell_word(path) << "\n";
    }
}

void say_failed(const EachRepairRequest& request, const std::string& path, const std::string& line,
                std::ostream& out, std::ostream& err) {
    if (!request.json) {
        err << "hdrmend: " << line << "\n";
        return;
    }
    nlohmann::json document = unrun_document(request, path, k_command_failed, "failed");
    document["error"] = reason_json(codes::file_failed, {line});
    write_document_line(document, out);
}

// One table: judged, then repaired, listed as left or said to be sound.
void repair_one(const EachRepairRequest& request, const WalkedPath& walked, EachTally& tally,
                std::ostream& out, std::ostream& err) {
    ++tally.tables;
    if (walked.error) {
        ++tally.failed;
        say_failed(request, walked.path, *walked.error, out, err);
        return;
    }
    const TableJudgement judgement = judge_table(walked.path, std::nullopt, CheckForm::none);
    if (judgement.error) {
        ++tally.failed;
        say_failed(request, walked.path, *judgement.error, out, err);
        return;
    }
    if (!judgement.judged || judgement.problem_codes.empty()) {
        ++(judgement.judged ? tally.sound : tally.not_judged);
        const char* outcome = judgement.judged ? "nothing_to_repair" : "not_judged";
        if (request.json) {
            write_document_line(unrun_document(request, walked.path, k_command_done, outcome), out);
        } else {
            out << quoted_name(walked.path)
                << (judgement.judged ? ": nothing to repair\n" : ": not judged, left untouched\n");
        }
        return;
    }
    if (!each_mends(walked.path, judgement) || (judgement.mend_flags && !request.mend_flags)) {
        ++tally.left;
        say_left(request, walked.path, judgement, out);
        return;
    }
    const RepairRequest repair = {walked.path, std::nullopt, std::nullopt, request.dry_run,
                                  false,       std::nullopt, request.json, request.mend_flags,
                                  std::nullopt};
    int status = k_command_failed;
    if (request.json) {
        // The repair's document, on one line as every line of the run is.
        std::ostringstream document;
        status = run_repair(repair, document, err);
        write_document_line(nlohmann::json::parse(document.str()), out);
    } else {
        status = run_repair(repair, out, err);
    }
    switch (status) {
        case k_command_done: ++tally.mended; break;
        case k_command_refused: ++tally.left; break;
        default: ++tally.failed; break;
    }
}

int status_of(const EachTally& tally, BatchEnd end) {
    if (end == BatchEnd::interrupted) return k_command_interrupted;
    if (tally.failed != 0) return k_command_failed;
    return tally.left != 0 ? k_command_refused : k_command_done;
}

void print_summary(const EachRepairRequest& request, const EachTally& tally, BatchEnd end,
                   int status, std::ostream& out) {
    if (request.json) {
        nlohmann::json document = report_document("hdrmend-repair-summary");
        document["tables"] = tally.tables;
        document["mended"] = tally.mended;
        document["sound"] = tally.sound;
        document["left"] = tally.left;
        document["not_judged"] = tally.not_judged;
        document["failed"] = tally.failed;
        document["dry_run"] = request.dry_run;
        document["interrupted"] = end == BatchEnd::interrupted;
        document["status"] = status;
        write_document_line(document, out);
        return;
    }
    out << "summary: " << count_text(tally.tables, "table")
        << (end == BatchEnd::interrupted ? " before the interrupt" : "") << ": " << tally.mended
        << (request.dry_run ? " to be mended, " : " mended, ") << tally.sound << " sound, "
        << tally.left << " left untouched, " << tally.not_judged << " not judged, " << tally.failed
        << " failed\n";
}

}  // namespace

bool each_mends(const std::string& path, const TableJudgement& judgement) {
    return judgement.alone && name_fits(undo_path_for(path));
}

std::string each_command(const std::vector<std::string>& names, bool recursive, bool mend_flags) {
    std::string command = "hdrmend repair --each";
    if (recursive) command += " -r";
    if (mend_flags) command += " --mend-flags";
    bool dashed = false;
    for (const std::string& name : names) dashed = dashed || name.starts_with('-');
    // A name that starts with '-' would be read as an option.
    if (dashed) command += " --";
    for (const std::string& name : names) command += " " + shell_word(name);
    return command;
}

int run_each_repair(const EachRepairRequest& request, std::ostream& out, std::ostream& err) {
    // The folders the tables lie in listed once for the files beside them, not once a table.
    const FolderListings listings;
    g_command_system->watch_interrupt();
    TableWalk walk(request.files, request.recursive ? WalkFolders::recursive : WalkFolders::no);
    EachTally tally;
    BatchProgress progress = batch_progress_start(err);
    // One table at a time: the work is done as each is taken, in order.
    const BatchEnd end = run_ordered_batch<WalkedPath>(
        walk, 1, [](const WalkedPath& walked) { return walked; },
        [&](WalkedPath& walked) {
            repair_one(request, walked, tally, out, err);
            // No more tables are written once no one can read what was done to them.
            return !out.fail();
        },
        progress.err ? &progress : nullptr, "tables");
    const int status = status_of(tally, end);
    print_summary(request, tally, end, status, out);
    if (end == BatchEnd::interrupted && !request.json) err << "hdrmend: interrupted\n";
    return status;
}

// The check of many tables; see batch_check.h.
//
// The judgement of each table is check_command.h's, its report made in the thread that
// judged it; what is kept of it for the summary is a few counts, so that the memory stays
// flat whatever the number of tables.
#include "commands/batch_check.h"

#include <map>
#include <nlohmann/json.hpp>
#include <ostream>

#include "commands/batch_repair.h"
#include "commands/command_files.h"
#include "commands/command_report.h"
#include "commands/command_status.h"
#include "commands/files_beside.h"
#include "commands/ordered_batch.h"
#include "commands/table_walk.h"
#include "runtime/values/count_text.h"

namespace {

struct CheckedTable {
    std::string path;
    TableJudgement judgement;
};

// What the summary counts.
struct CheckTally {
    std::uint64_t tables = 0;
    std::uint64_t sound = 0;
    std::uint64_t damaged = 0;
    std::uint64_t not_judged = 0;
    std::uint64_t unreadable = 0;
    std::map<std::string, std::uint64_t> problems;  // tables with each problem code
    std::uint64_t mended_by_each = 0;               // the tables `repair --each` mends
    bool mend_flags = false;                        // one of them wants --mend-flags
    std::uint64_t mended_otherwise = 0;             // damaged, with commands of their own
};

void count_table(CheckTally& tally, const CheckedTable& checked) {
    const TableJudgement& judgement = checked.judgement;
    ++tally.tables;
    if (judgement.error) {
        ++tally.unreadable;
    } else if (!judgement.judged) {
        ++tally.not_judged;
    } else if (judgement.problem_codes.empty()) {
        ++tally.sound;
    } else {
        ++tally.damaged;
        // A code a table has twice counts the table once.
        std::map<std::string, bool> seen;
        for (const std::string& code : judgement.problem_codes) {
            if (!seen[code]) ++tally.problems[code];
            seen[code] = true;
        }
        if (each_mends(checked.path, judgement)) {
            ++tally.mended_by_each;
            tally.mend_flags = tally.mend_flags || judgement.mend_flags;
        } else if (judgement.repair_command || !judgement.mend_commands.empty()) {
            ++tally.mended_otherwise;
        }
    }
}

// One line: "PATH: sound", "PATH: damaged (codes); to mend it: COMMAND", and so on.
std::string brief_line(const CheckedTable& checked) {
    const TableJudgement& judgement = checked.judgement;
    std::string line = quoted_name(checked.path) + ": ";
    if (!judgement.judged) return line + "not judged\n";
    if (judgement.problem_codes.empty()) return line + "sound\n";
    line += judgement.table_sound ? "sound, but not for the template (" : "damaged (";
    for (std::size_t at = 0; at < judgement.problem_codes.size(); ++at) {
        line += (at == 0 ? "" : ", ") + judgement.problem_codes[at];
    }
    line += ")";
    if (judgement.repair_command) {
        line += "; to mend it: " + *judgement.repair_command;
    } else if (!judgement.mend_commands.empty()) {
        line += "; to mend it: " + judgement.mend_commands[0];
        for (std::size_t at = 1; at < judgement.mend_commands.size(); ++at) {
            line += "; then: " + judgement.mend_commands[at];
        }
    } else {
        line += judgement.template_needed ? "; it needs a template: " : "; no repair offered: ";
        line += "see hdrmend check " + shell_word(checked.path);
    }
    return line + "\n";
}

std::string codes_text(const std::map<std::string, std::uint64_t>& problems) {
    std::string text;
    for (const auto& [code, tables] : problems) {
        text += (text.empty() ? "" : ", ") + code + " " + std::to_string(tables);
    }
    return text;
}

void print_summary_text(const CheckTally& tally, const std::string& mend_command, BatchEnd end,
                        std::ostream& out) {
    out << "summary: " << count_text(tally.tables, "table")
        << (end == BatchEnd::interrupted ? " judged before the interrupt" : "") << ": "
        << tally.sound << " sound, " << tally.damaged << " damaged, " << tally.not_judged
        << " not judged, " << tally.unreadable << " unreadable\n";
    if (!tally.problems.empty())
        out << "  damaged by problem: " << codes_text(tally.problems) << "\n";
    if (tally.mended_by_each != 0) {
        out << "  " << tally.mended_by_each << " mended by one command: " << mend_command << "\n";
    }
    if (tally.mended_otherwise != 0) {
        out << "  " << tally.mended_otherwise
            << " mended by commands of their own, as each report says\n";
    }
}

nlohmann::json summary_json(const CheckTally& tally, const std::string& mend_command, BatchEnd end,
                            int status) {
    nlohmann::json document = report_document("hdrmend-check-summary");
    document["tables"] = tally.tables;
    document["sound"] = tally.sound;
    document["damaged"] = tally.damaged;
    document["not_judged"] = tally.not_judged;
    document["unreadable"] = tally.unreadable;
    nlohmann::json problems = nlohmann::json::object();
    for (const auto& [code, tables] : tally.problems) problems[code] = tables;
    document["problems"] = problems;
    document["mended_by_each"] = tally.mended_by_each;
    document["mend_command"] =
        tally.mended_by_each != 0 ? nlohmann::json(name_as_utf8(mend_command)) : nullptr;
    document["mended_otherwise"] = tally.mended_otherwise;
    document["interrupted"] = end == BatchEnd::interrupted;
    document["status"] = status;
    return document;
}

// The reports gathered and written a large piece at a time where the standard output is no
// terminal: one write for some fifty tables' reports rather than one for every few, which the
// taker, one thread at a time, would otherwise make for each.
constexpr std::size_t k_report_piece = 64 * 1024;

struct ReportPieces {
    std::ostream* out;
    bool gathered;
    std::string kept;
};

void pieces_flush(ReportPieces& pieces) {
    pieces.out->write(pieces.kept.data(), static_cast<std::streamsize>(pieces.kept.size()));
    pieces.kept.clear();
}

void pieces_add(ReportPieces& pieces, const std::string& text) {
    if (!pieces.gathered) {
        *pieces.out << text;
        return;
    }
    pieces.kept += text;
    if (pieces.kept.size() >= k_report_piece) pieces_flush(pieces);
}

int status_of(const CheckTally& tally, BatchEnd end) {
    if (end == BatchEnd::interrupted) return k_command_interrupted;
    if (tally.unreadable != 0) return k_command_failed;
    return tally.damaged != 0 ? k_command_refused : k_command_done;
}

}  // namespace

bool check_request_is_batch(const CheckRequest& request) {
    return request.recursive || request.brief || request.jobs.has_value();
}

int run_batch_check(const CheckRequest& request, std::ostream& out, std::ostream& err) {
    // The folders the tables lie in listed once for the files beside them, not once a table.
    const FolderListings listings;
    const CheckTemplate given = read_check_template(request, err);
    const std::optional<JudgedTemplate>& judged = given.judged;
    if (given.unread) {
        // As for one table: with --json, said in the summary alone.
        if (!request.json) return k_command_failed;
        nlohmann::json document = summary_json({}, {}, BatchEnd::walked, k_command_failed);
        document["template"] = *given.unread;
        write_document_line(document, out);
        return k_command_failed;
    }
    g_command_system->watch_interrupt();
    const CheckForm form = request.json    ? CheckForm::json
                           : request.brief ? CheckForm::none
                                           : CheckForm::text;
    TableWalk walk(request.files, request.recursive ? WalkFolders::recursive : WalkFolders::no);
    CheckTally tally;
    BatchProgress progress = batch_progress_start(err);
    const auto judge = [&judged, form](const WalkedPath& walked) {
        if (walked.error) {
            return CheckedTable{walked.path, unreadable_table(walked.path, *walked.error, form)};
        }
        return CheckedTable{walked.path, judge_table(walked.path, judged, form)};
    };
    ReportPieces pieces = {
        &out, !g_command_system->standard_is_terminal(StandardStream::output), {}};
    const auto take = [&](CheckedTable& checked) {
        count_table(tally, checked);
        const TableJudgement& judgement = checked.judgement;
        if (request.json) {
            pieces_add(pieces, judgement.report);
        } else if (judgement.error) {
            // After the reports before it, wherever the two streams go.
            pieces_flush(pieces);
            err << "hdrmend: " << *judgement.error << "\n";
        } else {
            pieces_add(pieces, request.brief ? brief_line(checked) : judgement.report);
        }
        // A reader that went away (`| head`) ends the run: no one reads the rest.
        return !out.fail();
    };
    const BatchEnd end = run_ordered_batch<CheckedTable>(
        walk, batch_jobs(request.jobs), judge, take, progress.err ? &progress : nullptr, "tables");
    pieces_flush(pieces);
    const std::string mend_command =
        each_command(request.files, request.recursive, tally.mend_flags);
    const int status = status_of(tally, end);
    if (request.json) {
        write_document_line(summary_json(tally, mend_command, end, status), out);
    } else {
        print_summary_text(tally, mend_command, end, out);
        if (end == BatchEnd::interrupted) err << "hdrmend: interrupted\n";
    }
    return status;
}

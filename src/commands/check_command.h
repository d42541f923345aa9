// `hdrmend check FILE... [--template T] [--json]`: reads each table and reports what its
// bytes say, as text or as one JSON document. Writes nothing.
#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands/table_files.h"

struct CheckRequest {
    std::vector<std::string> files;
    std::optional<std::string> template_path;
    bool json;
    // The forms for many tables (batch_check.h): folders walked, one line a table, N at once.
    bool recursive;
    bool brief;
    std::optional<unsigned> jobs;  // 1 to k_most_jobs; none: the processors the program may use
};

// 0 when every file is sound, 1 when damage was found in any, 2 when one could not be read.
int run_check(const CheckRequest& request, std::ostream& out, std::ostream& err);

// The template a check is given, read and judged; where it cannot be read, the file as a
// document holds one it cannot read, the line that says why said on `err` unless --json.
struct CheckTemplate {
    std::optional<JudgedTemplate> judged;
    std::optional<nlohmann::json> unread;
};
CheckTemplate read_check_template(const CheckRequest& request, std::ostream& err);

// How one table's report is made for the checks of many tables.
enum class CheckForm { text, json, none };

// One table's judgement as `check FILE` makes it, for the commands over many tables: its
// report (the text `check` prints, or its document of this table alone, one line), and what
// a summary counts of it.
struct TableJudgement {
    std::optional<std::string> error;        // it could not be read: the line for stderr
    bool judged;                             // false for a table whose kind is not judged
    std::vector<std::string> problem_codes;  // empty where it is sound
    bool table_sound;  // its own bytes are sound: the problems, if any, are the template's
    // The repair check offers, where one runs as it stands: `repair FILE` alone (`alone`,
    // with --mend-flags where `mend_flags`), or one with a template or to a mended copy.
    std::optional<std::string> repair_command;
    bool alone;
    bool mend_flags;
    std::vector<std::string> mend_commands;  // where a template is made first, in order
    bool template_needed;
    std::string report;  // in the form asked; empty for an unreadable table in text
    int status;          // as `check FILE` would end
};
TableJudgement judge_table(const std::string& path, const std::optional<JudgedTemplate>& judged,
                           CheckForm form);
// The judgement of a path that could not be read before it was opened (a folder that could
// not be listed), as judge_table words one that cannot be read.
TableJudgement unreadable_table(const std::string& path, const std::string& error, CheckForm form);

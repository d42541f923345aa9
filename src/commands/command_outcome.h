// How a command tells what it did not do: a refusal (dbase/finding.h's `Refusal`: a code and
// its sentences, nothing written) or a file failure (a code and the failure's line), as lines
// of the standard error or as {"code": ..., "message": ...} in a JSON document; and the words
// that say how to undo a repair. Shared by repair, undo and template.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_files.h"
#include "dbase/finding.h"

// A file failure's line (command_files.h), e.g. "T.DBF: No space left on device", and the
// code of what it left.
struct Failure {
    std::string code;
    std::string line;
};

inline constexpr const char* k_nothing_written = "nothing was written.";

// The exit status a refusal gives: 1, or 2 for a field list that breaks a rule (a wrong
// command line, as a usage error is).
int refusal_status(const Refusal& refusal);

// The sentences of a refusal or failure as one text, a blank between each.
std::string sentences_text(const std::vector<std::string>& sentences);

// A refusal or failure in a JSON document: {"code": ..., "message": its sentences as one text}.
nlohmann::json reason_json(const std::string& code, const std::vector<std::string>& sentences);

// The command that puts back what the repair recorded in the undo file at `undo_path`.
std::string undo_command(const std::string& undo_path);

// The keys a repair's and an undo's documents end with: "undo_command", the undo to run where
// `undo_to_run` (else null), and "refusal" and "error" (null where there was none).
void put_closing_keys(nlohmann::json& document, bool undo_to_run, const std::string& undo_path,
                      const std::optional<Refusal>& refusal, const std::optional<Failure>& failure);

// Refuses ("table_locked") where another program holds a lock on `file`; else it is locked.
void refuse_if_locked_elsewhere(const CommandFile& file);

// How a command tells what it did not do; see command_outcome.h.
#include "commands/command_outcome.h"

#include "commands/command_status.h"
#include "commands/name_text.h"
#include "dbase/problem_codes.h"

// Turns refusals and failures into an exit status, plain text or JSON. The status is the one
// listed for the refusal's code, or k_command_refused where the code has no entry. Refusals and
// failures share one JSON shape, since put_closing_keys passes both through reason_json.
int refusal_status(const Refusal& refusal) {
    const std::optional<CodeEntry> entry = code_entry(refusal.code);
    return entry ? entry->status : k_command_refused;
}

std::string sentences_text(const std::vector<std::string>& sentences) {
    std::string text;
    // The blank goes before a sentence once there is text: {"a.", "b."} gives "a. b.", and an
    // empty list gives "".
    for (const std::string& sentence : sentences) text += (text.empty() ? "" : " ") + sentence;
    return text;
}

nlohmann::json reason_json(const std::string& code, const std::vector<std::string>& sentences) {
    return {{"code", code}, {"message", name_as_utf8(sentences_text(sentences))}};
}

std::string undo_command(const std::string& undo_path) {
    return "hdrmend undo " + shell_word(undo_path);
}

void put_closing_keys(nlohmann::json& document, bool undo_to_run, const std::string& undo_path,
                      const std::optional<Refusal>& refusal,
                      const std::optional<Failure>& failure) {
    // The explicit json gives both arms one type, so nullptr becomes a JSON null and the key is
    // present either way.
    document["undo_command"] = undo_to_run ? nlohmann::json(undo_command(undo_path)) : nullptr;
    document["refusal"] = refusal ? reason_json(refusal->code, refusal->sentences) : nullptr;
    document["error"] = failure ? reason_json(failure->code, {failure->line}) : nullptr;
}

void refuse_if_locked_elsewhere(const CommandFile& file) {
    // Only held_elsewhere throws; any other outcome returns to the caller.
    if (command_file_lock(file) == LockOutcome::held_elsewhere) {
        throw Refusal{codes::table_locked,
                      {quoted_name(file.path) + " is in use by another program."}};
    }
}

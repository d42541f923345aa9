// What the commands' reports share; see command_report.h.
#include "commands/command_report.h"

#include <ostream>

#include "commands/name_text.h"

nlohmann::json report_document(const char* format) {
    return {{"format", format}, {"version", k_report_version}};
}

void write_document(const nlohmann::json& document, std::ostream& out) {
    out << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

nlohmann::json name_json(const std::string& path) {
    nlohmann::json named = {{"path", name_as_utf8(path)}};
    if (name_needs_quoting(path)) named["path_escaped"] = quoted_name(path);
    return named;
}

nlohmann::json findings_json(const std::vector<Finding>& findings) {
    nlohmann::json listed = nlohmann::json::array();
    for (const Finding& finding : findings) {
        listed.push_back({{"code", finding.code}, {"message", name_as_utf8(finding.message)}});
    }
    return listed;
}

void write_sentences(const std::vector<std::string>& sentences, std::ostream& err) {
    for (const std::string& sentence : sentences) err << "hdrmend: " << sentence << "\n";
}

std::vector<std::string> template_needed_sentences(const std::string& table) {
    return {"a template is needed: an empty table with the same fields as " + quoted_name(table) +
                ", made with CREATE in dBASE III.",
            "then run `hdrmend repair " + shell_word(table) +
                "` with the template's name added at the end."};
}

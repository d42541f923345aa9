// What the commands' reports share; see command_report.h.
#include "commands/command_report.h"

#include <algorithm>
#include <ostream>
#include <utility>

#include "commands/command_files.h"
#include "commands/name_text.h"
#include "commands/path_parts.h"

// Builds the JSON documents and the stderr sentences the commands share, and works out the name
// and commands offered when a template is needed. A command starts from report_document, adds
// parts from the *_json helpers and hands the whole to write_document. Apart from that,
// template_needed_sentences asks template_path_for for a name and from_records_commands for the
// commands, and returns lines fit for write_sentences. The one look at the disk is the status
// check on a proposed name.
nlohmann::json report_document(const char* format) {
    return {{"format", format}, {"version", k_report_version}};
}

namespace {

// `dumped` with DEL and each C1 control escaped as \u00XX, as the JSON writer escapes C0 alone:
// a name may hold any of them, and a terminal acts on them all. The text is valid UTF-8, so
// C2 is always the lead byte of a character, and C2 80-9F is U+0080-U+009F; DEL and C2 stand
// only inside strings, where the escape reads back as the same character.
std::string with_every_control_escaped(const std::string& dumped) {
    constexpr char k_digits[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(dumped.size());
    for (std::size_t at = 0; at < dumped.size(); ++at) {
        const auto byte = static_cast<unsigned char>(dumped[at]);
        const bool c1 = byte == 0xC2 && at + 1 < dumped.size() &&
                        static_cast<unsigned char>(dumped[at + 1]) <= 0x9F;
        if (byte != 0x7F && !c1) {
            escaped += dumped[at];
            continue;
        }
        const unsigned code = c1 ? static_cast<unsigned char>(dumped[++at]) : byte;
        escaped += "\\u00";
        escaped += k_digits[code >> 4];
        escaped += k_digits[code & 0xF];
    }
    return escaped;
}

}  // namespace

void write_document(const nlohmann::json& document, std::ostream& out) {
    out << with_every_control_escaped(
               document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace))
        << "\n";
}

void write_document_line(const nlohmann::json& document, std::ostream& out) {
    out << with_every_control_escaped(
               document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        << "\n";
}

nlohmann::json name_json(const std::string& path) {
    nlohmann::json named = {{"path", name_as_utf8(path)}};
    if (name_needs_quoting(path)) named["path_escaped"] = quoted_name(path);
    return named;
}

nlohmann::json unreadable_json(const std::string& path, const std::string& error) {
    nlohmann::json unread = name_json(path);
    unread["readable"] = false;
    unread["error"] = name_as_utf8(error);
    return unread;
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

nlohmann::json fields_json(std::span<const FieldFacts> fields) {
    nlohmann::json listed = nlohmann::json::array();
    for (const FieldFacts& field : fields) {
        // The type goes in as a one-character string because the JSON library would store a bare
        // char as a number.
        listed.push_back({{"name", field.name},
                          {"type", std::string(1, field.type)},
                          {"length", field.length},
                          {"decimals", field.decimals}});
    }
    return listed;
}

namespace {

// `path` as its stem and its extension with its dot, empty where it has none.
std::pair<std::string, std::string> stem_and_extension(const std::string& path) {
    const NameParts parts = name_parts(path);
    return {parts.stem, parts.extension ? "." + *parts.extension : ""};
}

// `stem` + `extension` where nothing has that name, else the first free one with 2, 3 and on
// behind the stem; the 99th is offered whether or not it is free. None once a name does not
// fit: its status would only be ENAMETOOLONG, and a longer one fits no better.
std::optional<std::string> free_path(const std::string& stem, const std::string& extension) {
    for (int number = 1;; ++number) {
        const std::string path = stem + (number == 1 ? "" : std::to_string(number)) + extension;
        if (!name_fits(path)) return std::nullopt;
        if (number == 99 || command_path_status(path).kind == PathKind::missing) return path;
    }
}

}  // namespace

namespace {

// A free name beside `table`: its stem with "-" and `word` in the case of its extension.
std::optional<std::string> sibling_path_for(const std::string& table, const std::string& word) {
    auto [stem, extension] = stem_and_extension(table);
    if (extension.empty()) extension = ".DBF";
    const bool lower = std::any_of(extension.begin(), extension.end(),
                                   [](char c) { return c >= 'a' && c <= 'z'; });
    std::string cased = word;
    for (char& c : cased) c = lower ? static_cast<char>(c - 'A' + 'a') : c;
    return free_path(stem + "-" + cased, extension);
}

}  // namespace

std::optional<std::string> template_path_for(const std::string& table) {
    return sibling_path_for(table, "NEW");
}

std::optional<std::string> mended_copy_path_for(const std::string& table) {
    return sibling_path_for(table, "MENDED");
}

std::optional<std::string> free_path_like(const std::string& path) {
    const auto [stem, extension] = stem_and_extension(path);
    return free_path(stem, extension);
}

std::string no_free_name_sentence(const std::string& path) {
    return "no free name beside " + quoted_name(path) + " fits in the " +
           std::to_string(k_longest_name_piece) + " bytes a name holds: where " +
           k_name_placeholder + " stands, put a name of your own.";
}

std::vector<std::string> from_records_commands(const std::string& table,
                                               const std::string& template_path) {
    return {
        "hdrmend template " + shell_word(template_path) + " --from-records " + shell_word(table),
        "hdrmend repair " + shell_word(table) + " " + shell_word(template_path)};
}

std::vector<std::string> template_needed_sentences(const std::string& table,
                                                   const InferredRoute& route) {
    const std::optional<std::string> free = template_path_for(table);
    const std::string template_path = free.value_or(k_name_placeholder);
    const std::vector<std::string> commands = from_records_commands(table, template_path);
    std::vector<std::string> sentences = {
        "a template is needed: an empty table with the same "
        "fields as " +
        quoted_name(table) + "."};
    if (!free) sentences.push_back(no_free_name_sentence(table));
    const std::string made = "hdrmend template " + shell_word(template_path);
    if (route.refusal.empty()) {
        sentences.push_back("make one from what its records tell with: " + commands[0] + " (or " +
                            k_other_fields_sources + ").");
    } else {
        sentences.push_back("its records cannot tell its fields: " + route.refusal);
        sentences.push_back(std::string("to make one, ") + k_other_fields_sources + ": " + made +
                            " --fields LIST, or " + made + " --like TABLE.");
    }
    sentences.push_back("then run: " + commands[1]);
    return sentences;
}

std::string undo_path_for(const std::string& table) { return table + ".undo"; }

// Fuzz target: any arguments through the command line's reading. It never throws; a reading
// holds a command or one line of error, printable and free of control characters; the command
// is the one a reference reading of the usage's rules gives, each operand and option value in
// its place (a short option's value also glued to it, `-j4`); a repair's files are among the
// arguments and its count is a whole number written in decimal digits; a template's NEW.DBF and its
// list or table are among the arguments.
//
// Input: the arguments, separated by 0 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_line.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

using Arguments = std::vector<std::string>;

// The usage's rules, read plainly: with no command's name first, "--help" or "-h" before any
// "--" asks for the usage and "--version" for the version; behind a command's name an
// argument of two bytes or more that starts with '-' is an option (`--name VALUE` or
// `--name=VALUE` for those that take one) until a "--", and "--help", "-h" or "--version"
// standing as one acts, whatever else is given (the help then the command's own); everything
// else is an operand; an option given twice counts as given last.
struct Option {
    std::string name;
    bool takes_value;
};

struct Reference {
    std::vector<std::string> operands;
    std::vector<std::pair<std::string, std::optional<std::string>>> given;
};

bool names_a_file(const std::string& name) {
    return name == "--template" || name == "--undo" || name == "--output" || name == "--like" ||
           name == "--from-records";
}

std::optional<Reference> reference_arguments(const Arguments& arguments,
                                             const std::vector<Option>& options) {
    Reference reference;
    std::size_t at = 1;
    while (at < arguments.size() && arguments[at] != "--") {
        const std::string& argument = arguments[at++];
        if (argument.size() < 2 || argument[0] != '-') {
            reference.operands.push_back(argument);
            continue;
        }
        const std::string name = argument.substr(0, argument.find('='));
        const bool has_equals = name.size() != argument.size();
        const Option* known = nullptr;
        for (const Option& option : options) known = option.name == name ? &option : known;
        if (known == nullptr && argument[1] != '-' && argument.size() > 2) {
            // A short option that takes a value, with the value behind it: `-j4`.
            for (const Option& option : options) {
                if (option.takes_value && option.name.size() == 2 &&
                    argument.starts_with(option.name)) {
                    known = &option;
                }
            }
            if (known != nullptr) {
                reference.given.emplace_back(known->name, argument.substr(2));
                continue;
            }
        }
        if (known == nullptr || (has_equals && !known->takes_value)) return std::nullopt;
        if (!known->takes_value) {
            reference.given.emplace_back(name, std::nullopt);
        } else if (has_equals) {
            reference.given.emplace_back(name, argument.substr(name.size() + 1));
        } else if (at < arguments.size()) {
            reference.given.emplace_back(name, arguments[at++]);
        } else {
            return std::nullopt;
        }
    }
    for (++at; at < arguments.size(); ++at) reference.operands.push_back(arguments[at]);
    // An option that names a file never takes an empty name.
    for (const auto& [name, value] : reference.given) {
        if (value && value->empty() && names_a_file(name)) return std::nullopt;
    }
    return reference;
}

// The first "--help", "-h" or "--version" that stands as an option behind the command's name,
// the values of the known options that take one passed over.
std::optional<CommandKind> reference_asked(const Arguments& arguments,
                                           const std::vector<Option>& options) {
    for (std::size_t at = 1; at < arguments.size() && arguments[at] != "--"; ++at) {
        const std::string& argument = arguments[at];
        if (argument == "--help" || argument == "-h") return CommandKind::help;
        if (argument == "--version") return CommandKind::version;
        if (argument.size() < 2 || argument[0] != '-') continue;
        for (const Option& option : options) {
            if (option.takes_value && option.name == argument) ++at;
        }
    }
    return std::nullopt;
}

bool given(const Reference& reference, const std::string& name) {
    for (const auto& option : reference.given) {
        if (option.first == name) return true;
    }
    return false;
}

std::optional<std::string> value_of(const Reference& reference, const std::string& name) {
    std::optional<std::string> value;
    for (const auto& option : reference.given) {
        if (option.first == name) value = option.second;
    }
    return value;
}

// The count of `--count` text: "auto" for none, else decimal digits up to 4294967295.
std::optional<std::optional<std::uint32_t>> reference_count(const std::string& text) {
    if (text == "auto") return std::optional<std::uint32_t>{};
    if (text.empty()) return std::nullopt;
    std::uint64_t count = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') return std::nullopt;
        count = count * 10 + static_cast<std::uint64_t>(digit - '0');
        if (count > 0xFFFFFFFFu) return std::nullopt;
    }
    return std::optional<std::uint32_t>{static_cast<std::uint32_t>(count)};
}

// Whether `text` was given as one of the arguments behind the command's name, whole or as
// the value of one of them.
bool among_arguments(const Arguments& arguments, const std::string& text) {
    for (std::size_t at = 1; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        if (argument == text) return true;
        if (argument.size() > text.size() && argument.ends_with("=" + text)) return true;
    }
    return false;
}

// What the reading must be; nothing where it must be an error.
std::optional<CommandLine> reference_command(const Arguments& arguments) {
    CommandLine line = {
        CommandKind::help,
        {{}, std::nullopt, false, false, false, std::nullopt},
        {{}, std::nullopt, std::nullopt, false, false, std::nullopt, false, false, std::nullopt},
        {{}, false, false, false, false},
        {{}, false, false, false},
        {{}, TemplateSource::fields, {}, false, false},
        std::nullopt};
    const struct {
        const char* name;
        CommandKind kind;
        std::vector<Option> options;
    } commands[] = {
        {"check",
         CommandKind::check,
         {{"--template", true},
          {"--json", false},
          {"-r", false},
          {"--recursive", false},
          {"--brief", false},
          {"-j", true},
          {"--jobs", true}}},
        {"repair",
         CommandKind::repair,
         {{"--count", true},
          {"--dry-run", false},
          {"--force", false},
          {"--undo", true},
          {"--mend-flags", false},
          {"--output", true},
          {"--json", false},
          {"--each", false},
          {"-r", false},
          {"--recursive", false}}},
        {"undo", CommandKind::undo, {{"--force", false}, {"--keep", false}, {"--json", false}}},
        {"template",
         CommandKind::template_table,
         {{"--fields", true},
          {"--like", true},
          {"--from-records", true},
          {"--dry-run", false},
          {"--json", false}}},
    };
    const std::vector<Option>* options = nullptr;
    for (const auto& command : commands) {
        if (arguments.empty() || arguments[0] != command.name) continue;
        options = &command.options;
        if (const auto asked = reference_asked(arguments, command.options)) {
            line.kind = *asked;
            if (*asked == CommandKind::help) line.help_topic = command.kind;
            return line;
        }
    }
    if (options == nullptr) {
        for (const std::string& argument : arguments) {
            if (argument == "--") break;
            if (argument == "--help" || argument == "-h") return line;
            if (argument == "--version") {
                line.kind = CommandKind::version;
                return line;
            }
        }
        return std::nullopt;
    }
    if (arguments[0] == "check") {
        const auto read = reference_arguments(arguments, *options);
        if (!read || read->operands.empty()) return std::nullopt;
        line.kind = CommandKind::check;
        line.check = {read->operands,          value_of(*read, "--template"),
                      given(*read, "--json"),  given(*read, "-r") || given(*read, "--recursive"),
                      given(*read, "--brief"), std::nullopt};
        if (line.check.brief && line.check.json) return std::nullopt;
        // -j and --jobs are one option: the last of either counts, 1 to 256 in digits.
        std::optional<std::string> jobs;
        for (const auto& [name, value] : read->given) {
            if (name == "-j" || name == "--jobs") jobs = value;
        }
        if (jobs) {
            if (jobs->empty()) return std::nullopt;
            unsigned count = 0;
            for (const char digit : *jobs) {
                if (digit < '0' || digit > '9') return std::nullopt;
                count = count * 10 + static_cast<unsigned>(digit - '0');
                if (count > 256) return std::nullopt;
            }
            if (count < 1 || count > 256) return std::nullopt;
            line.check.jobs = count;
        }
        return line;
    }
    if (arguments[0] == "repair") {
        const auto read = reference_arguments(arguments, *options);
        if (read && (given(*read, "--each") || given(*read, "-r") || given(*read, "--recursive"))) {
            // Every operand a table or a folder; none of one table's own options.
            if (read->operands.empty()) return std::nullopt;
            for (const char* single :
                 {"--count", "--undo", "--output", "--force", "--codepage", "--clear-index-flag"}) {
                if (given(*read, single)) return std::nullopt;
            }
            line.kind = CommandKind::repair_each;
            line.each = {read->operands, given(*read, "-r") || given(*read, "--recursive"),
                         given(*read, "--dry-run"), given(*read, "--mend-flags"),
                         given(*read, "--json")};
            return line;
        }
        if (!read || read->operands.empty() || read->operands.size() > 2) return std::nullopt;
        line.kind = CommandKind::repair;
        line.repair.file = read->operands[0];
        if (read->operands.size() == 2) line.repair.template_path = read->operands[1];
        if (const auto text = value_of(*read, "--count")) {
            const auto count = reference_count(*text);
            if (!count) return std::nullopt;
            line.repair.count = *count;
        }
        line.repair.dry_run = given(*read, "--dry-run");
        line.repair.force = given(*read, "--force");
        line.repair.undo_path = value_of(*read, "--undo");
        line.repair.json = given(*read, "--json");
        line.repair.mend_flags = given(*read, "--mend-flags");
        line.repair.output = value_of(*read, "--output");
        return line;
    }
    if (arguments[0] == "undo") {
        const auto read = reference_arguments(arguments, *options);
        if (!read || read->operands.size() != 1) return std::nullopt;
        line.kind = CommandKind::undo;
        line.undo = {read->operands[0], given(*read, "--force"), given(*read, "--keep"),
                     given(*read, "--json")};
        return line;
    }
    if (arguments[0] == "template") {
        const auto read = reference_arguments(arguments, *options);
        if (!read || read->operands.size() != 1) return std::nullopt;
        const std::pair<const char*, TemplateSource> sources[] = {
            {"--fields", TemplateSource::fields},
            {"--like", TemplateSource::like},
            {"--from-records", TemplateSource::records}};
        int given_sources = 0;
        for (const auto& [name, source] : sources) {
            const auto text = value_of(*read, name);
            if (!text) continue;
            ++given_sources;
            line.template_table = {read->operands[0], source, *text, given(*read, "--dry-run"),
                                   given(*read, "--json")};
        }
        // Exactly one source.
        if (given_sources != 1) return std::nullopt;
        line.kind = CommandKind::template_table;
        return line;
    }
    return std::nullopt;
}

bool printable_line(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Arguments arguments;
    if (size != 0) {
        arguments.emplace_back();
        for (std::size_t at = 0; at < size; ++at) {
            if (data[at] == 0) {
                arguments.emplace_back();
            } else {
                arguments.back().push_back(static_cast<char>(data[at]));
            }
        }
    }
    const CommandLineReading reading = read_command_line(arguments);
    const std::optional<CommandLine> expected = reference_command(arguments);
    if (!reading.command) {
        require(!expected);
        // One line, and nothing in it a terminal acts on: a name is shown quoted.
        require(printable_line(reading.error));
        return 0;
    }
    require(reading.error.empty());
    require(expected && expected->kind == reading.command->kind);
    require(reading.command->help_topic == expected->help_topic);
    const CommandLine& line = *reading.command;
    switch (line.kind) {
        case CommandKind::help:
        case CommandKind::version: break;
        case CommandKind::check:
            require(line.check.files == expected->check.files);
            require(line.check.template_path == expected->check.template_path);
            require(line.check.json == expected->check.json);
            require(line.check.recursive == expected->check.recursive);
            require(line.check.brief == expected->check.brief);
            require(line.check.jobs == expected->check.jobs);
            for (const std::string& file : line.check.files) {
                require(among_arguments(arguments, file));
            }
            break;
        case CommandKind::repair: {
            const RepairRequest& repair = line.repair;
            const RepairRequest& wanted = expected->repair;
            require(repair.file == wanted.file && repair.template_path == wanted.template_path);
            require(repair.count == wanted.count);
            require(repair.dry_run == wanted.dry_run && repair.force == wanted.force);
            require(repair.undo_path == wanted.undo_path && repair.json == wanted.json);
            require(repair.mend_flags == wanted.mend_flags && repair.output == wanted.output);
            if (repair.output) require(among_arguments(arguments, *repair.output));
            require(among_arguments(arguments, repair.file));
            if (repair.template_path) require(among_arguments(arguments, *repair.template_path));
            if (repair.undo_path) require(among_arguments(arguments, *repair.undo_path));
            if (repair.count) {
                // Written as decimal digits, whichever way it was given.
                bool written = false;
                for (std::size_t at = 1; at < arguments.size(); ++at) {
                    const std::string& argument = arguments[at];
                    const std::string text = argument.starts_with("--count=")
                                                 ? argument.substr(8)
                                                 : (arguments[at - 1] == "--count" ? argument : "");
                    const auto count = reference_count(text);
                    written = written || (count && *count == repair.count);
                }
                require(written);
            }
            break;
        }
        case CommandKind::repair_each: {
            const EachRepairRequest& each = line.each;
            const EachRepairRequest& wanted = expected->each;
            require(each.files == wanted.files && each.recursive == wanted.recursive);
            require(each.dry_run == wanted.dry_run && each.mend_flags == wanted.mend_flags);
            require(each.json == wanted.json);
            for (const std::string& file : each.files) require(among_arguments(arguments, file));
            break;
        }
        case CommandKind::undo:
            require(line.undo.undo_path == expected->undo.undo_path);
            require(line.undo.force == expected->undo.force);
            require(line.undo.keep == expected->undo.keep);
            require(line.undo.json == expected->undo.json);
            require(among_arguments(arguments, line.undo.undo_path));
            break;
        case CommandKind::template_table: {
            const TemplateRequest& made = line.template_table;
            const TemplateRequest& wanted = expected->template_table;
            require(made.path == wanted.path && made.source == wanted.source);
            require(made.source_text == wanted.source_text);
            require(made.dry_run == wanted.dry_run && made.json == wanted.json);
            require(among_arguments(arguments, made.path));
            require(among_arguments(arguments, made.source_text));
            break;
        }
    }
    return 0;
}

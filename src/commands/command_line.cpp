// The command line; see command_line.h.
//
// Options may stand anywhere behind the command's name, as `--name VALUE` or `--name=VALUE`;
// `--` ends them, so that a file whose name starts with '-' can be named.
#include "commands/command_line.h"

#include <charconv>
#include <new>
#include <optional>
#include <ostream>

#include "commands/command_files.h"
#include "commands/command_status.h"
#include "commands/host/host_command_system.h"
#include "commands/name_text.h"

namespace {

constexpr const char* k_usage =
    "Usage:\n"
    "  hdrmend                     the repair dialogue, in the terminal\n"
    "  hdrmend check FILE... [--template T] [--json]\n"
    "  hdrmend repair FILE [TEMPLATE] [--count N|auto] [--dry-run] [--force] [--undo PATH]\n"
    "                [--json]\n"
    "  hdrmend undo UNDOFILE [--force] [--keep] [--json]\n"
    "  hdrmend template NEW.DBF --fields LIST | --like TABLE | --from-records TABLE\n"
    "                   [--dry-run] [--json]\n"
    "  hdrmend --help | --version\n"
    "\n"
    "check   says what is wrong with each dBASE III table and what count its size implies;\n"
    "        reads only. Status 0 all sound, 1 damage found, 2 a file could not be read.\n"
    "repair  rebuilds the table's header from TEMPLATE (an empty table of the same fields),\n"
    "        or without one sets the count of a table whose header is otherwise sound. The\n"
    "        count is found from the records (--count auto) unless given. An undo file\n"
    "        (FILE.undo unless --undo names one) is written first. --dry-run shows the\n"
    "        bytes that would change and writes nothing; --force repairs even when the\n"
    "        records fit neither header style of the template.\n"
    "undo    puts back what a repair changed, from its undo file, then removes the undo\n"
    "        file (--keep keeps it).\n"
    "template  makes NEW.DBF, an empty dBASE III table to repair from, as CREATE would:\n"
    "        of the fields of LIST, e.g. 'NAME C(20); AGE N(3,0); BORN D; OK L; NOTES M'\n"
    "        (C 1-254 long, N 1-19 with decimals up to its length less 2, D, L, M), or of\n"
    "        the sound field descriptors of TABLE (a backup or an older copy). NEW.DBF is\n"
    "        never written over. --dry-run shows the fields and makes nothing.\n"
    "--json  gives check's report, or the others' summary, as one JSON document on\n"
    "        the standard output, a refusal or failure inside it.\n"
    "\n"
    "See hdrmend(1).\n";

#ifndef HDRMEND_VERSION
#error "the build gives the program's version as HDRMEND_VERSION"
#endif

// A wrong command line: its one line for stderr.
struct UsageError {
    std::string message;
};

struct ParsedArguments {
    std::vector<std::string> operands;
    std::vector<std::pair<std::string, std::optional<std::string>>> options;  // in order
};

// Which options a command takes, and whether each takes a value.
struct OptionRule {
    const char* name;
    bool takes_value;
};

ParsedArguments parse(const std::vector<std::string>& arguments, std::size_t first,
                      std::initializer_list<OptionRule> rules) {
    ParsedArguments parsed;
    bool options_ended = false;
    for (std::size_t at = first; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        if (options_ended || argument.size() < 2 || argument[0] != '-') {
            parsed.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const OptionRule* rule = nullptr;
        for (const OptionRule& candidate : rules) {
            if (name == candidate.name) rule = &candidate;
        }
        if (rule == nullptr) throw UsageError{"unknown option '" + quoted_name(name) + "'"};
        std::optional<std::string> value;
        if (equals != std::string::npos) {
            if (!rule->takes_value) throw UsageError{"option '" + name + "' takes no value"};
            value = argument.substr(equals + 1);
        } else if (rule->takes_value) {
            if (at + 1 >= arguments.size()) throw UsageError{"option '" + name + "' needs a value"};
            value = arguments[++at];
        }
        parsed.options.emplace_back(name, value);
    }
    return parsed;
}

std::optional<std::string> last_value(const ParsedArguments& parsed, const std::string& name) {
    std::optional<std::string> value;
    for (const auto& [option, option_value] : parsed.options) {
        if (option == name) value = option_value;
    }
    return value;
}

bool has_option(const ParsedArguments& parsed, const std::string& name) {
    for (const auto& option : parsed.options) {
        if (option.first == name) return true;
    }
    return false;
}

std::optional<std::uint32_t> count_of(const std::string& text) {
    if (text == "auto") return std::nullopt;
    std::uint32_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw UsageError{"--count takes a whole number from 0 to 4294967295, or auto: '" +
                         quoted_name(text) + "'"};
    }
    return count;
}

CheckRequest check_request(const std::vector<std::string>& arguments) {
    const ParsedArguments parsed = parse(arguments, 1, {{"--template", true}, {"--json", false}});
    if (parsed.operands.empty()) throw UsageError{"check needs at least one FILE"};
    return {parsed.operands, last_value(parsed, "--template"), has_option(parsed, "--json")};
}

RepairRequest repair_request(const std::vector<std::string>& arguments) {
    const ParsedArguments parsed = parse(arguments, 1,
                                         {{"--count", true},
                                          {"--dry-run", false},
                                          {"--force", false},
                                          {"--undo", true},
                                          {"--json", false}});
    if (parsed.operands.empty() || parsed.operands.size() > 2) {
        throw UsageError{"repair takes FILE and, where the header is damaged, TEMPLATE"};
    }
    RepairRequest request = {parsed.operands[0],
                             std::nullopt,
                             std::nullopt,
                             has_option(parsed, "--dry-run"),
                             has_option(parsed, "--force"),
                             last_value(parsed, "--undo"),
                             has_option(parsed, "--json")};
    if (parsed.operands.size() == 2) request.template_path = parsed.operands[1];
    if (const std::optional<std::string> count = last_value(parsed, "--count")) {
        request.count = count_of(*count);
    }
    return request;
}

UndoRequest undo_request(const std::vector<std::string>& arguments) {
    const ParsedArguments parsed =
        parse(arguments, 1, {{"--force", false}, {"--keep", false}, {"--json", false}});
    if (parsed.operands.size() != 1) throw UsageError{"undo takes one UNDOFILE"};
    return {parsed.operands[0], has_option(parsed, "--force"), has_option(parsed, "--keep"),
            has_option(parsed, "--json")};
}

TemplateRequest template_request(const std::vector<std::string>& arguments) {
    const ParsedArguments parsed = parse(arguments, 1,
                                         {{"--fields", true},
                                          {"--like", true},
                                          {"--from-records", true},
                                          {"--dry-run", false},
                                          {"--json", false}});
    if (parsed.operands.size() != 1) throw UsageError{"template takes one NEW.DBF"};
    const struct {
        const char* option;
        TemplateSource source;
    } sources[] = {{"--fields", TemplateSource::fields},
                   {"--like", TemplateSource::like},
                   {"--from-records", TemplateSource::records}};
    std::optional<TemplateRequest> request;
    for (const auto& source : sources) {
        const std::optional<std::string> value = last_value(parsed, source.option);
        if (!value) continue;
        if (request) {
            throw UsageError{"template takes one of --fields, --like and --from-records"};
        }
        request = TemplateRequest{parsed.operands[0], source.source, *value,
                                  has_option(parsed, "--dry-run"), has_option(parsed, "--json")};
    }
    if (!request) {
        throw UsageError{"template needs --fields LIST, --like TABLE or --from-records TABLE"};
    }
    return *request;
}

CommandLine command_of(const std::vector<std::string>& arguments) {
    CommandLine line = {CommandKind::help,
                        {{}, std::nullopt, false},
                        {{}, std::nullopt, std::nullopt, false, false, std::nullopt, false},
                        {{}, false, false, false},
                        {{}, TemplateSource::fields, {}, false, false}};
    for (const std::string& argument : arguments) {
        if (argument == "--") break;
        if (argument == "--help" || argument == "-h") return line;
    }
    if (arguments.empty()) throw UsageError{"no command given"};
    const std::string& command = arguments[0];
    if (command == "--version" && arguments.size() == 1) {
        line.kind = CommandKind::version;
    } else if (command == "check") {
        line.kind = CommandKind::check;
        line.check = check_request(arguments);
    } else if (command == "repair") {
        line.kind = CommandKind::repair;
        line.repair = repair_request(arguments);
    } else if (command == "undo") {
        line.kind = CommandKind::undo;
        line.undo = undo_request(arguments);
    } else if (command == "template") {
        line.kind = CommandKind::template_table;
        line.template_table = template_request(arguments);
    } else {
        throw UsageError{"unknown command '" + quoted_name(command) + "'"};
    }
    return line;
}

int run_command(const CommandLine& line, std::ostream& out, std::ostream& err) {
    switch (line.kind) {
        case CommandKind::help: out << k_usage; return k_command_done;
        case CommandKind::version:
            out << "hdrmend " << HDRMEND_VERSION << "\n";
            return k_command_done;
        case CommandKind::check: return run_check(line.check, out, err);
        case CommandKind::repair: return run_repair(line.repair, out, err);
        case CommandKind::undo: return run_undo(line.undo, out, err);
        case CommandKind::template_table: return run_template(line.template_table, out, err);
    }
    return k_command_failed;
}

}  // namespace

CommandLineReading read_command_line(const std::vector<std::string>& arguments) {
    try {
        return {command_of(arguments), {}};
    } catch (const UsageError& error) {
        return {std::nullopt, error.message};
    }
}

int run_command_line(const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err) {
    try {
        const CommandLineReading reading = read_command_line(arguments);
        if (!reading.command) {
            err << "hdrmend: " << reading.error << "\nTry 'hdrmend --help'.\n";
            return k_command_failed;
        }
        return run_command(*reading.command, out, err);
    } catch (const std::bad_alloc&) {
        err << "hdrmend: out of memory\n";
    } catch (const std::exception& failure) {
        err << "hdrmend: " << name_as_utf8(failure.what()) << "\n";
    } catch (...) {
        err << "hdrmend: an unexpected failure\n";
    }
    return k_command_failed;
}

int run_command_line_on_standard_streams(const std::vector<std::string>& arguments) {
    host_command_system_start();
    StandardStreamBuffer output(StandardStream::output);
    StandardStreamBuffer errors(StandardStream::error);
    std::ostream out(&output);
    std::ostream err(&errors);
    // As std::cerr is to std::cout: what the report said so far comes before an error.
    err.tie(&out);
    int status = run_command_line(arguments, out, err);
    out.flush();
    if (output.failed()) {
        // A report that did not arrive is no success; stderr may still tell why.
        err << "hdrmend: the report could not be written to the standard output\n";
        status = k_command_failed;
    }
    if (errors.failed()) status = k_command_failed;
    return status;
}

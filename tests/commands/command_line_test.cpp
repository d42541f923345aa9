// The reading of the command line for --json, which each command takes: given anywhere behind
// the command's name, never with a value, and an operand behind "--"; template's request;
// --help and --version wherever they stand as options, each command's own help, and the
// forms of an option's value.
#include "commands/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "commands/command_status.h"

namespace {

// Whether the reading asks for JSON, or none when it is an error.
std::optional<bool> json_asked(const CommandLineReading& reading) {
    if (!reading.command) return std::nullopt;
    switch (reading.command->kind) {
        case CommandKind::check: return reading.command->check.json;
        case CommandKind::repair: return reading.command->repair.json;
        case CommandKind::repair_each: return reading.command->each.json;
        case CommandKind::undo: return reading.command->undo.json;
        case CommandKind::template_table: return reading.command->template_table.json;
        case CommandKind::help:
        case CommandKind::version: break;
    }
    return std::nullopt;
}

std::string shown_arguments(const std::vector<std::string>& arguments) {
    std::string shown;
    for (const std::string& argument : arguments) shown += argument + " ";
    return shown;
}

struct JsonCase {
    std::vector<std::string> arguments;
    std::optional<bool> json;  // none: an error
    const char* error;         // in the error's line, when there is one
};

TEST(CommandLine, JsonIsAFlagOfEachCommand) {
    const JsonCase cases[] = {
        {{"check", "T.DBF"}, false, ""},
        {{"check", "T.DBF", "--json"}, true, ""},
        {{"repair", "T.DBF"}, false, ""},
        {{"repair", "T.DBF", "--json"}, true, ""},
        {{"repair", "--json", "T.DBF", "NEW.DBF", "--dry-run"}, true, ""},
        {{"repair", "T.DBF", "--count", "5", "--json", "--force"}, true, ""},
        {{"undo", "T.DBF.undo"}, false, ""},
        {{"undo", "T.DBF.undo", "--json"}, true, ""},
        {{"undo", "--keep", "--json", "T.DBF.undo"}, true, ""},
        {{"repair", "T.DBF", "--json=yes"}, std::nullopt, "option '--json' takes no value"},
        {{"undo", "T.DBF.undo", "--json=1"}, std::nullopt, "option '--json' takes no value"},
        // Behind "--" it is a name: a second operand of undo, which takes one.
        {{"undo", "T.DBF.undo", "--", "--json"}, std::nullopt, "undo takes one UNDOFILE"},
        {{"repair", "--json"}, std::nullopt, "repair takes FILE"},
        {{"template", "NEW.DBF", "--like", "OLD.DBF", "--json"}, true, ""},
        {{"template", "NEW.DBF", "--like", "OLD.DBF"}, false, ""},
    };
    for (const JsonCase& c : cases) {
        SCOPED_TRACE(shown_arguments(c.arguments));
        const CommandLineReading reading = read_command_line(c.arguments);
        EXPECT_EQ(json_asked(reading), c.json);
        EXPECT_NE(reading.error.find(c.error), std::string::npos) << reading.error;
    }
}

TEST(CommandLine, JsonLeavesTheRestOfARepairAsItWas) {
    const CommandLineReading reading = read_command_line(
        {"repair", "T.DBF", "NEW.DBF", "--json", "--undo=U.undo", "--count", "7", "--dry-run"});
    ASSERT_TRUE(reading.command) << reading.error;
    const RepairRequest& repair = reading.command->repair;
    EXPECT_EQ(repair.file, "T.DBF");
    EXPECT_EQ(repair.template_path, "NEW.DBF");
    EXPECT_EQ(repair.undo_path, "U.undo");
    EXPECT_EQ(repair.count, 7u);
    EXPECT_TRUE(repair.dry_run);
    EXPECT_FALSE(repair.force);
    EXPECT_TRUE(repair.json);
}

// What template asks for: NEW.DBF, the one source and its text, and the flags; or the error.
struct TemplateCase {
    std::vector<std::string> arguments;
    std::optional<TemplateRequest> request;  // none: an error
    const char* error;                       // in the error's line, when there is one
};

TEST(CommandLine, TemplateTakesNewFileAndOneSource) {
    const auto fields = TemplateSource::fields;
    const auto like = TemplateSource::like;
    const TemplateCase cases[] = {
        {{"template", "NEW.DBF", "--fields", "A C(1)"},
         TemplateRequest{"NEW.DBF", fields, "A C(1)", false, false},
         ""},
        {{"template", "--fields=A C(1); B N(3,0)", "NEW.DBF", "--dry-run"},
         TemplateRequest{"NEW.DBF", fields, "A C(1); B N(3,0)", true, false},
         ""},
        {{"template", "NEW.DBF", "--like", "OLD.DBF", "--json"},
         TemplateRequest{"NEW.DBF", like, "OLD.DBF", false, true},
         ""},
        // The list is read when the command runs, not here: even an empty one is taken.
        {{"template", "NEW.DBF", "--fields="},
         TemplateRequest{"NEW.DBF", fields, "", false, false},
         ""},
        // Given twice, the last counts, as with every option.
        {{"template", "NEW.DBF", "--like", "A.DBF", "--like", "B.DBF"},
         TemplateRequest{"NEW.DBF", like, "B.DBF", false, false},
         ""},
        // A value that starts with '-' is still the option's value; behind "--", a name.
        {{"template", "--like", "-OLD.DBF", "--", "-NEW.DBF"},
         TemplateRequest{"-NEW.DBF", like, "-OLD.DBF", false, false},
         ""},
        {{"template", "NEW.DBF", "--from-records", "OLD.DBF", "--dry-run"},
         TemplateRequest{"NEW.DBF", TemplateSource::records, "OLD.DBF", true, false},
         ""},
        {{"template", "NEW.DBF"},
         std::nullopt,
         "template needs --fields LIST, --like TABLE or --from-records TABLE"},
        {{"template", "NEW.DBF", "--fields", "A C(1)", "--like", "OLD.DBF"},
         std::nullopt,
         "one of --fields, --like and --from-records"},
        {{"template", "NEW.DBF", "--like", "OLD.DBF", "--from-records", "OLD.DBF"},
         std::nullopt,
         "one of --fields, --like and --from-records"},
        {{"template", "--fields", "A C(1)"}, std::nullopt, "template takes one NEW.DBF"},
        {{"template", "A.DBF", "B.DBF", "--like", "OLD.DBF"},
         std::nullopt,
         "template takes one NEW.DBF"},
        {{"template", "NEW.DBF", "--fields"}, std::nullopt, "option '--fields' needs a value"},
        {{"template", "NEW.DBF", "--like", "OLD.DBF", "--force"},
         std::nullopt,
         "unknown option '--force'"},
        {{"template", "NEW.DBF", "--like", "OLD.DBF", "--dry-run=1"},
         std::nullopt,
         "option '--dry-run' takes no value"},
    };
    for (const TemplateCase& c : cases) {
        SCOPED_TRACE(shown_arguments(c.arguments));
        const CommandLineReading reading = read_command_line(c.arguments);
        if (!c.request) {
            EXPECT_FALSE(reading.command);
            EXPECT_NE(reading.error.find(c.error), std::string::npos) << reading.error;
            continue;
        }
        ASSERT_TRUE(reading.command) << reading.error;
        ASSERT_EQ(reading.command->kind, CommandKind::template_table);
        const TemplateRequest& request = reading.command->template_table;
        EXPECT_EQ(request.path, c.request->path);
        EXPECT_EQ(request.source, c.request->source);
        EXPECT_EQ(request.source_text, c.request->source_text);
        EXPECT_EQ(request.dry_run, c.request->dry_run);
        EXPECT_EQ(request.json, c.request->json);
    }
}

// What the arguments ask for where they ask for the usage or the version: the kind, the
// command whose help it is (none: the whole usage), or an error.
struct AskedCase {
    std::vector<std::string> arguments;
    std::optional<CommandKind> kind;  // none: an error
    std::optional<CommandKind> help_topic;
    const char* error;  // in the error's line, when there is one
};

TEST(CommandLine, HelpAndVersionActWhereverTheyStandAsOptions) {
    const auto help = CommandKind::help;
    const auto version = CommandKind::version;
    const auto repair = CommandKind::repair;
    const auto none = std::optional<CommandKind>{};
    const AskedCase cases[] = {
        {{"--help"}, help, none, ""},
        {{"-h"}, help, none, ""},
        {{"--help", "extra"}, help, none, ""},
        {{"extra", "--help"}, help, none, ""},
        {{"--version"}, version, none, ""},
        {{"--version", "extra"}, version, none, ""},
        {{"--version", "--help"}, version, none, ""},
        {{"--help", "--version"}, help, none, ""},
        // Behind a command's name: that command's own help, whatever else stands there.
        {{"check", "--help"}, help, CommandKind::check, ""},
        {{"repair", "X", "--help"}, help, repair, ""},
        {{"repair", "-h", "X", "Y", "Z"}, help, repair, ""},
        {{"repair", "--bogus", "--help"}, help, repair, ""},
        {{"repair", "X", "--count", "many", "--help"}, help, repair, ""},
        {{"undo", "--help"}, help, CommandKind::undo, ""},
        {{"template", "--help"}, help, CommandKind::template_table, ""},
        {{"check", "--version"}, version, none, ""},
        // Behind "--" it is a name; as the value of an option that takes one, that value.
        {{"undo", "--", "--help"}, CommandKind::undo, none, ""},
        {{"repair", "X", "--undo", "--help"}, repair, none, ""},
        {{"--", "--help"}, none, none, "unknown command '--'"},
        // It takes no value, and nothing else stands in for it.
        {{"--help=1"}, none, none, "option '--help' takes no value"},
        {{"check", "T.DBF", "--version=2"}, none, none, "option '--version' takes no value"},
        {{"repair", "X", "--hel"}, none, none, "unknown option '--hel'"},
        {{"-V"}, none, none, "unknown option '-V'"},
        {{"--json", "check", "T.DBF"}, none, none, "unknown option '--json'"},
        {{"frobnicate", "--json"}, none, none, "unknown command 'frobnicate'"},
        {{}, none, none, "no command given"},
    };
    for (const AskedCase& c : cases) {
        SCOPED_TRACE(shown_arguments(c.arguments));
        const CommandLineReading reading = read_command_line(c.arguments);
        if (!c.kind) {
            EXPECT_FALSE(reading.command);
            EXPECT_NE(reading.error.find(c.error), std::string::npos) << reading.error;
            continue;
        }
        ASSERT_TRUE(reading.command) << reading.error;
        EXPECT_EQ(reading.command->kind, *c.kind);
        EXPECT_EQ(reading.command->help_topic, c.help_topic);
        // Where --help was a name, it is the name read.
        if (*c.kind == CommandKind::undo) {
            EXPECT_EQ(reading.command->undo.undo_path, "--help");
        } else if (*c.kind == repair) {
            EXPECT_EQ(reading.command->repair.undo_path, "--help");
        }
    }
}

// Whether every line of `text` fits a terminal of 80 columns (then the line end).
::testing::AssertionResult lines_fit_80_columns(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 80) return ::testing::AssertionFailure() << "too long: " << line;
    }
    return ::testing::AssertionSuccess();
}

// Each command's help: on the standard output, status 0, its own usage line and every option
// the command takes; and each of those options read as the command's.
struct CommandHelpCase {
    std::vector<std::string> line;  // the command and an operand
    const char* usage;
    // Each option (its name first) with what it needs to make a whole command line.
    std::vector<std::vector<std::string>> options;
};

TEST(CommandLine, EachCommandHelpsWithItsOwnUsageAndOptions) {
    const CommandHelpCase cases[] = {
        {{"check", "T.DBF"},
         "Usage: hdrmend check FILE...",
         {{"--template", "T.DBF"}, {"--json"}, {"--brief"}}},
        {{"repair", "T.DBF"},
         "Usage: hdrmend repair FILE [TEMPLATE]",
         {{"--count", "5"},
          {"--dry-run"},
          {"--force"},
          {"--undo", "U.undo"},
          {"--json"},
          {"--each"}}},
        {{"undo", "T.DBF.undo"},
         "Usage: hdrmend undo UNDOFILE",
         {{"--force"}, {"--keep"}, {"--json"}}},
        {{"template", "NEW.DBF"},
         "Usage: hdrmend template NEW.DBF",
         {{"--fields", "A C(1)"},
          {"--like", "T.DBF"},
          {"--from-records", "T.DBF"},
          {"--dry-run", "--like", "T.DBF"},
          {"--json", "--like", "T.DBF"}}},
    };
    std::ostringstream whole;
    std::ostringstream whole_errors;
    ASSERT_EQ(run_command_line({"--help"}, whole, whole_errors), k_command_done);
    for (const CommandHelpCase& c : cases) {
        SCOPED_TRACE(c.line[0]);
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(run_command_line({c.line[0], "--help"}, out, err), k_command_done);
        EXPECT_EQ(err.str(), "");
        const std::string help = out.str();
        EXPECT_EQ(help.rfind(c.usage, 0), 0u) << help;
        EXPECT_NE(help, whole.str());
        for (const std::vector<std::string>& option : c.options) {
            EXPECT_NE(help.find("  " + option[0] + " "), std::string::npos) << option[0];
            std::vector<std::string> arguments = c.line;
            arguments.insert(arguments.end(), option.begin(), option.end());
            const CommandLineReading reading = read_command_line(arguments);
            EXPECT_TRUE(reading.command) << shown_arguments(arguments) << reading.error;
        }
        EXPECT_TRUE(lines_fit_80_columns(help));
    }
    EXPECT_TRUE(lines_fit_80_columns(whole.str()));
}

// The forms of an option's value, as getopt_long reads them: `--name VALUE` and `--name=VALUE`
// alike, an option given twice counted as given last, a flag given twice as once.
struct RepairOptionsCase {
    std::vector<std::string> arguments;
    std::optional<std::uint32_t> count;
    std::optional<std::string> undo_path;
    bool dry_run;
};

TEST(CommandLine, AValueEitherWayAndTheLastOfTwoCounts) {
    const RepairOptionsCase cases[] = {
        {{"repair", "T.DBF", "--count", "50"}, 50u, std::nullopt, false},
        {{"repair", "T.DBF", "--count=50"}, 50u, std::nullopt, false},
        {{"repair", "T.DBF", "--count", "100", "--count", "50"}, 50u, std::nullopt, false},
        {{"repair", "T.DBF", "--count=100", "--count", "50"}, 50u, std::nullopt, false},
        {{"repair", "T.DBF", "--count", "50", "--count=auto"}, std::nullopt, std::nullopt, false},
        {{"repair", "T.DBF", "--undo=A.undo", "--undo", "B.undo"}, std::nullopt, "B.undo", false},
        // A value with '=' in it keeps the rest whole.
        {{"repair", "T.DBF", "--undo=a=b", "--dry-run", "--dry-run"}, std::nullopt, "a=b", true},
    };
    for (const RepairOptionsCase& c : cases) {
        SCOPED_TRACE(shown_arguments(c.arguments));
        const CommandLineReading reading = read_command_line(c.arguments);
        ASSERT_TRUE(reading.command) << reading.error;
        EXPECT_EQ(reading.command->repair.count, c.count);
        EXPECT_EQ(reading.command->repair.undo_path, c.undo_path);
        EXPECT_EQ(reading.command->repair.dry_run, c.dry_run);
    }
    // Behind a last good value, a bad one is still the one that counts.
    const CommandLineReading bad = read_command_line({"repair", "T.DBF", "--count=5", "--count=x"});
    EXPECT_FALSE(bad.command);
    EXPECT_NE(bad.error.find("--count takes a whole number"), std::string::npos) << bad.error;
}

// An option that names a file, given an empty name either way, is a wrong command line that
// names the option: the host's words for the name "" would not say which option it was.
TEST(CommandLine, AnEmptyFileNameIsAUsageErrorNamingItsOption) {
    const struct {
        std::vector<std::string> arguments;  // the option's empty value last
        const char* option;
    } cases[] = {
        {{"check", "T.DBF", "--template"}, "--template"},
        {{"repair", "T.DBF", "--undo"}, "--undo"},
        {{"repair", "T.DBF", "--output"}, "--output"},
        {{"template", "NEW.DBF", "--like"}, "--like"},
        {{"template", "NEW.DBF", "--from-records"}, "--from-records"},
    };
    for (const auto& c : cases) {
        for (const bool with_equals : {false, true}) {
            std::vector<std::string> arguments = c.arguments;
            if (with_equals) {
                arguments.back() += "=";
            } else {
                arguments.push_back("");
            }
            SCOPED_TRACE(shown_arguments(arguments));
            std::ostringstream out, err;
            EXPECT_EQ(run_command_line(arguments, out, err), k_command_failed);
            EXPECT_EQ(out.str(), "");
            EXPECT_EQ(err.str(), "hdrmend: " + std::string(c.option) +
                                     " needs a file name\nTry 'hdrmend --help'.\n");
        }
    }
    // A name that is there is still taken, '=' in it or not.
    const CommandLineReading named = read_command_line({"repair", "T.DBF", "--undo=a="});
    ASSERT_TRUE(named.command) << named.error;
    EXPECT_EQ(named.command->repair.undo_path, "a=");
}

}  // namespace

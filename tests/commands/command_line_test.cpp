// The reading of the command line for --json, which each command takes: given anywhere behind
// the command's name, never with a value, and an operand behind "--"; and template's request.
#include "commands/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Whether the reading asks for JSON, or none when it is an error.
std::optional<bool> json_asked(const CommandLineReading& reading) {
    if (!reading.command) return std::nullopt;
    switch (reading.command->kind) {
        case CommandKind::check: return reading.command->check.json;
        case CommandKind::repair: return reading.command->repair.json;
        case CommandKind::undo: return reading.command->undo.json;
        case CommandKind::template_table: return reading.command->template_table.json;
        case CommandKind::help:
        case CommandKind::version: break;
    }
    return std::nullopt;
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
        std::string shown;
        for (const std::string& argument : c.arguments) shown += argument + " ";
        SCOPED_TRACE(shown);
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
        std::string shown;
        for (const std::string& argument : c.arguments) shown += argument + " ";
        SCOPED_TRACE(shown);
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

}  // namespace

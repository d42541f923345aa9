// The reading of the command line for --json, which each of the three commands takes: given
// anywhere behind the command's name, never with a value, and an operand behind "--".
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

}  // namespace

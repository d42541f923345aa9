// What a command opens by name: only a regular file, judged before any open, so that a device
// (a terminal, a serial line whose control lines an open would raise), a FIFO or a folder is
// never opened, whether a table, a template or the file an undo file names; a link leads only
// to a regular file. The in-memory machine's FIFO stands in for every file that is no regular
// one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/command_support.h"

namespace {

// A sound table whose count was wiped: the count alone mends it.
Bytes with_count_wiped(Bytes table) {
    put_word(table, 4, 0);
    return table;
}

class OpenedNames : public OnMemoryMachine {};

TEST_F(OpenedNames, WhatIsNoRegularFileIsNeverOpened) {
    const struct {
        const char* rule;
        std::vector<std::string> arguments;
    } cases[] = {
        {"check of a FIFO", {"check", "PIPE.DBF"}},
        {"repair of a FIFO", {"repair", "PIPE.DBF"}},
        {"repair of a link to a FIFO", {"repair", "LINK.DBF"}},
        {"a FIFO as the template", {"repair", "T.DBF", "PIPE.DBF"}},
        {"check of a folder", {"check", "DIR.DBF"}},
        {"template like a FIFO", {"template", "NEW.DBF", "--like", "PIPE.DBF"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        memory_command_system_enter();
        memory_command_put("T.DBF", with_count_wiped(sound_table()));
        memory_command_put_fifo("PIPE.DBF");
        memory_command_put_link("LINK.DBF", "PIPE.DBF");
        memory_command_put_folder("DIR.DBF");
        const int opens = memory_command_calls(MemoryCommandCall::open_file);
        const CommandRun run = run_commands(c.arguments);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
        // The table itself may be opened where a FIFO is only the template; the FIFO never is.
        const int table_opens = c.arguments.size() == 3 && c.arguments[2] == "PIPE.DBF" ? 1 : 0;
        EXPECT_EQ(memory_command_calls(MemoryCommandCall::open_file) - opens, table_opens);
    }
}

TEST_F(OpenedNames, ALinkToARegularTableIsFollowed) {
    memory_command_put("T.DBF", sound_table());
    memory_command_put_link("LINK.DBF", "T.DBF");
    const CommandRun run = run_commands({"check", "LINK.DBF"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("verdict: sound"), std::string::npos) << run.out;
}

TEST_F(OpenedNames, AnUndoFileNamingAFifoNeverOpensIt) {
    memory_command_put("T.DBF", with_count_wiped(sound_table()));
    ASSERT_EQ(run_commands({"repair", "T.DBF"}).status, 0);
    nlohmann::json record = nlohmann::json::parse(text_of(*memory_command_bytes("T.DBF.undo")));
    const std::string pipe = "/mem/PIPE.DBF";
    std::string hex;
    for (const char c : pipe) {
        static constexpr char k_digits[] = "0123456789ABCDEF";
        hex += k_digits[static_cast<unsigned char>(c) >> 4];
        hex += k_digits[static_cast<unsigned char>(c) & 0xF];
    }
    record["path"] = pipe;
    record["path_hex"] = hex;
    memory_command_put("T.DBF.undo", bytes_of(record.dump()));
    memory_command_put_fifo("PIPE.DBF");
    const int opens = memory_command_calls(MemoryCommandCall::open_file);
    const CommandRun run = run_commands({"undo", "T.DBF.undo", "--force"});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
    // The undo file alone was opened.
    EXPECT_EQ(memory_command_calls(MemoryCommandCall::open_file) - opens, 1);
}

}  // namespace

namespace {

// Long table names: the undo file's temporary name never makes a name too long where the
// undo file's own fits, and where NAME.undo cannot fit, the repair says so plainly.
TEST_F(OpenedNames, ALongTableNameGetsAnUndoFileOrAPlainRefusal) {
    Bytes table = sound_table();
    put_word(table, 4, 0);
    for (const std::size_t length : {std::size_t{248}, std::size_t{250}}) {
        SCOPED_TRACE(length);
        memory_command_system_enter();
        const std::string name = std::string(length - 4, 'A') + ".DBF";
        memory_command_put(name, table);
        const CommandRun run = run_commands({"repair", name});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(memory_command_bytes(name + ".undo").has_value());
        EXPECT_EQ(run_commands({"undo", name + ".undo"}).status, 0);
        EXPECT_EQ(*memory_command_bytes(name), table);
    }
    memory_command_system_enter();
    const std::string longest = std::string(251, 'A') + ".DBF";
    memory_command_put(longest, table);
    const CommandRun refused = run_commands({"repair", longest});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("no undo file name fits beside"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("name one with --undo PATH."), std::string::npos) << refused.err;
    EXPECT_EQ(*memory_command_bytes(longest), table);
    const CommandRun named = run_commands({"repair", longest, "--undo", "SHORT.undo"});
    EXPECT_EQ(named.status, 0) << named.err;
}

}  // namespace

namespace {

TEST_F(OpenedNames, CheckOffersARepairThatRunsForTheLongestNames) {
    Bytes table = sound_table();
    put_word(table, 4, 0);
    const std::string longest = std::string(251, 'A') + ".DBF";
    memory_command_put(longest, table);
    const nlohmann::json file =
        nlohmann::json::parse(run_commands({"check", longest, "--json"}).out)["files"][0];
    ASSERT_TRUE(file["repair_command"].is_string()) << file.dump();
    const std::string offered = file["repair_command"];
    EXPECT_EQ(offered, "hdrmend repair " + longest + " --undo hdrmend.undo");
    EXPECT_EQ(run_commands({"repair", longest, "--undo", "hdrmend.undo"}).status, 0);
}

}  // namespace

namespace {

// A folder deeper than the longest absolute path the system gives: the repair check offers runs
// there, its undo file records the table by its bare name beside it, and undo finds it again.
// An undo file elsewhere could not find the table, and is refused before anything is written.
TEST_F(OpenedNames, ATableInAFolderTooDeepForAnAbsolutePathIsRepairedAndUndone) {
    std::string deep = "/mem";
    while (deep.size() < 5000) deep += "/" + std::string(200, 'd');
    memory_command_put_folder("/elsewhere");
    memory_command_set_working_folder(deep);
    Bytes table = sound_table();
    const Bytes sound = table;
    put_word(table, 4, 0);
    memory_command_put("T.DBF", table);
    const nlohmann::json file =
        nlohmann::json::parse(run_commands({"check", "T.DBF", "--json"}).out)["files"][0];
    ASSERT_EQ(file["repair_command"], "hdrmend repair T.DBF") << file.dump();

    const CommandRun elsewhere = run_commands({"repair", "T.DBF", "--undo", "/elsewhere/T.undo"});
    EXPECT_EQ(elsewhere.status, 1);
    EXPECT_NE(elsewhere.err.find("is too deep for its absolute path"), std::string::npos)
        << elsewhere.err;
    EXPECT_EQ(*memory_command_bytes("T.DBF"), table);
    EXPECT_FALSE(memory_command_bytes("/elsewhere/T.undo"));

    const CommandRun repaired = run_commands({"repair", "T.DBF"});
    ASSERT_EQ(repaired.status, 0) << repaired.err;
    EXPECT_EQ(*memory_command_bytes("T.DBF"), sound);
    const std::vector<std::uint8_t> undo = *memory_command_bytes("T.DBF.undo");
    const nlohmann::json record = nlohmann::json::parse(undo.begin(), undo.end());
    EXPECT_EQ(record["path"], "T.DBF");
    const CommandRun undone = run_commands({"undo", "T.DBF.undo"});
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(*memory_command_bytes("T.DBF"), table);
}

}  // namespace

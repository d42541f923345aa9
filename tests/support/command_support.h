// Test support for the commands: a run of the command line over the commands' in-memory
// machine, with what it said and its status.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/doubles/memory_command_system.h"
#include "support/dbase_files.h"

struct CommandRun {
    int status;
    std::string out;
    std::string err;
};

inline CommandRun run_commands(const std::vector<std::string>& arguments) {
    std::ostringstream out, err;
    const int status = run_command_line(arguments, out, err);
    return {status, out.str(), err.str()};
}

// Every path of the machine with the bytes of its regular files: what a refused run must leave.
inline std::vector<std::pair<std::string, std::optional<Bytes>>> machine_state() {
    std::vector<std::pair<std::string, std::optional<Bytes>>> state;
    for (const std::string& path : memory_command_paths()) {
        state.emplace_back(path, memory_command_bytes(path));
    }
    return state;
}

// Each test starts on a fresh in-memory machine and gives the host's back at its end.
class OnMemoryMachine : public ::testing::Test {
  protected:
    void SetUp() override { memory_command_system_enter(); }
    void TearDown() override {
        EXPECT_EQ(memory_command_open_handles(), 0) << "files left open";
        memory_command_system_leave();
    }
};

// A sound 3-field table of `records` records, its 32n + 33 header and its end byte 1A.
inline Bytes sound_table(int records = 20) { return dbase_file(3, 32 * 3 + 33, records); }

// The same table with its count wiped: the usual damage after an interrupted append.
inline Bytes table_with_count_wiped(int records = 20) {
    Bytes table = sound_table(records);
    std::fill(table.begin() + 4, table.begin() + 8, 0);
    return table;
}

inline std::string text_of(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }
inline Bytes bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Gives the file at `path` the bytes `bytes` through the machine's own calls, so that it stays
// the same file (its inode) as another program's edit would. Fails the test when it cannot.
inline void rewrite_in_place(const std::string& path, const Bytes& bytes) {
    SystemHandle handle = -1;
    ASSERT_EQ(g_command_system->open_file(path.c_str(), SystemAccess::read_write,
                                          SystemLinks::follow, &handle),
              0);
    std::size_t done = 0;
    EXPECT_EQ(g_command_system->truncate(handle, 0), 0);
    EXPECT_EQ(g_command_system->write_at(handle, 0, bytes.data(), bytes.size(), &done), 0);
    EXPECT_EQ(done, bytes.size());
    EXPECT_EQ(g_command_system->close(handle), 0);
}

// The template the repairs of the tests rebuild a header from: an empty table of the fields of
// sound_table().
inline Bytes repair_template() { return dbase_file(3, 32 * 3 + 33, 0); }

// A table on the machine, as T.DBF beside TEMPLATE.DBF, and the repair to run on it.
struct RepairScenario {
    const char* name;
    Bytes table;
    std::vector<std::string> arguments;
};

// The repairs whose failures, stops and undoing the tests go through: the count alone (one
// range), a header rebuilt from the template (seven ranges, the first flag among them), and a
// header rebuilt over a table shorter than it (the file grows; its undo cuts it back).
inline std::vector<RepairScenario> repair_scenarios() {
    Bytes wiped = sound_table(20);
    std::fill(wiped.begin(), wiped.begin() + 64, 0);  // the header and the first descriptor
    wiped[32 * 3 + 33] = 0;                           // the first record's flag
    Bytes short_table = sound_table(0);
    short_table.resize(60);
    std::fill(short_table.begin(), short_table.begin() + 32, 0);
    return {
        {"a count repair", table_with_count_wiped(), {"repair", "T.DBF"}},
        {"a template repair", wiped, {"repair", "T.DBF", "TEMPLATE.DBF"}},
        {"a template repair that grows the file",
         short_table,
         {"repair", "T.DBF", "TEMPLATE.DBF", "--force"}},
    };
}

// A fresh machine holding the scenario's table and the template.
inline void put_scenario(const RepairScenario& scenario) {
    memory_command_system_enter();
    memory_command_put("T.DBF", scenario.table);
    memory_command_put("TEMPLATE.DBF", repair_template());
}

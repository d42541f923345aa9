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

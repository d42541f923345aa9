// Every call of a repair and of an undo failed in turn over the in-memory machine, and the
// machine stopped at every call as a killed run would be. Whatever happens, nothing is lost:
// the table is unchanged and no undo file (nor a temporary one) is left, or plain `undo`, the
// faults gone, gives the table's original bytes back exactly.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "support/command_support.h"

namespace {

constexpr const char* k_undo = "T.DBF.undo";

const char* const k_call_names[k_memory_command_calls] = {
    "open_file",      "create_temporary", "file_status", "path_status",  "read_at",
    "write_at",       "truncate",         "flush",       "close",        "lock",
    "rename_new",     "rename_over",      "remove",      "flush_folder", "absolute_path",
    "write_standard", "list_folder"};

struct Fault {
    int error;
    const char* name;
};
const Fault k_faults[] = {
    {ENOSPC, "ENOSPC"}, {EIO, "EIO"}, {EROFS, "EROFS"}, {EACCES, "EACCES"}, {EINTR, "EINTR"}};

// How a run ended: a call failed and the run went on to its end, or the machine stopped.
enum class Ending { failed_call, killed };

// The calls of each kind a run makes, and of all kinds.
struct CallCounts {
    int of[k_memory_command_calls];
    int all;
};

CallCounts counts_now() {
    CallCounts counts = {{}, memory_command_all_calls()};
    for (int call = 0; call < k_memory_command_calls; ++call) {
        counts.of[call] = memory_command_calls(static_cast<MemoryCommandCall>(call));
    }
    return counts;
}

CallCounts counts_between(const CallCounts& before, const CallCounts& after) {
    CallCounts counts = {{}, after.all - before.all};
    for (int call = 0; call < k_memory_command_calls; ++call) {
        counts.of[call] = after.of[call] - before.of[call];
    }
    return counts;
}

bool has_temporary_file() {
    for (const std::string& path : memory_command_paths()) {
        if (path.starts_with("/mem/.")) return true;
    }
    return false;
}

const std::vector<std::string> k_two_files = {"/mem/T.DBF", "/mem/TEMPLATE.DBF"};

// The scenario's repair on a clean machine: what it leaves and the calls it makes.
struct CleanRepair {
    Bytes repaired;
    CallCounts calls;
};

CleanRepair clean_repair(const RepairScenario& scenario) {
    put_scenario(scenario);
    const CommandRun run = run_commands(scenario.arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    return {*memory_command_bytes("T.DBF"), counts_now()};
}

// Plain `undo`, the faults gone, gives the original bytes back and removes the undo file.
void expect_plain_undo_restores(const RepairScenario& scenario) {
    memory_command_clear_failures();
    const CommandRun undo = run_commands({"undo", k_undo});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(first_difference(*memory_command_bytes("T.DBF"), scenario.table), "same");
    EXPECT_FALSE(memory_command_bytes(k_undo));
}

// What a command's run over a failing machine must leave, whatever call failed.
void expect_ended_well(const CommandRun& run) {
    EXPECT_TRUE(run.status == 0 || run.status == 1 || run.status == 2) << run.status;
    if (run.status != 0) {
        EXPECT_FALSE(run.err.empty());
        EXPECT_TRUE(run.err.ends_with("\n")) << run.err;
    }
    EXPECT_EQ(memory_command_open_handles(), 0) << "files left open";
}

void expect_repair_recoverable(const RepairScenario& scenario, const CleanRepair& clean,
                               const CommandRun& run, Ending ending) {
    expect_ended_well(run);
    memory_command_clear_failures();
    const Bytes table = *memory_command_bytes("T.DBF");
    const bool undo_kept = memory_command_bytes(k_undo).has_value();
    EXPECT_EQ(*memory_command_bytes("TEMPLATE.DBF"), repair_template());
    if (run.status == 0) {
        EXPECT_EQ(first_difference(table, clean.repaired), "same");
        EXPECT_TRUE(undo_kept);
    }
    if (ending == Ending::failed_call) {
        // A run that ended before its first write to the table leaves no undo file; one that
        // ended after it keeps the undo file and says how to use it.
        EXPECT_EQ(undo_kept, table != scenario.table) << run.err;
        EXPECT_FALSE(has_temporary_file());
        if (run.status != 0 && table != scenario.table) {
            EXPECT_NE(run.err.find("restore it with: hdrmend undo T.DBF.undo"), std::string::npos)
                << run.err;
        }
    }
    if (undo_kept) {
        expect_plain_undo_restores(scenario);
    } else {
        EXPECT_EQ(first_difference(table, scenario.table), "same") << run.err;
    }
    if (ending == Ending::failed_call) {
        EXPECT_EQ(memory_command_paths(), k_two_files);
    }
}

void expect_undo_recoverable(const RepairScenario& scenario, const CommandRun& run) {
    expect_ended_well(run);
    memory_command_clear_failures();
    const bool undo_kept = memory_command_bytes(k_undo).has_value();
    if (run.status == 0) {
        EXPECT_FALSE(undo_kept);
    }
    if (undo_kept) {
        expect_plain_undo_restores(scenario);
    } else {
        EXPECT_EQ(first_difference(*memory_command_bytes("T.DBF"), scenario.table), "same")
            << run.err;
    }
    EXPECT_FALSE(has_temporary_file());
    EXPECT_EQ(memory_command_paths(), k_two_files);
}

// Each call of the run (every kind, every place it is made in a clean run) failed once and
// for good with each error: `run_with` arranges the machine, injects the failure through the
// given offset of calls made before, runs and judges.
template <class RunWith>
void for_each_fault(const CallCounts& calls, RunWith run_with) {
    for (int call = 0; call < k_memory_command_calls; ++call) {
        for (int place = 1; place <= calls.of[call]; ++place) {
            for (const Fault& fault : k_faults) {
                for (const MemoryFailure how : {MemoryFailure::once, MemoryFailure::for_good}) {
                    SCOPED_TRACE(std::string(k_call_names[call]) + " #" + std::to_string(place) +
                                 " " + fault.name +
                                 (how == MemoryFailure::once ? " once" : " for good"));
                    run_with(static_cast<MemoryCommandCall>(call), place, fault.error, how);
                }
            }
        }
    }
}

class CommandFaults : public OnMemoryMachine {};

TEST_F(CommandFaults, EachCallOfARepairFailedLeavesTheTableAsItWasOrUndoable) {
    for (const RepairScenario& scenario : repair_scenarios()) {
        SCOPED_TRACE(scenario.name);
        const CleanRepair clean = clean_repair(scenario);
        ASSERT_NE(clean.repaired, scenario.table);
        for_each_fault(clean.calls,
                       [&](MemoryCommandCall call, int place, int error, MemoryFailure how) {
                           put_scenario(scenario);
                           memory_command_fail(call, place, error, how);
                           const CommandRun run = run_commands(scenario.arguments);
                           if (error == EINTR && how == MemoryFailure::once) {
                               EXPECT_EQ(run.status, 0) << run.err;  // tried again: a normal repair
                           }
                           expect_repair_recoverable(scenario, clean, run, Ending::failed_call);
                       });
    }
}

TEST_F(CommandFaults, EachCallOfAnUndoFailedLeavesItDoneOrToBeDoneAgain) {
    for (const RepairScenario& scenario : repair_scenarios()) {
        SCOPED_TRACE(scenario.name);
        const CleanRepair clean = clean_repair(scenario);
        const CommandRun clean_undo = run_commands({"undo", k_undo});
        ASSERT_EQ(clean_undo.status, 0) << clean_undo.err;
        const CallCounts undo_calls = counts_between(clean.calls, counts_now());
        for_each_fault(undo_calls, [&](MemoryCommandCall call, int place, int error,
                                       MemoryFailure how) {
            put_scenario(scenario);
            ASSERT_EQ(run_commands(scenario.arguments).status, 0);
            // The places count from the machine's start: the repair's calls come first.
            memory_command_fail(call, clean.calls.of[static_cast<int>(call)] + place, error, how);
            const CommandRun run = run_commands({"undo", k_undo});
            if (error == EINTR && how == MemoryFailure::once) {
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_NE(run.out.find("as it was before the repair"), std::string::npos);
            }
            expect_undo_recoverable(scenario, run);
        });
    }
}

TEST_F(CommandFaults, ARepairKilledAtAnyCallIsUndoneByPlainUndo) {
    for (const RepairScenario& scenario : repair_scenarios()) {
        SCOPED_TRACE(scenario.name);
        const CleanRepair clean = clean_repair(scenario);
        int kills_with_the_table_changed = 0;
        for (int calls = 1; calls <= clean.calls.all; ++calls) {
            SCOPED_TRACE("stopped at call " + std::to_string(calls));
            put_scenario(scenario);
            memory_command_stop_after(calls);
            const CommandRun run = run_commands(scenario.arguments);
            if (*memory_command_bytes("T.DBF") != scenario.table) ++kills_with_the_table_changed;
            expect_repair_recoverable(scenario, clean, run, Ending::killed);
        }
        // The stops reach into the writes to the table, not only the steps before them.
        EXPECT_GT(kills_with_the_table_changed, 0);
    }
}

TEST_F(CommandFaults, AnUndoKilledAtAnyCallIsFinishedByPlainUndo) {
    for (const RepairScenario& scenario : repair_scenarios()) {
        SCOPED_TRACE(scenario.name);
        const CleanRepair clean = clean_repair(scenario);
        ASSERT_EQ(run_commands({"undo", k_undo}).status, 0);
        const int undo_calls = memory_command_all_calls() - clean.calls.all;
        for (int calls = 1; calls <= undo_calls; ++calls) {
            SCOPED_TRACE("stopped at call " + std::to_string(calls));
            put_scenario(scenario);
            ASSERT_EQ(run_commands(scenario.arguments).status, 0);
            memory_command_stop_after(calls);
            expect_undo_recoverable(scenario, run_commands({"undo", k_undo}));
        }
    }
}

}  // namespace

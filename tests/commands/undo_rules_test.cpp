// What `undo` does with the table it finds: a half-written repair put back by plain undo; a
// table changed since, another file at its path, another length; --keep; an undo file of
// version 1. And the lock: a table another program holds is refused by repair and undo.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "support/command_support.h"

namespace {

constexpr const char* k_undo = "T.DBF.undo";

const RepairScenario& template_repair() {
    static const RepairScenario scenario = repair_scenarios()[1];
    return scenario;
}

// The scenario repaired on a fresh machine.
void repaired(const RepairScenario& scenario) {
    put_scenario(scenario);
    const CommandRun run = run_commands(scenario.arguments);
    ASSERT_EQ(run.status, 0) << run.err;
}

bool said(const std::string& text, const char* words) {
    return text.find(words) != std::string::npos;
}

class UndoRules : public OnMemoryMachine {};

TEST_F(UndoRules, AHalfWrittenRepairIsPutBackByPlainUndo) {
    for (const RepairScenario& scenario : repair_scenarios()) {
        SCOPED_TRACE(scenario.name);
        repaired(scenario);
        const Bytes whole = *memory_command_bytes("T.DBF");
        const int table_writes = memory_command_calls(MemoryCommandCall::write_at) - 1;
        // One write for each range the undo file holds.
        const nlohmann::json record = nlohmann::json::parse(text_of(*memory_command_bytes(k_undo)));
        EXPECT_EQ(table_writes, static_cast<int>(record["ranges"].size()));
        // The first write is the undo file's; each later one is a range of the table. The
        // repair fails at each after the first, with the ranges before it written.
        for (int range = 2; range <= table_writes; ++range) {
            SCOPED_TRACE("failed at range " + std::to_string(range));
            put_scenario(scenario);
            memory_command_fail(MemoryCommandCall::write_at, 1 + range, EIO,
                                MemoryFailure::for_good);
            const CommandRun run = run_commands(scenario.arguments);
            EXPECT_EQ(run.status, 2) << run.err;
            EXPECT_TRUE(said(run.err, "restore it with: hdrmend undo T.DBF.undo")) << run.err;
            const Bytes half = *memory_command_bytes("T.DBF");
            EXPECT_NE(half, scenario.table);
            EXPECT_NE(half, whole);
            memory_command_clear_failures();
            const CommandRun undo = run_commands({"undo", k_undo});
            EXPECT_EQ(undo.status, 0) << undo.err;
            EXPECT_TRUE(said(undo.out, "the file is as it was before the repair")) << undo.out;
            EXPECT_EQ(first_difference(*memory_command_bytes("T.DBF"), scenario.table), "same");
            EXPECT_FALSE(memory_command_bytes(k_undo));
        }
    }
}

TEST_F(UndoRules, ARepairOrUndoCutShortBetweenTheCountAndTheEndByteIsFinishedByPlainUndo) {
    // Junk behind the records of a table past the rebuilt head's bound: the repair writes the
    // count, then a 1A where the records end. Whichever of the two writes a repair or an undo
    // fails at, the table holds the count's new bytes wherever it holds the 1A.
    Bytes table = table_with_count_wiped(2000);
    table.back() = 'X';
    table.insert(table.end(), 4, 'X');
    const RepairScenario scenario = {"a count and an end byte", table, {"repair", "T.DBF"}};
    for (const bool undoing : {false, true}) {
        // A repair that fails at its first write to the table leaves nothing to undo.
        for (int write = undoing ? 1 : 2; write <= 2; ++write) {
            SCOPED_TRACE(std::string(undoing ? "an undo" : "a repair") + " failed at write " +
                         std::to_string(write));
            put_scenario(scenario);
            if (undoing) {
                ASSERT_EQ(run_commands(scenario.arguments).status, 0);
                const nlohmann::json record =
                    nlohmann::json::parse(text_of(*memory_command_bytes(k_undo)));
                ASSERT_EQ(record["ranges"].size(), 2u);
            }
            // A repair's first write is its undo file's.
            const int writes = memory_command_calls(MemoryCommandCall::write_at);
            memory_command_fail(MemoryCommandCall::write_at, writes + write + (undoing ? 0 : 1),
                                EIO, MemoryFailure::for_good);
            const CommandRun cut = run_commands(undoing ? std::vector<std::string>{"undo", k_undo}
                                                        : scenario.arguments);
            EXPECT_EQ(cut.status, 2) << cut.err;
            memory_command_clear_failures();
            const CommandRun undo = run_commands({"undo", k_undo});
            EXPECT_EQ(undo.status, 0) << undo.err;
            EXPECT_EQ(first_difference(*memory_command_bytes("T.DBF"), table), "same");
        }
    }
}

// What happened to the table after its repair, and what undo does then, plain and forced.
enum class Outcome {
    refused,         // status 1, nothing written
    put_back,        // status 0, the original bytes, the undo file removed
    put_back_kept,   // status 0, the original bytes, the undo file kept: the file it was made
                     // for may still be elsewhere
    put_back_unsure  // status 1, the old bytes written, not vouched for, the undo file kept
};

struct AfterRepair {
    const char* rule;
    const RepairScenario* scenario;
    std::function<void()> change;
    Outcome plain;
    Outcome forced;
    const char* said;  // by the plain run
};

Bytes repaired_table_with(const std::function<void(Bytes&)>& edit) {
    Bytes table = *memory_command_bytes("T.DBF");
    edit(table);
    return table;
}

TEST_F(UndoRules, ATableChangedSinceItsRepairIsPutBackOnlyAsFarAsTheRulesAllow) {
    const std::vector<RepairScenario> scenarios = repair_scenarios();
    const RepairScenario& count = scenarios[0];
    const RepairScenario& grown = scenarios[2];
    const AfterRepair cases[] = {
        {"a byte the repair wrote, changed since", &template_repair(),
         [] { rewrite_in_place("T.DBF", repaired_table_with([](Bytes& t) { t[4] = 99; })); },
         Outcome::refused, Outcome::put_back_unsure, "no longer holds what the repair wrote"},
        {"another file at the table's path, with the repaired bytes", &template_repair(),
         [] {
             const Bytes table = *memory_command_bytes("T.DBF");
             memory_command_put("T.DBF", table);  // a new file: another inode
         },
         Outcome::refused, Outcome::put_back_kept, "is not the file the repair changed"},
        {"a record added since", &count,
         [] {
             rewrite_in_place(
                 "T.DBF", repaired_table_with([](Bytes& t) { t.insert(t.end() - 1, 31, ' '); }));
         },
         Outcome::refused, Outcome::refused, "it was changed since"},
        {"the last byte cut since", &count,
         [] { rewrite_in_place("T.DBF", repaired_table_with([](Bytes& t) { t.pop_back(); })); },
         Outcome::refused, Outcome::refused, "it was changed since"},
        {"a grown table cut below its length before the repair", &grown,
         [] { rewrite_in_place("T.DBF", repaired_table_with([](Bytes& t) { t.resize(59); })); },
         Outcome::refused, Outcome::refused, "it was changed since"},
        {"a grown table cut between its two lengths", &grown,
         [] { rewrite_in_place("T.DBF", repaired_table_with([](Bytes& t) { t.resize(100); })); },
         Outcome::put_back, Outcome::put_back, "as it was before the repair"},
        {"a grown table grown further", &grown,
         [] {
             rewrite_in_place("T.DBF", repaired_table_with([](Bytes& t) { t.push_back(0x1A); }));
         },
         Outcome::refused, Outcome::refused, "it was changed since"},
    };
    for (const AfterRepair& c : cases) {
        SCOPED_TRACE(c.rule);
        for (const bool forced : {false, true}) {
            SCOPED_TRACE(forced ? "--force" : "plain");
            repaired(*c.scenario);
            c.change();
            const auto before = machine_state();
            const Bytes undo_file = *memory_command_bytes(k_undo);
            std::vector<std::string> arguments = {"undo", k_undo};
            if (forced) arguments.push_back("--force");
            const CommandRun run = run_commands(arguments);
            if (!forced) {
                EXPECT_TRUE(said(run.out + run.err, c.said)) << run.out << run.err;
            }
            switch (forced ? c.forced : c.plain) {
                case Outcome::refused:
                    EXPECT_EQ(run.status, 1) << run.err;
                    EXPECT_TRUE(said(run.err, "hdrmend: nothing was written.\n")) << run.err;
                    EXPECT_EQ(machine_state(), before);
                    break;
                case Outcome::put_back:
                    EXPECT_EQ(run.status, 0) << run.err;
                    EXPECT_TRUE(said(run.out, "the file is as it was before the repair"));
                    EXPECT_EQ(first_difference(*memory_command_bytes("T.DBF"), c.scenario->table),
                              "same");
                    EXPECT_FALSE(memory_command_bytes(k_undo));
                    break;
                case Outcome::put_back_kept:
                    EXPECT_EQ(run.status, 0) << run.err;
                    EXPECT_TRUE(said(run.out, "the file is as it was before the repair"));
                    EXPECT_TRUE(said(run.out, "may be elsewhere")) << run.out;
                    EXPECT_EQ(first_difference(*memory_command_bytes("T.DBF"), c.scenario->table),
                              "same");
                    EXPECT_EQ(*memory_command_bytes(k_undo), undo_file);
                    break;
                case Outcome::put_back_unsure:
                    EXPECT_EQ(run.status, 1) << run.err;
                    EXPECT_TRUE(said(run.err, "had changed since the repair")) << run.err;
                    EXPECT_TRUE(said(run.err, "the file may not be as it was")) << run.err;
                    EXPECT_FALSE(said(run.out, "as it was before the repair")) << run.out;
                    EXPECT_EQ(first_difference(*memory_command_bytes("T.DBF"), c.scenario->table),
                              "same");
                    EXPECT_EQ(*memory_command_bytes(k_undo), undo_file);
                    break;
            }
        }
    }
}

TEST_F(UndoRules, KeepLeavesTheUndoFileForAnotherUndo) {
    repaired(template_repair());
    const Bytes undo_file = *memory_command_bytes(k_undo);
    const CommandRun kept = run_commands({"undo", k_undo, "--keep"});
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_TRUE(said(kept.out, "T.DBF.undo is kept")) << kept.out;
    EXPECT_EQ(*memory_command_bytes("T.DBF"), template_repair().table);
    EXPECT_EQ(*memory_command_bytes(k_undo), undo_file);
    // The table holds the old bytes everywhere now: undone again, nothing changes but the
    // undo file, which goes.
    const CommandRun again = run_commands({"undo", k_undo});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(*memory_command_bytes("T.DBF"), template_repair().table);
    EXPECT_FALSE(memory_command_bytes(k_undo));
}

TEST_F(UndoRules, AnUndoFileOfVersion1IsTakenOnlyWhenForced) {
    repaired(template_repair());
    nlohmann::json record = nlohmann::json::parse(text_of(*memory_command_bytes(k_undo)));
    record["version"] = 1;
    for (const char* name : {"device", "inode", "path_hex"}) record.erase(name);
    memory_command_put(k_undo, bytes_of(record.dump(1)));
    const auto before = machine_state();
    const CommandRun plain = run_commands({"undo", k_undo});
    EXPECT_EQ(plain.status, 1) << plain.err;
    EXPECT_TRUE(said(plain.err, "of an older kind")) << plain.err;
    EXPECT_EQ(machine_state(), before);
    const CommandRun forced = run_commands({"undo", k_undo, "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(first_difference(*memory_command_bytes("T.DBF"), template_repair().table), "same");
    // It cannot tell the file it was made for, so it stays.
    EXPECT_TRUE(memory_command_bytes(k_undo));
}

TEST_F(UndoRules, ATableAnotherProgramHoldsLockedIsRefusedByRepairAndUndo) {
    for (const RepairScenario& scenario : repair_scenarios()) {
        SCOPED_TRACE(scenario.name);
        for (const bool forced : {false, true}) {
            SCOPED_TRACE(forced ? "--force" : "plain");
            put_scenario(scenario);
            memory_command_lock_elsewhere("T.DBF");
            auto before = machine_state();
            std::vector<std::string> repair = scenario.arguments;
            if (forced) repair.push_back("--force");
            const CommandRun refused = run_commands(repair);
            EXPECT_EQ(refused.status, 1) << refused.err;
            EXPECT_TRUE(said(refused.err, "T.DBF is in use by another program")) << refused.err;
            EXPECT_TRUE(said(refused.err, "hdrmend: nothing was written.\n")) << refused.err;
            EXPECT_EQ(machine_state(), before);

            // A dry run writes nothing, and so takes no lock: it is not refused.
            std::vector<std::string> dry_run = repair;
            dry_run.push_back("--dry-run");
            const CommandRun shown = run_commands(dry_run);
            EXPECT_EQ(shown.status, 0) << shown.err;
            EXPECT_TRUE(said(shown.out, "would change")) << shown.out;
            EXPECT_EQ(machine_state(), before);

            repaired(scenario);
            memory_command_lock_elsewhere("T.DBF");
            before = machine_state();
            std::vector<std::string> undo = {"undo", k_undo};
            if (forced) undo.push_back("--force");
            const CommandRun undo_refused = run_commands(undo);
            EXPECT_EQ(undo_refused.status, 1) << undo_refused.err;
            EXPECT_TRUE(said(undo_refused.err, "T.DBF is in use by another program"))
                << undo_refused.err;
            EXPECT_EQ(machine_state(), before);
        }
    }
}

TEST_F(UndoRules, RepairAndUndoTakeTheTablesLockBeforeTheyReadIt) {
    // A plan made from bytes read before the lock could be another program's half-written
    // ones: the lock comes first, and a table held elsewhere is never read.
    for (const bool undoing : {false, true}) {
        SCOPED_TRACE(undoing ? "undo" : "repair");
        put_scenario(template_repair());
        if (undoing) {
            ASSERT_EQ(run_commands(template_repair().arguments).status, 0);
        }
        const int locks = memory_command_calls(MemoryCommandCall::lock);
        const int reads = memory_command_calls(MemoryCommandCall::read_at);
        memory_command_fail(MemoryCommandCall::lock, locks + 1, EAGAIN, MemoryFailure::once);
        const CommandRun run = run_commands(undoing ? std::vector<std::string>{"undo", k_undo}
                                                    : template_repair().arguments);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(said(run.err, "is in use by another program")) << run.err;
        // Refused at the lock, the table was not read for the plan (an undo reads only its
        // undo file before it).
        const int table_reads = memory_command_calls(MemoryCommandCall::read_at) - reads;
        EXPECT_EQ(table_reads, undoing ? 1 : 0);
    }
}

}  // namespace

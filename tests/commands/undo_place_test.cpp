// Where a repair may put its undo file: a new name, or an undo file `--undo` names whose repair
// is gone. Everything else at the name is refused, with status 1 and nothing written.
#include <gtest/gtest.h>

#include <functional>

#include "support/command_support.h"

namespace {

// Runs whole commands on an in-memory machine and checks where a repair agrees to write its undo
// file. The first test walks a table of names that must be refused and compares the machine's
// state before and after. The second takes one undo file through repair, undo and a second repair,
// each step relying on the state the one before left. The last makes calls needed to place the
// undo file fail, one kind per round, and expects neither a changed table nor a stray file.
struct UndoPlaceCase {
    const char* rule;
    std::function<void()> arrange;  // beside T.DBF (count wiped) and TEMPLATE.DBF
    std::vector<std::string> arguments;
    const char* said;
};

class UndoPlace : public OnMemoryMachine {};

// The rows differ in how the name leads to something worth keeping: by path, hard link, symbolic
// link or kind of file. The template row passes --force and is refused all the same.
TEST_F(UndoPlace, IsRefusedWhereItWouldReplaceAnythingButAnUndoFileWhoseRepairIsGone) {
    const UndoPlaceCase cases[] = {
        {"the table by its name",
         [] {},
         {"repair", "T.DBF", "--undo", "T.DBF"},
         "the table itself"},
        {"the table by another path",
         [] {},
         {"repair", "T.DBF", "--undo", "./T.DBF"},
         "the table itself"},
        {"the table through a hard link",
         [] { memory_command_put_hard_link("LINK", "T.DBF"); },
         {"repair", "T.DBF", "--undo", "LINK"},
         "the table itself"},
        {"a symbolic link to the table",
         [] { memory_command_put_link("LINK", "T.DBF"); },
         {"repair", "T.DBF", "--undo", "LINK"},
         "symbolic link"},
        {"a symbolic link planted at the default name",
         [] { memory_command_put_link("T.DBF.undo", "/elsewhere/victim"); },
         {"repair", "T.DBF"},
         "symbolic link"},
        {"the template",
         [] {},
         {"repair", "T.DBF", "TEMPLATE.DBF", "--force", "--undo", "TEMPLATE.DBF"},
         "the template"},
        {"a FIFO",
         [] { memory_command_put_fifo("PIPE"); },
         {"repair", "T.DBF", "--undo", "PIPE"},
         "not a regular file"},
        {"a folder",
         [] { memory_command_put_folder("DIR"); },
         {"repair", "T.DBF", "--undo", "DIR"},
         "not a regular file"},
        {"a file that is no undo file",
         [] {
             memory_command_put("NOTES.TXT", Bytes{'h', 'i'});
         },
         {"repair", "T.DBF", "--undo", "NOTES.TXT"},
         "not an undo file of hdrmend"},
    };
    for (const UndoPlaceCase& c : cases) {
        SCOPED_TRACE(c.rule);
        // All rows run inside one test, so the fixture's own set-up happens once; entering the
        // memory system and putting both tables again keeps a link or FIFO of one row from
        // reaching the next.
        memory_command_system_enter();
        memory_command_put("T.DBF", table_with_count_wiped());
        memory_command_put("TEMPLATE.DBF", dbase_file(3, 32 * 3 + 33, 0));
        c.arrange();
        // Taken after arrange, so the planted link, FIFO or folder is part of the state that must
        // stay.
        const auto before = machine_state();
        const CommandRun run = run_commands(c.arguments);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("hdrmend: nothing was written.\n"), std::string::npos) << run.err;
        EXPECT_EQ(machine_state(), before);
    }
}

TEST_F(UndoPlace, AnEarlierUndoFileIsReplacedOnlyWhenItsRepairIsGone) {
    const Bytes damaged = table_with_count_wiped();
    memory_command_put("T.DBF", damaged);
    ASSERT_EQ(run_commands({"repair", "T.DBF"}).status, 0);
    const Bytes first_undo = *memory_command_bytes("T.DBF.undo");

    // Its repair is still in the table: it is the only record of the old bytes.
    for (const auto& arguments :
         {std::vector<std::string>{"repair", "T.DBF", "--count", "3", "--force"},
          std::vector<std::string>{"repair", "T.DBF", "--count", "3", "--force", "--undo",
                                   "T.DBF.undo"}}) {
        const CommandRun run = run_commands(arguments);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(*memory_command_bytes("T.DBF.undo"), first_undo);
    }

    // Undone (and kept), or never written as a killed run leaves it, its repair is gone: it is
    // stale, and the same repair run again replaces it, named or not, and says so.
    ASSERT_EQ(run_commands({"undo", "T.DBF.undo", "--keep"}).status, 0);
    EXPECT_EQ(*memory_command_bytes("T.DBF"), damaged);
    for (const auto& arguments :
         {std::vector<std::string>{"repair", "T.DBF"},
          std::vector<std::string>{"repair", "T.DBF", "--undo", "T.DBF.undo"}}) {
        const CommandRun again = run_commands(arguments);
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_NE(again.out.find("T.DBF.undo, the undo file of an earlier repair that T.DBF no "
                                 "longer holds, was replaced."),
                  std::string::npos)
            << again.out;
        EXPECT_EQ(run_commands({"undo", "T.DBF.undo", "--keep"}).status, 0);
        EXPECT_EQ(*memory_command_bytes("T.DBF"), damaged);
    }
    EXPECT_EQ(run_commands({"undo", "T.DBF.undo"}).status, 0);
    EXPECT_FALSE(memory_command_bytes("T.DBF.undo"));
}

TEST_F(UndoPlace, NoTemporaryFileIsLeftWhereTheUndoFileCouldNotBePlaced) {
    const Bytes damaged = table_with_count_wiped();
    // Each undo file's call failed, on a file system that makes unnamed files and on one that
    // cannot (the file is then written under its temporary name): the first call of each is the
    // undo file's, as the table is written only after it.
    struct Case {
        MemoryCommandCall call;
        bool unnamed_files;
    };
    const Case cases[] = {
        {MemoryCommandCall::create_unnamed, true}, {MemoryCommandCall::write_at, true},
        {MemoryCommandCall::flush, true},          {MemoryCommandCall::name_unnamed, true},
        {MemoryCommandCall::close, true},          {MemoryCommandCall::flush_folder, true},
        {MemoryCommandCall::create_new, false},    {MemoryCommandCall::write_at, false},
        {MemoryCommandCall::flush, false},         {MemoryCommandCall::close, false},
        {MemoryCommandCall::rename_new, false},    {MemoryCommandCall::flush_folder, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(test.call)) +
                     (test.unnamed_files ? " unnamed" : " named"));
        memory_command_system_enter();
        memory_command_put("T.DBF", damaged);
        if (!test.unnamed_files) {
            memory_command_fail(MemoryCommandCall::create_unnamed, 1, EOPNOTSUPP,
                                MemoryFailure::for_good);
        }
        memory_command_fail(test.call, 1, ENOSPC, MemoryFailure::for_good);
        const CommandRun run = run_commands({"repair", "T.DBF"});
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(*memory_command_bytes("T.DBF"), damaged);
        EXPECT_EQ(memory_command_paths(), std::vector<std::string>{"/mem/T.DBF"});
    }
}

// A run that died while it wrote its undo file under the temporary name left that file: the
// next run for the same table clears it, unless a live run holds it.
TEST_F(UndoPlace, WhatADeadRunLeftUnderTheTemporaryNameIsCleared) {
    const Bytes damaged = table_with_count_wiped();
    const std::string leftover = "/mem/.T.DBF.undo.part";
    for (const char* const next : {"repair", "undo"}) {
        SCOPED_TRACE(next);
        memory_command_system_enter();
        memory_command_put("T.DBF", damaged);
        // Died while it wrote: its writes and its removal of the file fail.
        memory_command_fail(MemoryCommandCall::create_unnamed, 1, EOPNOTSUPP,
                            MemoryFailure::for_good);
        memory_command_fail(MemoryCommandCall::write_at, 1, EIO, MemoryFailure::for_good);
        memory_command_fail(MemoryCommandCall::remove, 1, EIO, MemoryFailure::for_good);
        EXPECT_EQ(run_commands({"repair", "T.DBF"}).status, 2);
        ASSERT_TRUE(memory_command_bytes(leftover));
        memory_command_clear_failures();
        if (std::string(next) == "repair") {
            EXPECT_EQ(run_commands({"repair", "T.DBF"}).status, 0);
            EXPECT_TRUE(memory_command_bytes("T.DBF.undo"));
        } else {
            EXPECT_EQ(run_commands({"undo", "T.DBF.undo"}).status, 2);
        }
        EXPECT_FALSE(memory_command_bytes(leftover));
    }
    // One that a live run holds locked is left to it.
    memory_command_system_enter();
    memory_command_put("T.DBF", damaged);
    memory_command_put(leftover, {});
    memory_command_lock_elsewhere(leftover);
    memory_command_fail(MemoryCommandCall::create_unnamed, 1, EOPNOTSUPP, MemoryFailure::for_good);
    const CommandRun run = run_commands({"repair", "T.DBF"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("in use by another run"), std::string::npos) << run.err;
    EXPECT_TRUE(memory_command_bytes(leftover));
    EXPECT_EQ(*memory_command_bytes("T.DBF"), damaged);
}

}  // namespace

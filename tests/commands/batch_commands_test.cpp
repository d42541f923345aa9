// check -r, --brief, -j and --json as JSON Lines, and repair --each, over the commands'
// in-memory machine, whose folders list their entries out of order and a few at a time: the
// tables found and skipped, the path order, the summary and the statuses, the threads asked,
// the progress line only on a terminal, the end at an interrupt, and every call of a walk
// failed in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <sstream>

#include "commands/command_files.h"
#include "commands/command_status.h"
#include "support/command_support.h"

namespace {

using BatchCommands = OnMemoryMachine;

// A table whose whole head is zero bytes: only a template can rebuild it.
Bytes table_with_head_wiped() {
    Bytes table = sound_table();
    std::fill(table.begin(), table.begin() + 32 * 3 + 33, 0);
    return table;
}

// A tree of tables of each kind, things that are no tables, and links: under /mem/tree.
void put_tree() {
    memory_command_put("tree/A.DBF", sound_table());
    memory_command_put("tree/A/inner.dbf", table_with_count_wiped());
    memory_command_put("tree/A0.dbf", sound_table(3));
    memory_command_put("tree/a-b.Dbf", table_with_head_wiped());
    memory_command_put("tree/b/deep/er/last.DBF", dbase7_table(2));
    memory_command_put("tree/b/notes.txt", bytes_of("not a table"));
    memory_command_put("tree/b/T.DBF.undo", bytes_of("{}"));
    memory_command_put_fifo("tree/b/pipe.dbf");
    memory_command_put_folder("tree/empty");
    memory_command_put_link("tree/c/to-A.dbf", "/mem/tree/A.DBF");
    memory_command_put_link("tree/c/to-b.dbf", "/mem/tree/b");
    memory_command_put_link("tree/c/nowhere.dbf", "/mem/tree/missing.dbf");
    memory_command_put_folder("outside");
    memory_command_put("outside/x.dbf", table_with_count_wiped());
    // A link to a folder named on the command line is walked; that one is the real binary's
    // to show (tests/interop/batch_tree_test.py): the machine follows no link inside a path.
    memory_command_put_link("tree/c/outside", "/mem/outside");
}

// The tables of put_tree() in the byte order of their paths.
const std::vector<std::string> k_tree_tables = {
    "tree/A.DBF",   "tree/A/inner.dbf",        "tree/A0.dbf",
    "tree/a-b.Dbf", "tree/b/deep/er/last.DBF", "tree/c/to-A.dbf"};

// The paths the lines of a --brief report name, in order, the summary's lines left out.
std::vector<std::string> brief_paths(const std::string& out) {
    std::vector<std::string> paths;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("summary: ") || line.starts_with("  ")) continue;
        paths.push_back(line.substr(0, line.find(": ")));
    }
    return paths;
}

std::vector<nlohmann::json> json_lines(const std::string& out) {
    std::vector<nlohmann::json> documents;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        documents.push_back(nlohmann::json::parse(line));  // throws on a line that is no document
    }
    return documents;
}

TEST_F(BatchCommands, TheTablesOfATreeInPathOrderLinksToFoldersPassed) {
    put_tree();
    const CommandRun run = run_commands({"check", "-r", "tree", "--brief"});
    EXPECT_EQ(brief_paths(run.out), k_tree_tables) << run.out;
    // The link that leads nowhere is no regular file: passed, as a link to a folder is.
    EXPECT_EQ(run.out.find("nowhere"), std::string::npos);
    EXPECT_EQ(run.out.find("outside"), std::string::npos);
    EXPECT_EQ(run.err, "");
    std::vector<std::string> sorted = k_tree_tables;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, k_tree_tables);
}

TEST_F(BatchCommands, FilesNamedAreJudgedWhateverTheirNamesFoldersOnlyWithR) {
    put_tree();
    const CommandRun named = run_commands({"check", "--brief", "tree/b/notes.txt", "tree/A.DBF"});
    EXPECT_EQ(brief_paths(named.out), (std::vector<std::string>{"tree/b/notes.txt", "tree/A.DBF"}));
    const CommandRun folder = run_commands({"check", "--brief", "tree"});
    EXPECT_EQ(folder.status, k_command_failed);
    EXPECT_NE(folder.err.find("tree: not a regular file"), std::string::npos) << folder.err;
}

// The statuses and the summary's counts, a table of trees.
struct SummaryCase {
    const char* name;
    std::vector<std::pair<std::string, Bytes>> tables;
    int status;
    const char* summary;  // its first line
};

TEST_F(BatchCommands, StatusAndSummaryFollowTheWorstTable) {
    const SummaryCase cases[] = {
        {"all sound",
         {{"t/A.DBF", sound_table()}, {"t/B.DBF", sound_table(1)}},
         k_command_done,
         "summary: 2 tables: 2 sound, 0 damaged, 0 not judged, 0 unreadable"},
        {"one not judged",
         {{"t/A.DBF", sound_table()}, {"t/B.DBF", dbase7_table(1)}},
         k_command_done,
         "summary: 2 tables: 1 sound, 0 damaged, 1 not judged, 0 unreadable"},
        {"one damaged",
         {{"t/A.DBF", sound_table()}, {"t/B.DBF", table_with_count_wiped()}},
         k_command_refused,
         "summary: 2 tables: 1 sound, 1 damaged, 0 not judged, 0 unreadable"},
        {"one unreadable",
         {{"t/A.DBF", table_with_count_wiped()},
          {"t/B.DBF", sound_table(1)},
          {"t/c/C.DBF", sound_table()}},
         k_command_failed,
         "summary: 3 tables: 1 sound, 1 damaged, 0 not judged, 1 unreadable"},
    };
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        memory_command_system_enter();
        for (const auto& [path, bytes] : c.tables) memory_command_put(path, bytes);
        if (std::string(c.name) == "one unreadable") {
            // The second table opened fails to read.
            memory_command_fail(MemoryCommandCall::read_at, 2, EIO, MemoryFailure::once);
        }
        const CommandRun run = run_commands({"check", "-r", "t", "-j", "1"});
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_NE(run.out.find(std::string("\n") + c.summary + "\n"), std::string::npos) << run.out;
        memory_command_clear_failures();
        const CommandRun json = run_commands({"check", "-r", "t", "--json"});
        const std::vector<nlohmann::json> documents = json_lines(json.out);
        ASSERT_EQ(documents.size(), c.tables.size() + 1);
        EXPECT_EQ(documents.back()["format"], "hdrmend-check-summary");
        EXPECT_EQ(json.err, "");
    }
}

TEST_F(BatchCommands, TheSummaryCountsEachProblemAndOffersTheCommandThatMendsThemAll) {
    put_tree();
    const CommandRun run = run_commands({"check", "-r", "tree", "./tree/A"});
    EXPECT_EQ(run.status, k_command_refused);
    EXPECT_NE(run.out.find("summary: 7 tables: 3 sound, 3 damaged, 1 not judged, 0 unreadable\n"),
              std::string::npos)
        << run.out;
    // inner.dbf is counted twice: it is named twice.
    EXPECT_NE(run.out.find("  2 mended by one command: hdrmend repair --each -r tree ./tree/A\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  1 mended by commands of their own"), std::string::npos) << run.out;
    const CommandRun json = run_commands({"check", "-r", "tree", "--json"});
    const nlohmann::json summary = json_lines(json.out).back();
    EXPECT_EQ(summary["tables"], 6);
    EXPECT_EQ(summary["damaged"], 2);
    EXPECT_EQ(summary["mended_by_each"], 1);
    EXPECT_EQ(summary["mend_command"], "hdrmend repair --each -r tree");
    EXPECT_EQ(summary["problems"]["count_mismatch"], 1) << summary.dump();
    EXPECT_EQ(summary["status"], k_command_refused);
}

TEST_F(BatchCommands, JsonLinesAreEachTheDocumentOfCheckingThatTableAlone) {
    put_tree();
    const CommandRun run = run_commands({"check", "-r", "tree", "--json", "-j3"});
    const std::vector<nlohmann::json> documents = json_lines(run.out);
    ASSERT_EQ(documents.size(), k_tree_tables.size() + 1);
    for (std::size_t at = 0; at < k_tree_tables.size(); ++at) {
        SCOPED_TRACE(k_tree_tables[at]);
        EXPECT_EQ(documents[at]["format"], "hdrmend-check");
        ASSERT_EQ(documents[at]["files"].size(), 1u);
        EXPECT_EQ(documents[at]["files"][0]["path"], k_tree_tables[at]);
        // The same document as the check of that table alone, on one line.
        const CommandRun alone = run_commands({"check", k_tree_tables[at], "--json"});
        EXPECT_EQ(nlohmann::json::parse(alone.out), documents[at]);
    }
    EXPECT_EQ(memory_command_threads_asked(), 3u);
}

TEST_F(BatchCommands, ThreadsAsManyAsGivenOrAsTheProcessors) {
    memory_command_put("t/A.DBF", sound_table());
    memory_command_set_processors(6);
    run_commands({"check", "-r", "t"});
    EXPECT_EQ(memory_command_threads_asked(), 6u);
    run_commands({"check", "-r", "t", "--jobs=2"});
    EXPECT_EQ(memory_command_threads_asked(), 2u);
    for (const char* wrong : {"0", "257", "x", "-1", ""}) {
        const CommandRun run = run_commands({"check", "-r", "t", "-j", wrong});
        EXPECT_EQ(run.status, k_command_failed) << wrong;
        EXPECT_NE(run.err.find("-j takes a whole number from 1 to 256"), std::string::npos);
    }
    EXPECT_EQ(run_commands({"check", "-r", "t", "--brief", "--json"}).status, k_command_failed);
}

TEST_F(BatchCommands, ProgressOnlyWhereStderrIsATerminal) {
    for (int table = 0; table < 60; ++table) {
        memory_command_put("t/T" + std::to_string(table) + ".DBF", sound_table());
    }
    const CommandRun piped = run_commands({"check", "-r", "t", "--brief"});
    EXPECT_EQ(piped.err, "");
    memory_command_set_terminal(StandardStream::error, true);
    const CommandRun shown = run_commands({"check", "-r", "t", "--brief"});
    EXPECT_NE(shown.err.find(" of 60 tables done, "), std::string::npos) << shown.err;
    // Taken off again before the end: nothing of it stays on the terminal.
    EXPECT_TRUE(shown.err.ends_with("\r\033[K")) << shown.err;
    EXPECT_EQ(shown.out, piped.out);
}

TEST_F(BatchCommands, AnInterruptEndsWithTheSummaryOfWhatWasJudged) {
    for (int table = 0; table < 40; ++table) {
        memory_command_put("t/T" + std::to_string(100 + table) + ".DBF", sound_table());
    }
    memory_command_interrupt_after(60);
    const CommandRun run = run_commands({"check", "-r", "t", "--brief"});
    EXPECT_FALSE(memory_command_interrupt_ended());
    EXPECT_EQ(run.status, k_command_interrupted);
    const std::vector<std::string> judged = brief_paths(run.out);
    ASSERT_FALSE(judged.empty());
    EXPECT_LT(judged.size(), 40u);
    EXPECT_NE(run.out.find("summary: " + std::to_string(judged.size()) +
                           " tables judged before the interrupt: "),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("hdrmend: interrupted"), std::string::npos);
    memory_command_interrupt_after(60);
    const nlohmann::json summary =
        json_lines(run_commands({"check", "-r", "t", "--json"}).out).back();
    EXPECT_EQ(summary["interrupted"], true);
    EXPECT_EQ(summary["status"], k_command_interrupted);
}

// Every call the walk makes, failed once: the run ends with a status of its own and the
// summary, each table judged at most once and in order, no handle left open.
TEST_F(BatchCommands, EachCallOfAWalkFailedEndsWithAStatusAndNoHandleOpen) {
    const MemoryCommandCall calls[] = {
        MemoryCommandCall::open_folder,  MemoryCommandCall::read_folder,
        MemoryCommandCall::entry_status, MemoryCommandCall::path_status,
        MemoryCommandCall::open_file,    MemoryCommandCall::read_at,
        MemoryCommandCall::close};
    for (const MemoryCommandCall call : calls) {
        for (int place = 1; place <= 12; ++place) {
            SCOPED_TRACE(std::to_string(static_cast<int>(call)) + " at " + std::to_string(place));
            memory_command_system_enter();
            put_tree();
            memory_command_fail(call, place, EACCES, MemoryFailure::once);
            const CommandRun run = run_commands({"check", "-r", "tree", "--brief", "-j", "2"});
            EXPECT_TRUE(run.status == k_command_refused || run.status == k_command_failed)
                << run.status;
            EXPECT_EQ(memory_command_open_handles(), 0);
            const std::vector<std::string> paths = brief_paths(run.out);
            EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
            EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end());
            EXPECT_NE(run.out.find("summary: "), std::string::npos);
            if (run.status == k_command_failed) {
                EXPECT_NE(run.err, "");
            }
        }
    }
}

// A reader that goes away (`check -r TREE | head`) ends the walk: no one reads the rest, and
// no more tables are repaired with no one to be told.
TEST_F(BatchCommands, AnOutputThatFailsEndsTheRunEarly) {
    for (const std::vector<std::string>& line :
         {std::vector<std::string>{"check", "-r", "t", "--brief", "-j", "1"},
          {"repair", "--each", "-r", "t"}}) {
        SCOPED_TRACE(line[0]);
        memory_command_system_enter();
        for (int table = 0; table < 200; ++table) {
            memory_command_put("t/T" + std::to_string(100 + table) + ".DBF",
                               table_with_count_wiped());
        }
        memory_command_fail(MemoryCommandCall::write_standard, 1, EPIPE, MemoryFailure::for_good);
        // On a terminal each line is written at its end: the first one fails.
        memory_command_set_terminal(StandardStream::output, true);
        StandardStreamBuffer output(StandardStream::output);
        std::ostream out(&output);
        std::ostringstream err;
        run_command_line(line, out, err);
        EXPECT_TRUE(output.failed());
        // Fewer opens than tables: a check opens each once, a repair twice.
        EXPECT_LT(memory_command_calls(MemoryCommandCall::open_file), 10);
        int repaired = 0;
        for (int table = 0; table < 200; ++table) {
            const std::string path = "t/T" + std::to_string(100 + table) + ".DBF";
            repaired += memory_command_bytes(path) == sound_table() ? 1 : 0;
        }
        EXPECT_LT(repaired, 100);
    }
}

TEST_F(BatchCommands, AFolderThatCannotBeListedIsUnreadableAndTheRestWalked) {
    put_tree();
    // The second folder opened is tree/A.
    memory_command_fail(MemoryCommandCall::read_folder, 4, EACCES, MemoryFailure::for_good);
    const CommandRun run = run_commands({"check", "-r", "tree", "--json"});
    const std::vector<nlohmann::json> documents = json_lines(run.out);
    EXPECT_EQ(run.status, k_command_failed);
    bool unlisted = false;
    for (const nlohmann::json& document : documents) {
        if (document["format"] != "hdrmend-check") continue;
        const nlohmann::json& file = document["files"][0];
        unlisted = unlisted || (file["readable"] == false &&
                                file["error"].get<std::string>().find("Permission denied") !=
                                    std::string::npos);
    }
    EXPECT_TRUE(unlisted) << run.out;
    EXPECT_GE(documents.back()["unreadable"].get<int>(), 1);
}

TEST_F(BatchCommands, RepairEachMendsWhatNeedsNoTemplateAndListsTheRest) {
    put_tree();
    const auto before = machine_state();
    const CommandRun dry = run_commands({"repair", "--each", "-r", "tree", "--dry-run"});
    EXPECT_EQ(machine_state(), before) << "a dry run writes nothing";
    EXPECT_EQ(dry.status, k_command_refused);
    EXPECT_NE(dry.out.find("tree/A/inner.dbf: 1 byte range would change"), std::string::npos)
        << dry.out;
    EXPECT_NE(dry.out.find("summary: 6 tables: 1 to be mended, 3 sound, 1 left untouched, 1 not "
                           "judged, 0 failed\n"),
              std::string::npos)
        << dry.out;

    const CommandRun run = run_commands({"repair", "--each", "-r", "tree"});
    EXPECT_EQ(run.status, k_command_refused) << run.out << run.err;
    EXPECT_EQ(memory_command_bytes("tree/A/inner.dbf"), sound_table());
    EXPECT_TRUE(memory_command_bytes("tree/A/inner.dbf.undo"));
    EXPECT_EQ(memory_command_bytes("tree/a-b.Dbf"), table_with_head_wiped());
    EXPECT_NE(run.out.find("tree/a-b.Dbf: left untouched ("), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  to mend it: hdrmend template"), std::string::npos) << run.out;
    // The table check offers the mend for is back as it was once its undo runs.
    EXPECT_EQ(run_commands({"undo", "tree/A/inner.dbf.undo"}).status, k_command_done);
    EXPECT_EQ(memory_command_bytes("tree/A/inner.dbf"), table_with_count_wiped());

    const CommandRun sound = run_commands({"repair", "--each", "tree/A.DBF", "tree/A0.dbf"});
    EXPECT_EQ(sound.status, k_command_done);
    const CommandRun json = run_commands({"repair", "--each", "-r", "tree", "--json"});
    const std::vector<nlohmann::json> documents = json_lines(json.out);
    ASSERT_EQ(documents.size(), k_tree_tables.size() + 1);
    EXPECT_EQ(documents[1]["outcome"], "repaired");
    EXPECT_EQ(documents[3]["outcome"], "left");
    EXPECT_EQ(documents.back()["format"], "hdrmend-repair-summary");
    EXPECT_EQ(documents.back()["mended"], 1);
}

TEST_F(BatchCommands, RepairEachTakesNoneOfOneTablesOptions) {
    memory_command_put("T.DBF", table_with_count_wiped());
    for (const std::vector<std::string>& line :
         {std::vector<std::string>{"repair", "--each", "T.DBF", "--count", "3"},
          {"repair", "--each", "T.DBF", "--undo", "U.undo"},
          {"repair", "-r", "T.DBF", "--output", "N.DBF"},
          {"repair", "--each", "T.DBF", "--force"},
          {"repair", "--each", "T.DBF", "--codepage", "850"},
          {"repair", "-r", "T.DBF", "--clear-index-flag"},
          {"repair", "--each"}}) {
        const CommandRun run = run_commands(line);
        EXPECT_EQ(run.status, k_command_failed);
        EXPECT_NE(run.err.find("Try 'hdrmend --help'"), std::string::npos) << run.err;
    }
    EXPECT_EQ(memory_command_bytes("T.DBF"), table_with_count_wiped());
}

}  // namespace

namespace {

// A brief line says "damaged" for any problem of the table or of the files beside it, and
// "sound, but not for the template" only where the template's fit alone finds them.
TEST_F(BatchCommands, ABriefLineCallsSoundOnlyATableWhoseProblemsAreTheTemplates) {
    Bytes memo_version = sound_table();
    memo_version[0] = 0x83;  // a table that keeps memos, its memo file missing
    memory_command_put("t/M.DBF", memo_version);
    const CommandRun damaged = run_commands({"check", "t/M.DBF", "--brief"});
    EXPECT_NE(damaged.out.find("t/M.DBF: damaged (memo_file_missing)"), std::string::npos)
        << damaged.out;

    memory_command_put("t/S.DBF", sound_table());
    memory_command_put("OTHER.DBF", dbase_file(4, 32 * 4 + 33, 0));  // another record length
    const CommandRun templated =
        run_commands({"check", "t/S.DBF", "--brief", "--template", "OTHER.DBF"});
    EXPECT_NE(templated.out.find("t/S.DBF: sound, but not for the template ("), std::string::npos)
        << templated.out;
}

}  // namespace

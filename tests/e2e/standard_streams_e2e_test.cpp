// The real binary started with standard streams closed (`<&-`, `>&-`, `2>&-`): each closed one
// is /dev/null before anything is opened, so no table gets a standard stream's number and
// nothing said on that stream is written into a table. The commands run twice from the same
// folder contents, once with every stream open and once with some closed, and must leave the
// same tables and files behind and say the same on the streams left open; the dialogue runs in
// a pty, its descriptors read from /proc while it waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/binary_run.h"
#include "e2e/pty_screen.h"
#include "e2e/scratch_folder.h"

namespace {

struct ClosedStreams {
    const char* name;
    std::vector<int> descriptors;
};

void PrintTo(const ClosedStreams& closed, std::ostream* out) { *out << closed.name; }

const ClosedStreams k_closed_sets[] = {
    {"stdin", {0}},
    {"stdout", {1}},
    {"stderr", {2}},
    {"all_three", {0, 1, 2}},
};

bool is_closed(const ClosedStreams& closed, int fd) {
    return std::find(closed.descriptors.begin(), closed.descriptors.end(), fd) !=
           closed.descriptors.end();
}

// --- The commands ------------------------------------------------------------------------

// A table whose only damage is its count (0 for its 3 records), one that is sound, and one
// whose header and first descriptor bytes are wiped.
Bytes count_damaged_table() {
    Bytes table = dbase_file(2, 97, 3);
    std::fill(table.begin() + 4, table.begin() + 8, 0);
    return table;
}

void lay_out_tables(const ScratchFolder& folder) {
    write_file(folder, "COUNT.DBF", count_damaged_table());
    write_file(folder, "SOUND.DBF", dbase_file(2, 97, 3));
    // The header and the first descriptor wiped: only a template rebuilds it.
    write_file(folder, "WIPED.DBF", damaged(dbase_file(2, 97, 3), Bytes(64, 0)));
}

struct CommandRun {
    int status = -1;  // -1: it did not exit
    std::string out;  // what it said on stdout, when that was open
    std::string err;
};

// `text` with each path of `folder` in it as FOLDER: what the runs say, and the undo files they
// write, name their own folders.
std::string with_folder_named(std::string text, const ScratchFolder& folder) {
    for (std::size_t at = text.find(folder.path); at != std::string::npos;
         at = text.find(folder.path, at)) {
        text.replace(at, folder.path.size(), "FOLDER");
    }
    return text;
}

// A file of `folder` as text, its folder's path as FOLDER.
// A file's text with its folder's name as FOLDER. An undo file's lines that name the table
// itself (its inode, its path's bytes) differ between any two folders, so they are left out.
std::string folder_file_text(const ScratchFolder& folder, const std::string& name) {
    std::istringstream lines(
        with_folder_named(pty_screen_read_file(folder.path + "/" + name), folder));
    std::string text;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\"inode\":") != std::string::npos) continue;
        if (line.find("\"path_hex\":") != std::string::npos) continue;
        text += line + "\n";
    }
    return text;
}

void redirect(int fd, const std::string& path, int flags) {
    const int opened = open(path.c_str(), flags, 0644);
    if (opened < 0) _exit(126);
    dup2(opened, fd);
    close(opened);
}

// Runs the binary in `folder` with the descriptors of `closed` closed; of the others, stdin
// reads /dev/null and stdout and stderr go to files in `streams`.
CommandRun run_command(const ScratchFolder& folder, const ScratchFolder& streams,
                       const std::vector<std::string>& arguments, const std::vector<int>& closed) {
    std::vector<std::string> words = {HDRMEND_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string out_path = streams.path + "/out";
    const std::string err_path = streams.path + "/err";
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.path.c_str()) != 0) _exit(126);
        redirect(STDIN_FILENO, "/dev/null", O_RDONLY);
        redirect(STDOUT_FILENO, out_path, O_WRONLY | O_CREAT | O_TRUNC);
        redirect(STDERR_FILENO, err_path, O_WRONLY | O_CREAT | O_TRUNC);
        for (const int fd : closed) close(fd);
        execv(argv[0], argv.data());
        _exit(127);
    }
    CommandRun run;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    run.out = with_folder_named(pty_screen_read_file(out_path), folder);
    run.err = with_folder_named(pty_screen_read_file(err_path), folder);
    return run;
}

std::vector<std::string> names_in(const ScratchFolder& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What the folder holds when the command starts, beside the three tables.
enum class Before {
    tables,                // the tables alone
    count_repaired,        // COUNT.DBF repaired (every stream open), COUNT.DBF.undo beside it
    changed_after_repair,  // that, then COUNT.DBF's count changed again
};

enum class TableAfter {
    as_before,         // the command must not change the table
    as_with_all_open,  // it changes the table: as the same command does with every stream open
};

// The stream the command says something on with every stream open, so that a closed one
// would have had something to write into a table.
enum class Says { out, err };

struct CommandCase {
    const char* rule;
    Before before;
    std::vector<std::string> arguments;
    const char* table;  // the table the command works on
    int status;
    TableAfter after;
    Says says;
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.rule; }

// clang-format off
const CommandCase k_command_cases[] = {
    {"check_finds_damage", Before::tables,
     {"check", "COUNT.DBF"}, "COUNT.DBF", 1, TableAfter::as_before, Says::out},
    {"check_against_a_template_as_json", Before::tables,
     {"check", "WIPED.DBF", "--template", "SOUND.DBF", "--json"}, "WIPED.DBF", 1,
     TableAfter::as_before, Says::out},
    {"repair_dry_run_writes_nothing", Before::tables,
     {"repair", "COUNT.DBF", "--dry-run"}, "COUNT.DBF", 0, TableAfter::as_before, Says::out},
    {"repair_of_a_sound_table_has_nothing_to_do", Before::tables,
     {"repair", "SOUND.DBF"}, "SOUND.DBF", 0, TableAfter::as_before, Says::out},
    {"repair_without_a_template_is_refused", Before::tables,
     {"repair", "WIPED.DBF"}, "WIPED.DBF", 1, TableAfter::as_before, Says::err},
    {"undo_of_a_missing_undo_file_fails", Before::tables,
     {"undo", "MISSING.undo"}, "COUNT.DBF", 2, TableAfter::as_before, Says::err},
    // The refusal is said while the table is open for writing.
    {"undo_of_a_changed_table_is_refused", Before::changed_after_repair,
     {"undo", "COUNT.DBF.undo"}, "COUNT.DBF", 1, TableAfter::as_before, Says::err},
    {"repair_sets_the_count", Before::tables,
     {"repair", "COUNT.DBF"}, "COUNT.DBF", 0, TableAfter::as_with_all_open, Says::out},
    {"repair_rebuilds_the_header_from_a_template", Before::tables,
     {"repair", "WIPED.DBF", "SOUND.DBF"}, "WIPED.DBF", 0, TableAfter::as_with_all_open,
     Says::out},
    {"undo_puts_the_bytes_back", Before::count_repaired,
     {"undo", "COUNT.DBF.undo"}, "COUNT.DBF", 0, TableAfter::as_with_all_open, Says::out},
};
// clang-format on

class ClosedStreamsCommand
    : public ::testing::TestWithParam<std::tuple<CommandCase, ClosedStreams>> {
  protected:
    void SetUp() override {
        for (ScratchFolder* folder : {&all_open, &some_closed, &streams}) {
            *folder = make_scratch_folder();
            ASSERT_FALSE(folder->path.empty());
        }
    }

    void TearDown() override {
        for (const ScratchFolder* folder : {&all_open, &some_closed, &streams}) {
            remove_scratch_folder(*folder);
        }
    }

    void prepare(const ScratchFolder& folder, Before before) {
        lay_out_tables(folder);
        if (before == Before::tables) return;
        ASSERT_EQ(run_command(folder, streams, {"repair", "COUNT.DBF"}, {}).status, 0);
        if (before == Before::changed_after_repair) {
            Bytes table = read_file(folder, "COUNT.DBF");
            table[4] = 9;
            write_file(folder, "COUNT.DBF", table);
        }
    }

    ScratchFolder all_open;
    ScratchFolder some_closed;
    ScratchFolder streams;  // stdout and stderr, outside the folders compared
};

TEST_P(ClosedStreamsCommand, WritesNothingOfAStreamIntoATable) {
    const auto& [c, closed] = GetParam();
    prepare(all_open, c.before);
    prepare(some_closed, c.before);
    const Bytes before = read_file(some_closed, c.table);

    const CommandRun reference = run_command(all_open, streams, c.arguments, {});
    ASSERT_EQ(reference.status, c.status) << reference.err;
    ASSERT_FALSE((c.says == Says::out ? reference.out : reference.err).empty())
        << "the case says nothing that a closed stream could carry into a table";
    const CommandRun run = run_command(some_closed, streams, c.arguments, closed.descriptors);

    EXPECT_EQ(run.status, c.status);
    const Bytes after = read_file(some_closed, c.table);
    if (c.after == TableAfter::as_before) {
        EXPECT_EQ(first_difference(after, before), "same") << c.table << " changed";
    }
    EXPECT_EQ(first_difference(after, read_file(all_open, c.table)), "same")
        << c.table << " is not as the run with every stream open left it";
    for (const std::string& name : names_in(some_closed)) {
        if (name == c.table) continue;
        EXPECT_EQ(folder_file_text(some_closed, name), folder_file_text(all_open, name)) << name;
    }
    EXPECT_EQ(names_in(some_closed), names_in(all_open)) << "a file was made or removed";
    if (!is_closed(closed, 1)) {
        EXPECT_EQ(run.out, reference.out);
    }
    if (!is_closed(closed, 2)) {
        EXPECT_EQ(run.err, reference.err);
    }
}

std::string command_case_name(
    const ::testing::TestParamInfo<std::tuple<CommandCase, ClosedStreams>>& param_info) {
    return std::string(std::get<0>(param_info.param).rule) + "_" +
           std::get<1>(param_info.param).name + "_closed";
}

INSTANTIATE_TEST_SUITE_P(Commands, ClosedStreamsCommand,
                         ::testing::Combine(::testing::ValuesIn(k_command_cases),
                                            ::testing::ValuesIn(k_closed_sets)),
                         command_case_name);

// --- The dialogue ------------------------------------------------------------------------

// Each open descriptor of process `pid` and what it names.
std::map<int, std::string> descriptors_of(pid_t pid) {
    std::map<int, std::string> named;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator(folder, failure)) {
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), failure);
        if (!failure) named[std::stoi(entry.path().filename().string())] = target.string();
    }
    return named;
}

std::string descriptors_text(const std::map<int, std::string>& named) {
    std::string text;
    for (const auto& [fd, target] : named) text += std::to_string(fd) + " -> " + target + "\n";
    return text;
}

class ClosedStreamsDialogue : public BinaryRun,
                              public ::testing::WithParamInterface<ClosedStreams> {};

TEST_P(ClosedStreamsDialogue, NeitherTheTerminalNorAFileGetsAStandardStreamsNumber) {
    const ClosedStreams& closed = GetParam();
    PtyScreenOptions options = program();
    options.closed_descriptors = closed.descriptors;
    start(options);
    wait_for_row(k_first_question);

    std::map<int, std::string> named = descriptors_of(screen.program);
    for (const int fd : closed.descriptors) {
        EXPECT_EQ(named[fd], "/dev/null") << "descriptor " << fd << "\n" << descriptors_text(named);
    }
    const bool terminal_above_2 = std::any_of(named.begin(), named.end(), [](const auto& link) {
        return link.first > 2 && link.second == "/dev/tty";
    });
    EXPECT_TRUE(terminal_above_2) << descriptors_text(named);

    pty_screen_type(screen, "OLD.DBF\r");
    wait_for_row(k_second_question);
    pty_screen_type(screen, "NEW.DBF\r");
    wait_for_row(k_count_question);
    // Both files are open while the count is asked.
    named = descriptors_of(screen.program);
    int files_open = 0;
    for (const auto& [fd, target] : named) {
        if (target.rfind(folder.path + "/", 0) != 0) continue;
        ++files_open;
        EXPECT_GT(fd, 2) << target;
    }
    EXPECT_EQ(files_open, 2) << descriptors_text(named);

    pty_screen_type(screen, "3\r");
    ASSERT_TRUE(pty_screen_wait_exit(screen)) << "the program did not end";
    EXPECT_EQ(screen.exit_code, 0);
}

std::string closed_set_name(const ::testing::TestParamInfo<ClosedStreams>& param_info) {
    return std::string(param_info.param.name) + "_closed";
}

INSTANTIATE_TEST_SUITE_P(Dialogue, ClosedStreamsDialogue, ::testing::ValuesIn(k_closed_sets),
                         closed_set_name);

}  // namespace

// The real binary's start and end in a pty: the screen it takes over is cleared, after the
// questions are answered it ends with the cursor at the start of the second row, a terminal
// too small is refused without a byte written to it, and the standard streams are not the
// screen.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "e2e/pty_screen.h"
#include "e2e/scratch_folder.h"

namespace {

constexpr int k_rows = 25;

// What the terminal showed before the program started: text on every row.
std::string earlier_output(int columns) {
    std::string text;
    for (int row = 0; row < k_rows; ++row) {
        text += std::string(static_cast<std::size_t>(columns), 'z');
        if (row + 1 < k_rows) text += "\r\n";
    }
    return text;
}

class Startup : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = make_scratch_folder();
        ASSERT_FALSE(folder.path.empty());
        scratch = folder.path;
        write_repairable_pair(folder);
    }

    void TearDown() override {
        pty_screen_stop(screen);
        remove_scratch_folder(folder);
    }

    PtyScreenOptions program(int columns, int rows) {
        PtyScreenOptions options;
        options.arguments = {HDRMEND_BINARY};
        options.columns = columns;
        options.rows = rows;
        options.shown_before = earlier_output(columns);
        options.working_directory = scratch;
        return options;
    }

    // Runs the program to its end (bounded: a program that waits for a key fails here).
    void run_to_end(const PtyScreenOptions& options) {
        ASSERT_TRUE(pty_screen_start(screen, options));
        ASSERT_TRUE(pty_screen_wait_exit(screen)) << "the program did not end";
    }

    // Answers the two name questions as they appear, then waits for the end.
    void answer_and_run_to_end(const PtyScreenOptions& options) {
        ASSERT_TRUE(pty_screen_start(screen, options));
        ASSERT_TRUE(pty_screen_wait_until(screen, [](const PtyScreen& s) {
            return screen_shows(s, "Enter old (damaged) FILENAME.EXT =>");
        })) << "no first question";
        pty_screen_type(screen, "OLD.DBF\r");
        ASSERT_TRUE(pty_screen_wait_until(screen, [](const PtyScreen& s) {
            return screen_shows(s, "Enter new structure FILENAME.EXT =>");
        })) << "no second question";
        pty_screen_type(screen, "NEW.DBF\r");
        ASSERT_TRUE(pty_screen_wait_until(screen, [](const PtyScreen& s) {
            return screen_shows(s, "To repair header, change number");
        })) << "no count question";
        pty_screen_type(screen, "3\r");
        ASSERT_TRUE(pty_screen_wait_exit(screen)) << "the program did not end";
    }

    static bool screen_shows(const PtyScreen& s, const std::string& text) {
        for (int row = 0; row < k_rows; ++row) {
            if (pty_screen_row_text(s, row).find(text) != std::string::npos) return true;
        }
        return false;
    }

    void expect_cleared_with_cursor_on_second_row() {
        for (int row = 0; row < k_rows; ++row) {
            EXPECT_EQ(pty_screen_row_text(screen, row), "") << "row " << row;
        }
        const PtyCursor cursor = pty_screen_cursor(screen);
        EXPECT_EQ(cursor.row, 1);
        EXPECT_EQ(cursor.column, 0);
        EXPECT_TRUE(cursor.visible);
        EXPECT_EQ(screen.received.find("\x1b[?1049h"), std::string::npos) << "alternate screen";
        EXPECT_EQ(screen.received.find("\x1b[?47h"), std::string::npos) << "alternate screen";
    }

    ScratchFolder folder;
    std::string scratch;  // folder.path
    PtyScreen screen;
};

class StartupWidth : public Startup, public ::testing::WithParamInterface<int> {};

TEST_P(StartupWidth, ClearsTheScreenAndEndsOnTheSecondRow) {
    answer_and_run_to_end(program(GetParam(), k_rows));
    EXPECT_EQ(screen.exit_signal, 0);
    EXPECT_EQ(screen.exit_code, 0);
    expect_cleared_with_cursor_on_second_row();
}

INSTANTIATE_TEST_SUITE_P(Widths, StartupWidth, ::testing::Values(80, 40),
                         [](const auto& param_info) {
                             return std::to_string(param_info.param) + "_columns";
                         });

TEST_F(Startup, TooSmallTerminalIsRefusedWithoutTouchingIt) {
    PtyScreenOptions options = program(30, 20);
    options.stderr_path = scratch + "/stderr.txt";
    run_to_end(options);
    EXPECT_EQ(screen.exit_signal, 0);
    EXPECT_NE(screen.exit_code, 0);
    const std::string diagnostic = pty_screen_read_file(options.stderr_path);
    ASSERT_FALSE(diagnostic.empty());
    EXPECT_EQ(diagnostic.find('\n'), diagnostic.size() - 1) << "not one line: " << diagnostic;
    EXPECT_NE(diagnostic.find("30 x 20"), std::string::npos) << diagnostic;
    EXPECT_EQ(screen.received, "") << "a refused start wrote to the terminal";
    EXPECT_EQ(pty_screen_row_text(screen, 0), std::string(30, 'z'));
}

TEST_F(Startup, StdoutRedirectedStaysEmptyWhileTheScreenIsCleared) {
    PtyScreenOptions options = program(80, k_rows);
    options.stdout_path = scratch + "/stdout.txt";
    answer_and_run_to_end(options);
    EXPECT_EQ(screen.exit_code, 0);
    EXPECT_EQ(pty_screen_read_file(options.stdout_path), "");
    expect_cleared_with_cursor_on_second_row();
}

}  // namespace

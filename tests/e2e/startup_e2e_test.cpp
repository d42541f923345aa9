// The real binary's start and end in a pty: the screen it takes over is cleared, after the
// questions are answered it ends with the cursor at the start of the second row (in a
// window of 24 rows as of 25), a terminal too small, or of a type that cannot place the
// cursor, is refused without a byte written to it, and the standard streams are not the
// screen.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e/binary_run.h"
#include "e2e/pty_screen.h"

namespace {

// What the terminal showed before the program started: text on every row.
std::string earlier_output(int columns, int rows) {
    std::string text;
    for (int row = 0; row < rows; ++row) {
        text += std::string(static_cast<std::size_t>(columns), 'z');
        if (row + 1 < rows) text += "\r\n";
    }
    return text;
}

struct WindowSize {
    int columns;
    int rows;
};

void PrintTo(const WindowSize& size, std::ostream* out) {
    *out << size.columns << 'x' << size.rows;
}

std::string size_name(const ::testing::TestParamInfo<WindowSize>& param_info) {
    return std::to_string(param_info.param.columns) + "x" + std::to_string(param_info.param.rows);
}

class Startup : public BinaryRun {
  protected:
    PtyScreenOptions program_in(WindowSize size) const {
        PtyScreenOptions options = program(size.columns, size.rows);
        options.shown_before = earlier_output(size.columns, size.rows);
        return options;
    }

    // Runs the program to its end (bounded: a program that waits for a key fails here).
    void run_to_end(const PtyScreenOptions& options) {
        start(options);
        ASSERT_TRUE(pty_screen_wait_exit(screen)) << "the program did not end";
    }

    // Answers the three questions as they appear, then waits for the end.
    void answer_and_run_to_end(const PtyScreenOptions& options) {
        start(options);
        wait_for_row(k_first_question);
        pty_screen_type(screen, "OLD.DBF\r");
        wait_for_row(k_second_question);
        pty_screen_type(screen, "NEW.DBF\r");
        // At 40 columns the count question runs over two rows.
        wait_for_row("To repair header, change number");
        pty_screen_type(screen, "3\r");
        ASSERT_TRUE(pty_screen_wait_exit(screen)) << "the program did not end";
    }

    void expect_cleared_with_cursor_on_second_row() {
        for (int row = 0; row < pty_screen_rows(screen); ++row) {
            EXPECT_EQ(pty_screen_row_text(screen, row), "") << "row " << row;
        }
        const PtyCursor cursor = pty_screen_cursor(screen);
        EXPECT_EQ(cursor.row, 1);
        EXPECT_EQ(cursor.column, 0);
        EXPECT_TRUE(cursor.visible);
        EXPECT_EQ(screen.received.find("\x1b[?1049h"), std::string::npos) << "alternate screen";
        EXPECT_EQ(screen.received.find("\x1b[?47h"), std::string::npos) << "alternate screen";
    }
};

class StartupSize : public Startup, public ::testing::WithParamInterface<WindowSize> {};

TEST_P(StartupSize, ClearsTheScreenAndEndsOnTheSecondRow) {
    answer_and_run_to_end(program_in(GetParam()));
    EXPECT_EQ(screen.exit_signal, 0);
    EXPECT_EQ(screen.exit_code, 0);
    expect_cleared_with_cursor_on_second_row();
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, StartupSize,
                         ::testing::Values(WindowSize{80, 25}, WindowSize{40, 25},
                                           WindowSize{80, 24}, WindowSize{40, 24}),
                         size_name);

struct RefusalCase {
    const char* name;
    WindowSize size;
    const char* term;
    std::vector<std::string> said;  // what the one line of stderr holds
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

const RefusalCase k_refusal_cases[] = {
    {"30x20", {30, 20}, "xterm-256color", {"40 columns and 24 rows", "30 x 20"}},
    {"80x23", {80, 23}, "xterm-256color", {"40 columns and 24 rows", "80 x 23"}},
    {"39x24", {39, 24}, "xterm-256color", {"40 columns and 24 rows", "39 x 24"}},
    {"dumb", {80, 25}, "dumb", {"TERM=dumb", "set TERM to your terminal's type"}},
};

class StartupRefused : public Startup, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(StartupRefused, WithOneLineAndWithoutTouchingTheTerminal) {
    const RefusalCase& c = GetParam();
    PtyScreenOptions options = program_in(c.size);
    options.term = c.term;
    options.stderr_path = folder.path + "/stderr.txt";
    run_to_end(options);
    EXPECT_EQ(screen.exit_signal, 0);
    EXPECT_EQ(screen.exit_code, 1);
    const std::string diagnostic = pty_screen_read_file(options.stderr_path);
    ASSERT_FALSE(diagnostic.empty());
    EXPECT_EQ(diagnostic.find('\n'), diagnostic.size() - 1) << "not one line: " << diagnostic;
    for (const std::string& part : c.said) {
        EXPECT_NE(diagnostic.find(part), std::string::npos) << diagnostic;
    }
    EXPECT_EQ(screen.received, "") << "a refused start wrote to the terminal";
    EXPECT_EQ(pty_screen_row_text(screen, 0),
              std::string(static_cast<std::size_t>(c.size.columns), 'z'));
}

INSTANTIATE_TEST_SUITE_P(StartRefusals, StartupRefused, ::testing::ValuesIn(k_refusal_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Startup, StdoutRedirectedStaysEmptyWhileTheScreenIsCleared) {
    PtyScreenOptions options = program_in({80, 25});
    options.stdout_path = folder.path + "/stdout.txt";
    answer_and_run_to_end(options);
    EXPECT_EQ(screen.exit_code, 0);
    EXPECT_EQ(pty_screen_read_file(options.stdout_path), "");
    expect_cleared_with_cursor_on_second_row();
}

}  // namespace

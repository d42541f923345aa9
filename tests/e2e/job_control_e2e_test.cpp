// The real binary as a job of a shell: stopped at a question (SIGTSTP) it gives the terminal
// back, continued (SIGCONT) it takes it again and shows the question as it was; and the keys
// typed during the closing pause are not left in the terminal for the shell to run.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e/binary_run.h"
#include "e2e/pty_screen.h"
#include "e2e/terminal_modes.h"

namespace {

// Control strings of xterm-256color: cnorm, Se (the user's own shape where the terminal did not
// answer the request for it, as this one does not) and rmkx (the keys as the shell has them).
constexpr const char* k_xterm_given_back = "\x1b[?12l\x1b[?25h\x1b[2 q\x1b[?1l\x1b>";
constexpr const char* k_xterm_smkx = "\x1b[?1h\x1b=";

bool modes_raw(const PtyScreen& screen) {
    termios modes = {};
    return pty_screen_terminal_modes(screen, &modes) && (modes.c_lflag & ICANON) == 0;
}

class Job : public BinaryRun {
  protected:
    void start_job() {
        PtyScreenOptions options = program();
        options.session = Session::job;
        start(options);
    }
};

struct StopCase {
    const char* name;
    const char* keys;   // typed at the first question before the stop
    int shape;          // the cursor's shape there (VTERM_PROP_CURSORSHAPE_*)
    const char* after;  // the answer once "X" is typed after the continue
};

const StopCase k_stop_cases[] = {
    {"normal_mode", "OLD", VTERM_PROP_CURSORSHAPE_UNDERLINE, "OLDX"},
    {"insert_mode", "OLD\x1b[D\x1b[2~", VTERM_PROP_CURSORSHAPE_BLOCK, "OLXD"},
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class JobStop : public Job, public ::testing::WithParamInterface<StopCase> {};

TEST_P(JobStop, GivesTheTerminalBackAndTakesItAgainWithTheQuestionAsItWas) {
    const StopCase& c = GetParam();
    start_job();
    wait_for_row(k_first_question);
    pty_screen_type(screen, c.keys);
    const std::string question_with_answer = std::string(k_first_question) + " OLD";
    wait_for(
        [&](const PtyScreen& s) {
            const PtyCursor cursor = pty_screen_cursor(s);
            return row_starting_with(s, question_with_answer) >= 0 && cursor.visible &&
                   cursor.shape == c.shape;
        },
        "the answer typed so far and the cursor's shape");
    const std::vector<std::string> rows_before = pty_screen_all_rows(screen);
    const PtyCursor cursor_before = pty_screen_cursor(screen);
    const int question_row = row_starting_with(screen, question_with_answer);
    const std::size_t before_stop = screen.received.size();

    ASSERT_EQ(kill(screen.program, SIGTSTP), 0);
    wait_for(pty_screen_program_stopped, "the stop");
    wait_for(
        [&](const PtyScreen& s) {
            const PtyCursor cursor = pty_screen_cursor(s);
            return cursor.visible && cursor.row == question_row + 1 && cursor.column == 0;
        },
        "the cursor shown on the row below the text");
    termios modes = {};
    ASSERT_TRUE(pty_screen_terminal_modes(screen, &modes));
    expect_cooked(modes);
    const std::string given_back = screen.received.substr(before_stop);
    EXPECT_TRUE(given_back.ends_with(k_xterm_given_back))
        << "the terminal's own cursor shape and keys";
    EXPECT_EQ(pty_screen_cursor(screen).shape, VTERM_PROP_CURSORSHAPE_BLOCK);

    // The shell writes while the program is stopped.
    const std::size_t before_continue = screen.received.size();
    pty_screen_show_other_output(screen, "\r\n[1]+  Stopped                 hdrmend\r\n$ fg\r\n");
    ASSERT_EQ(kill(screen.program, SIGCONT), 0);
    wait_for(
        [&](const PtyScreen& s) {
            const PtyCursor cursor = pty_screen_cursor(s);
            return modes_raw(s) && pty_screen_all_rows(s) == rows_before && cursor.visible &&
                   cursor.row == cursor_before.row && cursor.column == cursor_before.column &&
                   cursor.shape == c.shape;
        },
        "the question drawn again, in raw mode, with its cursor");
    EXPECT_NE(screen.received.find(k_xterm_smkx, before_continue), std::string::npos)
        << "keypad transmit mode not set again";

    pty_screen_type(screen, "X");
    wait_for_row(std::string(k_first_question) + " " + c.after);
    pty_screen_type(screen, "\x03");
    expect_break_after(std::string(k_first_question) + " " + c.after);
}

INSTANTIATE_TEST_SUITE_P(EditModes, JobStop, ::testing::ValuesIn(k_stop_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Job, KeysTypedDuringTheClosingPauseAreNotLeftForTheShell) {
    start_job();
    wait_for_row(k_first_question);
    pty_screen_type(screen, "OLD.DBF\rNEW.DBF\r");
    wait_for_row(k_count_question);
    pty_screen_type(screen, "3\r");
    wait_for_row("FINISHED! Damaged file OLD.DBF repaired and saved as NEW.DBF.");
    pty_screen_type(screen, "ls\r");
    ASSERT_TRUE(pty_screen_wait_exit(screen));
    EXPECT_EQ(screen.exit_code, 0);
    EXPECT_EQ(screen.left_in_input, "");
}

}  // namespace

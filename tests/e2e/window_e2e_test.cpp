// The real binary in windows of other sizes: 24 rows show everything 25 rows show, and a
// window made too small mid-run shows only a notice, keeps the typed answers waiting (the
// break still ends the run) and, once large enough again, is drawn exactly as it was.
#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e/binary_run.h"
#include "e2e/pty_screen.h"

namespace {

std::vector<std::string> top_rows(const PtyScreen& screen, int count) {
    std::vector<std::string> rows;
    for (int row = 0; row < count; ++row) rows.push_back(pty_screen_row_text(screen, row));
    return rows;
}

class Window : public BinaryRun {
  protected:
    // Runs the whole repair in a window of `columns` x `rows` and returns its top 24 rows as
    // they stand during the closing pause.
    std::vector<std::string> rows_during_the_pause(int columns, int rows) {
        write_repairable_pair(folder);
        start(program(columns, rows));
        wait_for_row(k_first_question);
        pty_screen_type(screen, "OLD.DBF\rNEW.DBF\r");
        wait_for_row("To repair header, change number");
        pty_screen_type(screen, "3\r");
        // The closing line fills the text area to its last row, and its line end scrolls it
        // up one: then all of it is on the screen.
        wait_for(
            [](const PtyScreen& s) {
                return pty_screen_row_text(s, 22).ends_with("saved as NEW.DBF.") &&
                       pty_screen_row_text(s, 23).empty();
            },
            "the closing line, scrolled up by its line end");
        std::vector<std::string> shown = top_rows(screen, 24);
        EXPECT_TRUE(pty_screen_wait_exit(screen));
        EXPECT_EQ(screen.exit_code, 0);
        pty_screen_stop(screen);
        screen = PtyScreen{};
        return shown;
    }
};

class WindowOf24Rows : public Window, public ::testing::WithParamInterface<int> {};

TEST_P(WindowOf24Rows, ShowsWhatAWindowOf25RowsShows) {
    const int columns = GetParam();
    const std::vector<std::string> of_25 = rows_during_the_pause(columns, 25);
    const std::vector<std::string> of_24 = rows_during_the_pause(columns, 24);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(of_24, of_25);
}

INSTANTIATE_TEST_SUITE_P(ScreenWidths, WindowOf24Rows, ::testing::Values(80, 40),
                         [](const auto& param_info) {
                             return std::to_string(param_info.param) + "_columns";
                         });

// The notice of a window too small for 80 columns, at 40 columns.
const std::vector<std::string> k_notice_at_40 = {"HDRMEND needs 80 x 24: enlarge the",
                                                 "window, or press Ctrl+C to end."};

struct BreakCase {
    const char* name;
    const char* typed;  // while the window is too small
    bool signal;        // then SIGINT, the break key
};

const BreakCase k_break_cases[] = {
    {"ctrl_c_after_answers_typed_blind", "OLD.DBF\rNEW.DBF\r3\r\x03", false},
    {"break_signal", "", true},
};

void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

class WindowTooSmallBreak : public Window, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(WindowTooSmallBreak, EndsTheRunAndNothingTypedMeanwhileIsHandled) {
    const BreakCase& c = GetParam();
    const Bytes damaged_before = read_file(folder, "OLD.DBF");
    start(program());
    wait_for_row(k_first_question);
    pty_screen_resize(screen, 40, 20);
    wait_for([](const PtyScreen& s) { return pty_screen_shows_only(s, k_notice_at_40); },
             "the notice");
    pty_screen_type(screen, c.typed);
    if (c.signal) {
        ASSERT_EQ(kill(screen.program, SIGINT), 0);
    }
    // The run's screen replaces the notice at the end: the question was never answered.
    expect_break_after(k_first_question);
    EXPECT_EQ(first_difference(read_file(folder, "OLD.DBF"), damaged_before), "same");
}

INSTANTIATE_TEST_SUITE_P(KeyOrSignal, WindowTooSmallBreak, ::testing::ValuesIn(k_break_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Window, KeysTypedWhileTooSmallAreHandledOnceTheScreenIsBackAsItWas) {
    start(program());
    wait_for_row(k_first_question);
    const int question_row = row_starting_with(screen, k_first_question);
    const std::vector<std::string> rows_before = top_rows(screen, question_row);
    pty_screen_resize(screen, 80, 23);
    wait_for(
        [](const PtyScreen& s) {
            return pty_screen_shows_only(
                s, {"HDRMEND needs 80 x 24: enlarge the window, or press Ctrl+C "
                    "to end."});
        },
        "the notice");
    pty_screen_type(screen, "OLD.DBF\r");
    pty_screen_resize(screen, 80, 25);
    wait_for_row(k_second_question);
    EXPECT_EQ(top_rows(screen, question_row), rows_before);
    EXPECT_EQ(pty_screen_row_text(screen, question_row),
              std::string(k_first_question) + " OLD.DBF");
    EXPECT_EQ(row_starting_with(screen, k_second_question), question_row + 1);
}

}  // namespace

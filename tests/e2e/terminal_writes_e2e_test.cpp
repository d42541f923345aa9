// How few writes the repair dialogue costs the terminal: the dialogue runs over the host
// platform inside the terminal driver, in a pty, and reports the write() calls the terminal's
// output took after each wait for input that wrote. The whole first screen takes at most two
// writes, and a character typed at the end of the line is echoed with one write of exactly
// its glyph: no cursor hidden, moved or shown around it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e/binary_run.h"
#include "e2e/pty_screen.h"

namespace {

// The column behind the first question, where the answer starts.
constexpr int k_answer_column = 36;

// The counts of the "writes N" lines of a report, in order.
std::vector<int> write_counts(const std::string& report) {
    std::vector<int> counts;
    std::size_t at = 0;
    while ((at = report.find("writes ", at)) != std::string::npos) {
        at += 7;
        counts.push_back(std::stoi(report.substr(at)));
    }
    return counts;
}

class DialogueWrites : public BinaryRun {
  protected:
    void start_dialogue() {
        PtyScreenOptions options = program();
        options.arguments = {TERMINAL_DRIVER, "dialogue"};
        options.stdout_path = folder.path + "/report.txt";
        start(options);
    }

    std::vector<int> reported() const {
        return write_counts(pty_screen_read_file(folder.path + "/report.txt"));
    }

    // Waits until the report holds `count` lines and the cursor is shown on `row` at `column`.
    void wait_for_writes_and_cursor(std::size_t count, int row, int column) {
        wait_for(
            [&](const PtyScreen& s) {
                const PtyCursor cursor = pty_screen_cursor(s);
                return reported().size() >= count && cursor.visible && cursor.row == row &&
                       cursor.column == column;
            },
            "report line " + std::to_string(count) + " and the cursor at row " +
                std::to_string(row) + ", column " + std::to_string(column));
    }
};

TEST_F(DialogueWrites, TheWholeFirstScreenTakesAtMostTwoWrites) {
    start_dialogue();
    wait_for_row(k_first_question);
    const int row = row_starting_with(screen, k_first_question);
    wait_for_writes_and_cursor(1, row, k_answer_column);
    EXPECT_LE(reported().front(), 2);
    EXPECT_EQ(row_starting_with(screen, "                                   HDRMEND"), 1);
    EXPECT_EQ(pty_screen_cursor(screen).shape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
    pty_screen_type(screen, "\x03");
    expect_break_after(k_first_question);
}

struct EchoCase {
    const char* name;
    const char* typed;  // as the terminal sends the key
    const char* glyph;  // as the program shows it, UTF-8
};

void PrintTo(const EchoCase& c, std::ostream* out) { *out << c.name; }

const EchoCase k_echo_cases[] = {
    {"letter", "O", "O"},
    {"accented_letter", "\u00e9", "\u00e9"},
    {"ctrl_z_as_its_arrow", "\x1a", "\u2192"},
};

class DialogueEcho : public DialogueWrites, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(DialogueEcho, ACharacterTypedAtTheLineEndIsOneWriteOfExactlyItsGlyph) {
    const EchoCase& c = GetParam();
    start_dialogue();
    wait_for_row(k_first_question);
    const int row = row_starting_with(screen, k_first_question);
    wait_for_writes_and_cursor(1, row, k_answer_column);
    const int first_screen_writes = reported().front();
    const std::size_t before = screen.received.size();

    pty_screen_type(screen, c.typed);
    wait_for_writes_and_cursor(2, row, k_answer_column + 1);
    EXPECT_EQ(reported()[1], first_screen_writes + 1);
    // The next key's echo comes right behind: nothing else was sent after the glyph.
    pty_screen_type(screen, "L");
    wait_for_writes_and_cursor(3, row, k_answer_column + 2);
    EXPECT_EQ(reported()[2], first_screen_writes + 2);
    EXPECT_EQ(screen.received.substr(before), std::string(c.glyph) + "L");

    const std::string answered = std::string(k_first_question) + " " + c.glyph + "L";
    EXPECT_EQ(pty_screen_row_text(screen, row), answered);
    pty_screen_type(screen, "\x03");
    expect_break_after(answered);
}

INSTANTIATE_TEST_SUITE_P(EchoedKeys, DialogueEcho, ::testing::ValuesIn(k_echo_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace

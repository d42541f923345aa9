// The repair dialogue in the real binary, through a pty: the break key and Ctrl+C at a
// question, keys typed ahead while the banner is printed, and editing keys as a terminal
// sends them.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "e2e/pty_screen.h"
#include "e2e/scratch_folder.h"

namespace {

constexpr int k_rows = 25;
constexpr const char* k_first_question = "Enter old (damaged) FILENAME.EXT =>";
constexpr const char* k_second_question = "Enter new structure FILENAME.EXT =>";
constexpr const char* k_count_question = "To repair header, change number of records to";

// The row that starts with `text`, or -1.
int row_starting_with(const PtyScreen& screen, const std::string& text) {
    for (int row = 0; row < k_rows; ++row) {
        if (pty_screen_row_text(screen, row).rfind(text, 0) == 0) return row;
    }
    return -1;
}

class Dialogue : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = make_scratch_folder();
        ASSERT_FALSE(folder.path.empty());
        write_repairable_pair(folder);
    }

    void TearDown() override {
        pty_screen_stop(screen);
        remove_scratch_folder(folder);
    }

    void start() {
        PtyScreenOptions options;
        options.arguments = {HDRMEND_BINARY};
        options.working_directory = folder.path;
        ASSERT_TRUE(pty_screen_start(screen, options));
    }

    void wait_for_row(const std::string& text) {
        ASSERT_TRUE(pty_screen_wait_until(
            screen, [&text](const PtyScreen& s) { return row_starting_with(s, text) >= 0; }))
            << "never shown: " << text << "\n"
            << screen_text();
    }

    // After the end: the row holding `question`, then "*Break*" below it, the cursor below
    // that, and exit status 3.
    void expect_break_after(const std::string& question) {
        ASSERT_TRUE(pty_screen_wait_exit(screen));
        EXPECT_EQ(screen.exit_code, 3);
        const int row = row_starting_with(screen, question);
        ASSERT_GE(row, 0);
        EXPECT_EQ(pty_screen_row_text(screen, row), question);
        EXPECT_EQ(pty_screen_row_text(screen, row + 1), "*Break*");
        const PtyCursor cursor = pty_screen_cursor(screen);
        EXPECT_EQ(cursor.row, row + 2);
        EXPECT_EQ(cursor.column, 0);
        EXPECT_TRUE(cursor.visible);
    }

    std::string screen_text() const {
        std::string text;
        for (int row = 0; row < k_rows; ++row) text += pty_screen_row_text(screen, row) + "\n";
        return text;
    }

    ScratchFolder folder;
    PtyScreen screen;
};

TEST_F(Dialogue, CtrlCAtTheFirstQuestionShowsBreakAndEndsWithStatus3) {
    start();
    wait_for_row(k_first_question);
    pty_screen_type(screen, "DAMAGED");
    wait_for_row(std::string(k_first_question) + " DAMAGED");
    pty_screen_type(screen, "\x03");
    expect_break_after(std::string(k_first_question) + " DAMAGED");
}

TEST_F(Dialogue, TheBreakSignalAtTheSecondQuestionEndsTheSameWay) {
    start();
    wait_for_row(k_first_question);
    pty_screen_type(screen, "OLD.DBF\r");
    wait_for_row(k_second_question);
    ASSERT_EQ(kill(screen.child, SIGINT), 0);
    expect_break_after(k_second_question);
}

TEST_F(Dialogue, KeysTypedDuringTheBannerAreReadInOrderAndCtrlCActsInItsTurn) {
    start();
    // Once the screen is cleared the terminal is the program's; the keys may arrive before
    // the first question is shown.
    wait_for_row("                                   HDRMEND");
    pty_screen_type(screen, "OLD.DBF\r\x03");
    expect_break_after(k_second_question);
    EXPECT_GE(row_starting_with(screen, std::string(k_first_question) + " OLD.DBF"), 0);
}

TEST_F(Dialogue, TheClosingLineIsShownDuringThePause) {
    start();
    wait_for_row(k_first_question);
    pty_screen_type(screen, "OLD.DBF\rNEW.DBF\r");
    wait_for_row(k_count_question);
    pty_screen_type(screen, "3\r");
    wait_for_row("FINISHED! Damaged file OLD.DBF repaired and saved as NEW.DBF.");
    EXPECT_FALSE(screen.exited) << "the closing line must stay while the pause runs";
    ASSERT_TRUE(pty_screen_wait_exit(screen));
    EXPECT_EQ(screen.exit_code, 0);
    EXPECT_EQ(row_starting_with(screen, "FINISHED!"), -1) << "the screen is cleared at the end";
}

TEST_F(Dialogue, EditingKeysWorkAsTheTerminalSendsThem) {
    write_repairable_pair(folder, "ABCD");
    start();
    wait_for_row(k_first_question);
    // Left arrow, then Insert, in xterm's forms; Home is refused with two tones (bells here).
    pty_screen_type(screen, "ABD\x1b[D\x1b[2~C\x1b[H\r");
    wait_for_row(k_second_question);
    EXPECT_EQ(screen.bells, 2);
    // A lone Esc erases the line once no more of a sequence follows it.
    pty_screen_type(screen, "XYZ");
    wait_for_row(std::string(k_second_question) + " XYZ");
    pty_screen_type(screen, "\x1b");
    ASSERT_TRUE(pty_screen_wait_until(screen, [](const PtyScreen& s) {
        const int row = row_starting_with(s, k_second_question);
        return row >= 0 && pty_screen_row_text(s, row) == k_second_question;
    })) << "Esc did not erase the line";
    pty_screen_type(screen, "NEW.DBF\r");
    wait_for_row(k_count_question);
    pty_screen_type(screen, "3\r");
    wait_for_row("FINISHED! Damaged file ABCD repaired and saved as NEW.DBF.");
    ASSERT_TRUE(pty_screen_wait_exit(screen));
    EXPECT_EQ(screen.exit_code, 0);
}

}  // namespace

// Test support for runs of the real binary in a pty: the questions it asks, and a fixture
// with a scratch folder holding a repairable pair of files (OLD.DBF, NEW.DBF), the screen,
// and waits for what the screen shows.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "e2e/pty_screen.h"
#include "e2e/scratch_folder.h"

inline constexpr const char* k_first_question = "Enter old (damaged) FILENAME.EXT =>";
inline constexpr const char* k_second_question = "Enter new structure FILENAME.EXT =>";
inline constexpr const char* k_count_question = "To repair header, change number of records to";

// The row that starts with `text`, or -1.
inline int row_starting_with(const PtyScreen& screen, const std::string& text) {
    for (int row = 0; row < pty_screen_rows(screen); ++row) {
        if (pty_screen_row_text(screen, row).rfind(text, 0) == 0) return row;
    }
    return -1;
}

// Every row, one a line, for failure messages.
inline std::string screen_text(const PtyScreen& screen) {
    std::string text;
    for (int row = 0; row < pty_screen_rows(screen); ++row) {
        text += pty_screen_row_text(screen, row) + "\n";
    }
    return text;
}

class BinaryRun : public ::testing::Test {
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

    // The binary in the scratch folder, in a window of `columns` x `rows`.
    PtyScreenOptions program(int columns = 80, int rows = 25) const {
        PtyScreenOptions options;
        options.arguments = {HDRMEND_BINARY};
        options.columns = columns;
        options.rows = rows;
        options.working_directory = folder.path;
        return options;
    }

    void start(const PtyScreenOptions& options) { ASSERT_TRUE(pty_screen_start(screen, options)); }

    void wait_for(const std::function<bool(const PtyScreen&)>& holds, const std::string& what) {
        ASSERT_TRUE(pty_screen_wait_until(screen, holds)) << "never came: " << what << "\n"
                                                          << screen_text(screen);
    }

    // Waits until a row starts with `text`.
    void wait_for_row(const std::string& text) {
        wait_for([&text](const PtyScreen& s) { return row_starting_with(s, text) >= 0; }, text);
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

    ScratchFolder folder;
    PtyScreen screen;
};

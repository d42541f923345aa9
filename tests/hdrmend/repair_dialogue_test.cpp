// The repair dialogue over the in-memory machine: the banner, the questions, the closing
// line shown during the pause, the cleared screen, and the break at a question.
#include "hdrmend/repair_dialogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/lifecycle/startup.h"
#include "runtime/platform/doubles/memory_files.h"
#include "support/dbase_files.h"
#include "support/memory_console.h"

namespace {

const std::string k_rule(79, '-');

const std::vector<std::string> k_banner = {
    "",
    "                                   HDRMEND",
    "          A program to repair damaged dBASE III database file headers",
    "                    Mends the header, keeps the records.",
    "",
    "   To recreate a corrupted dBASE III datafile header, you will need to follow",
    "the two steps listed below.",
    "",
    "1.  Use the CREATE command in dBASE III to construct a new dBASE III datafile",
    "    header of the datafile you are attempting to recover. For example,",
    "                            . CREATE Tempfile",
    "2.  Enter all the field names and descriptors found in the old database file.",
    "",
    "If these steps have not been completed, press CTRL-BREAK to end HDRMEND.",
    "",
    "NOTE: ALL INPUT MUST BE IN UPPERCASE AND ALL FILENAMES MUST INCLUDE EXTENSIONS!",
    k_rule,
};

// Runs the dialogue with a sound new-structure file and a damaged file under the given host
// names; `keys` answers the questions.
int run_dialogue(const std::string& keys, int columns = 80,
                 const std::string& damaged_file = "OLD.DBF",
                 const std::string& structure_file = "NEW.DBF") {
    memory_platform_reset(columns, 25);
    memory_files_put(structure_file, dbase_file(2, 97, 0));
    memory_files_put(damaged_file, damaged(dbase_file(2, 97, 4), Bytes(12, 0)));
    memory_type_keys(keys);
    return start_program(memory_platform(), run_repair_dialogue, clear_dialogue_variables);
}

TEST(RepairDialogue, TheCreditLineIs20BlanksAnd36Characters) {
    EXPECT_EQ(k_banner[3].size(), 56u);
    EXPECT_EQ(k_banner[3].find_first_not_of(' '), 20u);
}

TEST(RepairDialogue, ShowsTheBannerQuestionsAndClosingLineThenClearsAndEnds) {
    EXPECT_EQ(run_dialogue("OLD.DBF\rNEW.DBF\r4\r"), 0);
    // The closing line's end scrolled the banner's first, empty line away.
    std::vector<std::string> expected(k_banner.begin() + 1, k_banner.end());
    expected.push_back("Enter old (damaged) FILENAME.EXT => OLD.DBF");
    expected.push_back("Enter new structure FILENAME.EXT => NEW.DBF");
    expected.push_back("");
    expected.push_back("Number of records in OLD.DBF =  0");
    expected.push_back("To repair header, change number of records to 4");
    expected.push_back(k_rule);
    expected.push_back("FINISHED! Damaged file OLD.DBF repaired and saved as NEW.DBF.");
    expected.resize(25);  // the rest of the screen is blank
    EXPECT_EQ(memory_rows_at_last_sleep(), expected);
    for (int row = 0; row < 25; ++row) EXPECT_EQ(memory_row_trimmed(row), "") << row;
    EXPECT_EQ(hardware_cursor(), "2,1");
}

TEST(RepairDialogue, ThePauseLastsThreeSeconds) {
    EXPECT_EQ(run_dialogue("OLD.DBF\rNEW.DBF\r4\r"), 0);
    EXPECT_GE(g_memory_machine.clock_ms, 3000u);
    EXPECT_LT(g_memory_machine.clock_ms, 3200u);
}

TEST(RepairDialogue, LongNamesBreakTheClosingLineBeforeAnItemThatDoesNotFit) {
    // The longest names a file can have, on 40 columns.
    EXPECT_EQ(run_dialogue("DAMAGED1.DBF\rSTRUCTUR.DBF\r4\r", 40, "DAMAGED1.DBF", "STRUCTUR.DBF"),
              0);
    const std::vector<std::string> rows = memory_rows_at_last_sleep();
    const auto closing = std::find(rows.begin(), rows.end(), "FINISHED! Damaged file DAMAGED1.DBF");
    ASSERT_NE(closing, rows.end());
    // The 23 characters of the next item do not fit behind the 35 of the row: they move to a
    // row of their own, and the name and the final dot still fit behind them.
    EXPECT_EQ(*(closing + 1), " repaired and saved as STRUCTUR.DBF.");
}

TEST(RepairDialogue, ATerminalLostAtAQuestionIsToldOnStderrAndAKeyedBreakIsNot) {
    EXPECT_EQ(run_dialogue("OLD.DBF\r"), 3);  // the keys run out: the terminal is gone
    EXPECT_EQ(g_memory_machine.diagnostics,
              std::vector<std::string>{
                  "hdrmend: the terminal was lost; the run ended with nothing written."});
    EXPECT_EQ(run_dialogue("OLD.DBF\r\x03"), 3);
    EXPECT_TRUE(g_memory_machine.diagnostics.empty());
}

TEST(RepairDialogue, ABreakAtEitherQuestionEndsWithStatus3) {
    const struct {
        std::string keys;
        std::string last_question;
    } cases[] = {
        {"OLD\x03", "Enter old (damaged) FILENAME.EXT => OLD"},
        {"OLD.DBF\rNE\x03", "Enter new structure FILENAME.EXT => NE"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run_dialogue(c.keys), 3);
        std::vector<std::string> shown;
        for (int row = 0; row < 25; ++row) shown.push_back(memory_row_trimmed(row));
        const auto question = std::find(shown.begin(), shown.end(), c.last_question);
        ASSERT_NE(question, shown.end()) << c.keys;
        EXPECT_EQ(*(question + 1), "*Break*");
        EXPECT_EQ(hardware_cursor(), std::to_string(question - shown.begin() + 3) + ",1");
        EXPECT_TRUE(memory_rows_at_last_sleep().empty()) << "no pause after a break";
    }
}

TEST(RepairDialogue, ABreakDuringTheBannerIsTakenAtTheFirstQuestion) {
    memory_platform_reset(80, 25);
    g_memory_machine.break_before_cell_writes = 100;  // in the middle of the banner
    memory_type_keys("OLD.DBF\r");
    EXPECT_EQ(start_program(memory_platform(), run_repair_dialogue, clear_dialogue_variables), 3);
    EXPECT_EQ(memory_row_trimmed(16), k_rule) << "the banner is completed";
    EXPECT_EQ(memory_row_trimmed(17), "Enter old (damaged) FILENAME.EXT =>");
    EXPECT_EQ(memory_row_trimmed(18), "*Break*");
}

TEST(RepairDialogue, OnFortyColumnsTheRuleTakesTwoRows) {
    EXPECT_EQ(run_dialogue("A\x03", 40), 3);
    // The banner scrolled; the rule of hyphens stands just above the first question.
    int question_row = -1;
    for (int row = 0; row < 25; ++row) {
        if (memory_row_trimmed(row).rfind("Enter old", 0) == 0) question_row = row;
    }
    ASSERT_GE(question_row, 2);
    EXPECT_EQ(memory_row_trimmed(question_row - 2), std::string(40, '-'));
    EXPECT_EQ(memory_row_trimmed(question_row - 1), std::string(39, '-'));
}

}  // namespace

// The whole run over the in-memory machine: start-up, the ends and their exit statuses.
#include "runtime/lifecycle/startup.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/console/print_steps.h"
#include "runtime/files/record_file.h"
#include "runtime/lifecycle/termination.h"
#include "runtime/values/string_space.h"
#include "support/memory_console.h"

namespace {

// The smallest main routine: its first step and the normal end.
void begin_and_end() { end_program(); }

// Checks the 25 rows by index from 0 and stops at the first one that still shows text. It counts
// on memory_row_trimmed giving an empty string for a row of blanks, and on a machine that was
// reset to at least 25 rows.
bool screen_is_blank() {
    for (int row = 0; row < 25; ++row) {
        if (!memory_row_trimmed(row).empty()) return false;
    }
    return true;
}

TEST(StartProgram, TheProgramClearsTheScreenAndEndsOnRow2) {
    memory_platform_reset(80, 25);
    // Without this stray character the blank-screen check below would also pass for a start that
    // clears nothing, since a freshly reset machine may be blank already.
    g_memory_machine.cells[3][5] = {'X', 7};  // left over from before the program
    EXPECT_EQ(start_program(memory_platform(), begin_and_end), 0);
    EXPECT_EQ(g_memory_machine.width, 80);
    EXPECT_TRUE(screen_is_blank());
    // The cursor text is row, then column, both counted from 1. The cleared screen leaves the
    // cursor on row 1 and the normal end moves it down one line, so a program that prints nothing
    // ends at 2,1.
    EXPECT_EQ(hardware_cursor(), "2,1");
    EXPECT_TRUE(g_memory_machine.cursor_shown);
    EXPECT_EQ(g_memory_machine.cursor_start_line, 6);
    EXPECT_EQ(g_memory_machine.cursor_end_line, 7);
    EXPECT_TRUE(g_memory_machine.display_closed);
    // The handler must be taken out again at the end, or a later break would call into a run that
    // is over.
    EXPECT_EQ(g_memory_machine.break_handler, nullptr);
    EXPECT_EQ(g_run.termination_status, 0);
}

// Only two widths come out, and the step between them lies at 80 columns: 79 still gives 40, while
// 200 is held to 80. The 30 rows show that a terminal taller than 25 is accepted.
TEST(StartProgram, TheTerminalSizeChoosesTheWidth) {
    const struct {
        int columns;
        int width;
    } cases[] = {{40, 40}, {79, 40}, {80, 80}, {200, 80}};
    for (const auto& c : cases) {
        memory_platform_reset(c.columns, 30);
        EXPECT_EQ(start_program(memory_platform(), begin_and_end), 0) << c.columns;
        EXPECT_EQ(g_memory_machine.width, c.width) << c.columns;
        // The console keeps its own width next to the machine's. The two must agree, or text would
        // wrap at a different column than the display has.
        EXPECT_EQ(g_console.width, c.width) << c.columns;
    }
}

// Each size misses its limit in a different way: 39 columns is one short of 40, 24 rows is one
// short of 25, and 30 by 20 fails both. The last case is large enough but has no terminal, so size
// alone does not admit a run.
TEST(StartProgram, ATerminalTooSmallOrMissingIsRefusedWithTheScreenUntouched) {
    const struct {
        int columns;
        int rows;
        bool present;
    } cases[] = {{30, 20, true}, {39, 25, true}, {80, 24, true}, {80, 25, false}};
    for (const auto& c : cases) {
        memory_platform_reset(c.columns, c.rows);
        g_memory_machine.terminal_present = c.present;
        // This character stands for what the user had on the screen. It must survive the refusal,
        // which therefore has to come before the display mode is set or the screen is cleared.
        g_memory_machine.cells[0][0] = {'X', 7};
        EXPECT_EQ(start_program(memory_platform(), begin_and_end), k_exit_refused);
        EXPECT_EQ(g_memory_machine.display_mode_sets, 0);
        EXPECT_EQ(g_memory_machine.cells[0][0].byte, 'X');
        // A refusal is told through the diagnostics, exactly once, because nothing may be drawn on
        // the screen.
        EXPECT_EQ(g_memory_machine.diagnostics.size(), 1u);
        EXPECT_EQ(g_memory_machine.break_handler, nullptr);
    }
}

TEST(StartProgram, TheOutputOfTheMainRoutineStaysAfterTheEnd) {
    memory_platform_reset(80, 25);
    EXPECT_EQ(start_program(memory_platform(),
                            [] {
                                print_line(string_of("done"));
                                end_program();
                            }),
              0);
    // Rows are counted from 0 here but from 1 in the cursor text. "done" stands on the first row,
    // its line end moves the cursor to the second, and the normal end to the third, hence 3,1.
    EXPECT_EQ(memory_row_trimmed(0), "done");
    EXPECT_EQ(hardware_cursor(), "3,1");
}

// Falling off the end of the main routine must give the same status and cursor as calling
// end_program, so the empty lambda is compared with the values of the first test.
TEST(StartProgram, AMainRoutineThatReturnsEndsNormally) {
    memory_platform_reset(80, 25);
    EXPECT_EQ(start_program(memory_platform(), [] {}), 0);
    EXPECT_EQ(hardware_cursor(), "2,1");
}

TEST(StartProgram, AbandoningShowsBreakOnARowOfItsOwnAndEndsWithStatus3) {
    memory_platform_reset(80, 25);
    EXPECT_EQ(start_program(memory_platform(),
                            [] {
                                // Printed without a line end, so the cursor is still behind "abc"
                                // when the run is abandoned. "*Break*" can reach the second row
                                // only through a line end of its own, and one more after it gives
                                // the cursor 3,1.
                                print_text(string_of("Enter => abc"));
                                abandon_program();
                            }),
              3);
    EXPECT_EQ(memory_row_trimmed(0), "Enter => abc");
    EXPECT_EQ(memory_row_trimmed(1), "*Break*");
    EXPECT_EQ(hardware_cursor(), "3,1");
    // The status is kept in the run's state as well as returned, and both must say 3.
    EXPECT_EQ(g_run.termination_status, 3);
    EXPECT_TRUE(g_memory_machine.display_closed);
}

TEST(StartProgram, ARunEndedWithTheTerminalLostSaysWhetherAFileWasWritten) {
    const struct {
        const char* rule;
        void (*main_routine)();
        const char* line;
    } cases[] = {
        {"written, then abandoned",
         [] {
             StringValue view = k_empty_string;
             open_record_file(string_constant("R"), 1, string_constant("DATA.DBF"), 8);
             bind_fields(1, {{view, 8}});
             // The write has to come before the loss of the terminal: the message depends on
             // whether the run has written to a file, and this one record is what sets the first
             // case apart from the second.
             write_record(1, 1);
             g_memory_machine.display_lost = true;
             abandon_program();
         },
         "hdrmend: the terminal was lost; the run ended after writing to a file, which may be "
         "left half repaired: restore it from your copy."},
        {"ended normally",
         [] {
             // The terminal is lost inside the main routine, after start-up has accepted it. Set
             // any earlier, it would test the start rather than the end.
             g_memory_machine.display_lost = true;
             end_program();
         },
         "hdrmend: the terminal was lost; the run still ended normally."},
    };
    for (const auto& c : cases) {
        memory_platform_reset(80, 25);
        start_program(memory_platform(), c.main_routine);
        // Comparing the whole vector checks the wording and also that nothing else was reported.
        // The reset at the top of each pass keeps the first case's line out of the second.
        EXPECT_EQ(g_memory_machine.diagnostics, std::vector<std::string>{c.line}) << c.rule;
    }
}

// A break is only noted while text is printed, and takes effect at the next tone. Both "ab" and
// "cd" therefore appear in full, and the line after the tone is not reached.
TEST(StartProgram, ABreakDuringOutputWaitsForTheNextTone) {
    memory_platform_reset(80, 25);
    g_memory_machine.break_before_cell_writes = 2;  // pressed while "ab" is printed
    EXPECT_EQ(start_program(memory_platform(),
                            [] {
                                print_line(string_of("ab"));
                                print_line(string_of("cd"));
                                print_line(string_of("\a"));
                                print_line(string_of("never"));
                                end_program();
                            }),
              3);
    EXPECT_EQ(memory_row_trimmed(0), "ab");
    EXPECT_EQ(memory_row_trimmed(1), "cd");
    // The break's own line end comes on top of the one after "cd".
    EXPECT_EQ(memory_row_trimmed(2), "");
    EXPECT_EQ(memory_row_trimmed(3), "*Break*");
    // The break is taken before the tone sounds, so no tone may be recorded.
    EXPECT_TRUE(g_memory_machine.tones.empty());
}

TEST(StartProgram, ABreakAfterTheLastWaitIsNeverTaken) {
    memory_platform_reset(80, 25);
    EXPECT_EQ(start_program(memory_platform(),
                            [] {
                                // The break is pending before any output, but the routine reaches
                                // neither a tone nor another wait. The run must then end normally
                                // with status 0 and without a "*Break*" row.
                                memory_press_break();
                                print_line(string_of("still here"));
                                end_program();
                            }),
              0);
    EXPECT_EQ(memory_row_trimmed(0), "still here");
}

TEST(StartProgram, AnUnexpectedFailureGivesTheTerminalBackWithStatus3) {
    memory_platform_reset(80, 25);
    EXPECT_EQ(start_program(memory_platform(),
                            [] {
                                print_line(string_of("partial"));
                                // The exception must not leave start_program. It is turned into
                                // status 3, the same as for an abandoned run, after the display is
                                // closed and the break handler removed.
                                throw std::runtime_error("broken");
                            }),
              3);
    EXPECT_EQ(memory_row_trimmed(0), "partial");
    EXPECT_TRUE(g_memory_machine.display_closed);
    EXPECT_EQ(g_memory_machine.break_handler, nullptr);
    // A hard assertion, because the next line indexes the first diagnostic and would read outside
    // an empty vector.
    ASSERT_EQ(g_memory_machine.diagnostics.size(), 1u);
    EXPECT_NE(g_memory_machine.diagnostics[0].find("broken"), std::string::npos);
}

}  // namespace

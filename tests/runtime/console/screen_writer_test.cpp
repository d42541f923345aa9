// The screen writer over the in-memory machine: glyphs, control bytes, wrapping, scrolling
// with row 25 left alone, clearing, the bell and the hardware cursor.
#include "runtime/console/screen_writer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "runtime/console/tone.h"
#include "runtime/lifecycle/termination.h"
#include "support/memory_console.h"
#include "support/rule_names.h"

namespace {

// Sends bytes one at a time to the screen writer and checks the effect on the in-memory machine.
// The table compares rows, both cursors and the number of bells after a byte string; the later
// tests cover scrolling, clearing, cursor shape and bells that meet a running tone or a break.
// Machine and console are global state, so start_memory_console opens each test. Tests that press
// break install the break handler before the press.
void put_bytes(const std::string& bytes) {
    for (const char byte : bytes) screen_put_char(static_cast<std::uint8_t>(byte));
}

struct ScreenCase {
    const char* rule;
    int width;
    std::string bytes;
    std::vector<std::string> rows;  // expected rows 1.., trailing blanks trimmed
    std::string cursor;             // expected "row,column"
    int tones;                      // bells sounded
};

void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.rule; }

class ScreenWriterTable : public testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenWriterTable, ShowsBytesAndMovesTheCursor) {
    const ScreenCase& c = GetParam();
    start_memory_console(c.width);
    put_bytes(c.bytes);
    for (std::size_t row = 0; row < c.rows.size(); ++row) {
        EXPECT_EQ(memory_row_trimmed(static_cast<int>(row)), c.rows[row]) << "row " << row + 1;
    }
    EXPECT_EQ(memory_row_trimmed(static_cast<int>(c.rows.size())), "") << "row after the last";
    EXPECT_EQ(console_cursor(), c.cursor);
    // The console keeps its own cursor position besides the one set on the machine; comparing both
    // with one string catches a move that updated just one of them.
    EXPECT_EQ(hardware_cursor(), c.cursor);
    EXPECT_EQ(static_cast<int>(g_memory_machine.tones.size()), c.tones);
}

const std::string k_row_of_80(80, 'x');
const std::string k_row_of_40(40, 'y');

// A full row moves the cursor on at once, so 80 letters and a carriage return leave row 2 empty
// and Z lands on row 3. Byte 29 at column 1 of row 2 steps back to column 80 of row 1; the Z
// written there fills the row and returns the cursor to 2,1. Literals are split after a hex escape
// because a following B, C or A would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    ControlBytesAndWrapping, ScreenWriterTable,
    testing::Values(
        ScreenCase{"plain text", 80, "AB", {"AB"}, "1,3", 0},
        ScreenCase{"bell beeps and takes no cell", 80, "A\aB", {"AB"}, "1,3", 1},
        ScreenCase{"carriage return starts the next row", 80, "A\rB", {"A", "B"}, "2,2", 0},
        ScreenCase{"line feed starts the next row too", 80, "A\nB", {"A", "B"}, "2,2", 0},
        ScreenCase{
            "carriage return at column 1 still moves down", 80, "\r\rX", {"", "", "X"}, "3,2", 0},
        ScreenCase{"form feed clears and homes", 80, "AB\rCD\fE", {"E"}, "1,2", 0},
        ScreenCase{"byte 28 moves right without writing",
                   80,
                   "A\x1c"
                   "B",
                   {"A B"},
                   "1,4",
                   0},
        ScreenCase{"byte 29 moves left",
                   80,
                   "AB\x1d"
                   "C",
                   {"AC"},
                   "1,3",
                   0},
        ScreenCase{"byte 29 at row 1 column 1 stays",
                   80,
                   "\x1d"
                   "A",
                   {"A"},
                   "1,2",
                   0},
        ScreenCase{"byte 29 at column 1 goes to the end of the row above",
                   80,
                   "A\r\x1d"
                   "Z",
                   {std::string("A") + std::string(78, ' ') + "Z"},
                   "2,1",
                   0},
        ScreenCase{"backspace, 1, 4 and 255 are glyphs",
                   80,
                   "\b\x01\x04\xff",
                   {"\b\x01\x04\xff"},
                   "1,5",
                   0},
        ScreenCase{"a full row wraps before the next byte",
                   80,
                   k_row_of_80 + "Z",
                   {k_row_of_80, "Z"},
                   "2,2",
                   0},
        ScreenCase{"a full row then a carriage return leaves an empty row",
                   80,
                   k_row_of_80 + "\rZ",
                   {k_row_of_80, "", "Z"},
                   "3,2",
                   0},
        ScreenCase{"byte 28 at the last column wraps",
                   40,
                   std::string(39, 'y') + "\x1c"
                                          "Z",
                   {std::string(39, 'y'), "Z"},
                   "2,2",
                   0},
        ScreenCase{"40 columns wrap at 40", 40, k_row_of_40 + "Z", {k_row_of_40, "Z"}, "2,2", 0}),
    NameByRule());

// Fills rows 1 to 24 with "row N" and leaves the cursor at column 1 of row 24.
void fill_text_area() {
    for (int row = 1; row <= 24; ++row) {
        put_bytes("row " + std::to_string(row));
        // No carriage return follows row 24 here, so nothing has scrolled when the loop ends.
        if (row < 24) put_bytes("\r");
    }
    // Sent from row 24, this scrolls once: "row 1" leaves the top, row 1 then shows "row 2" and
    // row 24 is empty.
    put_bytes("\r");
}

TEST(ScreenWriterScrolling, NewRowOnRow24ScrollsRows1To24AndLeavesRow25) {
    start_memory_console(80);
    g_memory_machine.cells[24][0] = {'#', 7};  // marks row 25, which nothing may move
    put_bytes("row 1");
    // The carriage return goes before the text, not after it, so "row 24" stays on row 24 without
    // a scroll. Its 6 characters put the cursor at 24,7.
    for (int row = 2; row <= 24; ++row) put_bytes("\rrow " + std::to_string(row));
    ASSERT_EQ(console_cursor(), "24,7");
    put_bytes("\rnew");
    EXPECT_EQ(memory_row_trimmed(0), "row 2");
    EXPECT_EQ(memory_row_trimmed(22), "row 24");
    EXPECT_EQ(memory_row_trimmed(23), "new");
    EXPECT_EQ(memory_row_trimmed(24), "#");
    EXPECT_EQ(console_cursor(), "24,4");
    EXPECT_EQ(hardware_cursor(), "24,4");
}

TEST(ScreenWriterScrolling, WrappingOnRow24ScrollsToo) {
    start_memory_console(40);
    fill_text_area();
    ASSERT_EQ(console_cursor(), "24,1");
    EXPECT_EQ(memory_row_trimmed(0), "row 2");
    // The 40 letters fill row 24 and the wrap scrolls them up to row 23, with Z on the new row 24.
    // It is the second scroll after the one in fill_text_area, so row 1 now shows "row 3".
    put_bytes(k_row_of_40 + "Z");
    EXPECT_EQ(memory_row_trimmed(22), k_row_of_40);
    EXPECT_EQ(memory_row_trimmed(23), "Z");
    EXPECT_EQ(memory_row_trimmed(0), "row 3");
    EXPECT_EQ(memory_row_trimmed(24), "");
}

TEST(ScreenWriterClear, BlanksAllRowsAndHomesTheCursor) {
    start_memory_console(80);
    fill_text_area();
    // Scrolling leaves row 25 alone, so a mark is put there directly to prove that clearing does
    // reach it.
    g_memory_machine.cells[24][3] = {'#', 7};
    clear_screen();
    for (int row = 0; row < 25; ++row) EXPECT_EQ(memory_row_trimmed(row), "") << row;
    EXPECT_EQ(console_cursor(), "1,1");
    EXPECT_EQ(hardware_cursor(), "1,1");
}

TEST(ScreenWriterCursor, ShowsWithTheConsoleShapeAndHides) {
    start_memory_console(80);
    g_console.cursor_shape = {k_insert_cursor_top, 7};
    show_cursor();
    EXPECT_TRUE(g_memory_machine.cursor_shown);
    EXPECT_TRUE(g_console.cursor_visible);
    // The literal 4 ties the expected start line to k_insert_cursor_top; changing that constant
    // fails here.
    EXPECT_EQ(g_memory_machine.cursor_start_line, 4);
    EXPECT_EQ(g_memory_machine.cursor_end_line, 7);
    hide_cursor();
    EXPECT_FALSE(g_memory_machine.cursor_shown);
    EXPECT_FALSE(g_console.cursor_visible);
}

TEST(ScreenWriterBell, ABellWaitsForTheToneBeforeIt) {
    start_memory_console(80);
    put_bytes("\a\a");
    ASSERT_EQ(g_memory_machine.tones.size(), 2u);
    EXPECT_EQ(g_memory_machine.tones[0].frequency_hz, 800);
    EXPECT_EQ(g_memory_machine.tones[0].duration_ms, 220);
    // Compares start times on the machine's clock: the second tone may not begin before the first
    // has had its 220 ms.
    EXPECT_GE(g_memory_machine.tones[1].started_ms, g_memory_machine.tones[0].started_ms + 220);
}

TEST(ScreenWriterBell, ABreakDuringAToneEndsTheWaitForItAndTheTone) {
    start_memory_console(80);
    g_platform->install_break_handler(break_interrupt);
    put_bytes("\a");
    ASSERT_EQ(g_memory_machine.tones.size(), 1u);
    // Taken after the first bell has returned, as the reference for how long the second one waits.
    const std::uint64_t rang_ms = g_memory_machine.clock_ms;
    memory_press_break();
    EXPECT_TRUE(g_platform->tone_sounding()) << "the break handler only records";
    // The second bell finds the first tone still sounding and the break pending. Taking the break
    // silences that tone and throws, so no second tone is recorded.
    EXPECT_THROW(put_bytes("\a"), ProgramEnd);
    EXPECT_EQ(g_memory_machine.tones.size(), 1u);
    EXPECT_LT(g_memory_machine.clock_ms, rang_ms + k_beep_duration_ms)
        << "the second bell waited for the first tone's end";
    EXPECT_FALSE(g_platform->tone_sounding());
}

TEST(ScreenWriterBell, APendingBreakAbandonsTheProgramInsteadOfBeeping) {
    start_memory_console(80);
    g_platform->install_break_handler(break_interrupt);
    put_bytes("AB");
    memory_press_break();
    // A try block instead of EXPECT_THROW, because the exit status carried by the exception is
    // checked too. FAIL returns from the test, so the checks below don't run if nothing was
    // thrown.
    try {
        put_bytes("\a");
        FAIL() << "the bell did not take the break";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, 3);
    }
    EXPECT_TRUE(g_memory_machine.tones.empty());
    EXPECT_EQ(memory_row_trimmed(0), "AB");
    EXPECT_EQ(memory_row_trimmed(1), "*Break*");
    // The cursor stood behind AB at column 3, so the report began on a new row, and its line end
    // leads to row 3.
    EXPECT_EQ(console_cursor(), "3,1");
    // Taking the break also clears the pending mark, so one press isn't answered twice.
    EXPECT_EQ(g_run.break_pending.load(), 0);
}

}  // namespace

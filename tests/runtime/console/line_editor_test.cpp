// The line editor as scripted keys against the in-memory machine: the line it delivers, the
// cells it leaves and where the cursor stands, its limits, its refusals and the break.
#include "runtime/console/line_editor.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "runtime/console/console_writer.h"
#include "runtime/lifecycle/termination.h"
#include "support/memory_console.h"
#include "support/rule_names.h"

namespace {

// Extended key codes of the PC keyboard, for keys that have no character. They reach the editor
// through a separate queueing call, so 0x4B here is not confused with the letter K, which has the
// same value.
constexpr std::uint8_t k_scan_left = 0x4B;
constexpr std::uint8_t k_scan_right = 0x4D;
constexpr std::uint8_t k_scan_home = 0x47;
constexpr std::uint8_t k_scan_up = 0x48;
constexpr std::uint8_t k_scan_down = 0x50;
constexpr std::uint8_t k_scan_end = 0x4F;
constexpr std::uint8_t k_scan_ctrl_end = 0x75;
constexpr std::uint8_t k_scan_insert = 0x52;
constexpr std::uint8_t k_scan_delete = 0x53;
constexpr std::uint8_t k_scan_ctrl_page_down = 0x76;
constexpr std::uint8_t k_scan_f1 = 0x3B;

// One scripted key: typed bytes, or an extended key.
struct Key {
    // May hold several keystrokes, control codes such as "\b", "\x1b" and "\r" among them; it is
    // used only when scan_code is 0.
    std::string bytes;
    // Zero marks a Key of typed bytes, so 0 cannot be scripted as an extended key.
    std::uint8_t scan_code;
};
Key typed(std::string bytes) { return {std::move(bytes), 0}; }
Key extended(std::uint8_t scan_code) { return {"", scan_code}; }

class LineEditorTest : public testing::Test {
  protected:
    // Runs before each test, and the tab test calls it again between its cases. The tests count on
    // the 80 columns given here: a hundred characters behind a prompt of 8 fill row 1 and put 28
    // into row 2.
    void SetUp() override {
        start_memory_console(80);
        line_editor_reset();
        g_platform->install_break_handler(break_interrupt);
    }

    // Prints `prompt`, queues the keys and reads one line.
    void edit(const std::string& prompt, const std::vector<Key>& keys) {
        // The prompt comes first because the line starts where it leaves the cursor. All keys are
        // queued before the one read, so the script itself has to contain the "\r" that ends it.
        console_put_message(prompt.c_str());
        for (const Key& key : keys) {
            if (key.scan_code != 0) {
                memory_type_extended_key(key.scan_code);
            } else {
                memory_type_keys(key.bytes);
            }
        }
        read_console_line();
    }

    // Built from the stored length and not up to a zero byte, so a wrong length shows up in the
    // comparison.
    std::string line() const {
        return std::string(reinterpret_cast<const char*>(g_line_editor.line_buffer),
                           g_line_editor.length);
    }

    // A refusal is heard as a tone of 1000 Hz followed by one of 500 Hz. Four in a row make eight
    // tones and count as 4, since the steps from 500 back to 1000 do not match.
    int refusals() const {
        int count = 0;
        const auto& tones = g_memory_machine.tones;
        // Written as i + 1 < size() because size() - 1 would wrap around when no tone was sounded.
        for (std::size_t i = 0; i + 1 < tones.size(); ++i) {
            if (tones[i].frequency_hz == 1000 && tones[i + 1].frequency_hz == 500) ++count;
        }
        return count;
    }
};

TEST_F(LineEditorTest, TypedCharactersFollowThePromptAndEnterAcceptsThem) {
    edit("Name => ", {typed("abc\r")});
    EXPECT_EQ(line(), "abc");
    // The line ends in a zero byte behind its last character, outside the counted length.
    EXPECT_EQ(g_line_editor.line_buffer[3], 0);
    EXPECT_EQ(memory_row_trimmed(0), "Name => abc");
    // The prompt takes 8 columns and the text 3, so the cursor stands in column 12. Enter does not
    // move it to a new row.
    EXPECT_EQ(console_cursor(), "1,12");
    EXPECT_FALSE(g_memory_machine.cursor_shown);
}

struct EditCase {
    const char* rule;
    std::vector<Key> keys;  // after the prompt "> "; Enter is added
    std::string line;
    std::string row;    // row 1 afterwards, trailing blanks trimmed
    // Counted from 1 with the two columns of the prompt: behind four characters it is 2 + 4 + 1 =
    // 7.
    int cursor_column;  // where Enter left the cursor
    int refusals;
};

void PrintTo(const EditCase& c, std::ostream* out) { *out << c.rule; }

// WithParamInterface adds only the parameter to the existing fixture; TestWithParam would bring in
// a second testing::Test base.
class LineEditorTable : public LineEditorTest, public testing::WithParamInterface<EditCase> {};

TEST_P(LineEditorTable, EditsTheLine) {
    const EditCase& c = GetParam();
    // A copy, as the parameter is const and Enter has to be added.
    std::vector<Key> keys = c.keys;
    keys.push_back(typed("\r"));
    edit("> ", keys);
    EXPECT_EQ(line(), c.line);
    EXPECT_EQ(memory_row_trimmed(0), c.row);
    EXPECT_EQ(console_cursor(), "1," + std::to_string(c.cursor_column));
    EXPECT_EQ(refusals(), c.refusals);
}

// Columns can be traced by hand. After "abcd" the cursor is in 7; two lefts put it on the c in 5,
// so X replaces the c and leaves it in 6. In insert mode XY goes before the c and leaves it in 7.
// A tab from column 3 fills 3 to 7, x lands in 8 and the cursor in 9. The literals with \x07 are
// split because the b behind it would be read as another hexadecimal digit.
INSTANTIATE_TEST_SUITE_P(
    EditingKeys, LineEditorTable,
    testing::Values(
        EditCase{"overwrite replaces at the cursor",
                 {typed("abcd"), extended(k_scan_left), extended(k_scan_left), typed("X")},
                 "abXd",
                 "> abXd",
                 6,
                 0},
        EditCase{"insert pushes the rest right",
                 {typed("abcd"), extended(k_scan_left), extended(k_scan_left),
                  extended(k_scan_insert), typed("XY")},
                 "abXYcd",
                 "> abXYcd",
                 7,
                 0},
        EditCase{"a cursor key ends insert mode",
                 {typed("abcd"), extended(k_scan_left), extended(k_scan_insert),
                  extended(k_scan_left), typed("Z")},
                 "abZd",
                 "> abZd",
                 6,
                 0},
        EditCase{"backspace deletes to the left and redraws",
                 {typed("abcd"), extended(k_scan_left), typed("\b")},
                 "abd",
                 "> abd",
                 5,
                 0},
        EditCase{
            "delete removes at the cursor and blanks the last cell",
            {typed("abcd"), extended(k_scan_left), extended(k_scan_left), extended(k_scan_delete)},
            "abd",
            "> abd",
            5,
            0},
        EditCase{"backspace at the start and delete at the end do nothing, silently",
                 {typed("\b"), typed("ab"), extended(k_scan_delete)},
                 "ab",
                 "> ab",
                 5,
                 0},
        EditCase{"end goes behind the last character",
                 {typed("abc"), extended(k_scan_left), extended(k_scan_left), extended(k_scan_end),
                  typed("d")},
                 "abcd",
                 "> abcd",
                 7,
                 0},
        EditCase{"ctrl+end erases to the end of the line",
                 {typed("abcd"), extended(k_scan_left), extended(k_scan_left),
                  extended(k_scan_ctrl_end)},
                 "ab",
                 "> ab",
                 5,
                 0},
        EditCase{"escape erases the whole line",
                 {typed("abcd"), typed("\x1b"), typed("z")},
                 "z",
                 "> z",
                 4,
                 0},
        EditCase{"right stops at the end of the line",
                 {typed("ab"), extended(k_scan_right), typed("c")},
                 "abc",
                 "> abc",
                 6,
                 0},
        EditCase{"left stops at the start of the line",
                 {typed("a"), extended(k_scan_left), extended(k_scan_left), typed("b")},
                 "b",
                 "> b",
                 4,
                 0},
        EditCase{"enter inside the text accepts the whole line",
                 {typed("abc"), extended(k_scan_left), extended(k_scan_left)},
                 "abc",
                 "> abc",
                 4,
                 0},
        EditCase{"home, up, down and F1 are refused",
                 {typed("a"), extended(k_scan_home), extended(k_scan_up), extended(k_scan_down),
                  extended(k_scan_f1), typed("b")},
                 "ab",
                 "> ab",
                 5,
                 4},
        EditCase{"ctrl+j and ctrl+left are refused",
                 {typed("a\n"), extended(0x73), typed("b")},
                 "ab",
                 "> ab",
                 5,
                 2},
        EditCase{
            "ctrl+pgdn enters code 1", {extended(k_scan_ctrl_page_down)}, "\x01", "> \x01", 4, 0},
        EditCase{"ctrl+g is kept and shown as its glyph",
                 {typed("a\x07"
                        "b")},
                 "a\x07"
                 "b",
                 "> a\x07"
                 "b",
                 6,
                 0},
        EditCase{"tab from column 3 reaches column 8",
                 {typed("\t"), typed("x")},
                 "     x",
                 ">      x",
                 9,
                 0}),
    NameByRule());

TEST_F(LineEditorTest, TabEntersBlanksToTheNextMultipleOf8) {
    // The blanks are 8 less the remainder of the column by 8: column 37 leaves 5, so 3 blanks;
    // columns 8 and 40 leave 0, so a full 8.
    const struct {
        int column;
        int blanks;
    } cases[] = {{1, 7}, {8, 8}, {37, 3}, {40, 8}};
    for (const auto& c : cases) {
        // A fresh screen and editor for each case; otherwise the prompt would start where the last
        // line ended, and the column would be wrong.
        SetUp();
        // A prompt of column - 1 dots puts the cursor in the wanted column.
        edit(std::string(static_cast<std::size_t>(c.column - 1), '.'), {typed("\t\r")});
        EXPECT_EQ(line(), std::string(static_cast<std::size_t>(c.blanks), ' ')) << c.column;
    }
}

TEST_F(LineEditorTest, TheLineHoldsAt255Characters) {
    const std::string full(255, 'q');
    // The three refusals are the x at the end, the y and the tab. Insert mode matters for the y:
    // in overwrite mode it would fall on the last q and need no room.
    edit("", {typed(full), typed("x"), extended(k_scan_left), extended(k_scan_insert), typed("y"),
              typed("\t"), typed("\r")});
    EXPECT_EQ(line(), full);
    EXPECT_EQ(refusals(), 3);
}

TEST_F(LineEditorTest, ATabThatWouldReach255IsRefused) {
    // 247 characters end in column 8 of row 4: a tab there needs 8 blanks, 255 in all.
    edit("", {typed(std::string(247, 'q')), typed("\t\r")});
    // None of the 8 blanks is entered; a tab is taken whole or not at all. Single characters may
    // still fill the line up to 255, as the test above shows.
    EXPECT_EQ(line().size(), 247u);
    EXPECT_EQ(refusals(), 1);
}

TEST_F(LineEditorTest, EscapeErasesALineOverTwoRowsAndReturnsBehindThePrompt) {
    // The text runs 28 characters into row 2. Escape has to blank both rows and go back to column
    // 9, where "ok" is then typed.
    edit("Name => ", {typed(std::string(100, 'w')), typed("\x1b"), typed("ok\r")});
    EXPECT_EQ(line(), "ok");
    EXPECT_EQ(memory_row_trimmed(0), "Name => ok");
    EXPECT_EQ(memory_row_trimmed(1), "");
    EXPECT_EQ(console_cursor(), "1,11");
}

TEST_F(LineEditorTest, ALineThatScrollsTheScreenIsStillErasedWhereItIs) {
    // Fills rows 1 to 23, so the prompt starts in row 24 and the 100 characters wrap off its end
    // and force a scroll while the line is being typed.
    for (int row = 1; row < 24; ++row) console_put_message("filler\r");
    edit("Name => ", {typed(std::string(100, 'w')), typed("\x1b"), typed("ok\r")});
    EXPECT_EQ(line(), "ok");
    // The text area scrolled once: the prompt's row moved from 24 to 23.
    EXPECT_EQ(memory_row_trimmed(22), "Name => ok");
    EXPECT_EQ(memory_row_trimmed(23), "");
    // Row indexes count from 0, so this is row 22. It holds the last filler line, which shows that
    // erasing did not reach above the prompt.
    EXPECT_EQ(memory_row_trimmed(21), "filler");
    EXPECT_EQ(console_cursor(), "23,11");
}

TEST_F(LineEditorTest, CursorKeysCrossRowEnds) {
    // The b stands in column 1 of row 2. The first left puts the cursor on it, the second on the a
    // in column 80 of row 1, which Z replaces.
    edit("", {typed(std::string(80, 'a')), typed("b"), extended(k_scan_left), extended(k_scan_left),
              typed("Z"), typed("\b"), typed("Y\r")});
    // Backspace from column 1 of row 2 deleted the Z at the end of row 1, pulling the b up
    // behind it; the Y then overwrote the b.
    EXPECT_EQ(line(), std::string(79, 'a') + "Y");
    EXPECT_EQ(memory_row_trimmed(0), std::string(79, 'a') + "Y");
    EXPECT_EQ(memory_row_trimmed(1), "");
    // Y went into column 80, and the cursor moves on to the start of the next row.
    EXPECT_EQ(console_cursor(), "2,1");
}

TEST_F(LineEditorTest, InsertModeShowsTheTallerCursorWhileWaiting) {
    // The double records the shape of the last show; read it after each key through a
    // break pressed at the wait that follows the switch.
    memory_type_extended_key(k_scan_insert);
    memory_type_keys("a\r");
    read_console_line();
    EXPECT_EQ(line(), "a");
    EXPECT_FALSE(g_line_editor.insert_mode) << "accepting a line ends insert mode";
    EXPECT_EQ(g_memory_machine.cursor_start_line, 4) << "the last wait was in insert mode";
    EXPECT_EQ(g_memory_machine.cursor_end_line, 7);
}

TEST_F(LineEditorTest, APendingBreakEndsTheProgramAtTheWait) {
    console_put_message("Name => ");
    memory_type_keys("ab");
    // Set after the prompt is printed, so the count covers the echo alone: a is the first cell, b
    // the second.
    g_memory_machine.break_before_cell_writes = 2;  // pressed while "b" is echoed
    memory_type_keys("cd\r");
    // Caught by hand and not with EXPECT_THROW because the exit status is checked too.
    try {
        read_console_line();
        FAIL() << "the break was not taken";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, 3);
    }
    // The b is still shown, while the queued "cd" never is: the break is taken at the next wait,
    // before another key.
    EXPECT_EQ(memory_row_trimmed(0), "Name => ab");
    EXPECT_EQ(memory_row_trimmed(1), "*Break*");
    EXPECT_EQ(console_cursor(), "3,1");
}

TEST_F(LineEditorTest, CtrlCEndsTheProgramInItsTurnAmongTheKeys) {
    console_put_message("Name => ");
    // The z is no hexadecimal digit, so the escape ends at 03. The x and y before it are handled
    // first, and the z behind it never reaches the screen.
    memory_type_keys("xy\x03z\r");
    EXPECT_THROW(read_console_line(), ProgramEnd);
    EXPECT_EQ(memory_row_trimmed(0), "Name => xy");
    EXPECT_EQ(memory_row_trimmed(1), "*Break*");
}

}  // namespace

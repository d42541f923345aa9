// The print steps over the in-memory machine: the fitting rule, integer items, line ends,
// tab expansion and wrapping on 80- and 40-column screens.
#include "runtime/console/print_steps.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "runtime/console/console_writer.h"
#include "runtime/values/string_space.h"
#include "support/memory_console.h"
#include "support/rule_names.h"

namespace {

// Replays short scripts of print calls on an in-memory screen and compares the rows and cursor
// they leave. A case is plain data: the builder functions make its steps, run_step turns a step
// into a call, and the table test runs them in order before reading the screen back. Screen and
// cursor are shared global state, so start_memory_console has to come first in a test. Separate
// tests cover string release, the bell's tone and scrolling.
enum class Step { text, line, integer_line, raw_char };

struct PrintStep {
    Step step;
    std::string text;  // for text and line; for raw_char its first byte
    int value;         // for integer_line
};

PrintStep text(std::string s) { return {Step::text, std::move(s), 0}; }
PrintStep line(std::string s) { return {Step::line, std::move(s), 0}; }
PrintStep integer_line(int v) { return {Step::integer_line, "", v}; }
PrintStep raw(char c) { return {Step::raw_char, std::string(1, c), 0}; }

// Text and line steps wrap their std::string with string_of first; raw_char hands its byte to the
// console writer directly, which is how the tab cases send a lone tab.
void run_step(const PrintStep& s) {
    switch (s.step) {
        case Step::text: print_text(string_of(s.text)); break;
        case Step::line: print_line(string_of(s.text)); break;
        // The cast narrows int to 16 bits, so a case must keep its value within -32768 to 32767;
        // 32768 would print as -32768.
        case Step::integer_line: print_int_line(static_cast<std::int16_t>(s.value)); break;
        case Step::raw_char: console_put_char(static_cast<std::uint8_t>(s.text[0])); break;
    }
}

struct PrintCase {
    const char* rule;
    int width;
    std::vector<PrintStep> steps;
    std::vector<std::string> rows;  // expected rows 1.., trailing blanks trimmed
    std::string cursor;
};

// GoogleTest finds this overload through the namespace of PrintCase, so a failure names the rule
// instead of dumping the struct's bytes.
void PrintTo(const PrintCase& c, std::ostream* out) { *out << c.rule; }

class PrintStepsTable : public testing::TestWithParam<PrintCase> {};

TEST_P(PrintStepsTable, PlacesItemsAndEndsLines) {
    const PrintCase& c = GetParam();
    start_memory_console(c.width);
    for (const PrintStep& s : c.steps) run_step(s);
    for (std::size_t row = 0; row < c.rows.size(); ++row) {
        EXPECT_EQ(memory_row_trimmed(static_cast<int>(row)), c.rows[row]) << "row " << row + 1;
    }
    // Catches output that ran one row further than the case lists. An empty row between filled
    // ones must be listed as "".
    EXPECT_EQ(memory_row_trimmed(static_cast<int>(c.rows.size())), "") << "row after the last";
    EXPECT_EQ(console_cursor(), c.cursor);
}

// 62 characters don't fit behind the 21 of "Number of records in ", since 21 + 62 = 83. On its own
// row the name leaves 18 cells, enough for " = " and the number to follow it.
const std::string k_name_62 = std::string(58, 'N') + ".DBF";
// One short of 80, so on the wide screen the line end leaves no empty row; on 40 columns it splits
// into 40 and 39.
const std::string k_rule_79(79, '-');

// An item moves to a new row when it is longer than the cells left: after 70 letters, 10 fit and
// 11 move. An integer counts its sign place and trailing blank, so 1234 needs 6 cells and moves
// after 75 letters. An item that fills the row puts the cursor on the next one, so a line end
// there leaves that row empty. The 256 bytes fill rows 2 to 4 and 16 cells of row 5, hence 5,17. A
// tab after AB writes 6 blanks, on a tab stop 8.
INSTANTIATE_TEST_SUITE_P(
    ItemsAndFitting, PrintStepsTable,
    testing::Values(
        PrintCase{"empty line leaves an empty row", 80, {line("")}, {""}, "2,1"},
        PrintCase{"zero", 80, {integer_line(0)}, {" 0"}, "2,1"},
        PrintCase{"largest", 80, {integer_line(32767)}, {" 32767"}, "2,1"},
        PrintCase{"smallest shows five digits", 80, {integer_line(-32768)}, {"-32768"}, "2,1"},
        PrintCase{"negative", 80, {integer_line(-5), text("|")}, {"-5", "|"}, "2,2"},
        PrintCase{"integer ends with one blank",
                  80,
                  {text("x"), integer_line(1234), raw('|')},
                  {"x 1234", "|"},
                  "2,2"},
        PrintCase{"items that fit stay on the row",
                  80,
                  {text("Number of records in "), text("OLD.DBF"), text(" = "), integer_line(7)},
                  {"Number of records in OLD.DBF =  7"},
                  "2,1"},
        PrintCase{"a long name moves to a new row, the rest follows it",
                  80,
                  {text("Number of records in "), text(k_name_62), text(" = "), integer_line(5)},
                  {"Number of records in", k_name_62 + " =  5"},
                  "3,1"},
        PrintCase{"an item that fits exactly stays",
                  80,
                  {text(std::string(70, 'a')), text(std::string(10, 'b'))},
                  {std::string(70, 'a') + std::string(10, 'b')},
                  "2,1"},
        PrintCase{"an item one too long moves",
                  80,
                  {text(std::string(70, 'a')), text(std::string(11, 'b'))},
                  {std::string(70, 'a'), std::string(11, 'b')},
                  "2,12"},
        PrintCase{"an item ending in the last column then a line end leaves an empty row",
                  80,
                  {text(std::string(70, 'a')), line(std::string(10, 'b')), text("z")},
                  {std::string(70, 'a') + std::string(10, 'b'), "", "z"},
                  "3,2"},
        PrintCase{"an integer needs room for its trailing blank",
                  80,
                  {text(std::string(75, 'a')), integer_line(1234)},
                  {std::string(75, 'a'), " 1234"},
                  "3,1"},
        PrintCase{"an item longer than the row at column 1 starts there",
                  40,
                  {line(std::string(50, 'w'))},
                  {std::string(40, 'w'), std::string(10, 'w')},
                  "3,1"},
        PrintCase{"an item longer than the row elsewhere moves first",
                  40,
                  {text("ab"), line(std::string(50, 'w'))},
                  {"ab", std::string(40, 'w'), std::string(10, 'w')},
                  "4,1"},
        PrintCase{"an item of 256 bytes never fits",
                  80,
                  {text("a"), text(std::string(256, 'q'))},
                  {"a", std::string(80, 'q'), std::string(80, 'q'), std::string(80, 'q'),
                   std::string(16, 'q')},
                  "5,17"},
        PrintCase{"the rule of hyphens on 40 columns",
                  40,
                  {line(k_rule_79)},
                  {std::string(40, '-'), std::string(39, '-')},
                  "3,1"},
        PrintCase{"the rule of hyphens on 80 columns", 80, {line(k_rule_79)}, {k_rule_79}, "2,1"},
        PrintCase{"a bell in a string takes no cell", 80, {line("A\aB")}, {"AB"}, "2,1"},
        PrintCase{"bytes 1 and 4 are glyphs", 80, {line("\x01\x04")}, {"\x01\x04"}, "2,1"},
        PrintCase{"tab goes to the next multiple of 8",
                  80,
                  {text("AB"), raw('\t'), text("C")},
                  {"AB      C"},
                  "1,10"},
        PrintCase{"tab on a tab stop still writes a blank",
                  80,
                  {text("ABCDEFGH"), raw('\t'), text("I")},
                  {"ABCDEFGH        I"},
                  "1,18"},
        PrintCase{
            "tab at column 1 writes 8 blanks", 80, {raw('\t'), text("I")}, {"        I"}, "1,10"}),
    NameByRule());

TEST(PrintStepsStrings, APrintedTemporaryIsReleasedAndAVariableIsNot) {
    start_memory_console(80);
    init_string_space();
    StringValue variable = k_empty_string;
    assign_string(variable, string_of("kept"));
    const std::string bytes = "gone";
    // Both calls build a temporary of their own, because printing releases the one it is given and
    // a second print would use a released string.
    print_text(make_temporary(4, reinterpret_cast<const std::uint8_t*>(bytes.data())));
    print_line(make_temporary(4, reinterpret_cast<const std::uint8_t*>(bytes.data())));
    print_line(variable);
    EXPECT_EQ(live_temporaries(), 0);
    EXPECT_EQ(memory_row_trimmed(0), "gonegone");
    EXPECT_EQ(memory_row_trimmed(1), "kept");
    EXPECT_TRUE(is_in_string_space(variable.bytes));
    // 6 is the 4 bytes of "kept" plus 2 more that its block takes; a temporary's block left behind
    // would lower the free count.
    EXPECT_EQ(string_space_free_bytes(), k_string_space_size - 6) << "only the variable's block";
}

TEST(PrintStepsBell, ABellInsideAPrintedStringSoundsOnce) {
    start_memory_console(80);
    print_line(string_of("A\aB"));
    ASSERT_EQ(g_memory_machine.tones.size(), 1u);
    EXPECT_EQ(g_memory_machine.tones[0].frequency_hz, 800);
}

TEST(PrintStepsScrolling, OutputOnRow24ScrollsAndRow25StaysBlank) {
    start_memory_console(80);
    for (int n = 1; n <= 30; ++n) print_int_line(static_cast<std::int16_t>(n));
    // Each line end on row 24 scrolled, so the last line stands on row 23 over an empty row.
    EXPECT_EQ(memory_row_trimmed(0), " 8");
    EXPECT_EQ(memory_row_trimmed(22), " 30");
    EXPECT_EQ(memory_row_trimmed(23), "");
    EXPECT_EQ(memory_row_trimmed(24), "");
    EXPECT_EQ(console_cursor(), "24,1");
}

}  // namespace

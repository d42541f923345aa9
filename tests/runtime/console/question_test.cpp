// The questions over the in-memory machine: what a typed line gives the caller's variable,
// and what the screen shows for a refused line or an overflow.
#include "runtime/console/question.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/console/line_editor.h"
#include "runtime/lifecycle/termination.h"
#include "runtime/values/string_space.h"
#include "support/memory_console.h"
#include "support/rule_names.h"

namespace {

// Queues typed lines as key presses, asks a question, and checks both the caller's variable and
// the rows on the screen. The fixture rebuilds console, string space, line editor and handlers
// before each test, and the two table suites inherit it. Keys must be queued before the question
// is asked, because the call returns only after an accepted line or leaves by a break. The tables
// therefore queue a second, valid line that answers a refusal.
class QuestionTest : public testing::Test {
  protected:
    void SetUp() override {
        start_memory_console(80);
        init_string_space();
        line_editor_reset();
        // Puts a known handler in force, so that later tests can tell whether a question gave it
        // back.
        current_error_handler = report_fatal_error;
        g_platform->install_break_handler(break_interrupt);
    }

    static std::string trimmed(std::string text) {
        // For a text of blanks alone find_last_not_of returns npos, and npos + 1 wraps to 0, so
        // the whole text is erased. "Count => " becomes "Count =>", matching a trimmed screen row.
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }

    // The rows from the first down to the cursor's, trailing blanks removed.
    std::vector<std::string> rows() const {
        std::vector<std::string> shown;
        // cursor_row counts from 1 while memory_row_trimmed counts from 0, so this bound includes
        // the cursor's own row. That row is empty after an answer, hence the "" closing the
        // expected lists.
        for (int row = 0; row < g_console.cursor_row; ++row)
            shown.push_back(memory_row_trimmed(row));
        return shown;
    }
};

struct NumberCase {
    const char* rule;
    std::string typed;
    std::optional<int> value;  // nothing: the line is asked for again
    bool overflow;             // the refusal says "Overflow" first
};

void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.rule; }

class NumberAnswers : public QuestionTest, public testing::WithParamInterface<NumberCase> {};

TEST_P(NumberAnswers, GiveTheValueOrAskAgain) {
    const NumberCase& c = GetParam();
    // No case expects 777, so a question that returned without storing anything shows up as a
    // mismatch.
    std::int16_t target = 777;
    memory_type_keys(c.typed + "\r");
    // Stays unread when the first line is accepted. If a good line were refused by mistake, 42
    // would land in target and fail the comparison.
    memory_type_keys("42\r");  // the answer after a refusal
    ask_int16(string_constant("Count => "), target);
    if (c.value) {
        EXPECT_EQ(target, *c.value);
        EXPECT_EQ(rows(), (std::vector<std::string>{trimmed("Count => " + c.typed), ""}));
        return;
    }
    EXPECT_EQ(target, 42);
    std::vector<std::string> expected = {trimmed("Count => " + c.typed)};
    if (c.overflow) expected.push_back("Overflow");
    expected.push_back("?Redo from start");
    expected.push_back("Count => 42");
    expected.push_back("");
    EXPECT_EQ(rows(), expected);
}

// The range is checked after rounding: 32767.5 becomes 32768 and overflows, while 12.5 gives 13.
// Hexadecimal is taken as a 16 bit pattern, so &H8000 is -32768 and &H10000, which needs 17 bits,
// overflows. In &O17E1 the digits are octal but the exponent is decimal: 15 times 10 is 150. Lines
// that aren't a single number are refused without the word Overflow.
INSTANTIATE_TEST_SUITE_P(
    TypedNumbers, NumberAnswers,
    testing::Values(NumberCase{"halves round away from zero", "12.5", 13, false},
                    NumberCase{"negative halves too", "-12.5", -13, false},
                    NumberCase{"blanks inside the number are skipped", "1 2 3", 123, false},
                    NumberCase{"an exponent", "1e3", 1000, false},
                    NumberCase{"hexadecimal", "&hff", 255, false},
                    NumberCase{"a 16 bit pattern", "&H8000", -32768, false},
                    NumberCase{"a type mark", "5%", 5, false},
                    NumberCase{"octal with an exponent", "&O17E1", 150, false},
                    NumberCase{"an empty line is 0", "", 0, false},
                    NumberCase{"zero with a small exponent", "0.0E39", 0, false},
                    NumberCase{"blanks behind the number", "7   ", 7, false},
                    NumberCase{"too large", "40000", std::nullopt, true},
                    NumberCase{"a half above the largest", "32767.5", std::nullopt, true},
                    NumberCase{"more than 16 bits", "&H10000", std::nullopt, true},
                    NumberCase{"zero with a large exponent", "0E39", std::nullopt, true},
                    NumberCase{"letters behind the digits", "12abc", std::nullopt, false},
                    NumberCase{"letters alone", "abc", std::nullopt, false},
                    NumberCase{"two answers", "1,2", std::nullopt, false},
                    NumberCase{"a type mark after an exponent", "1E2%", std::nullopt, false},
                    NumberCase{"a sign behind the digits", "5-", std::nullopt, false}),
    NameByRule());

struct NameCase {
    const char* rule;
    std::string typed;
    std::optional<std::string> answer;  // nothing: "?Redo from start"
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.rule; }

class NameAnswers : public QuestionTest, public testing::WithParamInterface<NameCase> {};

TEST_P(NameAnswers, AreStoredAsTypedOrAskedAgain) {
    const NameCase& c = GetParam();
    StringValue target = k_empty_string;
    memory_type_keys(c.typed + "\r");
    memory_type_keys("NEXT.DBF\r");
    ask_string(string_constant("Name => "), target);
    const std::string stored(reinterpret_cast<const char*>(target.bytes), target.length);
    // An empty accepted name differs from a refusal: value_or keeps "" when the case holds it and
    // falls back to NEXT.DBF only for nullopt.
    EXPECT_EQ(stored, c.answer.value_or("NEXT.DBF"));
    if (!c.answer) {
        EXPECT_EQ(memory_row_trimmed(1), "?Redo from start");
        EXPECT_EQ(memory_row_trimmed(2), "Name => NEXT.DBF");
    }
    EXPECT_EQ(live_temporaries(), 0);
}

// A quote has meaning only as the first character of the name. It then protects commas and
// trailing blanks, which an unquoted name can't hold, and nothing may follow the closing quote.
INSTANTIATE_TEST_SUITE_P(
    TypedNames, NameAnswers,
    testing::Values(NameCase{"as typed", "DAMAGED.DBF", "DAMAGED.DBF"},
                    NameCase{"lower case and outer blanks", "  damaged.dbf  ", "damaged.dbf"},
                    NameCase{"a comma refuses the line", "A,B.DBF", std::nullopt},
                    NameCase{"quotes keep a comma", "\"A,B.DBF\"", "A,B.DBF"},
                    NameCase{"an unclosed quote runs to the end", "\"AB  ", "AB  "},
                    NameCase{"text behind a closing quote refuses", "\"AB\"C", std::nullopt},
                    NameCase{"a quote inside a name belongs to it", "A\"B", "A\"B"},
                    NameCase{"an empty line is the empty name", "", ""}),
    NameByRule());

TEST_F(QuestionTest, EveryRefusedAttemptIsJudgedOnItsOwn) {
    StringValue target = k_empty_string;
    // Three refusals in a row show that nothing of a refused line leaks into the next attempt; two
    // rows for each, then the accepted line and the cursor's empty row.
    memory_type_keys("A,B\rC,D\rE,F\rGOOD.DBF\r");
    ask_string(string_constant("Name => "), target);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.bytes), target.length), "GOOD.DBF");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Name => A,B", "?Redo from start", "Name => C,D",
                                                "?Redo from start", "Name => E,F",
                                                "?Redo from start", "Name => GOOD.DBF", ""}));
}

TEST_F(QuestionTest, ABreakLeavesTheTargetAlone) {
    std::int16_t target = 5;
    // Byte 3 is Ctrl+C. No carriage return follows, so the break arrives while the line is still
    // being edited.
    memory_type_keys("12\x03");
    EXPECT_THROW(ask_int16(string_constant("Count => "), target), ProgramEnd);
    EXPECT_EQ(target, 5);
    EXPECT_EQ(memory_row_trimmed(0), "Count => 12");
    EXPECT_EQ(memory_row_trimmed(1), "*Break*");
    // The handler must also be back when the question is left by an exception, not just after an
    // answer.
    EXPECT_EQ(current_error_handler, report_fatal_error);
}

TEST_F(QuestionTest, TheFatalReportIsInForceAgainAfterTheAnswer) {
    std::int16_t target = 0;
    // 40000 overflows inside the question and leads to a refusal rather than the fatal report; 1
    // then ends the question normally.
    memory_type_keys("40000\r1\r");
    ask_int16(string_constant("Count => "), target);
    EXPECT_EQ(target, 1);
    EXPECT_EQ(current_error_handler, report_fatal_error);
}

}  // namespace

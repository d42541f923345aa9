// The answer scanners as a question uses them: one table per scanner of typed lines and what
// the question makes of them (the answer, an overflow, or a refused line), then robustness
// runs over random lines that check what must hold for any bytes typed.
//
// The question's own rule is emulated here: scan one item from position 0, skip blanks, and
// refuse the line unless its end follows; an overflow is reported whatever follows.
#include "runtime/console/answer_scanner.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/rule_names.h"

namespace {

using LineBuffer = std::array<std::uint8_t, k_line_buffer_size>;

// The typed bytes, the zero byte, and behind it digits that no scanner may look at.
LineBuffer line_of(const std::string& typed) {
    // Starts uninitialised; the fill on the next line gives every byte a value before the text
    // goes in.
    LineBuffer line;
    // The filler is a digit on purpose: if a scanner ran over the zero byte, "12" would go on as
    // 1299..., and the value or the stop position would give the mistake away. A zero filler would
    // hide it.
    line.fill('9');
    // Text longer than k_line_max_length is cut without notice, which keeps the zero byte's index
    // within that limit. A test that needs the whole text has to check the length itself, as
    // check_int_scan does.
    const std::size_t length = std::min<std::size_t>(typed.size(), k_line_max_length);
    for (std::size_t i = 0; i < length; ++i) line[i] = static_cast<std::uint8_t>(typed[i]);
    line[length] = 0;
    return line;
}

// The three answers a question can come to. The integer table expects all of them; a string scan
// has no overflow, so it ends in accepted or refused only.
enum class Outcome { accepted, overflow, refused };

// Returns plain C strings, so a failed comparison prints a word instead of a number. The
// assertions wrap one side in std::string; with a bare pointer on both sides, EXPECT_EQ would
// compare addresses and not text.
const char* outcome_name(Outcome outcome) {
    switch (outcome) {
        case Outcome::accepted: return "accepted";
        case Outcome::overflow: return "overflow";
        case Outcome::refused: return "refused";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point here when one is added.
    return "?";
}

// What the question decides once the scanner is done.
Outcome question_outcome(const std::uint8_t* line, NumberScan result, std::uint16_t next) {
    // Tested before the rest of the line is looked at. "40000abc" stops at position 5 with letters
    // behind it, yet comes out as overflow and not as refused.
    if (result == NumberScan::overflow) return Outcome::overflow;
    // The zero byte must be the first thing behind any blanks. For the string line "A" "B" with
    // both names quoted, the scan stops behind the first item, the blank is skipped, and the
    // second quote refuses the line.
    return line[skip_blanks(line, next)] == 0 ? Outcome::accepted : Outcome::refused;
}

// For string scans, which carry no result code: passing NumberScan::value leaves the test of what
// follows the item as the only way to fail.
Outcome question_outcome(const std::uint8_t* line, std::uint16_t next) {
    return question_outcome(line, NumberScan::value, next);
}

// ---------------------------------------------------------------------------------------
// The integer scanner

struct IntCase {
    const char* rule;
    std::string typed;
    Outcome outcome;
    int value;  // the answer when accepted; what was read before the stop when refused
    int next;   // where the scan stopped, for overflows and refused lines; -1: the end
};

// An accepted line is read to its end, trailing blanks included, because the integer scanner takes
// the blanks behind a number as part of it. For "  42  " the expected next is therefore 6, not 4;
// -1 stands for that length.
IntCase accepted(const char* rule, std::string typed, int value) {
    return {rule, std::move(typed), Outcome::accepted, value, -1};
}
// The expected value is 0, since an overflow delivers no number. A stop position is given only
// where text follows or the count is worth spelling out: "&H10000 Z" stops at 8, behind seven
// characters and one blank.
IntCase overflow(const char* rule, std::string typed, int next = -1) {
    return {rule, std::move(typed), Outcome::overflow, 0, next};
}
// Both numbers are needed, because a refused line still reports what was read. "1 2,3" gives 12
// with the stop at 3, on the comma; "12  abc" gives 12 with the stop at 4, since the blanks are
// consumed first.
IntCase refused(const char* rule, std::string typed, int value_read, int stop) {
    return {rule, std::move(typed), Outcome::refused, value_read, stop};
}

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as IntCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const IntCase& c, std::ostream* os) { *os << "\"" << c.typed << "\""; }

class IntScanTable : public testing::TestWithParam<IntCase> {};

// Runs every row of the three integer tables. The outcome is derived by question_outcome, while
// value and next are compared with what the scanner itself returned, so a line refused for the
// right reason but stopped at the wrong place still fails.
TEST_P(IntScanTable, ReadsTheAnswerAsTheQuestionTakesIt) {
    const IntCase& c = GetParam();
    const LineBuffer line = line_of(c.typed);
    const ScannedInt16 scanned = scan_int16_item(line.data(), 0);
    const Outcome outcome = question_outcome(line.data(), scanned.result, scanned.next);
    // An assertion and not an expectation: with the wrong outcome the value and the stop position
    // would only add misleading failures.
    ASSERT_EQ(outcome_name(outcome), std::string(outcome_name(c.outcome)));
    EXPECT_EQ(scanned.value, c.value);
    // The sentinel -1 becomes the length up to the zero byte. An explicit stop, 0 included, is
    // used as it stands, so the test has to be for a negative number and not for zero.
    const int expected_next = c.next < 0 ? static_cast<int>(line_length(line.data())) : c.next;
    EXPECT_EQ(scanned.next, expected_next);
}

// Far more digits than a 16-bit or 64-bit integer can hold. Alone they overflow; with E-36 behind
// them the value is 1234.567..., which rounds to 1235, so the scanner may not give up before it
// has seen the exponent.
const std::string k_forty_digits = "1234567890123456789012345678901234567890";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Decimal, IntScanTable,
    testing::Values(
        accepted("a plain number", "42", 42),
        accepted("blanks around the number", "  42  ", 42),
        accepted("tab and line feed are blanks", "\t7\n", 7),
        accepted("blanks inside the digits are skipped", "1 2 3", 123),
        accepted("a thousands gap", "1 000", 1000),
        accepted("a blank behind the sign", "- 4", -4),
        accepted("a plus sign", "+7", 7),
        accepted("minus zero is zero", "-0", 0),
        accepted("the largest", "32767", 32767),
        accepted("the smallest", "-32768", -32768),
        accepted("a half rounds up", "12.5", 13),
        accepted("a negative half rounds down", "-12.5", -13),
        accepted("more than a half rounds up", "12.7", 13),
        accepted("two and a half", "2.5", 3),
        accepted("minus two and a half", "-2.5", -3),
        accepted("a half alone", "0.5", 1),
        accepted("a point without a leading digit", ".5", 1),
        accepted("a trailing point", "5.", 5),
        accepted("just under a half", "0.49", 0),
        accepted("just under the largest plus a half", "32767.4", 32767),
        accepted("just under the smallest less a half", "-32768.4", -32768),
        accepted("an exponent", "1e3", 1000),
        accepted("an exponent with a plus sign", "1E+2", 100),
        accepted("a negative exponent rounds the tenth away", "1e-1", 0),
        accepted("a negative exponent making a half", "25E-1", 3),
        accepted("a negative exponent making a negative half", "-25E-1", -3),
        accepted("D is an exponent letter too", "1D2", 100),
        accepted("d in lower case", "1d2", 100),
        accepted("a point and an exponent", "1.5E1", 15),
        accepted("an exponent letter without digits", "1.5E", 2),
        accepted("blanks inside the exponent", "1 E - 2", 0),
        accepted("a percent type mark", "5%", 5),
        accepted("a hash type mark", "5#", 5),
        accepted("a bang type mark", "5!", 5),
        accepted("a type mark behind a point", "5.%", 5),
        accepted("leading zeros", "000000000000000000000000000000000000000000000012", 12),
        accepted("forty digits scaled back into range", k_forty_digits + "E-36", 1235),
        accepted("many zeros after the point then a large exponent",
                 "0.00000000000000000000000000000000000000000000001E50", 1000),
        accepted("a huge negative exponent", "1E-99999", 0),
        accepted("a zero with a large negative exponent", "0E-99999", 0),
        accepted("a zero up to exponent 38", "0E38", 0),
        accepted("digits after the point lower the zero's exponent", "0.0E39", 0),
        accepted("an empty line", "", 0),
        accepted("blanks only", "     ", 0),
        accepted("a lone minus", "-", 0),
        accepted("a lone point", ".", 0),
        accepted("a lone E", "E", 0),
        accepted("a lone d", "d", 0),
        accepted("a lone type mark", "%", 0)),
    NameByRule());
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    HexadecimalAndOctal, IntScanTable,
    testing::Values(accepted("hexadecimal in lower case", "&hff", 255),
                    accepted("the top bit set is negative", "&H8000", -32768),
                    accepted("all bits set", "&HFFFF", -1),
                    accepted("the largest positive pattern", "&H7FFF", 32767),
                    accepted("leading zeros do not widen the pattern", "&H0000FFFF", -1),
                    accepted("blanks inside a hexadecimal number", "& h 1 f", 31),
                    accepted("E is a hexadecimal digit", "&HE", 14),
                    accepted("D is a hexadecimal digit", "&HD", 13),
                    accepted("E is a digit so a type mark may follow", "&H1E2%", 482),
                    accepted("a type mark behind hexadecimal digits", "&HFF%", 255),
                    accepted("octal without a letter", "&777", 511),
                    accepted("octal all bits set", "&O177777", -1),
                    accepted("octal all bits set without a letter", "&177777", -1),
                    accepted("octal in lower case", "&o17", 15),
                    accepted("a type mark behind octal digits", "&O17%", 15),
                    accepted("an exponent scales octal digits", "&O17E1", 150),
                    accepted("a negative exponent on octal rounds like a decimal", "&O17e-1", 2),
                    accepted("an exponent scales the two's-complement value", "&O177777E1", -10),
                    accepted("octal zero up to exponent 38", "&O0E38", 0),
                    accepted("an ampersand alone", "&", 0),
        accepted("&H alone", "&H", 0),
                    accepted("a zero after the ampersand", "&0", 0)),
    NameByRule());
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Overflow, IntScanTable,
    testing::Values(
        overflow("beyond the largest", "40000"),
        overflow("one beyond the largest", "32768"),
        overflow("one below the smallest", "-32769"),
        overflow("the largest plus a half", "32767.5"),
        overflow("the smallest less a half", "-32768.5"),
        overflow("an exponent beyond the range", "1E5"),
        overflow("a fraction scaled beyond the range", "0.00001E10"),
        overflow("a fraction that rounds beyond the range",
                 "99999999999999999999999999999999999999999E-36"),
        overflow("forty digits", k_forty_digits),
        overflow("a huge exponent", "1E99999"),
        overflow("a zero with exponent 39", "0E39"),
        overflow("no digits with exponent 39", "E39"),
        overflow("a zero with a huge exponent", "0E99999"),
        overflow("a pattern wider than 16 bits", "&H10000"),
        overflow("octal wider than 16 bits", "&O200000"),
        overflow("octal zero with exponent 39", "&O0E39"),
        overflow("an octal value scaled beyond the range", "&O7777E2"),
        overflow("text behind an overflow stops the scan", "40000abc", 5),
        overflow("a wide pattern is read to its last digit", "&H10000 Z", 8)),
    NameByRule());
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(Refused, IntScanTable,
                         testing::Values(refused("letters behind the digits", "12abc", 12, 2),
                                         refused("letters behind blanks", "12  abc", 12, 4),
                                         refused("letters only", "abc", 0, 0),
                                         refused("a control code", "\x01", 0, 0),
                                         refused("a second number behind a comma", "1,2", 1, 1),
                                         refused("a comma behind skipped blanks", "1 2,3", 12, 3),
                                         refused("a type mark behind an exponent", "1E2%", 100, 3),
                                         refused("a point behind an exponent", "1E2.5", 100, 3),
                                         refused("a sign behind the digits", "5-", 5, 1),
                                         refused("a second decimal point", "1.2.3", 1, 3),
                                         refused("a second sign", "+-5", 0, 1),
                                         refused("a second type mark", "5%%", 5, 2),
                                         refused("an exponent behind a type mark", "5%E2", 5, 2),
                                         refused("a sign before the ampersand", "-&H1", 0, 1),
                                         refused("8 is not an octal digit", "&O8", 0, 2),
                                         refused("G is not a hexadecimal digit", "&HFG", 15, 3)),
                         NameByRule());
// clang-format on

TEST(IntScanPosition, StartsAtTheGivenPositionAndTakesAPositionPastTheEndAsTheEnd) {
    // The digits stand at 3 and 4 and the line is 6 long. Starting at 2, the scan passes the
    // blank, reads 12 and takes the last blank too, so it ends at 6; the x characters in front are
    // never seen.
    const LineBuffer line = line_of("xx 12 ");
    const ScannedInt16 from_middle = scan_int16_item(line.data(), 2);
    EXPECT_EQ(from_middle.value, 12);
    EXPECT_EQ(from_middle.next, 6);

    // Position 200 is treated as position 6, the zero byte: no digits, value 0, no overflow. Used
    // directly, it would lie in the filler digits or beyond, and next would point behind the line.
    const ScannedInt16 past_end = scan_int16_item(line.data(), 200);
    EXPECT_EQ(past_end.result, NumberScan::value);
    EXPECT_EQ(past_end.value, 0);
    EXPECT_EQ(past_end.next, 6);
}

// ---------------------------------------------------------------------------------------
// The string scanner

struct StringCase {
    const char* rule;
    std::string typed;
    Outcome outcome;
    // The expected text without enclosing quotes or outer blanks. It is checked on refused lines
    // as well: "A,B" must still deliver A.
    std::string item;
};

void PrintTo(const StringCase& c, std::ostream* os) { *os << "\"" << c.typed << "\""; }

class StringScanTable : public testing::TestWithParam<StringCase> {};

// Scans from position 0 and compares the outcome and the item independently, so that one failing
// does not hide the other.
TEST_P(StringScanTable, ReadsTheAnswerAsTheQuestionTakesIt) {
    const StringCase& c = GetParam();
    const LineBuffer line = line_of(c.typed);
    const ScannedString scanned = scan_string_item(line.data(), 0);
    // The scanner returns a start and a length within the line, not a copy of the text, so the
    // item is cut out of the buffer here, before the buffer goes out of scope.
    const std::string item(line.begin() + scanned.start,
                           line.begin() + scanned.start + scanned.length);
    EXPECT_EQ(outcome_name(question_outcome(line.data(), scanned.next)),
              std::string(outcome_name(c.outcome)));
    EXPECT_EQ(item, c.item);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    NameAnswerRules, StringScanTable,
    testing::Values(
        StringCase{"a plain name", "OLD.DBF", Outcome::accepted, "OLD.DBF"},
        StringCase{"lower case is kept", "old.dbf", Outcome::accepted, "old.dbf"},
        StringCase{"leading and trailing blanks are dropped", "   NEW.DBF   ", Outcome::accepted,
                   "NEW.DBF"},
        StringCase{"inner blanks stay", "MY  FILE", Outcome::accepted, "MY  FILE"},
        StringCase{"tab and line feed lead like blanks", "\t\n NAME", Outcome::accepted, "NAME"},
        StringCase{"a comma refuses the line", "A,B", Outcome::refused, "A"},
        StringCase{"blanks before the comma are dropped", "A  ,B", Outcome::refused, "A"},
        StringCase{"a lone comma", ",", Outcome::refused, ""},
        StringCase{"a quote inside an unquoted name belongs to it", "AB\"C\"D", Outcome::accepted,
                   "AB\"C\"D"},
        StringCase{"control codes are kept", "A\x01\x7f\xff", Outcome::accepted, "A\x01\x7f\xff"},
        StringCase{"a quoted item may hold a comma", "\"A,B\"", Outcome::accepted, "A,B"},
        StringCase{"a quoted item keeps its blanks and case", "  \"  x Y \"  ", Outcome::accepted,
                   "  x Y "},
        StringCase{"an unclosed quote runs to the end with its trailing blanks", "\"abc  ",
                   Outcome::accepted, "abc  "},
        StringCase{"a lone quote", "\"", Outcome::accepted, ""},
        StringCase{"text behind the closing quote refuses the line", "\"ab\"cd", Outcome::refused,
                   "ab"},
        StringCase{"a second quoted item refuses the line", "\"A\" \"B\"", Outcome::refused, "A"},
        StringCase{"a comma behind the closing quote refuses the line", "\"A\",B", Outcome::refused,
                   "A"},
        StringCase{"two quotes are the empty string", "\"\"", Outcome::accepted, ""},
        StringCase{"an empty line is the empty string", "", Outcome::accepted, ""},
        StringCase{"blanks only are the empty string", "    ", Outcome::accepted, ""},
        StringCase{"a full line is taken whole", std::string(k_line_max_length, 'N'),
                   Outcome::accepted, std::string(k_line_max_length, 'N')}),
    NameByRule());
// clang-format on

TEST(StringScanPosition, StartsAtTheGivenPositionAndTakesAPositionPastTheEndAsTheEnd) {
    // The B stands at 3, behind a blank that is skipped, and the blank at 4 is consumed behind it:
    // start 3, length 1, next 5. The comma at 1 lies before the starting position and plays no
    // part.
    const LineBuffer line = line_of("A, B ");
    const ScannedString from_middle = scan_string_item(line.data(), 2);
    EXPECT_EQ(from_middle.start, 3);
    EXPECT_EQ(from_middle.length, 1);
    EXPECT_EQ(from_middle.next, 5);

    // For a start past the end only length and next are fixed; where an empty item starts is left
    // open.
    const ScannedString past_end = scan_string_item(line.data(), 300);
    EXPECT_EQ(past_end.length, 0);
    EXPECT_EQ(past_end.next, 5);
}

// ---------------------------------------------------------------------------------------
// Robustness over random lines

constexpr int k_random_lines = 20000;
// Signs, exponent letters, the ampersand prefixes and type marks, so that random lines come close
// to real numbers. The blank, comma and quote also bring the string scanner's special cases into
// play.
const std::string k_number_characters = "0123456789.+-eEdD&hHoO%#! ,\"";

// A line of 0..max_length bytes from the alphabet; the empty alphabet stands for every byte
// but zero.
std::string random_line(std::mt19937& random, const std::string& alphabet, int max_length) {
    // Both bounds are inclusive, so empty lines and lines of exactly max_length occur.
    const int length = std::uniform_int_distribution<int>(0, max_length)(random);
    std::string typed;
    for (int i = 0; i < length; ++i) {
        if (alphabet.empty()) {
            // Zero is left out because it would end the line early, and its length would no longer
            // match typed. The distribution works on int since the standard does not allow
            // character types there.
            typed.push_back(static_cast<char>(std::uniform_int_distribution<int>(1, 255)(random)));
        } else {
            // The upper bound is inclusive, hence the -1. The branch is reached only with a
            // non-empty alphabet, so the subtraction cannot wrap.
            std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
            typed.push_back(alphabet[pick(random)]);
        }
    }
    return typed;
}

// The line in a buffer of exactly its length and the zero byte, so that a read past the
// zero byte leaves the allocation (and a sanitizer build reports it).
std::vector<std::uint8_t> exact_line_of(const std::string& typed) {
    // Each char is converted to an unsigned byte, so 0xFF arrives as 255 whether char is signed or
    // not.
    std::vector<std::uint8_t> line(typed.begin(), typed.end());
    line.push_back(0);
    return line;
}

// The value is compared on overflow too; both scans must then give 0.
bool same_scan(const ScannedInt16& a, const ScannedInt16& b) {
    return a.result == b.result && a.value == b.value && a.next == b.next;
}

bool same_scan(const ScannedString& a, const ScannedString& b) {
    return a.start == b.start && a.length == b.length && a.next == b.next;
}

// Checks what must hold of an integer scan whatever was typed: first for every line, then, for
// accepted ones, that blanks around them change nothing. A failed ASSERT leaves only this
// function, so the caller has to ask for fatal failures itself.
void check_int_scan(const std::string& typed) {
    SCOPED_TRACE("\"" + typed + "\"");
    const LineBuffer line = line_of(typed);
    const std::uint16_t length = line_length(line.data());
    // Guards the test's own input: a zero byte within typed, or a line cut by line_of, would make
    // the positions below refer to a different text.
    ASSERT_EQ(length, typed.size());
    const ScannedInt16 scanned = scan_int16_item(line.data(), 0);

    // Fatal, because next is used below to cut typed, and substr throws when the start or the
    // assumptions about the length are off.
    ASSERT_LE(scanned.next, length);
    // The blanks behind a number belong to it.
    EXPECT_EQ(skip_blanks(line.data(), scanned.next), scanned.next);
    if (scanned.result == NumberScan::overflow) {
        EXPECT_EQ(scanned.value, 0);
    }
    // The temporary vector lives to the end of this full expression, and the result holds numbers
    // and no pointers, so passing its data() is sound here. Keeping that pointer for a later
    // statement would not be.
    EXPECT_TRUE(same_scan(scan_int16_item(exact_line_of(typed).data(), 0), scanned))
        << "the bytes behind the zero byte changed the scan";

    // Nothing behind `next` was read: the line cut there scans the same.
    const std::string read_part = typed.substr(0, scanned.next);
    // The cut line ends in a zero byte and filler digits where the original went on. For "12abc"
    // only "12" is left, and it must scan as 12 with next 2 again.
    EXPECT_TRUE(same_scan(scan_int16_item(line_of(read_part).data(), 0), scanned))
        << "the scan depends on text behind where it stopped";

    // Overflows and refused lines leave here; the checks below hold only of a line the question
    // would take.
    if (question_outcome(line.data(), scanned.result, scanned.next) != Outcome::accepted) {
        return;
    }
    // An accepted answer stays the same answer with blanks around it.
    const std::size_t room = k_line_max_length - typed.size();
    // At most three blanks, fewer if the line is nearly full, and none if it is full, so that
    // line_of never cuts the padded text. The room cannot wrap, as the length check above has
    // shown that typed fits.
    const std::size_t blanks = std::min<std::size_t>(room, 3);
    const LineBuffer padded = line_of(std::string(blanks, ' ') + typed);
    const ScannedInt16 padded_scan = scan_int16_item(padded.data(), 0);
    EXPECT_EQ(padded_scan.result, NumberScan::value);
    EXPECT_EQ(padded_scan.value, scanned.value);
    // Leading blanks only shift the stop: "12" ends at 2, and with three blanks in front at 5.
    EXPECT_EQ(padded_scan.next, scanned.next + blanks);
    // Tabs are used behind the number and spaces in front, so both kinds of blank are tried. The
    // outcome is recomputed in full, since the added tabs must not turn an accepted line into a
    // refused one.
    const LineBuffer trailed = line_of(typed + std::string(blanks, '\t'));
    const ScannedInt16 trailed_scan = scan_int16_item(trailed.data(), 0);
    EXPECT_EQ(question_outcome(trailed.data(), trailed_scan.result, trailed_scan.next),
              Outcome::accepted);
    EXPECT_EQ(trailed_scan.value, scanned.value);
}

// The counterpart for string scans: the bounds first, then independence from the bytes behind the
// stop, then the shape of the item. The bounds are fatal because the cuts below index with them.
void check_string_scan(const std::string& typed) {
    SCOPED_TRACE("\"" + typed + "\"");
    const LineBuffer line = line_of(typed);
    const std::uint16_t length = line_length(line.data());
    const ScannedString scanned = scan_string_item(line.data(), 0);

    // The item ends at or before the stop, since a closing quote or blanks may lie between them.
    // In "ab" with its quotes, the item starts at 1 and is 2 long, so it ends at 3, one before the
    // closing quote's far side.
    ASSERT_LE(scanned.start + scanned.length, scanned.next);
    ASSERT_LE(scanned.next, length);
    EXPECT_TRUE(same_scan(scan_string_item(exact_line_of(typed).data(), 0), scanned))
        << "the bytes behind the zero byte changed the scan";
    const std::string read_part = typed.substr(0, scanned.next);
    EXPECT_TRUE(same_scan(scan_string_item(line_of(read_part).data(), 0), scanned))
        << "the scan depends on text behind where it stopped";

    // A quoted item holds no quote; an unquoted one holds no comma and neither starts nor
    // ends with a blank.
    const std::string item = typed.substr(scanned.start, scanned.length);
    // The item counts as quoted if the byte before it is a quote and that quote is the first byte
    // behind the leading blanks. With two blanks before a quoted A, skip_blanks gives 2 and the
    // item starts at 3. Testing start > 0 first keeps start - 1 from indexing before the text.
    const bool quoted = scanned.start > 0 && typed[scanned.start - 1] == '"' &&
                        skip_blanks(line.data(), 0) == scanned.start - 1;
    if (quoted) {
        EXPECT_EQ(item.find('"'), std::string::npos);
    } else if (!item.empty()) {
        // Reached only with a non-empty item, because front() and back() are undefined on an empty
        // string.
        EXPECT_EQ(item.find(','), std::string::npos);
        EXPECT_NE(item.front(), ' ');
        EXPECT_NE(item.back(), ' ');
    }
}

TEST(ScanRobustness, RandomBytesAndNumberCharactersKeepTheInvariants) {
    struct Kind {
        std::string alphabet;
        int max_length;
    };
    // Long lines of number characters are seldom accepted answers; short ones often are, so
    // they exercise what must hold of accepted answers.
    const Kind kinds[] = {{"", k_line_max_length},
                          {k_number_characters, k_line_max_length},
                          {k_number_characters, 10}};
    // A fixed seed makes a failure repeatable with the same standard library. All kinds draw from
    // this one generator, so changing a count, a length or their order also changes the lines that
    // come later.
    std::mt19937 random(20240611u);
    for (const Kind& kind : kinds) {
        for (int n = 0; n < k_random_lines; ++n) {
            const std::string typed = random_line(random, kind.alphabet, kind.max_length);
            check_int_scan(typed);
            check_string_scan(typed);
            // Stops at the first fatal failure, which would otherwise be repeated for thousands of
            // lines. Failed expectations do not stop the loop.
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(ScanRobustness, LinesOfBlanksOnlyGiveZeroAndTheEmptyString) {
    std::mt19937 random(7u);
    const std::string blanks = " \t\n";
    for (int n = 0; n < 2000; ++n) {
        const std::string typed = random_line(random, blanks, k_line_max_length);
        // The trace shows the round and not the text, which would be invisible in the output.
        SCOPED_TRACE(n);
        const LineBuffer line = line_of(typed);
        const ScannedInt16 number = scan_int16_item(line.data(), 0);
        EXPECT_EQ(number.result, NumberScan::value);
        EXPECT_EQ(number.value, 0);
        // Blanks alone are consumed to the last one, even though no digit was found.
        EXPECT_EQ(number.next, typed.size());
        const ScannedString text = scan_string_item(line.data(), 0);
        EXPECT_EQ(text.length, 0);
        EXPECT_EQ(text.next, typed.size());
    }
}

// Random well-formed decimal numbers, with blanks and letter cases mixed in, against the C
// library's own reading of the same number written compactly.
struct DecimalSample {
    std::string typed;    // as the user might type it
    std::string compact;  // the same number for strtod
    // Kept apart because the value alone cannot tell whether a zero overflows: strtod gives 0 for
    // any exponent.
    bool mantissa_zero;   // no digit other than 0 in the mantissa
    int zero_exponent;    // the written exponent less the digits after the point
};

// Builds both spellings side by side. At most 87 characters are written (two signs, 80 mantissa
// digits, a point, a letter, three exponent digits), 174 with a blank before each. Raising the
// counts could make line_of cut the typed form while the compact one stays whole.
DecimalSample random_decimal(std::mt19937& random) {
    // Gives 0 to n - 1, so n must be at least 1.
    auto below = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    DecimalSample sample{"", "", true, 0};
    // Writes one character to the typed form, in one case of four with a blank or tab before it.
    // The compact form never gets the blank, and a compact_char of 0 leaves the character out of
    // it altogether.
    auto put = [&](char typed_char, char compact_char) {
        if (below(4) == 0) sample.typed.push_back(" \t"[below(2)]);
        sample.typed.push_back(typed_char);
        if (compact_char != 0) sample.compact.push_back(compact_char);
    };
    // A digit is 0 with a chance of 1/3 plus 2/3 times 1/10, that is 40 percent. One digit other
    // than 0 clears mantissa_zero for good.
    auto digits = [&](int count, int& counter) {
        for (int i = 0; i < count; ++i) {
            // Mostly zeros in some samples, so that long runs of zeros are met.
            const char digit = static_cast<char>('0' + (below(3) == 0 ? 0 : below(10)));
            if (digit != '0') sample.mantissa_zero = false;
            put(digit, digit);
            ++counter;
        }
    };
    if (below(3) == 0) {
        const char sign = below(2) == 0 ? '-' : '+';
        put(sign, sign);
    }
    int integer_digits = 0;
    int fraction_digits = 0;
    digits(below(41), integer_digits);
    if (below(2) == 0) {
        put('.', '.');
        digits(below(41), fraction_digits);
    }
    if (integer_digits + fraction_digits == 0) digits(1, integer_digits);
    int exponent = 0;
    if (below(2) == 0) {
        const char letter = "eEdD"[below(4)];
        // The letter goes to the typed form only: strtod does not know D as an exponent letter,
        // and the compact form gets its own e once digits are certain.
        put(letter, 0);
        char sign = 0;
        if (below(2) == 0) {
            sign = below(2) == 0 ? '-' : '+';
            put(sign, 0);
        }
        std::string exponent_digits;
        for (int i = below(4); i > 0; --i)
            exponent_digits.push_back(static_cast<char>('0' + below(10)));
        // Without digits the letter and sign stay in the typed form alone and the exponent is 0:
        // "1.5E-" has the compact form "1.5", as the scanner takes an exponent without digits for
        // none.
        if (!exponent_digits.empty()) {
            sample.compact.push_back('e');
            if (sign != 0) sample.compact.push_back(sign);
            for (const char d : exponent_digits) put(d, d);
            // At most three digits, so atoi cannot overflow, and leading zeros do no harm: "007"
            // is 7.
            exponent = std::atoi(exponent_digits.c_str()) * (sign == '-' ? -1 : 1);
        }
    }
    sample.zero_exponent = exponent - fraction_digits;
    return sample;
}

TEST(ScanRobustness, DecimalNumbersRoundAsTheCLibraryReadsThem) {
    std::mt19937 random(1987u);
    for (int n = 0; n < k_random_lines; ++n) {
        const DecimalSample sample = random_decimal(random);
        SCOPED_TRACE("\"" + sample.typed + "\" read as " + sample.compact);
        Outcome expected = Outcome::accepted;
        long expected_value = 0;
        // A zero overflows by its exponent alone, lowered by the digits after the point: 0E39 has
        // 39 and overflows, 0.0E39 has 38 and is accepted as 0.
        if (sample.mantissa_zero) {
            if (sample.zero_exponent > 38) expected = Outcome::overflow;
        } else {
            // std::round takes halves away from zero, as the scanner does: 12.5 gives 13 and -12.5
            // gives -13. The range is tested after rounding, so 32767.4 passes and 32767.5 does
            // not. An exponent too large for a double gives infinity, which lands in the overflow
            // branch.
            const double rounded = std::round(std::strtod(sample.compact.c_str(), nullptr));
            if (rounded < -32768.0 || rounded > 32767.0) {
                expected = Outcome::overflow;
            } else {
                expected_value = static_cast<long>(rounded);
            }
        }
        const LineBuffer line = line_of(sample.typed);
        const ScannedInt16 scanned = scan_int16_item(line.data(), 0);
        ASSERT_EQ(outcome_name(question_outcome(line.data(), scanned.result, scanned.next)),
                  std::string(outcome_name(expected)));
        // Holds for overflows as well, because expected_value is still 0 then, and so is the
        // scanner's value.
        ASSERT_EQ(scanned.value, expected_value);
    }
}

}  // namespace

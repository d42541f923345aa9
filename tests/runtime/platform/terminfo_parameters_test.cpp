// The expansion of parameterised terminfo strings: the forms real entries use, and what
// cannot be held against ncurses' tparm (terminfo_reference_test.cpp does that for the
// rest): %s and %l of the number parameters, the arithmetic that overflows or divides the
// least number by -1, the output's ends, malformed patterns, and the variables kept from one
// expansion to the next. Then the padding taken out as tputs takes it, and taken out before
// the expansion.
#include "runtime/platform/text/terminfo_parameters.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using namespace std::string_literals;

constexpr TerminfoParameters k_parameters = {{3, 7, 11, 13, 17, 19, 23, 29, 31}};

std::string expand(const std::string& pattern,
                   const TerminfoParameters& parameters = k_parameters) {
    TerminfoStaticVariables statics = {};
    return terminfo_expand(pattern, parameters, statics);
}

struct ExpansionCase {
    const char* what;
    std::string pattern;
    TerminfoParameters parameters;
    std::string expected;
};

const ExpansionCase k_cases[] = {
    // Real entries' strings.
    {"xterm cup", "\x1b[%i%p1%d;%p2%dH", k_parameters, "\x1b[4;8H"},
    {"xterm csr", "\x1b[%i%p1%d;%p2%dr", {{0, 23}}, "\x1b[1;24r"},
    {"xterm Ss", "\x1b[%p1%d q", {{4}}, "\x1b[4 q"},
    {"adm3a cup: characters offset by a blank", "\x1b=%p1%' '%+%c%p2%' '%+%c", k_parameters,
     "\x1b=#'"},
    {"hp2645 cup: columns first, two digits", "\x1b&a%p2%2dc%p1%2dY", k_parameters, "\x1b&a 7c 3Y"},
    {"padding is left to the caller", "\x1b[H$<5>", k_parameters, "\x1b[H$<5>"},
    // %s and %l pop a number: an empty string, formatted, and its length.
    {"%s of a parameter", "<%p1%s>", k_parameters, "<>"},
    {"%s with a width", "<%p1%:-4s>", k_parameters, "<    >"},
    {"%l of a parameter", "%p1%l%d", k_parameters, "0"},
    // 32-bit arithmetic that wraps.
    {"sum past the largest", "%{2147483647}%p1%+%d", k_parameters, "-2147483646"},
    {"least divided by -1", "%{2147483647}%{1}%+%{0}%{1}%-%/%d", k_parameters,
     std::to_string(INT_MIN)},
    {"least modulo -1", "%{2147483647}%{1}%+%{0}%{1}%-%m%d", k_parameters, "0"},
    {"division by 0", "%p1%{0}%/%d", k_parameters, "0"},
    {"modulo 0", "%p1%{0}%m%d", k_parameters, "0"},
    {"constant past 32 bits", "%{4294967299}%d", k_parameters, "3"},
    {"%i twice adds once", "%i%i%p1%d", k_parameters, "4"},
    // The ends of the output.
    {"%c of 0 sends 0x80", "%{0}%c", k_parameters, "\x80"},
    {"%c of 256 ends the string", "A%{256}%cB%p1%d", k_parameters, "A"},
    {"the pattern ends at a NUL", "ab\0%p1%d"s, k_parameters, "ab"},
    {"widths beyond 10000 drop the format", "%p1%10001d", k_parameters, "3"},
    // Malformed patterns.
    {"pops from an empty stack give 0", "%p1%+%d%c", k_parameters, "3\x80"},
    {"a full stack drops pushes",
     "%{1}%{2}%{3}%{4}%{5}%{6}%{7}%{8}%{9}%{10}%{11}%{12}%{13}%{14}%{15}%{16}%{17}%{18}"
     "%{19}%{20}%{21}%d",
     k_parameters, "20"},
    {"a '%' at the end", "ab%", k_parameters, "ab"},
    {"%p at the end", "a%p", k_parameters, "a"},
    {"%p0 and %pz push nothing", "%p0%pz%d", k_parameters, "0"},
    {"%' at the end", "%'", k_parameters, ""},
    {"%{ unfinished", "%{12", k_parameters, ""},
    {"%{ without its brace eats a character", "%{12x%d", k_parameters, "12"},
    {"an unknown operation", "a%zb", k_parameters, "ab"},
    {"%? never finished", "%?%p1%tyes", k_parameters, "yes"},
    {"%t false with no %e or %;", "a%?%{0}%tyes", k_parameters, "a"},
    {"%e and %; alone", "a%eb%;c", k_parameters, "ac"},
    {"%P of no variable", "%p1%P#%d", k_parameters, "3"},
    // Conditionals.
    {"else-if chain, first", "%?%p1%{3}%=%tthree%e%p1%{4}%=%tfour%eother%;", k_parameters, "three"},
    {"else-if chain, second", "%?%p1%{3}%=%tthree%e%p1%{4}%=%tfour%eother%;", {{4}}, "four"},
    {"else-if chain, last", "%?%p1%{3}%=%tthree%e%p1%{4}%=%tfour%eother%;", {{5}}, "other"},
    {"nested, skipped whole", "%?%{0}%t%?%{1}%tA%eB%;C%eD%;E", k_parameters, "DE"},
    {"%% inside a skipped part", "%?%{0}%t%%;X%eY%;", k_parameters, "Y"},
    // Termcap-style patterns have their parameters on the stack, two at most.
    {"termcap style", "%d;%d;%d", k_parameters, "3;7;0"},
};

TEST(TerminfoExpansion, ExpandsEachCase) {
    for (const ExpansionCase& c : k_cases) {
        EXPECT_EQ(expand(c.pattern, c.parameters), c.expected) << c.what;
    }
}

TEST(TerminfoExpansion, CutsTheResultAtItsLimit) {
    EXPECT_EQ(expand("%p1%9999d%p1%9999d"), std::string(k_terminfo_expansion_limit, ' '));
}

// A to Z keep their values from one expansion to the next; a to z start at 0 in each.
TEST(TerminfoExpansion, KeepsTheStaticVariablesOnly) {
    TerminfoStaticVariables statics = {};
    EXPECT_EQ(terminfo_expand("%p1%PA%p2%Pa%gA%ga%+%d", k_parameters, statics), "10");
    EXPECT_EQ(terminfo_expand("%gA%d,%ga%d", k_parameters, statics), "3,0");
    TerminfoStaticVariables other = {};
    EXPECT_EQ(terminfo_expand("%gA%d", k_parameters, other), "0");
}

struct PaddingCase {
    const char* what;
    std::string text;
    std::string sent;
};

const PaddingCase k_padding_cases[] = {
    {"a delay", "a$<1000>b", "ab"},
    {"a delay per line and a mandatory one", "$<2*/>z", "z"},
    {"tenths", "a$<1.55*>c", "ac"},
    {"tenths alone", "a$<.5>b", "ab"},
    {"two delays", "\x1b[H$<5>\x1b[J$<50>", "\x1b[H\x1b[J"},
    {"the delay ends at its digits: one character more goes", "a$<5x>b", "a>b"},
    {"no digit after \"$<\"", "a$<x>b", "a$<x>b"},
    {"no '>' after it", "a$<5", "a$<5"},
    {"'$' takes the character after it", "$$<1>", "$$<1>"},
    {"'$' at the end", "a$", "a$"},
    {"\"$<\" at the end", "a$<", "a$<"},
};

TEST(TerminfoPadding, IsTakenOutAsTputsTakesIt) {
    for (const PaddingCase& c : k_padding_cases) {
        EXPECT_EQ(terminfo_strip_padding(c.text), c.sent) << c.what;
    }
}

// wy60-42's cup sends row 4 and column 28 as "$<": taken out after the expansion, that and
// the padding behind it would go as one delay.
TEST(TerminfoPadding, IsTakenOutOfThePatternBeforeItIsExpanded) {
    const std::string wy60_cup = "\x1b=%p1%' '%+%c%p2%' '%+%c$<2>";
    TerminfoStaticVariables statics = {};
    EXPECT_EQ(terminfo_output(wy60_cup, {{4, 28}}, statics), "\x1b=$<");
    EXPECT_EQ(terminfo_output(wy60_cup, {{0, 0}}, statics), "\x1b=  ");
    EXPECT_EQ(terminfo_output("\x1b[%i%p1%d;%p2%dH$<5>", {{4, 28}}, statics), "\x1b[5;29H");
}

}  // namespace

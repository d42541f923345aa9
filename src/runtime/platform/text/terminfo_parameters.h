// The expansion of a parameterised terminfo string (cup, csr, Ss...): the stack language
// terminfo(5) describes, read as ncurses' tparm reads it, its quirks included, so that a
// terminal gets the bytes a curses program would send it.
//
// Pure. Understood: %% %c %s %d %o %x %X with printf's flags, width and precision
// (%[[:]flags][width[.precision]][cdoxXs]; flags '#' and ' ', and '-' after a ':'), %p1 to
// %p9, %P and %g with the variables a-z (cleared at each expansion) and A-Z (kept in a
// TerminfoStaticVariables from one expansion to the next), %'c', %{nn}, %l, the arithmetic
// %+ %- %* %/ %m, the bit operations %& %| %^, the comparisons %= %> %<, %A %O %! %~, %i, and
// the conditionals %? %t %e %; with else-if chains. Padding ($<..>) is left in the result of
// terminfo_expand; terminfo_output takes it out of the pattern first, as a terminal is sent it.
//
// Conventions, all of them tparm's: the stack holds 20 numbers, a push onto a full stack is
// lost and a pop from an empty one gives 0; the parameters are numbers, so %s prints an empty
// string (formatted) and %l gives 0; arithmetic wraps at 32 bits, and dividing by 0 gives 0;
// %c of 0 sends 0x80 (a NUL would end the string), and of another multiple of 256 ends the
// result, as the NUL it is ends tparm's; %i adds 1 to the first two parameters once. A
// pattern with no %p1-%p9 is read as termcap's were: up to two parameters are on the stack
// before it starts, the first on top. Any other character after a '%' does nothing; an
// unfinished directive at the end is dropped. The pattern ends at its first NUL, and the
// result is cut at k_terminfo_expansion_limit bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr int k_terminfo_parameter_count = 9;
inline constexpr std::size_t k_terminfo_expansion_limit = 4096;

struct TerminfoParameters {
    int values[k_terminfo_parameter_count];  // %p1 to %p9
};

// The variables A to Z of one terminal, 0 at its start.
struct TerminfoStaticVariables {
    int values[26];
};

std::string terminfo_expand(std::string_view pattern, const TerminfoParameters& parameters,
                            TerminfoStaticVariables& statics);

// The text with its padding taken out as tputs reads it, sending no delay: "$<" followed by a
// digit or '.' and, somewhere after, a '>' starts a delay (digits, one '.' and its digits,
// then any '*' and '/'), which is dropped with the one character behind it (the '>', as a
// rule); any other '$' is sent with the character after it. The terminals this runs on need
// no delays.
std::string terminfo_strip_padding(std::string_view text);

// The bytes a terminal is sent for a parameterised capability: the padding taken out of the
// pattern first, so that a character an expansion makes ("$<" from %c, say) is sent as it is,
// then the pattern expanded.
std::string terminfo_output(std::string_view pattern, const TerminfoParameters& parameters,
                            TerminfoStaticVariables& statics);

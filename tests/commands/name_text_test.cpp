// File names as printed text: clean names as they stand, the others quoted byte for byte as
// `ls --quoting-style=shell-escape` quotes them (coreutils 9.1, LC_ALL=C.UTF-8, the expected
// texts taken from ls on files of these names), names as shell words that a shell reads back
// as the same bytes, and names as UTF-8 for JSON.
#include "commands/name_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// What a shell (bash, zsh, ksh) makes of one word built of '...', $'...', backslashes and plain
// characters: the bytes it would pass; nullopt when the word is not whole (an open quote) or
// holds a character that would end it or expand. Only what the quoting here can produce.
std::optional<std::string> shell_reading(std::string_view word) {
    // The pieces are joined as they come, with nothing between them: 'a'$'\033''b' gives the
    // letter a, the byte 1B and the letter b. An empty word gives an empty text and not nullopt.
    std::string bytes;
    std::size_t at = 0;
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    while (at < word.size()) {
        const char c = word[at];
        if (c == '\'') {
            // Nothing is special inside plain quotes, not even a backslash, so the piece runs to
            // the very next quote. That is why a quote in a name has to be written outside them:
            // it's becomes 'it'\''s'.
            const std::size_t end = word.find('\'', at + 1);
            if (end == std::string_view::npos) return std::nullopt;
            bytes.append(word.substr(at + 1, end - at - 1));
            at = end + 1;
        } else if (c == '$' && at + 1 < word.size() && word[at + 1] == '\'') {
            at += 2;
            // Ends at a quote without a backslash before it. An escaped quote is taken together
            // with its backslash further down, so it never reaches the test for the end.
            for (;;) {
                if (at >= word.size()) return std::nullopt;
                if (word[at] == '\'') break;
                if (word[at] != '\\') {
                    bytes += word[at++];
                    continue;
                }
                // A word that stops right behind the backslash has its quote still open, so it is
                // not whole either.
                if (++at >= word.size()) return std::nullopt;
                // The order is that of the codes 7 to 13, so a letter's place added to BEL gives
                // its byte: n stands at 3, and 7 + 3 is 10, the newline. Another order of these
                // letters would give wrong bytes.
                const std::string_view letters = "abtnvfr";
                const std::size_t letter = letters.find(word[at]);
                if (letter != std::string_view::npos) {
                    bytes += static_cast<char>('\a' + letter);
                    ++at;
                } else if (octal(word[at])) {
                    // At most three digits belong to an escape, and a further digit is a character
                    // of its own. For \033 the value goes 0, 3, 27, which is ESC; for \342 it goes
                    // 3, 28, 226, the byte E2.
                    int value = 0;
                    for (int digits = 0; digits < 3 && at < word.size() && octal(word[at]);
                         ++digits) {
                        value = value * 8 + (word[at++] - '0');
                    }
                    bytes += static_cast<char>(value);
                } else {
                    bytes += word[at++];  // \\ \' \"
                }
            }
            // The loop stops on the closing quote, which is stepped over here so that it does not
            // open a new piece.
            ++at;
        } else if (c == '\\') {
            // Outside quotes a backslash makes the next character plain, whatever it is. With
            // nothing behind it the word is not whole.
            if (at + 1 >= word.size()) return std::nullopt;
            bytes += word[at + 1];
            at += 2;
        } else {
            // A dollar gets here only when no quote follows it. The single quote and the backslash
            // are missing from the list because the branches above have taken them, and bytes
            // above 7F pass as plain characters.
            if (std::string_view(" \t\n\"$`!*?[]~#;&|<>(){}=").find(c) != std::string_view::npos) {
                return std::nullopt;
            }
            bytes += c;
            ++at;
        }
    }
    return bytes;
}

// `rule` is printed when a case fails. A name made from a plain literal ends at its first zero
// byte, so a case with NUL would have to be built with a length, as in the table for
// name_needs_quoting.
struct NameCase {
    const char* rule;
    std::string name;
    std::string quoted;
};

// Names that hold a control character or bytes that are no UTF-8, and what ls printed for them.
const std::vector<NameCase>& names_ls_quotes() {
    // Some names use octal escapes because a hexadecimal one takes in every hex digit behind it:
    // "a\x1bb" would not be ESC and b. The expected texts are raw strings to keep their
    // backslashes, so the one with a no-break space is joined from an ordinary literal, which
    // turns \xc2\xa0 into bytes, and a raw one. The list is built on the first call and kept, so
    // the reference stays good.
    static const std::vector<NameCase> cases = {
        {"an ESC as octal", "a\033b", R"('a'$'\033''b')"},
        {"a colour sequence: only the ESC escaped", "x\x1b[31m", R"('x'$'\033''[31m')"},
        {"BEL as \\a", "bel\a", R"('bel'$'\a')"},
        {"a newline as \\n between two runs", "new\nline", R"('new'$'\n''line')"},
        {"a leading tab: an empty run first", "\ttab", R"(''$'\t''tab')"},
        {"BS VT FF CR in one $'...'", "\b\v\f\r", R"(''$'\b\v\f\r')"},
        {"two newlines in one $'...'", "\n\n", R"(''$'\n\n')"},
        {"newlines between runs", "a\nb\nc", R"('a'$'\n''b'$'\n''c')"},
        {"other C0 characters as octal", "a\001b", R"('a'$'\001''b')"},
        {"US, the last of C0, at the end", "az\x1f", R"('az'$'\037')"},
        {"DEL as octal", "del\x7f", R"('del'$'\177')"},
        {"a lone continuation byte", "x\x80y", R"('x'$'\200''y')"},
        {"a byte FF", "\xff", R"(''$'\377')"},
        {"a lone lead byte at the end", "lead\xc3", R"('lead'$'\303')"},
        {"a lone lead byte alone", "\xc3", R"(''$'\303')"},
        {"a cut sequence before a letter", "\342\202a", R"(''$'\342\202''a')"},
        {"a cut sequence before a character", "\xe2\x82\xc3\xa9", R"(''$'\342\202''é')"},
        {"the C1 NEL, both its bytes", "c1\xc2\x85z", R"('c1'$'\302\205''z')"},
        {"the first and last C1 characters", "\xc2\x80\xc2\x9f", R"(''$'\302\200\302\237')"},
        {"an overlong two-byte form", "\xc0\x80", R"(''$'\300\200')"},
        {"an overlong three-byte form", "\xe0\x80\x80", R"(''$'\340\200\200')"},
        {"an overlong four-byte form", "\xf0\x80\x80\x80", R"(''$'\360\200\200\200')"},
        {"a surrogate", "\xed\xa0\x80", R"(''$'\355\240\200')"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", R"(''$'\364\220\200\200')"},
        {"a five-byte form", "\xf8\x88\x80\x80\x80", R"(''$'\370\210\200\200\200')"},
        {"accented letters as they are", "caf\xc3\xa9\n", R"('café'$'\n')"},
        {"a four-byte character as it is", "\xf0\x9f\x98\x80\n", R"('😀'$'\n')"},
        {"a no-break space as it is", "a\xc2\xa0\n",
         "'a\xc2\xa0'"
         R"($'\n')"},
        {"blanks inside the quotes, a tab escaped", "a b\tc", R"('a b'$'\t''c')"},
        {"a dollar inside the quotes", "$x\n", R"('$x'$'\n')"},
        {"a backslash inside the quotes", "\\\n", R"('\'$'\n')"},
        {"a double quote inside the quotes", "\"\n", R"('"'$'\n')"},
        {"a backquote inside the quotes", "`\n", R"('`'$'\n')"},
        {"an exclamation mark inside the quotes", "!\n", R"('!'$'\n')"},
        {"a star inside the quotes", "*\n", R"('*'$'\n')"},
        {"a tilde inside the quotes", "~\n", R"('~'$'\n')"},
        {"a hash inside the quotes", "#\n", R"('#'$'\n')"},
        {"a leading dash as it is", "-\n", R"('-'$'\n')"},
        // A single quote.
        {"a quote first", "'\n", R"(''\'''$'\n')"},
        {"a quote behind an escape", "\n'", R"(''$'\n'\''')"},
        {"a quote behind DEL", "\x7f'", R"(''$'\177'\''')"},
        {"a quote behind a byte 80", "\x80'", R"(''$'\200'\''')"},
        {"a quote behind C0 behind a letter", "x\x01'", R"('x'$'\001'\''')"},
        {"a quote, an escape, a letter", "q'\nx", R"('q'\'''$'\n''x')"},
        {"a quote, a byte 80, a letter", "q'\x80x", R"('q'\'''$'\200''x')"},
        {"a quote first, a byte 80 last", "'\x80", R"(''\'''$'\200')"},
        {"two quotes first", "''\x80", R"(''\'''\'''$'\200')"},
        {"a quote first, one between", "'\x01'\x01", R"(''\'''$'\001'\'''$'\001')"},
        {"a quote first, a letter, a byte 80", "'q\x80", R"(''\''q'$'\200')"},
        // A quote in the name, a printable first piece and an escape at the end: ls puts an
        // extra '' in front (it reads such a name twice; see name_text.cpp).
        {"ls's extra '': a byte FF last", "q'\xff", R"('''q'\'''$'\377')"},
        {"ls's extra '': a byte 80 last", "q'\x80", R"('''q'\'''$'\200')"},
        {"ls's extra '': C0 last", "q'\x01", R"('''q'\'''$'\001')"},
        {"ls's extra '': C1 last", "q'\xc2\x85", R"('''q'\'''$'\302\205')"},
        {"ls's extra '': two escapes last", "q'\x80\n", R"('''q'\'''$'\200\n')"},
        {"ls's extra '': a blank first", " '\x01", R"(''' '\'''$'\001')"},
        {"ls's extra '': a blank between", "q' \x80", R"('''q'\'' '$'\200')"},
        {"ls's extra '': two quotes", "q'\x80'\x80", R"('''q'\'''$'\200'\'''$'\200')"},
        {"ls's extra '': runs between", "a'\200b'\200", R"('''a'\'''$'\200''b'\'''$'\200')"},
    };
    return cases;
}

// Where ls's text would name other bytes (an escaped first piece when ls reads the name twice:
// it leaves out the $'), the escape gets its $' as in every other name. ls printed the second
// column.
struct CorrectedCase {
    const char* rule;
    std::string name;
    std::string quoted;
    // Read by a shell, this gives other bytes than `name`: in '\001' the plain quotes keep the
    // backslash and the three digits as four characters, where the name has the single byte 01.
    std::string ls_printed;
};

const std::vector<CorrectedCase>& names_ls_misquotes() {
    // In each of these names an escaped byte or sequence comes first, a single quote follows it,
    // and an escape ends the name.
    static const std::vector<CorrectedCase> cases = {
        {"C0, a quote, C0", "\x01'\x01", R"(''$'\001'\'''$'\001')", R"('\001'\'''$'\001')"},
        {"a byte 80, a quote, a byte 80", "\x80'\x80", R"(''$'\200'\'''$'\200')",
         R"('\200'\'''$'\200')"},
        {"a newline, a quote, a newline", "\n'\n", R"(''$'\n'\'''$'\n')", R"('\n'\'''$'\n')"},
        {"C1, a quote, C0", "\xc2\x85'\x01", R"(''$'\302\205'\'''$'\001')",
         R"('\302\205'\'''$'\001')"},
        {"C0, a quote, a letter, C0", "\x01'x\x01", R"(''$'\001'\''x'$'\001')",
         R"('\001'\''x'$'\001')"},
    };
    return cases;
}

// Names with neither: printed as they stand, even where a shell would need quotes.
const std::vector<NameCase>& clean_names() {
    // U+00A0 and the last code point stand just inside the edges whose other sides, C2 9F and F4
    // 90 80 80, are among the names that ls quotes. For these names `quoted` repeats `name`.
    static const std::vector<NameCase> cases = {
        {"an empty name", "", ""},
        {"a dBASE name", "CUSTOMER.DBF", "CUSTOMER.DBF"},
        {"a blank", "sp ace", "sp ace"},
        {"a single quote", "q'uote", "q'uote"},
        {"a double quote", "a\"b", "a\"b"},
        {"accented letters", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"a no-break space (U+00A0, right behind C1)", "\xc2\xa0", "\xc2\xa0"},
        {"the last code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        // ls escapes a few more characters its locale counts as unprintable (U+2028, code
        // points not yet assigned); terminals do not act on them, so they stand.
        {"the line separator U+2028", "\xe2\x80\xa8", "\xe2\x80\xa8"},
        {"a byte order mark", "\xef\xbb\xbf", "\xef\xbb\xbf"},
    };
    return cases;
}

TEST(QuotedName, ControlCharactersAndBytesThatAreNoUtf8AreQuotedAsLsQuotesThem) {
    for (const NameCase& c : names_ls_quotes()) {
        // Compared exactly, down to the empty '' runs, which change nothing in what a shell reads
        // and so would not show in the read-back test.
        EXPECT_EQ(quoted_name(c.name), c.quoted) << c.rule;
    }
}

TEST(QuotedName, WhereLsWouldNameOtherBytesTheEscapeKeepsItsDollarQuote) {
    for (const CorrectedCase& c : names_ls_misquotes()) {
        EXPECT_EQ(quoted_name(c.name), c.quoted) << c.rule;
        // A failure here means that ls's text names the file after all, and the reason for
        // departing from it is gone.
        EXPECT_NE(shell_reading(c.ls_printed), c.name) << c.rule << ": ls's text is right";
    }
}

TEST(QuotedName, CleanNamesStandAsTheyAre) {
    for (const NameCase& c : clean_names()) {
        EXPECT_EQ(quoted_name(c.name), c.quoted) << c.rule;
    }
}

TEST(QuotedName, AQuotedNameIsCleanAndAShellReadsItBackAsTheName) {
    // The clean names are left out because they are printed for people and not for a shell: `sp
    // ace` holds a bare blank and `q'uote` an open quote, and shell_reading gives nullopt for
    // both.
    std::vector<std::pair<const char*, std::string>> names;
    for (const NameCase& c : names_ls_quotes()) names.emplace_back(c.rule, c.name);
    for (const CorrectedCase& c : names_ls_misquotes()) names.emplace_back(c.rule, c.name);
    for (const auto& [rule, name] : names) {
        const std::string quoted = quoted_name(name);
        // The quoted text must not hold what it was made to hide: the escapes are spelled in
        // printable characters, and what stands unescaped has to be valid UTF-8.
        EXPECT_FALSE(name_needs_quoting(quoted)) << rule;
        // nullopt equals no string, so a word with an open quote fails here just as one that names
        // other bytes does.
        EXPECT_EQ(shell_reading(quoted), name) << rule << ": " << quoted;
    }
}

TEST(NameNeedsQuoting, OnlyControlCharactersAndBytesThatAreNoUtf8NeedIt) {
    // The cases stand on both sides of the edges, so that a bound off by one shows: 7E and 7F, C2
    // 9F and C2 A0, F4 8F BF BF and F4 90 80 80.
    const struct {
        const char* rule;
        // The NUL case is built with a length, since a literal "\0" would give an empty name,
        // which needs no quoting.
        std::string name;
        bool needs;
    } cases[] = {
        {"an empty name", "", false},
        {"blanks and quotes", "a b'\"c", false},
        {"the last printable ASCII", "~", false},
        {"accented letters", "caf\xc3\xa9", false},
        {"the last code point", "\xf4\x8f\xbf\xbf", false},
        {"the first code point behind C1", "\xc2\xa0", false},
        {"NUL", std::string(1, '\0'), true},
        {"ESC", "\x1b", true},
        {"US", "\x1f", true},
        {"DEL", "\x7f", true},
        {"the first C1", "\xc2\x80", true},
        {"the last C1", "\xc2\x9f", true},
        {"a lone continuation byte", "\x80", true},
        {"a cut sequence", "\xe2\x82", true},
        {"an overlong form", "\xc1\xbf", true},
        {"a surrogate", "\xed\xbf\xbf", true},
        {"above U+10FFFF", "\xf4\x90\x80\x80", true},
        {"F5, which leads nothing", "\xf5\x80\x80\x80", true},
        {"a control character behind a clean run", "CUSTOMER.DBF\n", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(name_needs_quoting(c.name), c.needs) << c.rule;
    }
}

// Each word is checked twice: against the exact text expected, and by reading it back, which would
// also show a mistake in the expected text itself.
TEST(ShellWord, AShellReadsTheWordBackAsTheName) {
    const struct {
        const char* rule;
        std::string name;
        std::string word;
    } cases[] = {
        {"only safe characters: as it is", "dir/a-b_c+d,e.DBF", "dir/a-b_c+d,e.DBF"},
        {"an empty name: quoted", "", "''"},
        {"a blank: quoted", "sp ace", "'sp ace'"},
        {"a single quote: quoted", "it's", R"('it'\''s')"},
        {"a dollar: quoted", "$HOME", "'$HOME'"},
        {"accented letters: quoted", "caf\xc3\xa9.dbf", "'caf\xc3\xa9.dbf'"},
        {"a leading dash: not an option", "-x.DBF", "./-x.DBF"},
        {"a leading dash and a blank", "-a b", "'./-a b'"},
        {"a newline: the shell-escape form", "a\nb", R"('a'$'\n''b')"},
        {"an ESC behind a leading dash", "-\x1b", R"('./-'$'\033')"},
        {"a Latin-1 letter: the shell-escape form", "caf\xe9.dbf", R"('caf'$'\351''.dbf')"},
        {"a quote and a byte 80, as ls quotes it", "q'\x80", R"('''q'\'''$'\200')"},
        {"where ls would name other bytes", "\x01'\x01", R"(''$'\001'\'''$'\001')"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell_word(c.name), c.word) << c.rule;
        // A leading dash gets ./ in front so that a command does not take the name for an option.
        // What the shell reads back is then the name with that prefix, -x.DBF as ./-x.DBF, which
        // is the same file.
        const std::string named = !c.name.empty() && c.name[0] == '-' ? "./" + c.name : c.name;
        // Reads the word from the table, which the line above has already held against the
        // function's own.
        EXPECT_EQ(shell_reading(c.word), named) << c.rule;
    }
}

TEST(NameAsUtf8, EachIllFormedSequenceBecomesOneReplacementCharacter) {
    // The three UTF-8 bytes of U+FFFD. Joining it with + also keeps a following letter such as the
    // a in "a" from being read as part of a hexadecimal escape.
    const std::string fffd = "\xef\xbf\xbd";
    // A sequence that begins well and is cut counts once, so E2 82 before a letter gives one
    // replacement. Where the second byte already cannot follow the first, each byte counts alone:
    // ED allows no A0 behind it, so ED A0 80 gives three, and F4 90 80 80 gives four. In E2 82 E2
    // 82 AC the second E2 ends the cut sequence and must still start the whole one behind it.
    const struct {
        const char* rule;
        std::string name;
        std::string text;
    } cases[] = {
        {"valid UTF-8: the same", "caf\xc3\xa9.dbf", "caf\xc3\xa9.dbf"},
        {"control characters stay, JSON escapes them", "a\x1b\n\xc2\x85", "a\x1b\n\xc2\x85"},
        {"the last code point stays", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"a byte FF", "\xff", fffd},
        {"a lone continuation byte between letters", "x\x80y", "x" + fffd + "y"},
        {"a lone lead byte at the end", "lead\xc3", "lead" + fffd},
        {"a cut sequence is one sequence", "\342\202a", fffd + "a"},
        {"a cut four-byte sequence at the end is one sequence", "\xf0\x9f\x98", fffd},
        {"a cut sequence before a whole one", "\xe2\x82\xe2\x82\xac", fffd + "\xe2\x82\xac"},
        {"an overlong form: a byte each", "\xc0\x80", fffd + fffd},
        {"a surrogate: a byte each", "\xed\xa0\x80", fffd + fffd + fffd},
        {"above U+10FFFF: a byte each", "\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"a Latin-1 letter", "caf\xe9.dbf", "caf" + fffd + ".dbf"},
    };
    for (const auto& c : cases) {
        const std::string text = name_as_utf8(c.name);
        EXPECT_EQ(text, c.text) << c.rule;
        // Valid text comes back as it is, so an ill-formed byte left in the result would be
        // replaced in this second pass and the two texts would differ.
        EXPECT_EQ(name_as_utf8(text), text) << c.rule << ": not valid UTF-8";
    }
}

}  // namespace

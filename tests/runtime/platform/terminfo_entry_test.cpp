// The terminfo entry reader over entries made by hand: both number formats, the pad bytes
// each layout needs, absent and cancelled strings, the extended section, and damaged or cut
// entries, which are never read outside their bytes and are then not usable.
#include "runtime/platform/text/terminfo_entry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/terminfo_entries.h"

namespace {

// What a lookup should give: present with its text, absent or cancelled.
struct Expected {
    TerminfoPresence presence;
    std::string text;
};

const Expected k_absent = {TerminfoPresence::absent, ""};
const Expected k_cancelled = {TerminfoPresence::cancelled, ""};
Expected text(std::string value) { return {TerminfoPresence::present, std::move(value)}; }

void expect_value(const TerminfoValue& value, const Expected& expected, const std::string& what) {
    EXPECT_EQ(value.presence, expected.presence) << what;
    EXPECT_EQ(std::string(value.text), expected.text) << what;
}

TerminfoString place(int number) { return static_cast<TerminfoString>(number); }

// Eleven standard strings (cup the last), extended flags and numbers ahead of the strings,
// and, among the extended strings, a cancelled and an absent one ahead of present ones:
// their names are only found where the present values' lengths say the names start.
TerminfoSource sample_source(bool wide_numbers) {
    TerminfoSource source;
    source.wide_numbers = wide_numbers;
    source.flags = {0, 1, 0, 0, 1, 0, 1, 0376};  // gn (6) set, hc (7) cancelled
    source.numbers = {80, -1, 24, 8};
    source.strings = {stored("\x1b[Z"),               // cbt
                      stored("\a"),                   // bel
                      k_stored_cancelled,             // cr
                      stored("\x1b[%i%p1%d;%p2%dr"),  // csr
                      k_stored_absent,
                      stored(""),  // clear, present and empty
                      stored("\x1b[K"),
                      stored("\x1b[J$<5>"),
                      k_stored_absent,
                      k_stored_absent,
                      stored("\x1b[%i%p1%d;%p2%dH")};  // cup
    source.extended_flags = {"AX", "XT", "Tc"};
    source.extended_numbers = {{"U8", 1}, {"RGB", 70000}};
    source.extended_strings = {{"Cr", k_stored_cancelled},
                               {"Ms", k_stored_absent},
                               {"Se", stored("\x1b[2 q")},
                               {"Ss", stored("\x1b[%p1%d q")},
                               {"kLFT5", stored("\x1b[1;5D")}};
    return source;
}

// The lookups of sample_source and what each gives in a usable entry.
struct StandardCase {
    int place;
    Expected expected;
};
const StandardCase k_sample_standard[] = {
    {0, text("\x1b[Z")},
    {1, text("\a")},
    {2, k_cancelled},
    {3, text("\x1b[%i%p1%d;%p2%dr")},
    {4, k_absent},
    {5, text("")},
    {7, text("\x1b[J$<5>")},
    {8, k_absent},
    {10, text("\x1b[%i%p1%d;%p2%dH")},
    {11, k_absent},   // past the entry's strings
    {413, k_absent},  // the last place term.h knows
};

struct ExtendedCase {
    const char* name;
    Expected expected;
};
const ExtendedCase k_sample_extended[] = {
    {"Cr", k_cancelled},
    {"Ms", k_absent},
    {"Se", text("\x1b[2 q")},
    {"Ss", text("\x1b[%p1%d q")},
    {"kLFT5", text("\x1b[1;5D")},
    {"AX", k_absent},  // a flag's name, not a string's
    {"U8", k_absent},  // a number's
    {"kRIT5", k_absent},
    {"S", k_absent},
    {"Sss", k_absent},
};

void expect_nothing_found(const TerminfoEntry& entry, const std::string& what) {
    EXPECT_FALSE(entry.usable) << what;
    EXPECT_FALSE(terminfo_flag(entry, TerminfoFlag::gn)) << what;
    for (const StandardCase& lookup : k_sample_standard) {
        expect_value(terminfo_string(entry, place(lookup.place)), k_absent,
                     what + ", place " + std::to_string(lookup.place));
    }
    for (const ExtendedCase& lookup : k_sample_extended) {
        expect_value(terminfo_extended_string(entry, lookup.name), k_absent,
                     what + ", " + lookup.name);
    }
}

class TerminfoEntryFormats : public ::testing::TestWithParam<bool> {};

TEST_P(TerminfoEntryFormats, GivesEveryStringAsStoredAndTheFlags) {
    const BuiltEntry built = build_terminfo_entry(sample_source(GetParam()));
    const TerminfoEntry entry = terminfo_entry_read(built.bytes);
    ASSERT_TRUE(entry.usable);
    EXPECT_TRUE(terminfo_flag(entry, TerminfoFlag::gn));
    EXPECT_FALSE(terminfo_flag(entry, TerminfoFlag::hc));
    for (const StandardCase& lookup : k_sample_standard) {
        expect_value(terminfo_string(entry, place(lookup.place)), lookup.expected,
                     "place " + std::to_string(lookup.place));
    }
    for (const ExtendedCase& lookup : k_sample_extended) {
        expect_value(terminfo_extended_string(entry, lookup.name), lookup.expected, lookup.name);
    }
}

// Whether a pad byte is due before the numbers, before the extended header and before the
// extended numbers depends on the names' length, the flags, the string table and the
// extended flags: every combination of their parities.
TEST_P(TerminfoEntryFormats, FindsTheSectionsBehindEachPadByte) {
    for (int parities = 0; parities < 16; ++parities) {
        TerminfoSource source;
        source.wide_numbers = GetParam();
        source.names = (parities & 1) != 0 ? "odd|x" : "even|x1";
        source.flags.assign((parities & 2) != 0 ? 3 : 4, 0);
        source.numbers = {80, 24};
        source.strings = {k_stored_absent, stored((parities & 4) != 0 ? "\a" : "\a\a")};
        source.extended_flags.assign((parities & 8) != 0 ? 1 : 2, "F");
        source.extended_numbers = {{"N", 5}};
        source.extended_strings = {{"Ss", stored("\x1b[%p1%d q")}};
        const std::string what = "parities " + std::to_string(parities);

        const BuiltEntry built = build_terminfo_entry(source);
        const TerminfoEntry entry = terminfo_entry_read(built.bytes);
        ASSERT_TRUE(entry.usable) << what;
        expect_value(terminfo_string(entry, TerminfoString::bel),
                     text((parities & 4) != 0 ? "\a" : "\a\a"), what);
        expect_value(terminfo_extended_string(entry, "Ss"), text("\x1b[%p1%d q"), what);
    }
}

// Cut anywhere, the entry is not usable, and nothing past the cut is read; only where the
// standard part ends (before or after the pad byte) is it whole without its extended part.
TEST_P(TerminfoEntryFormats, CutAtAnyLengthIsNeverReadPastTheCut) {
    const BuiltEntry built = build_terminfo_entry(sample_source(GetParam()));
    for (std::size_t size = 0; size < built.bytes.size(); ++size) {
        const ExactCopy cut(built.bytes, size);
        const TerminfoEntry entry = terminfo_entry_read(cut.view());
        const std::string what = "cut at " + std::to_string(size);
        if (size != built.standard_end && size != built.extended_at) {
            expect_nothing_found(entry, what);
            continue;
        }
        ASSERT_TRUE(entry.usable) << what;
        for (const StandardCase& lookup : k_sample_standard) {
            expect_value(terminfo_string(entry, place(lookup.place)), lookup.expected, what);
        }
        expect_value(terminfo_extended_string(entry, "Ss"), k_absent, what);
    }
}

INSTANTIATE_TEST_SUITE_P(NumberFormats, TerminfoEntryFormats, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                             return param_info.param ? "Numbers32" : "Legacy";
                         });

void set_word(std::string& bytes, std::size_t at, int value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// Damage that makes the whole entry unusable, in either format.
TEST(TerminfoEntry, RefusesAnEntryWhoseSectionsDoNotHoldTogether) {
    struct Damage {
        const char* what;
        std::function<void(std::string&, const BuiltEntry&)> apply;
    };
    const Damage damages[] = {
        {"another magic", [](std::string& b, const BuiltEntry&) { set_word(b, 0, 0433); }},
        {"a negative names size",
         [](std::string& b, const BuiltEntry&) { set_word(b, 2, 0x8000); }},
        {"a negative flag count",
         [](std::string& b, const BuiltEntry&) { set_word(b, 4, 0xFFFF); }},
        {"more strings than the bytes hold",
         [](std::string& b, const BuiltEntry&) { set_word(b, 8, 0x7FFF); }},
        {"a string table past the end",
         [](std::string& b, const BuiltEntry&) { set_word(b, 10, 0x7FFF); }},
        {"a negative extended string count",
         [](std::string& b, const BuiltEntry& e) { set_word(b, e.extended_at + 4, 0xFFFE); }},
        {"more extended numbers than the bytes hold",
         [](std::string& b, const BuiltEntry& e) { set_word(b, e.extended_at + 2, 400); }},
        {"an extended table past the end",
         [](std::string& b, const BuiltEntry& e) {
             set_word(b, e.extended_at + 8, static_cast<int>(b.size()));
         }},
        {"more bytes than an entry may take",
         [](std::string& b, const BuiltEntry&) { b.resize(k_terminfo_entry_limit + 1, '\0'); }},
    };
    for (bool wide : {false, true}) {
        const BuiltEntry built = build_terminfo_entry(sample_source(wide));
        for (const Damage& damage : damages) {
            std::string bytes = built.bytes;
            damage.apply(bytes, built);
            const ExactCopy copy(bytes, bytes.size());
            expect_nothing_found(terminfo_entry_read(copy.view()),
                                 std::string(damage.what) + (wide ? " (32-bit)" : " (legacy)"));
        }
    }
}

// Bytes after the extended table are not the entry's, and an entry of the largest size is
// still one.
TEST(TerminfoEntry, IgnoresBytesAfterTheExtendedTableUpToTheLimit) {
    BuiltEntry built = build_terminfo_entry(sample_source(true));
    built.bytes.resize(k_terminfo_entry_limit, '\xFF');
    const TerminfoEntry entry = terminfo_entry_read(built.bytes);
    ASSERT_TRUE(entry.usable);
    expect_value(terminfo_string(entry, TerminfoString::cup), text("\x1b[%i%p1%d;%p2%dH"), "cup");
    expect_value(terminfo_extended_string(entry, "kLFT5"), text("\x1b[1;5D"), "kLFT5");
}

// A single string's damage leaves the entry usable and that string absent, as ncurses
// treats it: an offset at or past the table's end, another negative offset, a string that
// runs to the table's end without its NUL, an extended name outside the names.
TEST(TerminfoEntry, TakesADamagedStringForAbsent) {
    TerminfoSource source;
    source.strings = {stored("first"), stored("\a"), stored("last")};
    source.extended_strings = {{"Ss", stored("shape")}, {"Se", stored("back")}};
    const BuiltEntry built = build_terminfo_entry(source);
    const std::size_t table_size = 6 + 2 + 5;  // "first" "\a" "last", each with its NUL

    struct Damage {
        const char* what;
        std::function<void(std::string&)> apply;
        int absent_place;  // the standard string then absent, or -1
        bool se_absent;    // whether the extended Se is then absent
    };
    const Damage damages[] = {
        {"offset at the table's end",
         [&](std::string& b) { set_word(b, built.string_offsets_at, table_size); }, 0, false},
        {"offset past the table",
         [&](std::string& b) { set_word(b, built.string_offsets_at + 2, 0x7000); }, 1, false},
        {"offset -3", [&](std::string& b) { set_word(b, built.string_offsets_at + 4, 0xFFFD); }, 2,
         false},
        {"the last string's NUL overwritten",
         [&](std::string& b) { b[built.string_table_at + table_size - 1] = 'x'; }, 2, false},
        {"an extended name's offset past the names",
         [&](std::string& b) {
             // The header, the two value offsets, then the name offsets: Se's is the second.
             set_word(b, built.extended_at + 10 + 4 + 2, 500);
         },
         -1, true},
    };
    const char* standard[] = {"first", "\a", "last"};
    for (const Damage& damage : damages) {
        std::string bytes = built.bytes;
        damage.apply(bytes);
        const ExactCopy copy(bytes, bytes.size());
        const TerminfoEntry entry = terminfo_entry_read(copy.view());
        ASSERT_TRUE(entry.usable) << damage.what;
        for (int i = 0; i < 3; ++i) {
            expect_value(terminfo_string(entry, place(i)),
                         damage.absent_place == i ? k_absent : text(standard[i]),
                         std::string(damage.what) + ", place " + std::to_string(i));
        }
        expect_value(terminfo_extended_string(entry, "Ss"), text("shape"), damage.what);
        expect_value(terminfo_extended_string(entry, "Se"),
                     damage.se_absent ? k_absent : text("back"), damage.what);
    }
}

}  // namespace

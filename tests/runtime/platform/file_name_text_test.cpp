// The host text of 11-byte names and the case-insensitive choice among directory entries.
#include "runtime/platform/text/file_name_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_services_fixture.h"

namespace {

// The first 8 bytes are the name and the last 3 the extension, each losing only its trailing
// blanks. In the "X" case 7 of the 8 blanks fill up the name and the eighth begins the extension,
// which gives "X. YZ". The dot goes away with a blank extension, but stays when only the name is
// blank.
TEST(FileNameTextTest, HostNameTrimsEachPartAndLeavesOutABlankExtension) {
    struct Case {
        const char* bytes;  // the 11 name bytes
        const char* host_name;
    };
    const Case cases[] = {
        {"DATA    DBF", "DATA.DBF"},
        {"CUSTOMERNDX", "CUSTOMER.NDX"},
        {"README     ", "README"},
        {"A       B  ", "A.B"},
        {"MY FILE TX ", "MY FILE.TX"},          // inner blanks are kept
        {"X        YZ", "X. YZ"},               // so are leading blanks of the extension
        {"data    dbf", "data.dbf"},            // letter case as typed
        {"M\x81LLER  DBF", "M\u00FCLLER.DBF"},  // code page 437 to UTF-8
        {"\xC9\xCD\xBB     \xE1  ", "\u2554\u2550\u2557.\u00DF"},
        {"DATA*   DB?", "DATA*.DB?"},
        {"           ", ""},
        {"        DBF", ".DBF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file_name_text_host_name(file_name_of_bytes(c.bytes)), c.host_name) << c.bytes;
    }
}

// The cases are string views with the sv suffix so that a zero byte counts as part of the name. As
// a plain C string, "A\0B.DBF" would end after "A" and be accepted. Of the names made of dots,
// only the two that mean directories are refused.
TEST(FileNameTextTest, HostCanHoldNamesWithoutSlashOrNulThatAreNotDirectories) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view host_name;
        bool can_hold;
    };
    const Case cases[] = {
        {"DATA.DBF"sv, true}, {"README"sv, true},    {".DBF"sv, true}, {"..."sv, true},
        {""sv, false},        {"."sv, false},        {".."sv, false},  {"A/B.DBF"sv, false},
        {"/"sv, false},       {"A\0B.DBF"sv, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file_name_text_host_can_hold(c.host_name), c.can_hold)
            << std::string(c.host_name);
    }
}

TEST(FileNameTextTest, EqualIgnoringCaseFoldsAsciiLettersOnly) {
    struct Case {
        const char* left;
        const char* right;
        bool equal;
    };
    // In ASCII an upper and a lower case letter differ by 0x20, but so do "@" and the backquote,
    // and "[" and "{". A fold that flips or masks that bit without checking for a letter would
    // call those equal. Letters outside ASCII must match byte for byte, and a trailing blank
    // counts.
    const Case cases[] = {
        {"DATA.DBF", "data.dbf", true},
        {"Data.Dbf", "dATA.dBF", true},
        {"DATA.DBF", "DATA.DBF", true},
        {"DATA.DBF", "DATA.DBT", false},
        {"DATA.DBF", "DATA.DBF ", false},
        {"@[`{", "`{@[", false},  // the neighbours of the letters do not fold
        {"\u00DC.DBF", "\u00FC.dbf", false},
        {"", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file_name_text_equal_ignoring_case(c.left, c.right), c.equal)
            << c.left << " / " << c.right;
    }
}

// An exact entry wins wherever it stands, even behind two that differ only in case, as in the last
// row. Without one, a single folded match is taken, and two are ambiguous. The index means
// something only for exact and folded; for the other kinds it is expected to be 0.
TEST(FileNameTextTest, PickPrefersTheExactEntryElseTheOnlyOneEqualButForCase) {
    struct Case {
        std::vector<std::string> entries;
        FileNameMatchKind kind;
        std::size_t index;
    };
    const Case cases[] = {
        {{}, FileNameMatchKind::none, 0},
        {{"other.dbf", "data.dbt"}, FileNameMatchKind::none, 0},
        {{"other.dbf", "data.dbf"}, FileNameMatchKind::folded, 1},
        {{"Data.Dbf", "x", "data.dbf"}, FileNameMatchKind::ambiguous, 0},
        {{"data.dbf", "DATA.DBF"}, FileNameMatchKind::exact, 1},
        {{"data.dbf", "Data.dbf", "DATA.DBF"}, FileNameMatchKind::exact, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.entries));
        const FileNameMatch match = file_name_text_pick("DATA.DBF", c.entries);
        EXPECT_EQ(match.kind, c.kind);
        EXPECT_EQ(match.index, c.index);
    }
}

}  // namespace

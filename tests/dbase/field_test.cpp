// A field's descriptor read and written, and whether a record's bytes for it read as its type,
// as the readers of today read them: the numbers GDAL, pyshp and ArcView write, the nulls of
// pyshp and GDAL, dates of the calendar, and what damage or a misplaced boundary makes of them.
#include "dbase/field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how a field's raw bytes are judged and how its descriptor is read and written. Values
// written as strings become bytes through bytes_of, zero bytes included, and go with a field's
// facts to field_value_reads. Descriptors are laid out by hand in descriptor, read by
// field_from_descriptor, shown through field_text, then written by descriptor_bytes and read once
// more.
std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

FieldFacts field(char type, std::uint8_t length, std::uint8_t decimals = 0) {
    return {"F", type, length, decimals, true};
}

TEST(Field, EachTypeReadsTheValuesReadersTake) {
    const struct {
        const char* rule;
        FieldFacts field;
        // As many bytes as the field is long. A value with zero bytes is given with its length,
        // because a string made from a bare literal stops at the first zero. "  1\0" and "2" are
        // separate literals since \02 would be read as one octal escape.
        std::string value;
        // Decimals beyond the field's make a plain number fail, as 12.50 does with 1 decimal, but
        // not one in exponent form: 1.111049E-01 has six digits behind its point in a field of 3
        // decimals and reads.
        bool reads;
    } cases[] = {
        {"text takes any bytes", field('C', 4), std::string("a\0\xff ", 4), true},
        {"a right-aligned integer", field('N', 5), "   42", true},
        {"a signed number with its decimals", field('N', 8, 2), "  -12.50", true},
        {"fewer decimals than the field's", field('N', 8, 2), "    12.5", true},
        {"more decimals than the field's: a boundary slipped", field('N', 8, 1), "   12.50", false},
        {"a blank number is no value", field('N', 6), "      ", true},
        {"all stars: pyshp's and GDAL's null", field('N', 6), "******", true},
        {"GDAL's N(24,15)", field('N', 24, 15), "     969.000000000000000", true},
        {"ArcView's exponent form", field('N', 12, 3), "1.111049E-01", true},
        {"a left-aligned number padded with zero bytes", field('N', 4), std::string("1\0\0\0", 4),
         true},
        {"a left-aligned number padded with blanks", field('F', 6, 2), "1.50  ", true},
        {"a zero byte inside a number: damage", field('N', 5),
         std::string("  1\0"
                     "2",
                     5),
         false},
        {"a zero field: damage", field('N', 3), std::string(3, '\0'), false},
        {"blanks between digits: two fields run together", field('N', 7), "  12 34", false},
        {"letters in a number", field('N', 5), "  1a2", false},
        {"a sign alone", field('N', 3), "  -", false},
        {"an exponent with no digits", field('N', 6), "  1.5E", false},
        {"a date of the calendar", field('D', 8), "20240229", true},
        {"29 February of a year not leap", field('D', 8), "20230229", false},
        {"eight zeros: pyshp's and GDAL's null date", field('D', 8), "00000000", true},
        {"a blank date", field('D', 8), "        ", true},
        {"a date shifted a byte", field('D', 8), "02024022", false},
        {"a logical of each letter", field('L', 1), "y", true},
        {"an unknown logical", field('L', 1), "?", true},
        {"a digit is no logical", field('L', 1), "1", false},
        {"a memo block number", field('M', 10), "        12", true},
        {"a blank memo", field('M', 10), "          ", true},
        {"letters are no memo block", field('M', 10), "      ab12", false},
        {"a type not judged reads as it stands", {"F", 'I', 4, 0, false}, "\x01\x02\x03\x04", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(field_value_reads(c.field, bytes_of(c.value)), c.reads);
    }
}

// A 32-byte descriptor with zeros wherever nothing is set. The name is copied without a length
// check and must stay within the 11 bytes before the type; one of 10, such as _NULLFLAGS, still
// leaves a zero behind it.
std::vector<std::uint8_t> descriptor(const std::string& name, char type, std::uint8_t length,
                                     std::uint8_t decimals) {
    std::vector<std::uint8_t> bytes(32, 0);
    std::copy(name.begin(), name.end(), bytes.begin());
    bytes[11] = static_cast<std::uint8_t>(type);
    bytes[16] = length;
    bytes[17] = decimals;
    return bytes;
}

TEST(Field, ADescriptorIsReadAsReadersReadIt) {
    const struct {
        const char* rule;
        std::vector<std::uint8_t> bytes;
        // The family decides how strictly a descriptor is held: the same _NULLFLAGS bytes read as
        // a field for other_member and as none for dbase3.
        DescriptorFamily family;
        std::optional<std::string> shown;  // field_text of what is read; none when unsound
    } cases[] = {
        {"a plain field", descriptor("AGE", 'N', 3, 0), DescriptorFamily::dbase3, "AGE N(3,0)"},
        {"a name with bytes behind its zero", descriptor(std::string("NAME\0xy", 7), 'C', 20, 0),
         DescriptorFamily::dbase3, "NAME C(20)"},
        {"GDAL's wide real", descriptor("AREA", 'N', 24, 15), DescriptorFamily::dbase3,
         "AREA N(24,15)"},
        {"a date of its one length", descriptor("BORN", 'D', 8, 0), DescriptorFamily::dbase3,
         "BORN D"},
        {"a date of another length", descriptor("BORN", 'D', 9, 0), DescriptorFamily::dbase3,
         std::nullopt},
        {"decimals that leave no room", descriptor("X", 'N', 3, 2), DescriptorFamily::dbase3,
         std::nullopt},
        {"a name from a digit", descriptor("1X", 'C', 3, 0), DescriptorFamily::dbase3,
         std::nullopt},
        {"a system field of another member", descriptor("_NULLFLAGS", '0', 1, 0),
         DescriptorFamily::other_member, "_NULLFLAGS 0(1)"},
        {"the same in a dBASE III table", descriptor("_NULLFLAGS", '0', 1, 0),
         DescriptorFamily::dbase3, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const std::optional<FieldFacts> read = field_from_descriptor(c.bytes, c.family);
        ASSERT_EQ(read.has_value(), c.shown.has_value());
        if (!read) continue;
        // The text shows what was kept of the descriptor: from "NAME\0xy" the name ends at the
        // zero, and xy is gone.
        EXPECT_EQ(field_text(*read), *c.shown);
        // Written back, a field's descriptor reads as the same field.
        EXPECT_EQ(field_text(*field_from_descriptor(descriptor_bytes(*read), c.family)), *c.shown);
    }
    // The bound lies between 19 and 20 and concerns the numeric field; a C of 200 does not count
    // as wider.
    EXPECT_TRUE(field_wider_than_dbase3({"A", 'N', 20, 0, true}));
    EXPECT_FALSE(field_wider_than_dbase3({"A", 'N', 19, 0, true}));
    EXPECT_FALSE(field_wider_than_dbase3({"A", 'C', 200, 0, true}));
}

}  // namespace

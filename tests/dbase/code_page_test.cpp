// The code page: byte 29's values against the names a .cpg or the user gives, and what the
// records' text is taken for, held to what Python's codecs (as dbfread and python3-dbf use
// them) make of the same bytes.
#include "dbase/code_page.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct NameCase {
    const char* name;
    std::optional<std::uint8_t> driver;  // none: refused, or UTF-8
    bool utf8;
};

const NameCase k_names[] = {
    {"UTF-8", std::nullopt, true}, {" utf8\n", std::nullopt, true},
    {"1252", 0x03, false},         {"ANSI 1252", 0x03, false},
    {"CP1252", 0x03, false},       {"windows-1252", 0x03, false},
    {"CP850", 0x02, false},        {"OEM 437", 0x01, false},
    {"IBM852", 0x64, false},       {"866", 0x65, false},
    {"1250", 0xC8, false},         {"1251", 0xC9, false},
    {"ISO-8859-1", 0x57, false},   {"88591", 0x57, false},
    {"LDID/87", 0x03, false},      {"KOI8-R", std::nullopt, false},
    {"", std::nullopt, false},     {"12520", std::nullopt, false},
};

TEST(CodePage, EachNameGivesTheValueReadersDecodeAsIt) {
    for (const NameCase& c : k_names) {
        SCOPED_TRACE(c.name);
        const std::optional<CodePageName> read = parse_code_page_name(c.name);
        if (!c.driver && !c.utf8) {
            EXPECT_FALSE(read.has_value() && language_driver_for_name(*read).has_value());
            continue;
        }
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->utf8, c.utf8);
        EXPECT_EQ(language_driver_for_name(*read), c.driver);
    }
}

TEST(CodePage, EveryCodePageWrittenReadsBackAsItself) {
    for (unsigned byte = 1; byte <= 0xFF; ++byte) {
        const LanguageDriver* driver = language_driver_of(static_cast<std::uint8_t>(byte));
        if (!driver) continue;
        SCOPED_TRACE(byte);
        const std::optional<std::uint8_t> written = language_driver_for(driver->code_page);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(language_driver_of(*written)->code_page, driver->code_page);
    }
    EXPECT_EQ(language_driver_of(0), nullptr);
    EXPECT_EQ(language_driver_of(0x7F), nullptr);
}

// A table of one C(20) field whose records hold `names`, from byte 0, one byte of flag each.
std::vector<std::uint8_t> records_of(const std::vector<std::string>& names) {
    std::vector<std::uint8_t> bytes;
    for (const std::string& name : names) {
        bytes.push_back(' ');
        std::string padded = name;
        padded.resize(20, ' ');
        bytes.insert(bytes.end(), padded.begin(), padded.end());
    }
    return bytes;
}

struct TextCase {
    const char* rule;
    std::vector<std::string> names;
    TextKind kind;
    std::vector<std::uint16_t> code_pages;
};

const TextCase k_texts[] = {
    {"ASCII alone", {"Smith", "Jones"}, TextKind::ascii, {}},
    {"UTF-8 letters", {"Zo\xC3\xAB", "M\xC3\xBCller", "Jos\xC3\xA9"}, TextKind::utf8, {}},
    {"1252 letters",
     {"Zo\xEB", "M\xFCller", "Jos\xE9", "Fran\xE7ois"},
     TextKind::single_byte,
     {1252}},
    {"437 letters, which 850 shares",
     {"Zo\x89", "M\x81ller", "Jos\x82"},
     TextKind::single_byte,
     {437, 850}},
    {"850's own capitals", {"\xB5NGEL", "\xD4MILE", "\xD6SLAND"}, TextKind::single_byte, {850}},
};

TEST(CodePage, TheTextIsTakenForWhatItsLettersSpell) {
    const std::vector<FieldFacts> fields = {{"NAME", 'C', 20, 0, true}};
    for (const TextCase& c : k_texts) {
        SCOPED_TRACE(c.rule);
        const std::vector<std::uint8_t> bytes = records_of(c.names);
        const TextSample sample =
            sample_text(table_reader_over(bytes), fields, 0, 21, c.names.size());
        EXPECT_EQ(sample.records, c.names.size());
        const TextGuess guess = guess_text(sample);
        EXPECT_EQ(guess.kind, c.kind) << text_guess_text(guess);
        EXPECT_EQ(guess.code_pages, c.code_pages) << text_guess_text(guess);
    }
}

TEST(CodePage, TheFirstRecordAStatedCodePageCannotDecodeIsNamed) {
    const std::vector<FieldFacts> fields = {{"NAME", 'C', 20, 0, true}};
    // 0x81 and 0x9D are defined in 437 and 850 but not in 1252; 0xE9 in all of them.
    const std::vector<std::uint8_t> bytes = records_of({"plain", "Jos\xE9",
                                                        "\x81"
                                                        "ber",
                                                        "\x9D"});
    const TextSample sample = sample_text(table_reader_over(bytes), fields, 0, 21, 4);
    EXPECT_EQ(first_record_not_decoded(sample, 0x00), 2u);  // not stated: ASCII alone
    EXPECT_EQ(first_record_not_decoded(sample, 0x03), 3u);  // 1252
    EXPECT_EQ(first_record_not_decoded(sample, 0x01), 0u);  // 437 decodes every byte
    EXPECT_EQ(first_record_not_decoded(sample, 0xC9), 0u);  // 1251 lacks only 98
}

}  // namespace

// The diagnosis of a table's bytes, over hand-made dBASE III files: what it finds for each
// kind of damage, where the records start, the count the size implies, and how little of a
// large table it reads.
#include "dbase/table_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dbase/header_rules.h"
#include "support/dbase_files.h"

namespace {

TableReader reader_of(const Bytes& bytes) {
    return {bytes.size(), [&bytes](std::uint64_t offset, std::span<std::uint8_t> into) {
                for (std::size_t at = 0; at < into.size(); ++at) {
                    into[at] = offset + at < bytes.size() ? bytes[offset + at] : 0;
                }
            }};
}

struct DamageCase {
    const char* rule;
    std::function<void(Bytes&)> damage;
    bool sound;
    bool header_sound;
    RecordsStart rule_found;
    std::uint64_t start;
    std::uint64_t implied_count;
    std::uint32_t cut_bytes;
};

// Four fields of 10 bytes, 7 records, a header of 32n + 33 = 161 bytes.
TEST(TableAnalysis, EachKindOfDamageIsFoundAndTheRecordsStillLocated) {
    const DamageCase cases[] = {
        {"a sound table", [](Bytes&) {}, true, true, RecordsStart::style_33, 161, 7, 0},
        {"the count zeroed", [](Bytes& b) { put_word(b, 4, 0); }, false, true,
         RecordsStart::style_33, 161, 7, 0},
        {"a count above 65,535", [](Bytes& b) { put_word(b, 6, 1); }, false, true,
         RecordsStart::style_33, 161, 7, 0},
        {"the first 32 bytes zeroed", [](Bytes& b) { std::fill_n(b.begin(), 32, 0); }, false, false,
         RecordsStart::style_33, 161, 7, 0},
        {"a descriptor zeroed", [](Bytes& b) { std::fill_n(b.begin() + 64, 32, 0); }, false, false,
         RecordsStart::style_33, 161, 7, 0},
        {"the end mark lost", [](Bytes& b) { b[160] = 0; }, false, false,
         RecordsStart::header_length, 161, 7, 0},
        {"the header length wrong", [](Bytes& b) { put_word(b, 8, 162); }, false, false,
         RecordsStart::style_33, 161, 7, 0},
        {"the record length wrong", [](Bytes& b) { put_word(b, 10, 40); }, false, false,
         RecordsStart::style_33, 161, 7, 0},
        {"the last record cut", [](Bytes& b) { b.resize(b.size() - 5); }, false, true,
         RecordsStart::style_33, 161, 6, 37},
        {"no end-of-file byte", [](Bytes& b) { b.pop_back(); }, true, true, RecordsStart::style_33,
         161, 7, 0},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.rule);
        Bytes table = dbase_file(4, 161, 7);
        c.damage(table);
        const TableFacts facts = analyze_table(reader_of(table));
        EXPECT_EQ(facts.problems.empty(), c.sound);
        EXPECT_EQ(facts.header_sound, c.header_sound);
        EXPECT_EQ(facts.records.rule, c.rule_found);
        EXPECT_EQ(facts.records.start, c.start);
        EXPECT_EQ(facts.records.implied_count, c.implied_count);
        EXPECT_EQ(facts.records.cut_bytes, c.cut_bytes);
    }
}

TEST(TableAnalysis, ReadsTheHeaderAsStored) {
    Bytes table = dbase_file(4, 162, 3, 0x83);
    put_word(table, 6, 2);  // a count of 2 x 65536 + 3
    const TableFacts facts = analyze_table(reader_of(table));
    EXPECT_EQ(facts.version, 0x83);
    EXPECT_EQ(facts.year_byte, 126);
    EXPECT_EQ(facts.month, 12);
    EXPECT_EQ(facts.day, 22);
    EXPECT_EQ(facts.count, 2u * 65536 + 3);
    EXPECT_EQ(facts.header_length, 162);
    EXPECT_EQ(facts.record_length, 41);
    ASSERT_EQ(facts.fields.size(), 4u);
    EXPECT_EQ(facts.fields[0].name, "FIELD1");
    EXPECT_EQ(facts.fields[0].type, 'C');
    EXPECT_EQ(facts.end_mark, 160u);
    EXPECT_EQ(facts.records.rule, RecordsStart::style_34);
    EXPECT_EQ(facts.records.start, 162u);
}

TEST(TableAnalysis, TheRecordsOfBothHeaderStylesAreTold) {
    for (const int header_length : {161, 162}) {
        for (const int records : {0, 1, 5}) {
            SCOPED_TRACE(std::to_string(header_length) + " bytes, " + std::to_string(records) +
                         " records");
            Bytes table = dbase_file(4, header_length, records);
            put_word(table, 8, 0);  // the header length lost
            const TableFacts facts = analyze_table(reader_of(table));
            EXPECT_EQ(facts.records.start, static_cast<std::uint64_t>(header_length));
            EXPECT_EQ(facts.records.implied_count, static_cast<std::uint64_t>(records));
            EXPECT_TRUE(facts.records.end_of_file_byte);
        }
    }
}

TEST(TableAnalysis, TheEndMarkIsFoundBehindAsManyDescriptorsAsAHeaderHolds) {
    // Up to 1,024 descriptors: the head read holds them, their end mark and the byte behind.
    for (const int fields : {1, 1023, 1024}) {
        SCOPED_TRACE(std::to_string(fields) + " fields");
        const Bytes table = dbase_file(fields, 32 * fields + 33, 3);
        const TableFacts facts = analyze_table(reader_of(table));
        ASSERT_TRUE(facts.end_mark.has_value());
        EXPECT_EQ(*facts.end_mark, 32u * static_cast<std::uint64_t>(fields) + 32);
        EXPECT_EQ(facts.descriptors, static_cast<std::uint32_t>(fields));
        EXPECT_EQ(facts.fields.size(), static_cast<std::size_t>(fields));
        EXPECT_EQ(facts.records.rule, RecordsStart::style_33);
        EXPECT_EQ(facts.records.implied_count, 3u);
        EXPECT_TRUE(facts.header_sound);
        EXPECT_TRUE(facts.problems.empty()) << facts.problems.front();
    }
}

TEST(TableAnalysis, AFileShorterThanAHeaderHasOneProblem) {
    const TableFacts facts = analyze_table(reader_of(Bytes(20, ' ')));
    EXPECT_FALSE(facts.has_header);
    EXPECT_EQ(facts.problems.size(), 1u);
    EXPECT_EQ(facts.records.rule, RecordsStart::not_found);
}

TEST(TableAnalysis, ATemplateOfTheOtherStyleFindsTheTablesRecords) {
    const struct {
        int table_header;
        int template_header;
        bool matches;
    } cases[] = {{161, 161, true}, {161, 162, false}, {162, 161, false}, {162, 162, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.table_header) + " under " +
                     std::to_string(c.template_header));
        const Bytes table = dbase_file(4, c.table_header, 9);
        const TemplateFit fit = fit_template(reader_of(table), 4, c.template_header, 41);
        EXPECT_EQ(fit.records.start, static_cast<std::uint64_t>(c.table_header));
        EXPECT_EQ(fit.records.implied_count, 9u);
        EXPECT_EQ(fit.style_matches, c.matches);
    }
    // Twelve fields over four: the flags fall inside the records and fit no style.
    const Bytes table = dbase_file(4, 161, 9);
    EXPECT_EQ(fit_template(reader_of(table), 12, 417, 121).records.rule, RecordsStart::not_found);
}

TEST(TableAnalysis, ALargeTableIsJudgedFromAFewBytes) {
    // A gibibyte of records of 41 bytes behind a sound header; only its head is real.
    const Bytes head = dbase_file(4, 161, 0);
    const std::uint64_t size = (std::uint64_t{1} << 30) / 41 * 41 + 161 + 1;
    std::uint64_t bytes_read = 0;
    const TableReader table = {size, [&](std::uint64_t offset, std::span<std::uint8_t> into) {
                                   bytes_read += into.size();
                                   for (std::size_t at = 0; at < into.size(); ++at) {
                                       const std::uint64_t byte = offset + at;
                                       into[at] = byte < 161               ? head[byte]
                                                  : byte == size - 1       ? 0x1A
                                                  : (byte - 161) % 41 == 0 ? ' '
                                                                           : 'x';
                                   }
                               }};
    const TableFacts facts = analyze_table(table);
    EXPECT_EQ(facts.records.implied_count, (size - 162) / 41);
    EXPECT_LE(bytes_read, 300u * 1024);
}

}  // namespace

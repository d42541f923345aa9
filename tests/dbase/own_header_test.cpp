// The first 32 bytes a table's own field descriptors rebuild, over hand-made tables: the
// version by the fields and the family, the date kept or today's, the count given, the header
// length where the records start, the record length of the fields, and bytes 12-31 zero or
// kept; and which tables the descriptors can rebuild at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dbase/table_analysis.h"
#include "dbase/table_header.h"
#include "support/dbase_files.h"

namespace {

// NAME C(20), AGE N(3), OK L: records of 25 bytes behind a header of 129.
const std::vector<FieldSpec> k_fields = {
    {"NAME", 'C', 20, 0}, {"AGE", 'N', 3, 0}, {"OK", 'L', 1, 0}};
// The same with a memo field: records of 35 bytes behind a header of 161.
const std::vector<FieldSpec> k_memo_fields = {
    {"NAME", 'C', 20, 0}, {"AGE", 'N', 3, 0}, {"OK", 'L', 1, 0}, {"NOTES", 'M', 10, 0}};

constexpr HeaderDate k_today = {127, 3, 4};  // 2027-03-04

// Bytes 12-31 as a writer of the family leaves them: a code page in byte 29, a flag in 28.
Bytes with_writer_bytes(Bytes table) {
    table[28] = 0x01;
    table[29] = 0x03;
    return table;
}

// The 32 bytes laid out by hand: the version, the date, the count, the two lengths, then
// bytes 12-31 as `rest` holds them (20 bytes).
Bytes block(std::uint8_t version, HeaderDate date, std::uint32_t count, int header_length,
            int record_length, const Bytes& rest = Bytes(20, 0)) {
    Bytes bytes = {version,
                   date.year_byte,
                   date.month,
                   date.day,
                   static_cast<std::uint8_t>(count),
                   static_cast<std::uint8_t>(count >> 8),
                   static_cast<std::uint8_t>(count >> 16),
                   static_cast<std::uint8_t>(count >> 24)};
    bytes.resize(12);
    put_word(bytes, 8, header_length);
    put_word(bytes, 10, record_length);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

Bytes writer_rest() {
    Bytes rest(20, 0);
    rest[28 - 12] = 0x01;
    rest[29 - 12] = 0x03;
    return rest;
}

struct OwnHeaderCase {
    const char* rule;
    Bytes table;
    std::uint32_t count;
    Bytes expected;
};

TEST(OwnHeader, TheFirstBlockIsRebuiltFromTheDescriptorsAndWhereTheRecordsLie) {
    constexpr HeaderDate written = {126, 12, 22};  // the date dbase_file_of writes
    const Bytes sound = with_writer_bytes(dbase_file_of(k_fields, 40));
    const Bytes memo = with_writer_bytes(dbase_file_of(k_memo_fields, 40));
    const auto changed = [](Bytes table, const std::function<void(Bytes&)>& change) {
        change(table);
        return table;
    };
    const auto zeroed = [](Bytes& b) { std::fill_n(b.begin(), 32, 0); };
    Bytes random_rest(20);
    for (std::size_t at = 0; at < random_rest.size(); ++at) {
        random_rest[at] = static_cast<std::uint8_t>(0x9D + 37 * at);
    }
    // A FoxPro table (F5) whose records start at 32n + 34.
    Bytes foxpro = with_writer_bytes(dbase_file_of(k_fields, 40));
    foxpro[0] = 0xF5;
    foxpro.insert(foxpro.begin() + 129, 0x00);
    const OwnHeaderCase cases[] = {
        {"bytes 0-31 zeroed: 03 and today's date", changed(sound, zeroed), 40,
         block(0x03, k_today, 40, 129, 25)},
        {"bytes 0-31 zeroed with a memo field: 83", changed(memo, zeroed), 40,
         block(0x83, k_today, 40, 161, 35)},
        {"bytes 0-31 random: bytes 12-31 zero",
         changed(sound,
                 [&](Bytes& b) {
                     const Bytes head = {0xA7, 0xEE, 0x41, 0x99, 0x12, 0x34,
                                         0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
                     std::copy(head.begin(), head.end(), b.begin());
                     std::copy(random_rest.begin(), random_rest.end(), b.begin() + 12);
                 }),
         40, block(0x03, k_today, 40, 129, 25)},
        {"the record length one short: the date and bytes 12-31 kept",
         changed(sound, [](Bytes& b) { put_word(b, 10, 24); }), 40,
         block(0x03, written, 40, 129, 25, writer_rest())},
        {"the header length wrong, the count the one given",
         changed(sound, [](Bytes& b) { put_word(b, 8, 300); }), 70000,
         block(0x03, written, 70000, 129, 25, writer_rest())},
        {"a date that is no day: today's", with_date(sound, 0x7B, 2, 30), 40,
         block(0x03, k_today, 40, 129, 25, writer_rest())},
        {"29 February of a year byte 0 is a date: kept", with_date(sound, 0, 2, 29), 40,
         block(0x03, {0, 2, 29}, 40, 129, 25, writer_rest())},
        {"83 on a table of no memo field: 03", changed(sound, [](Bytes& b) { b[0] = 0x83; }), 40,
         block(0x03, written, 40, 129, 25, writer_rest())},
        {"03 on a table with a memo field: 83", memo, 40,
         block(0x83, written, 40, 161, 35, writer_rest())},
        {"a FoxPro table keeps its version byte and bytes 12-31",
         changed(foxpro, [](Bytes& b) { put_word(b, 10, 0); }), 40,
         block(0xF5, written, 40, 130, 25, writer_rest())},
    };
    for (const OwnHeaderCase& c : cases) {
        SCOPED_TRACE(c.rule);
        const TableFacts facts = analyze_table(table_reader_over(c.table));
        ASSERT_TRUE(own_descriptors_rebuild(facts));
        const Bytes stored(c.table.begin(), c.table.begin() + 32);
        EXPECT_EQ(first_difference(own_header_block(facts, stored, k_today, c.count), c.expected),
                  "same");
    }
}

TEST(OwnHeader, OnlyDescriptorsThatAllServeRebuildAHeaderOfAKindHdrmendRebuilds) {
    const Bytes sound = dbase_file_of(k_fields, 40);
    const auto changed = [&sound](const std::function<void(Bytes&)>& change) {
        Bytes table = sound;
        change(table);
        return table;
    };
    const struct {
        const char* rule;
        Bytes table;
        bool rebuilds;
    } cases[] = {
        {"bytes 0-31 zeroed", changed([](Bytes& b) { std::fill_n(b.begin(), 32, 0); }), true},
        {"a descriptor zeroed", changed([](Bytes& b) { std::fill_n(b.begin() + 64, 32, 0); }),
         false},
        // The lost mark stands where the header length says, before sound descriptors.
        {"the end mark lost", changed([](Bytes& b) { b[128] = 0; }), true},
        {"the records fit no start behind the end mark", changed([](Bytes& b) {
             for (std::size_t at = 129; at + 1 < b.size(); at += 25) b[at] = 'X';
         }),
         false},
        {"a Visual FoxPro table", as_visual_foxpro(sound), false},
        {"a dBASE 7 table", dbase7_table(40), false},
        // A version byte damaged into another member's, over dBASE III's layout.
        {"a Visual FoxPro version byte over dBASE III's layout",
         changed([](Bytes& b) { b[0] = 0x30; }), true},
        {"a dBASE 7 version byte over dBASE III's layout", changed([](Bytes& b) { b[0] = 0x04; }),
         true},
        {"a dBASE IV table", changed([](Bytes& b) { b[0] = 0x8B; }), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(own_descriptors_rebuild(analyze_table(table_reader_over(c.table))), c.rebuilds);
    }
}

}  // namespace

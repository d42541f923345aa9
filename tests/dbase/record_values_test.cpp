// What a table's records hold, read as readers read them: values counted by field, the first
// record of each field that does not read, flags that are no flags, records zeros overwrote,
// and a large table read through a sample whose cost is the same at every size.
#include "dbase/record_values.h"

#include <gtest/gtest.h>

#include "support/dbase_files.h"

namespace {

// The reader is given k_facts, while dbase_file_of builds the bytes from this list, so names,
// types, widths and order must agree in both; the tests also pick fields by position, AGE being
// fields[1].
const std::vector<FieldSpec> k_fields = {
    {"NAME", 'C', 10, 0}, {"AGE", 'N', 3, 0}, {"BORN", 'D', 8, 0}};
const std::vector<FieldFacts> k_facts = {
    {"NAME", 'C', 10, 0, true}, {"AGE", 'N', 3, 0, true}, {"BORN", 'D', 8, 0, true}};
constexpr std::uint64_t k_start = 32 * 3 + 33;
// One flag byte and the field widths: 1 + 10 + 3 + 8 = 22. A change to a field must be carried
// over here and into the offsets the tests use.
constexpr std::uint32_t k_length = 22;

std::vector<std::string> messages(const std::vector<Finding>& findings) {
    std::vector<std::string> sentences;
    for (const Finding& finding : findings) sentences.push_back(finding.message);
    return sentences;
}

TEST(RecordValues, EachFieldIsCountedAndItsFirstBadRecordNamed) {
    Bytes table = dbase_file_of(k_fields, 10);
    // Records count from 1 and offset 0 is the deletion flag, so NAME starts at 1, AGE at 11 and
    // BORN at 14. For example, at(3, 11) is 129 + 2 * 22 + 11 = 184.
    const auto at = [](int record, int offset) {
        return k_start + (record - 1) * k_length + offset;
    };
    table[at(3, 11)] = 'x';  // AGE of record 3
    table[at(7, 12)] = 0;    // AGE of record 7: a zero byte
    table[at(4, 0)] = 'X';   // record 4's flag
    table[at(9, 0)] = 0x1A;  // record 9's flag
    std::fill_n(table.begin() + static_cast<std::ptrdiff_t>(at(10, 0)), k_length, 0);  // record 10
    const ValueReading reading =
        read_record_values(table_reader_over(table), k_facts, {k_start, k_length, 10});
    EXPECT_TRUE(reading.whole);
    EXPECT_EQ(reading.records, 10u);
    EXPECT_EQ(reading.zero_records, 1u);
    // The zeroed record 10 is left out of the values: 9 records of 3 fields make 27, and the two
    // damaged AGE values leave 25 read.
    EXPECT_EQ(reading.values, 27u);
    EXPECT_EQ(reading.values_read, 25u);
    EXPECT_EQ(reading.fields[1].unread, 2u);
    EXPECT_EQ(reading.fields[1].first_unread, 3u);
    // Records 4 and 9 only: the zero flag of record 10 counts with its zeroed record, not here.
    EXPECT_EQ(reading.bad_flags, 2u);
    EXPECT_FALSE(all_values_read(reading));
    EXPECT_TRUE(most_values_read(reading));
    EXPECT_EQ(messages(value_problems(k_facts, reading)),
              (std::vector<std::string>{
                  "field AGE N(3,0): 2 of 9 values are not numbers, the first in record 3.",
                  "records 4 and 9 have deletion flags that are neither a blank nor *: `repair "
                  "--mend-flags` sets them to a blank."}));
}

TEST(RecordValues, ALayoutOffByAByteReadsFewValues) {
    const Bytes table = dbase_file_of(k_fields, 40);
    const ValueReading right =
        read_record_values(table_reader_over(table), k_facts, {k_start, k_length, 40});
    // 39 records, because a 40th read one byte late would end one byte past the last record.
    const ValueReading shifted =
        read_record_values(table_reader_over(table), k_facts, {k_start + 1, k_length, 39});
    EXPECT_TRUE(all_values_read(right));
    EXPECT_FALSE(most_values_read(shifted));
    // A field reaching past the record reads as nothing.
    const ValueReading short_records =
        read_record_values(table_reader_over(table), k_facts, {k_start, 15, 40});
    // With records of 15 bytes, BORN would take bytes 14 to 21, so it fails in all 40.
    EXPECT_EQ(short_records.fields[2].unread, 40u);
}

TEST(RecordValues, ALargeTableIsReadThroughASampleOfOneCost) {
    const Bytes pattern = dbase_file_of(k_fields, 100);
    const auto cost = [&pattern](std::uint64_t count) {
        std::uint64_t reads = 0, bytes = 0;
        // No table of this size is held in memory: the reader repeats the 100 records of the
        // pattern, so 50,000,000 records cost no more than 2,200 bytes of record data.
        const TableReader table = {k_start + count * k_length + 1,
                                   [&](std::uint64_t offset, std::span<std::uint8_t> into) {
                                       ++reads;
                                       bytes += into.size();
                                       for (std::size_t k = 0; k < into.size(); ++k) {
                                           const std::uint64_t at = offset + k;
                                           // Offsets are taken from k_start, so this serves record
                                           // bytes only; a read of the header would get record
                                           // data instead.
                                           into[k] =
                                               pattern[k_start + (at - k_start) % (100 * k_length)];
                                       }
                                   }};
        const ValueReading reading = read_record_values(table, k_facts, {k_start, k_length, count});
        EXPECT_FALSE(reading.whole);
        EXPECT_TRUE(all_values_read(reading));
        return std::pair{reads, bytes};
    };
    // Both the number of reads and the bytes asked for must match, though one table has 500 times
    // the records of the other.
    EXPECT_EQ(cost(100'000), cost(50'000'000));
}

TEST(RecordValues, RecordsAreNamedInAShortList) {
    const std::uint64_t records[] = {4, 9, 12, 20, 31};
    EXPECT_EQ(records_named_text(std::span(records, 1), 1), "record 4");
    EXPECT_EQ(records_named_text(std::span(records, 2), 2), "records 4 and 9");
    // The second argument is the full count, of which the span may hold only the first few: 7 - 5
    // = 2 more.
    EXPECT_EQ(records_named_text(records, 7), "records 4, 9, 12, 20, 31 and 2 more");
}

}  // namespace

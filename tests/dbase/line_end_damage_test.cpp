// The bytes a line-end conversion inserted, over small hand-made tables converted here as a
// text-mode transfer converts them (a 0D before every 0A) or as unix2dos does (before a 0A that
// has no 0D already): where they stand, whether taking them out restores the records, and the
// view without them giving the table's bytes back.
#include "dbase/line_end_damage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/dbase_files.h"

namespace {

// How a transfer treats the line ends it meets.
enum class Conversion {
    every_line_feed,  // a 0D before each 0A, also one that has a 0D before it already
    lone_line_feeds,  // a 0D only before a 0A that has none
};

struct Converted {
    Bytes bytes;
    std::vector<std::uint64_t> inserted;  // where each inserted 0D stands in `bytes`
};

Converted converted(const Bytes& table, Conversion conversion) {
    Converted result;
    for (std::size_t at = 0; at < table.size(); ++at) {
        const bool after_return = at > 0 && table[at - 1] == 0x0D;
        if (table[at] == 0x0A && (conversion == Conversion::every_line_feed || !after_return)) {
            result.inserted.push_back(result.bytes.size());
            result.bytes.push_back(0x0D);
        }
        result.bytes.push_back(table[at]);
    }
    return result;
}

// A table of a 12-byte name and a 5-digit number, 10 records; records 3 and 7 hold a 0A in the
// name, as a multi-line address pasted into a character field does.
const std::vector<FieldSpec> k_fields = {{"NAME", 'C', 12, 0}, {"NUMBER", 'N', 5, 0}};
constexpr std::uint64_t k_start = 32 * 2 + 33;
constexpr std::uint32_t k_length = 18;
constexpr int k_records = 9;  // 10 would put a 0A in the count

std::size_t name_byte(int record, int at) {
    return static_cast<std::size_t>(k_start + static_cast<std::uint64_t>(record - 1) * k_length +
                                    1 + static_cast<std::uint64_t>(at));
}

Bytes with_byte(Bytes table, std::size_t at, std::uint8_t byte) {
    table[at] = byte;
    return table;
}

Bytes base_table() { return dbase_file_of(k_fields, k_records); }

Bytes with_line_feeds() {
    return with_byte(with_byte(base_table(), name_byte(3, 4), 0x0A), name_byte(7, 0), 0x0A);
}

Bytes read_all(const TableReader& reader) {
    Bytes bytes(static_cast<std::size_t>(reader.size));
    reader.read(0, bytes);
    return bytes;
}

struct DamageCase {
    const char* name;
    Bytes original;  // the table before the transfer
    Conversion conversion;
    bool found;
    bool restores;
    bool view_is_original;  // taking out every 0D before a 0A gives the table back
};

std::vector<DamageCase> damage_cases() {
    Bytes genuine_pair = with_byte(with_line_feeds(), name_byte(5, 2), 0x0D);
    genuine_pair[name_byte(5, 3)] = 0x0A;
    Bytes last_record = with_byte(base_table(), name_byte(k_records, 11), 0x0A);
    // Its flags all land on sound bytes (the blank the record ends with among them): only the
    // size tells the table is longer than its records.
    Bytes blank_ended = with_byte(base_table(), name_byte(k_records, 3), 0x0A);
    blank_ended[blank_ended.size() - 2] = ' ';
    Bytes no_end_byte = with_line_feeds();
    no_end_byte.pop_back();
    Bytes deleted_record = with_byte(with_line_feeds(), name_byte(4, 0) - 1, '*');
    Bytes bytes_behind = with_line_feeds();
    bytes_behind.insert(bytes_behind.end(), {'x', 'y', 'z'});
    const Conversion every = Conversion::every_line_feed;
    return {
        {"line feeds in two records", with_line_feeds(), every, true, true, true},
        {"a table's own 0D 0A doubled by the transfer", genuine_pair, every, true, true, true},
        {"a table's own 0D 0A left alone, so taking it out breaks the records", genuine_pair,
         Conversion::lone_line_feeds, true, false, false},
        {"no line feed: nothing inserted", base_table(), every, false, false, true},
        {"a line feed in the last record", last_record, every, true, true, true},
        {"a line feed in the last record, which ends in a blank", blank_ended, every, true, true,
         true},
        {"no end byte behind the records", no_end_byte, every, true, true, true},
        {"a deleted record among them", deleted_record, every, true, true, true},
        {"bytes behind the end byte: the records in place, but not the size", bytes_behind, every,
         true, false, true},
    };
}

TEST(LineEndDamage, FoundWhereTheTransferPutThemAndTakenOutRestoresTheTable) {
    for (const DamageCase& test : damage_cases()) {
        SCOPED_TRACE(test.name);
        const Converted damaged = converted(test.original, test.conversion);
        const TableReader reader = table_reader_over(damaged.bytes);
        const LineEndDamage damage = find_line_end_damage(reader, k_start, k_length);
        EXPECT_EQ(damage.scan, LineEndScan::scanned);
        ASSERT_EQ(damage.found, test.found);
        EXPECT_EQ(damage.restores, test.restores);
        if (!test.found) {
            EXPECT_EQ(damage.inserted, 0u);
            EXPECT_TRUE(damage.offsets.empty());
            EXPECT_EQ(damage.repaired_size, damaged.bytes.size());
            continue;
        }
        // Every 0D right before a 0A, the table's own among them where the transfer left it.
        std::vector<std::uint64_t> pairs;
        for (std::size_t at = 0; at + 1 < damaged.bytes.size(); ++at) {
            if (damaged.bytes[at] == 0x0D && damaged.bytes[at + 1] == 0x0A) pairs.push_back(at);
        }
        EXPECT_TRUE(damage.listed);
        EXPECT_EQ(damage.offsets, pairs);
        EXPECT_EQ(damage.inserted, pairs.size());
        EXPECT_EQ(damage.first_offsets,
                  std::vector<std::uint64_t>(
                      pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                         pairs.size(), k_line_end_offsets_shown))));
        EXPECT_EQ(damage.repaired_size, damaged.bytes.size() - pairs.size());
        const Bytes view = read_all(without_inserted_bytes(reader, damage.offsets));
        if (test.restores) {
            EXPECT_EQ(damage.offsets, damaged.inserted);
            EXPECT_EQ(first_difference(view, test.original), "same");
            EXPECT_EQ(damage.repaired_count, static_cast<std::uint64_t>(k_records));
        } else {
            EXPECT_EQ(damage.repaired_count, 0u);
        }
        EXPECT_EQ(first_difference(view, test.original) == "same", test.view_is_original);
    }
}

// A table whose records lie in place is no conversion's, whatever 0D 0A its data holds.
// Behind a 1A where a flag would stand, bytes are no records: they do not count either.
TEST(LineEndDamage, RecordsInPlaceAreNotDamageWhateverPairsTheyHold) {
    Bytes table = with_byte(base_table(), name_byte(2, 5), 0x0D);
    table[name_byte(2, 6)] = 0x0A;
    Bytes bytes_behind = table;
    bytes_behind.insert(bytes_behind.end(), {'x', 0x0D, 0x0A});
    bytes_behind.insert(bytes_behind.end(), 2 * k_length, 'y');  // where flags would stand
    for (const Bytes& in_place : {table, bytes_behind}) {
        const LineEndDamage damage =
            find_line_end_damage(table_reader_over(in_place), k_start, k_length);
        EXPECT_FALSE(damage.found);
        EXPECT_EQ(damage.inserted, 0u);
    }
}

// A head holding 0A (October in the date, a count of 10, a field 10 bytes long) is converted
// too: its header is read through line_end_head_view, and the whole table then mended.
TEST(LineEndDamage, AHeadHoldingLineFeedsIsReadThroughTheHeadView) {
    struct HeadCase {
        const char* name;
        std::vector<FieldSpec> fields;
        int records;
        std::uint8_t month;
    };
    const HeadCase cases[] = {
        {"October in the date", k_fields, 10, 10},
        {"a count of 10 and a field of 10 bytes",
         {{"NAME", 'C', 10, 0}, {"CITY", 'C', 7, 0}},
         10,
         12},
        {"a record length of 10, records holding 0A",
         {{"CODE", 'C', 4, 0}, {"AMOUNT", 'N', 5, 0}},
         3,
         10},
    };
    for (const HeadCase& test : cases) {
        SCOPED_TRACE(test.name);
        Bytes original = dbase_file_of(test.fields, test.records);
        original[2] = test.month;
        const std::uint64_t start = 32 * test.fields.size() + 33;
        original[static_cast<std::size_t>(start) + 2] = 0x0A;  // in record 1
        const Converted damaged = converted(original, Conversion::every_line_feed);
        ASSERT_GE(damaged.inserted.size(), 2u);
        ASSERT_LT(damaged.inserted.front(), start) << "the head holds a 0A";
        const TableReader reader = table_reader_over(damaged.bytes);

        const TableFacts head = analyze_table(line_end_head_view(reader));
        ASSERT_EQ(head.header_length, start);
        EXPECT_EQ(head.count, static_cast<std::uint32_t>(test.records));
        const LineEndDamage damage =
            find_line_end_damage(reader, head.header_length, head.record_length);
        ASSERT_TRUE(damage.found);
        EXPECT_TRUE(damage.restores);
        EXPECT_EQ(damage.offsets, damaged.inserted);
        EXPECT_EQ(damage.repaired_count, static_cast<std::uint64_t>(test.records));
        EXPECT_EQ(
            first_difference(read_all(without_inserted_bytes(reader, damage.offsets)), original),
            "same");
    }
}

// Any piece of the view reads as that piece of the table before the transfer, also from inside
// a run of taken-out bytes' neighbours and past the end, where it reads zeros.
TEST(LineEndDamage, EveryPieceOfTheViewReadsAsTheTableBeforeTheTransfer) {
    Bytes original = with_line_feeds();
    original[name_byte(1, 0)] = 0x0A;  // right behind a flag
    original[name_byte(1, 1)] = 0x0A;  // and two in a row
    const Converted damaged = converted(original, Conversion::every_line_feed);
    const TableReader view =
        without_inserted_bytes(table_reader_over(damaged.bytes), damaged.inserted);
    ASSERT_EQ(view.size, original.size());
    for (std::size_t offset = 0; offset <= original.size() + 2; ++offset) {
        for (const std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
            Bytes piece(length, 0xEE);
            view.read(offset, piece);
            for (std::size_t i = 0; i < length; ++i) {
                const std::uint8_t expected =
                    offset + i < original.size() ? original[offset + i] : std::uint8_t{0};
                ASSERT_EQ(piece[i], expected) << "offset " << offset << " + " << i;
            }
        }
    }
}

// A reader over `bytes` that keeps the largest piece read and the bytes read in all.
struct CountedReads {
    std::size_t largest = 0;
    std::uint64_t total = 0;
};

TableReader counted_reader(const Bytes& bytes, CountedReads& counted) {
    const TableReader plain = table_reader_over(bytes);
    return {plain.size, [plain, &counted](std::uint64_t offset, std::span<std::uint8_t> into) {
                counted.largest = std::max(counted.largest, into.size());
                counted.total += into.size();
                plain.read(offset, into);
            }};
}

// More inserted bytes than are listed: counted and told of, the first kept, the list given up;
// the file read once, in pieces of at most 1 MiB.
TEST(LineEndDamage, MoreInsertionsThanAreListedAreCountedAndTheFileReadInPieces) {
    const std::uint64_t records = k_most_line_end_insertions + 1;
    Bytes original(33 + 2 * records + 1, 0);
    original[0] = 0x03;
    original[32] = 0x0D;
    for (std::uint64_t record = 0; record < records; ++record) {
        original[33 + 2 * record] = ' ';
        original[34 + 2 * record] = 0x0A;
    }
    original.back() = 0x1A;
    const Converted damaged = converted(original, Conversion::every_line_feed);
    CountedReads counted;
    const LineEndDamage damage =
        find_line_end_damage(counted_reader(damaged.bytes, counted), 33, 2);
    ASSERT_TRUE(damage.found);
    EXPECT_EQ(damage.inserted, records);
    EXPECT_FALSE(damage.listed);
    EXPECT_TRUE(damage.offsets.empty());
    EXPECT_EQ(damage.first_offsets,
              std::vector<std::uint64_t>(damaged.inserted.begin(), damaged.inserted.begin() + 5));
    EXPECT_TRUE(damage.restores);
    EXPECT_EQ(damage.repaired_count, records);
    EXPECT_EQ(counted.total, damaged.bytes.size());
    EXPECT_LE(counted.largest, std::size_t{1} << 20);
}

TEST(LineEndDamage, ATableTooLargeToScanIsNotRead) {
    CountedReads counted;
    const TableReader huge = {
        k_most_line_end_scan_bytes + 1,
        [&counted](std::uint64_t, std::span<std::uint8_t> into) { counted.total += into.size(); }};
    const LineEndDamage damage = find_line_end_damage(huge, 97, 18);
    EXPECT_EQ(damage.scan, LineEndScan::too_large);
    EXPECT_FALSE(damage.found);
    EXPECT_EQ(counted.total, 0u);
}

}  // namespace

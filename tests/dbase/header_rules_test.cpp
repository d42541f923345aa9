// The repair's rules on their own: the rebuilt head's length when the records start elsewhere
// than the template's header ends, the first flag, the repaired length, a count the user
// gives held to the file, and a plan's ranges.
#include "dbase/header_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dbase/repair_plan.h"
#include "support/dbase_files.h"

namespace {

// A template judged as the dialogue reads it, a 32-byte record at a time, zeros behind the
// file's end; the records read are counted.
TemplateJudgement judged_by_records(const Bytes& file, std::uint32_t& records_read) {
    return judge_template_records(
        [&file, &records_read](std::uint32_t record, std::span<std::uint8_t> into) {
            ++records_read;
            for (std::size_t at = 0; at < into.size(); ++at) {
                // The record number is widened before it is multiplied, so the offset is worked
                // out in std::size_t. Record 4 starts at byte 128, which is where the end mark of
                // a three-field header lies.
                const std::size_t offset = std::size_t{record} * 32 + at;
                into[at] = offset < file.size() ? file[offset] : 0;
            }
        },
        file.size());
}

// The head of an empty table of three fields as Visual FoxPro lays it out: the end mark at
// 128, then the 263 bytes it keeps there (and `extra` more), then the records.
Bytes visual_foxpro_head(std::uint8_t version, int extra) {
    // Starts from a plain header of 32 + 3 x 32 + 1 = 129 bytes, so the end mark is its last byte
    // and the insertion at 129 goes straight behind it.
    Bytes file = dbase_file(3, 129, 0);
    file[0] = version;
    file.insert(file.begin() + 129, static_cast<std::size_t>(263 + extra), 0);
    // The stated header length has to grow with the inserted bytes, or the header would still
    // claim 129 and pass as a plain one. Without extra it becomes 392, which is 32 x 3 + 296; with
    // extra 1 it is 393.
    put_word(file, 8, 129 + 263 + extra);
    return file;
}

TEST(HeaderRules, ATemplatesHeadIsJudgedOnceForItsShape) {
    // Takes the file by value, so each case changes a copy of its own and can spoil one byte of an
    // otherwise valid head.
    const auto with = [](Bytes file, std::size_t at, std::uint8_t byte) {
        file[at] = byte;
        return file;
    };
    // The same for a two-byte number: the cases use offset 8 for the header length and 10 for the
    // record length.
    const auto with_word = [](Bytes file, std::size_t at, int value) {
        put_word(file, at, value);
        return file;
    };
    const struct {
        const char* rule;
        Bytes file;
        const char* refusal;  // nullptr: it serves, with the shape below
        // A refused head gives 0 for this and both lengths, so nothing half judged is passed on.
        // For a head that serves, the record length is 1 plus 10 for each field: 31 for three
        // fields, 1 for none.
        std::int16_t field_count;
        std::uint32_t header_length;
        std::uint32_t record_length;
        std::uint32_t records_read;  // of 32 bytes, as the dialogue reads them
    } cases[] = {
        {"32n + 33", dbase_file(3, 129, 0), nullptr, 3, 129, 31, 5},
        {"32n + 34", dbase_file(3, 130, 0), nullptr, 3, 130, 31, 5},
        {"a longer header", dbase_file(3, 145, 2), nullptr, 3, 145, 31, 5},
        {"no field", dbase_file(0, 33, 0), nullptr, 0, 33, 1, 2},
        {"an empty file", Bytes{},
         "it is empty or did not exist; make it with CREATE in dBASE III first.", 0, 0, 0, 1},
        {"a header length of no field count", with_word(dbase_file(3, 129, 0), 8, 0xFFFF),
         "its header length is not that of a dBASE III file.", 0, 0, 0, 1},
        {"no end mark", with(dbase_file(3, 129, 0), 128, 0x20),
         "its field descriptors are not followed by their end mark.", 0, 0, 0, 5},
        {"a record length not of the fields", with_word(dbase_file(3, 129, 0), 10, 30),
         "its record length is not 1 plus the lengths of its fields.", 0, 0, 0, 5},
        // dBASE III's rule gives a header of 32n + 296 bytes n + 8 descriptors: 11 here.
        {"a Visual FoxPro head: 263 bytes behind the end mark", visual_foxpro_head(0x30, 0),
         "its header is not dBASE III's layout: its records start behind its end mark and 263 "
         "more bytes, as Visual FoxPro lays a header out.",
         0, 0, 0, 13},
        {"a FoxPro head keeping the 263 bytes, of a 32n + 34 header", visual_foxpro_head(0xF5, 1),
         "its header is not dBASE III's layout: its records start behind its end mark and 263 "
         "more bytes, as Visual FoxPro lays a header out.",
         0, 0, 0, 13},
        {"a longer header with no end mark", with(dbase_file(3, 145, 0), 128, 0x20),
         "its header length is not 32n + 33 or 32n + 34 for n field descriptors and their end "
         "mark.",
         0, 0, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // The first of two ways to the same judgement: here the whole file is at hand, further
        // down it is handed out record by record. Both must agree on each case.
        const TemplateJudgement judged = judge_template_head(c.file, c.file.size());
        if (c.refusal == nullptr) {
            EXPECT_EQ(judged.refusal, nullptr) << judged.refusal;
        } else {
            ASSERT_NE(judged.refusal, nullptr);
            EXPECT_STREQ(judged.refusal, c.refusal);
        }
        EXPECT_EQ(judged.field_count, c.field_count);
        EXPECT_EQ(judged.header_length, c.header_length);
        EXPECT_EQ(judged.record_length, c.record_length);
        // The dialogue's reading of the same file is judged the same way, from the first
        // record alone where that refuses it, else from the records through the end mark.
        std::uint32_t records_read = 0;
        const TemplateJudgement dialogue = judged_by_records(c.file, records_read);
        // The end mark of n fields lies at 32 + 32n, so reading through it takes n + 2 records: 5
        // for three fields, 2 for none, and 13 where the length is taken for 11 fields. A length
        // that gives no usable count stops after record 0.
        EXPECT_EQ(records_read, c.records_read);
        // EXPECT_STREQ compares the texts, not the addresses, and takes two null pointers as
        // equal, so heads that serve need no branch of their own.
        EXPECT_STREQ(dialogue.refusal, judged.refusal);
        EXPECT_EQ(dialogue.field_count, judged.field_count);
        EXPECT_EQ(dialogue.header_length, judged.header_length);
        EXPECT_EQ(dialogue.record_length, judged.record_length);
    }
}

TEST(HeaderRules, TheRebuiltHeadNeverReachesTheRecords) {
    // In each case the head is the smallest of three numbers: the template's header length, 32n +
    // 34, and the start of the records. With 4 fields, 178 over 178 gives 162, and 162 over 161
    // gives 161; one byte more there would overwrite the first record's flag.
    const struct {
        std::uint32_t header_length;
        std::int16_t fields;
        std::uint64_t records_start;
        std::uint32_t head;
    } cases[] = {
        {161, 4, 161, 161},  // 32n + 33: all of it
        {162, 4, 162, 162},  // 32n + 34: all of it
        {178, 4, 178, 162},  // a longer header: through the byte behind the end mark
        {162, 4, 161, 161},  // a 32n + 34 template over 32n + 33 records: not their first byte
        {161, 4, 162, 161},  // a 32n + 33 template over 32n + 34 records
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rebuilt_head_length(c.header_length, c.fields, c.records_start), c.head)
            << c.header_length << " over " << c.records_start;
    }
}

TEST(HeaderRules, TheFirstFlagBecomesABlankOnlyWhereItIsDamaged) {
    // The first record, of 5 bytes at 161, as far as the file holds it.
    const struct {
        // The flag is the record's first byte, at 161, and size tells how much of the record
        // exists: 164 leaves 3 bytes, 162 leaves one, 161 none. A 1A is the end-of-file byte only
        // where it is the file's last, as at size 162; with 300 bytes it is damage. A 00 is damage
        // only if a byte that is not zero follows it in the record.
        const char* rule;
        std::uint32_t count;
        std::uint64_t size;
        Bytes record;
        bool blank;
    } cases[] = {
        {"a damaged flag", 5, 300, {0x00, 'a', 'b', 'c', 'd'}, true},
        {"a damaged flag, the data zeroed but its last byte", 5, 300, {0, 0, 0, 0, 'd'}, true},
        {"a kept record", 5, 300, {' ', 'a', 'b', 'c', 'd'}, false},
        {"a deleted record", 5, 300, {'*', 'a', 'b', 'c', 'd'}, false},
        {"a record zeroed whole keeps its 00", 5, 300, {0, 0, 0, 0, 0}, false},
        {"a record zeroed as far as the file goes", 5, 164, {0, 0, 0}, false},
        {"a count of 0", 0, 300, {0x00, 'a', 'b', 'c', 'd'}, false},
        {"no byte at the flag", 5, 161, {}, false},
        {"the end-of-file byte", 5, 162, {0x1A}, false},
        {"a 1A inside the file", 5, 300, {0x1A, 'a', 'b', 'c', 'd'}, true},
        {"a 1A over a zeroed record", 5, 300, {0x1A, 0, 0, 0, 0}, true},
        {"read up to the first byte that is not zero", 5, 300, {0, 0, 'c'}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(first_flag_needs_blank(c.count, c.size, 161, c.record), c.blank) << c.rule;
    }
}

TEST(HeaderRules, TheRepairedFileKeepsItsLengthUnlessShorterThanTheHead) {
    // The result is the larger of the two: bytes behind the head are not cut off, and a file of
    // 100 bytes grows to hold a head of 161.
    EXPECT_EQ(repaired_length(1000, 161), 1000u);
    EXPECT_EQ(repaired_length(100, 161), 161u);
}

TEST(HeaderRules, AGivenCountIsHeldToTheWholeRecordsOfTheFile) {
    const struct {
        const char* rule;
        std::uint32_t given;
        // Wider than the count on purpose of the last case: cut to 32 bits, 4294967305 would
        // become 9, and a count that hides 10 records would look as if it went beyond the file.
        std::uint64_t whole_records;
        GivenCountVerdict verdict;
        // The distance between the two numbers, without a sign; the verdict tells the direction.
        // 200 against 100 gives 100 beyond the file, 5 against 100 gives 95 hidden.
        std::uint64_t difference;
        // Both texts are absent when the count fits and present otherwise. They word the same
        // numbers differently, and "record" is singular for exactly 1.
        std::optional<std::string> refusal;
        std::optional<std::string> forced;
    } cases[] = {
        {"the count of the file", 100, 100, GivenCountVerdict::fits, 0, std::nullopt, std::nullopt},
        {"an empty file and a count of 0", 0, 0, GivenCountVerdict::fits, 0, std::nullopt,
         std::nullopt},
        {"more records than the file holds", 200, 100, GivenCountVerdict::beyond_the_file, 100,
         "its records do not fit in the file: it holds 100 whole records, not 200.",
         "the count 200 claims 100 records more than the file holds"},
        {"one more: the record cut short", 101, 100, GivenCountVerdict::beyond_the_file, 1,
         "its records do not fit in the file: it holds 100 whole records, not 101.",
         "the count 101 claims 1 record more than the file holds"},
        {"records in a file of none", 3, 0, GivenCountVerdict::beyond_the_file, 3,
         "its records do not fit in the file: it holds 0 whole records, not 3.",
         "the count 3 claims 3 records more than the file holds"},
        {"the largest count over a small file", 4294967295u, 1, GivenCountVerdict::beyond_the_file,
         4294967294u,
         "its records do not fit in the file: it holds 1 whole record, not 4294967295.",
         "the count 4294967295 claims 4294967294 records more than the file holds"},
        {"fewer records than the file holds", 5, 100, GivenCountVerdict::hides_records, 95,
         "it would hide 95 records: the file holds 100 whole records.",
         "the count 5 hides 95 records"},
        {"one fewer", 99, 100, GivenCountVerdict::hides_records, 1,
         "it would hide 1 record: the file holds 100 whole records.",
         "the count 99 hides 1 record"},
        {"a count of 0 over records", 0, 1, GivenCountVerdict::hides_records, 1,
         "it would hide 1 record: the file holds 1 whole record.", "the count 0 hides 1 record"},
        {"more records than a count can say", 4294967295u, 4294967296u + 9,
         GivenCountVerdict::hides_records, 10,
         "it would hide 10 records: the file holds 4294967305 whole records.",
         "the count 4294967295 hides 10 records"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const GivenCount count = judge_given_count(c.given, c.whole_records);
        EXPECT_EQ(count.verdict, c.verdict);
        // The result carries the two inputs along, since the functions that word the refusal and
        // the forced effect get nothing but this object.
        EXPECT_EQ(count.given, c.given);
        EXPECT_EQ(count.whole_records, c.whole_records);
        EXPECT_EQ(count.difference, c.difference);
        EXPECT_EQ(given_count_refusal(count), c.refusal);
        EXPECT_EQ(forced_count_effect(count), c.forced);
    }
}

TEST(RepairPlan, OnlyTheBytesThatDifferBecomeRanges) {
    // The two numbers match the write below: 6 current bytes from offset 4 end at 10, and 8 wanted
    // bytes end at 12.
    RepairPlan plan = {10, 12, {}};
    const std::vector<std::uint8_t> current = {1, 2, 3, 4, 5, 6};
    const std::vector<std::uint8_t> wanted = {1, 9, 9, 4, 5, 6, 7, 8};
    plan_write(plan, 4, current, wanted);
    // Indexes 1 and 2 differ and sit side by side, so they form one range at 4 + 1 = 5. The equal
    // bytes 4, 5, 6 are left out, and the two bytes behind the current end form a second range at
    // 4 + 6 = 10.
    ASSERT_EQ(plan.ranges.size(), 2u);
    EXPECT_EQ(plan.ranges[0].offset, 5u);
    EXPECT_EQ(plan.ranges[0].old_bytes, (std::vector<std::uint8_t>{2, 3}));
    EXPECT_EQ(plan.ranges[0].new_bytes, (std::vector<std::uint8_t>{9, 9}));
    EXPECT_EQ(plan.ranges[1].offset, 10u);
    EXPECT_TRUE(plan.ranges[1].old_bytes.empty()) << "behind the end: the file grows";
    EXPECT_EQ(plan.ranges[1].new_bytes, (std::vector<std::uint8_t>{7, 8}));
}

TEST(RepairPlan, TheRebuiltHeadTakesTheCountAndTheRecordsStart) {
    // One value throughout, so a byte that is not 0xAB in the result was written by rebuilt_head.
    // The 200 bytes are longer than the head asked for, which must come out cut to 161.
    std::vector<std::uint8_t> template_head(200, 0xAB);
    const std::vector<std::uint8_t> head = rebuilt_head(template_head, 161, 0x01020304, 162);
    // The slice below reaches up to byte 10, so the size has to be right before it is taken.
    ASSERT_EQ(head.size(), 161u);
    // Bytes 4 to 7 hold the count and 8 and 9 the start of the records, low byte first: 0x01020304
    // becomes 4, 3, 2, 1. The start, 162, differs from the head's length, 161, so a mix-up of the
    // two would show.
    EXPECT_EQ(std::vector<std::uint8_t>(head.begin() + 4, head.begin() + 10),
              (std::vector<std::uint8_t>{4, 3, 2, 1, 162, 0}));
    // The bytes on either side of the six written ones must still be the template's.
    EXPECT_EQ(head[3], 0xAB);
    EXPECT_EQ(head[10], 0xAB);
}

}  // namespace

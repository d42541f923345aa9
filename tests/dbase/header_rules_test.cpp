// The repair's rules on their own: the rebuilt head's length when the records start elsewhere
// than the template's header ends, the first flag, the repaired length, and a plan's ranges.
#include "dbase/header_rules.h"

#include <gtest/gtest.h>

#include <vector>

#include "dbase/repair_plan.h"

namespace {

TEST(HeaderRules, TheRebuiltHeadNeverReachesTheRecords) {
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
    const struct {
        const char* rule;
        std::uint32_t count;
        std::uint64_t size;
        std::uint8_t byte;
        bool blank;
    } cases[] = {
        {"a damaged flag", 5, 300, 0x00, true},       {"a kept record", 5, 300, ' ', false},
        {"a deleted record", 5, 300, '*', false},     {"a count of 0", 0, 300, 0x00, false},
        {"no byte at the flag", 5, 161, 0x00, false}, {"the end-of-file byte", 5, 162, 0x1A, false},
        {"a 1A inside the file", 5, 300, 0x1A, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(first_flag_needs_blank(c.count, c.size, 161, c.byte), c.blank) << c.rule;
    }
}

TEST(HeaderRules, TheRepairedFileKeepsItsLengthUnlessShorterThanTheHead) {
    EXPECT_EQ(repaired_length(1000, 161), 1000u);
    EXPECT_EQ(repaired_length(100, 161), 161u);
}

TEST(RepairPlan, OnlyTheBytesThatDifferBecomeRanges) {
    RepairPlan plan = {10, 12, {}};
    const std::vector<std::uint8_t> current = {1, 2, 3, 4, 5, 6};
    const std::vector<std::uint8_t> wanted = {1, 9, 9, 4, 5, 6, 7, 8};
    plan_write(plan, 4, current, wanted);
    ASSERT_EQ(plan.ranges.size(), 2u);
    EXPECT_EQ(plan.ranges[0].offset, 5u);
    EXPECT_EQ(plan.ranges[0].old_bytes, (std::vector<std::uint8_t>{2, 3}));
    EXPECT_EQ(plan.ranges[0].new_bytes, (std::vector<std::uint8_t>{9, 9}));
    EXPECT_EQ(plan.ranges[1].offset, 10u);
    EXPECT_TRUE(plan.ranges[1].old_bytes.empty()) << "behind the end: the file grows";
    EXPECT_EQ(plan.ranges[1].new_bytes, (std::vector<std::uint8_t>{7, 8}));
}

TEST(RepairPlan, TheRebuiltHeadTakesTheCountAndTheRecordsStart) {
    std::vector<std::uint8_t> template_head(200, 0xAB);
    const std::vector<std::uint8_t> head = rebuilt_head(template_head, 161, 0x01020304, 162);
    ASSERT_EQ(head.size(), 161u);
    EXPECT_EQ(std::vector<std::uint8_t>(head.begin() + 4, head.begin() + 10),
              (std::vector<std::uint8_t>{4, 3, 2, 1, 162, 0}));
    EXPECT_EQ(head[3], 0xAB);
    EXPECT_EQ(head[10], 0xAB);
}

}  // namespace

// Memo files: the kind a header tells, its next free block against its size, and the records'
// memo pointers against its blocks, each fault with its own code and the records it names.
#include "dbase/memo_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A dBASE III .DBT of `blocks` blocks whose header puts the next free block at `next_free`,
// each memo block after the header holding text and its end mark 1A 1A.
Bytes dbase3_memo(std::uint32_t next_free, std::uint32_t blocks) {
    Bytes memo(512 * blocks, 0);
    for (std::size_t at = 0; at < 4; ++at)
        memo[at] = static_cast<std::uint8_t>(next_free >> (8 * at));
    for (std::uint32_t block = 1; block < blocks; ++block) {
        memo[512 * block] = 'x';
        memo[512 * block + 1] = 0x1A;
        memo[512 * block + 2] = 0x1A;
    }
    return memo;
}

// A FoxPro .FPT of 64-byte blocks: the header takes blocks 0-7, then `memos` one-block memos.
Bytes foxpro_memo(std::uint32_t next_free, std::uint32_t memos) {
    Bytes memo(512 + 64 * memos, 0);
    memo[0] = static_cast<std::uint8_t>(next_free >> 24);
    memo[1] = static_cast<std::uint8_t>(next_free >> 16);
    memo[2] = static_cast<std::uint8_t>(next_free >> 8);
    memo[3] = static_cast<std::uint8_t>(next_free);
    memo[7] = 64;
    for (std::uint32_t k = 0; k < memos; ++k) {
        memo[512 + 64 * k + 3] = 1;  // text
        memo[512 + 64 * k + 7] = 4;  // of 4 bytes
    }
    return memo;
}

std::vector<std::string> codes_of(const MemoJudgement& judged) {
    std::vector<std::string> codes;
    for (const Finding& problem : judged.problems) codes.push_back(problem.code);
    return codes;
}

TEST(MemoFile, TheHeaderTellsTheKindAndItsBlocks) {
    const Bytes dbase3 = dbase3_memo(3, 3);
    const std::optional<MemoHeader> three = read_memo_header(table_reader_over(dbase3), false);
    ASSERT_TRUE(three.has_value());
    EXPECT_EQ(three->kind, MemoKind::dbase3);
    EXPECT_EQ(three->block_size, 512u);
    Bytes dbase4 = dbase3_memo(3, 3);
    dbase4[21] = 1;  // a block of 256 bytes
    const std::optional<MemoHeader> four = read_memo_header(table_reader_over(dbase4), false);
    ASSERT_TRUE(four.has_value());
    EXPECT_EQ(four->kind, MemoKind::dbase4);
    EXPECT_EQ(four->block_size, 256u);
    const Bytes fox = foxpro_memo(10, 2);
    const std::optional<MemoHeader> foxpro = read_memo_header(table_reader_over(fox), true);
    ASSERT_TRUE(foxpro.has_value());
    EXPECT_EQ(foxpro->kind, MemoKind::foxpro);
    EXPECT_EQ(foxpro->next_free, 10u);
    EXPECT_EQ(foxpro->block_size, 64u);
    EXPECT_EQ(memo_table_version(MemoKind::dbase4), 0x8B);
    EXPECT_EQ(memo_table_version(MemoKind::foxpro), 0xF5);
}

struct NextFreeCase {
    const char* rule;
    Bytes memo;
    bool fpt;
    std::vector<std::string> codes;
    std::optional<std::uint32_t> mend;
};

TEST(MemoFile, TheNextFreeBlockIsHeldToTheSize) {
    Bytes partial_last = dbase3_memo(3, 3);
    partial_last.resize(512 * 2 +
                        3);  // the last memo ends inside block 2, as python3-dbf leaves it
    const NextFreeCase cases[] = {
        {"sound", dbase3_memo(3, 3), false, {}, std::nullopt},
        {"a last block in part", partial_last, false, {}, std::nullopt},
        {"cut short", dbase3_memo(9, 3), false, {"memo_file_short"}, std::nullopt},
        {"inside the blocks held", dbase3_memo(1, 3), false, {"memo_next_free_wrong"}, 3},
        {"zero", dbase3_memo(0, 3), false, {"memo_next_free_wrong"}, 3},
        {"FoxPro sound", foxpro_memo(10, 2), true, {}, std::nullopt},
        {"FoxPro inside its header", foxpro_memo(2, 2), true, {"memo_next_free_wrong"}, 10},
        {"shorter than a header", Bytes(100, 0), false, {"memo_header_unreadable"}, std::nullopt},
    };
    for (const NextFreeCase& c : cases) {
        SCOPED_TRACE(c.rule);
        const MemoJudgement judged =
            judge_memo_file(table_reader_over(c.memo), c.fpt, "T.DBT", std::nullopt);
        EXPECT_EQ(codes_of(judged), c.codes);
        EXPECT_EQ(judged.next_free_mend, c.mend);
    }
}

TEST(MemoFile, EachPointerFaultNamesItsRecords) {
    // Records of one M field of 10 bytes: a flag, then the block number right-aligned.
    const std::vector<FieldFacts> fields = {{"NOTES", 'M', 10, 0, true}};
    Bytes records;
    for (const char* pointer : {"         1", "          ", "         2", "        40",
                                "       abc", "         0", "        41"}) {
        records.push_back(' ');
        records.insert(records.end(), pointer, pointer + 10);
    }
    const TableReader table = table_reader_over(records);
    const Bytes memo = dbase3_memo(3, 3);
    const MemoJudgement judged = judge_memo_file(table_reader_over(memo), false, "T.DBT",
                                                 MemoPointers{&table, fields, 0, 11, 7, false});
    ASSERT_EQ(codes_of(judged),
              (std::vector<std::string>{"memo_pointer_unreadable", "memo_pointer_past_end"}));
    EXPECT_NE(judged.problems[0].message.find("record 5 "), std::string::npos)
        << judged.problems[0].message;
    EXPECT_NE(judged.problems[1].message.find("records 4 and 7 "), std::string::npos)
        << judged.problems[1].message;
}

TEST(MemoFile, TheNextFreeBlockIsWrittenInTheKindsByteOrder) {
    EXPECT_EQ(next_free_bytes(MemoKind::dbase3, 0x0102), (Bytes{0x02, 0x01, 0, 0}));
    EXPECT_EQ(next_free_bytes(MemoKind::foxpro, 0x0102), (Bytes{0, 0, 0x01, 0x02}));
}

}  // namespace

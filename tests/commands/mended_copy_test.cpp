// The mended copy over the commands' in-memory machine: its exact bytes for each way a table's
// records can end, the memo file copied beside it under the new name, every name that is taken
// refused with the machine left as it was, the damaged table only read, and every call failed
// in turn leaving either the whole copy or nothing at all, no temporary file either.
#include "commands/mended_copy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "commands/files_beside.h"
#include "commands/table_files.h"
#include "dbase/line_end_damage.h"
#include "dbase/repair_plan.h"
#include "support/command_support.h"

namespace {

constexpr std::uint64_t k_start = 32 * 3 + 33;  // sound_table's records
constexpr std::uint32_t k_length = 31;

class MendedCopyTest : public OnMemoryMachine {};

MendedCopy copy_of(
    const std::string& table_path, const RepairPlan& plan, std::uint64_t count,
    const std::string& output,
    const std::function<std::optional<TableReader>(const CommandFile&)>& view = nullptr) {
    CommandFile table = command_file_open(table_path, CommandFileAccess::read_only);
    const MendedCopy copy = write_mended_copy(
        {&table, view ? view(table) : std::nullopt, &plan, k_start, count, k_length, output});
    command_file_close(table);
    return copy;
}

// The plan of a repair that writes `count` into bytes 4-7 of `table`, and `flag` at the first
// record's flag where given.
RepairPlan count_plan(const Bytes& table, std::uint32_t count,
                      std::optional<std::uint8_t> flag = std::nullopt) {
    RepairPlan plan = {table.size(), table.size(), {}};
    plan_write(plan, 4, std::span<const std::uint8_t>(table.data() + 4, 4), count_bytes(count));
    if (flag) {
        const Bytes wanted = {*flag};
        plan_write(plan, k_start, std::span<const std::uint8_t>(table.data() + k_start, 1), wanted);
    }
    return plan;
}

Bytes with_tail(Bytes table, bool end_byte, const std::string& tail) {
    if (!end_byte) table.pop_back();
    table.insert(table.end(), tail.begin(), tail.end());
    return table;
}

struct CopyCase {
    const char* name;
    Bytes table;
    std::uint32_t count;
    std::optional<std::uint8_t> flag;
    Bytes expected;
    std::string left_out;  // the sentence, or "" for none
};

std::vector<CopyCase> copy_cases() {
    Bytes zero_flag = table_with_count_wiped(5);
    zero_flag[k_start] = 0;
    return {
        {"bytes behind the end byte left out", with_tail(table_with_count_wiped(5), true, "xyz"), 5,
         std::nullopt, sound_table(5),
         "the 3 bytes behind the end byte 1A that follows record 5 of T.DBF were left out of the "
         "copy."},
        {"a cut record dropped", with_tail(table_with_count_wiped(5), false, " abcdef"), 5,
         std::nullopt, sound_table(5),
         "a cut record of 7 bytes behind record 5 of T.DBF was left out of the copy."},
        {"a cut record ending with 1A dropped",
         with_tail(table_with_count_wiped(5), false, " abc\x1A"), 5, std::nullopt, sound_table(5),
         "a cut record of 4 bytes behind record 5 of T.DBF was left out of the copy."},
        {"the first flag the plan blanks", zero_flag, 5, ' ', sound_table(5), ""},
        {"no end byte: one put behind the records", with_tail(sound_table(5), false, ""), 5,
         std::nullopt, sound_table(5), ""},
        {"records the count leaves out", sound_table(5), 3, std::nullopt, sound_table(3),
         "the 63 bytes behind record 3 of T.DBF, which the mended header does not count, were "
         "left out of the copy."},
        {"no records at all", sound_table(0), 0, std::nullopt, sound_table(0), ""},
    };
}

TEST_F(MendedCopyTest, TheCopyHoldsTheMendedHeadTheCountedRecordsAndOneEndByte) {
    for (const CopyCase& test : copy_cases()) {
        SCOPED_TRACE(test.name);
        memory_command_system_enter();
        memory_command_put("T.DBF", test.table);
        const MendedCopy copy =
            copy_of("T.DBF", count_plan(test.table, test.count, test.flag), test.count, "NEW.DBF");
        ASSERT_FALSE(copy.refusal) << copy.refusal->message;
        EXPECT_EQ(first_difference(*memory_command_bytes("NEW.DBF"), test.expected), "same");
        EXPECT_EQ(copy.size, test.expected.size());
        EXPECT_EQ(*memory_command_bytes("T.DBF"), test.table) << "the table is only read";
        EXPECT_EQ(copy.left_out, test.left_out.empty() ? std::vector<std::string>{}
                                                       : std::vector<std::string>{test.left_out});
        EXPECT_FALSE(copy.memo_path);
        EXPECT_EQ(memory_command_paths(), (std::vector<std::string>{"/mem/NEW.DBF", "/mem/T.DBF"}));
    }
}

// Names the copy or its memo file cannot take, each refused before anything is written.
TEST_F(MendedCopyTest, ANameThatIsTakenIsRefusedAndTheMachineLeftAsItWas) {
    struct TakenCase {
        const char* name;
        std::function<void()> put;
        const char* output;
        const char* code;
    };
    const TakenCase cases[] = {
        {"a file at the name", [] { memory_command_put("NEW.DBF", bytes_of("mine")); }, "NEW.DBF",
         "output_exists"},
        {"a folder at the name", [] { memory_command_put_folder("NEW.DBF"); }, "NEW.DBF",
         "output_exists"},
        {"a link at the name", [] { memory_command_put_link("NEW.DBF", "ELSEWHERE.DBF"); },
         "NEW.DBF", "output_is_link"},
        {"a link to the table itself", [] { memory_command_put_link("NEW.DBF", "T.DBF"); },
         "NEW.DBF", "output_is_link"},
        {"the table's own name", [] {}, "T.DBF", "output_exists"},
        {"a file at the memo copy's name",
         [] {
             memory_command_put("T.DBT", bytes_of("memo"));
             memory_command_put("NEW.DBT", bytes_of("mine"));
         },
         "NEW.DBF", "memo_output_exists"},
        {"a link at the memo copy's name",
         [] {
             memory_command_put("T.DBT", bytes_of("memo"));
             memory_command_put_link("NEW.DBT", "ELSEWHERE.DBT");
         },
         "NEW.DBF", "memo_output_is_link"},
        {"the memo copy's name as the output",
         [] { memory_command_put("T.DBT", bytes_of("memo")); }, "NEW.DBT", "output_names_memo"},
    };
    for (const TakenCase& test : cases) {
        SCOPED_TRACE(test.name);
        memory_command_system_enter();
        const Bytes table = table_with_count_wiped(5);
        memory_command_put("T.DBF", table);
        test.put();
        const auto before = machine_state();
        const MendedCopy copy = copy_of("T.DBF", count_plan(table, 5), 5, test.output);
        ASSERT_TRUE(copy.refusal);
        EXPECT_EQ(copy.refusal->code, test.code) << copy.refusal->message;
        EXPECT_EQ(machine_state(), before);
        EXPECT_EQ(memory_command_calls(MemoryCommandCall::create_unnamed), 0);
        EXPECT_EQ(memory_command_calls(MemoryCommandCall::create_new), 0);
    }
}

TEST_F(MendedCopyTest, FewerRecordsThanTheCountAreRefused) {
    const Bytes table = table_with_count_wiped(5);
    memory_command_put("T.DBF", table);
    const auto before = machine_state();
    const MendedCopy copy = copy_of("T.DBF", count_plan(table, 6), 6, "NEW.DBF");
    ASSERT_TRUE(copy.refusal);
    EXPECT_EQ(copy.refusal->code, "records_missing");
    EXPECT_EQ(machine_state(), before);
}

// The memo file beside the table, in any letter case (the one in the table's own case first),
// copied beside the copy with the letters of the new name's extension.
TEST_F(MendedCopyTest, TheMemoFileIsCopiedBesideTheCopyUnderTheNewName) {
    struct MemoCase {
        const char* table;
        const char* memo;
        const char* output;
        const char* memo_copy;
        const char* other_spelling = nullptr;  // another memo file, of the other case
    };
    const MemoCase cases[] = {
        {"T.DBF", "T.DBT", "NEW.DBF", "NEW.DBT"},
        {"t.dbf", "t.dbt", "new.dbf", "new.dbt"},
        {"T.DBF", "T.dbt", "new.dbf", "new.dbt"},
        {"T.DBF", "T.FPT", "New.Dbf", "New.Fpt"},
        {"data/T.DBF", "data/T.fPt", "out/NEW.DBF", "out/NEW.FPT"},
        {"T.DBF", "T.DBT", "NEW", "NEW.DBT"},
        {"t.dbf", "t.dbt", "NEW.DBF", "NEW.DBT", "t.DBT"},
        {"T.DBF", "T.DBT", "NEW.DBF", "NEW.DBT", "T.dbt"},
    };
    for (const MemoCase& test : cases) {
        SCOPED_TRACE(test.memo);
        memory_command_system_enter();
        memory_command_put_folder("out");
        const Bytes table = table_with_count_wiped(5);
        const Bytes memo = bytes_of(std::string(600, 'm') + "\x1A\x1A");
        memory_command_put(test.table, table);
        memory_command_put(test.memo, memo);
        if (test.other_spelling) memory_command_put(test.other_spelling, bytes_of("other"));
        const MendedCopy copy = copy_of(test.table, count_plan(table, 5), 5, test.output);
        ASSERT_FALSE(copy.refusal) << copy.refusal->message;
        ASSERT_TRUE(copy.memo_path);
        EXPECT_EQ(*copy.memo_path, test.memo_copy);
        EXPECT_EQ(copy.memo_from, test.memo);
        EXPECT_EQ(memory_command_bytes(test.memo_copy), memo);
        EXPECT_EQ(memory_command_bytes(test.memo), memo);
        EXPECT_EQ(memory_command_bytes(test.output), sound_table(5));
    }
}

// The blocks of the memo file beside a table, in the block size its header states.
TEST_F(MendedCopyTest, TheMemoFileBesideTellsHowManyBlocksItHolds) {
    struct BlocksCase {
        const char* what;
        const char* memo_name;  // nullptr: none beside the table
        std::size_t memo_bytes;
        int foxpro_block;  // bytes 6-7 of a .FPT, high byte first; 0 where unstated
        std::uint64_t blocks;
    };
    const BlocksCase cases[] = {
        {"no memo file", nullptr, 0, 0, 0},
        {"a .DBT of two blocks and a piece", "T.DBT", 1100, 0, 3},
        {"a .dbt of exactly two blocks", "T.dbt", 1024, 0, 2},
        {"a .FPT of blocks of 64 bytes", "T.FPT", 1100, 64, 18},
        {"a .FPT of blocks of 1 byte", "T.FPT", 1100, 1, 1100},
        {"a .FPT whose header states no block size", "T.FPT", 1100, 0, 1100},
    };
    for (const BlocksCase& c : cases) {
        SCOPED_TRACE(c.what);
        memory_command_system_enter();
        memory_command_put("T.DBF", sound_table());
        Bytes memo(c.memo_bytes, 0);
        if (c.foxpro_block != 0) {
            memo[6] = static_cast<std::uint8_t>(c.foxpro_block >> 8);
            memo[7] = static_cast<std::uint8_t>(c.foxpro_block & 0xFF);
        }
        if (c.memo_name != nullptr) memory_command_put(c.memo_name, memo);
        EXPECT_EQ(memo_blocks_beside("T.DBF"), c.blocks);
    }
}

// A table converted by a text-mode transfer, copied through the view without the inserted
// bytes: the copy is the table as it was.

TEST_F(MendedCopyTest, ATableReadThroughTheLineEndViewIsCopiedAsItWas) {
    Bytes original = sound_table(5);
    original[k_start + 3] = 0x0A;
    original[k_start + 2 * k_length + 7] = 0x0A;
    Bytes converted;
    for (const std::uint8_t byte : original) {
        if (byte == 0x0A) converted.push_back(0x0D);
        converted.push_back(byte);
    }
    memory_command_put("T.DBF", converted);
    const RepairPlan no_change = {original.size(), original.size(), {}};
    const MendedCopy copy = copy_of("T.DBF", no_change, 5, "NEW.DBF", [](const CommandFile& table) {
        const TableReader reader = table_reader_of(table);
        const LineEndDamage damage = find_line_end_damage(reader, k_start, k_length);
        EXPECT_TRUE(damage.restores);
        return std::optional<TableReader>(without_inserted_bytes(reader, damage.offsets));
    });
    ASSERT_FALSE(copy.refusal);
    EXPECT_EQ(first_difference(*memory_command_bytes("NEW.DBF"), original), "same");
    EXPECT_EQ(*memory_command_bytes("T.DBF"), converted);
}

// A table of several MiB goes through in pieces: the writes are the 1 MiB pieces and the end
// byte, so what is held at once stays the same whatever the size.
TEST_F(MendedCopyTest, ALargeTableIsWrittenInPieces) {
    const int records = 65'000;  // 2 MB of records, a count the fixture's 16-bit word holds
    const Bytes table = sound_table(records);
    memory_command_put("T.DBF", table);
    const MendedCopy copy = copy_of("T.DBF", count_plan(table, records), records, "NEW.DBF");
    ASSERT_FALSE(copy.refusal);
    EXPECT_EQ(*memory_command_bytes("NEW.DBF"), table);
    const std::uint64_t pieces = (table.size() - 1 + (1 << 20) - 1) >> 20;
    EXPECT_EQ(memory_command_calls(MemoryCommandCall::write_at), static_cast<int>(pieces) + 1);
}

// Every call the copy makes failed in turn, once and for good: either the whole copy is made,
// or the table and its memo file are all there is, with no temporary file left.
TEST_F(MendedCopyTest, AFailedCallLeavesTheWholeCopyOrNothing) {
    const Bytes table = with_tail(table_with_count_wiped(5), true, "junk");
    const Bytes memo = bytes_of(std::string(70, 'm'));
    const auto fresh = [&] {
        memory_command_system_enter();
        memory_command_put("T.DBF", table);
        memory_command_put("T.DBT", memo);
    };
    const RepairPlan plan = count_plan(table, 5);
    fresh();
    const int before_open = memory_command_all_calls();
    copy_of("T.DBF", plan, 5, "NEW.DBF");
    ASSERT_GT(memory_command_all_calls(), before_open);
    int made_calls[k_memory_command_calls];
    for (int call = 0; call < k_memory_command_calls; ++call) {
        made_calls[call] = memory_command_calls(static_cast<MemoryCommandCall>(call));
    }
    int failed_runs = 0;
    for (int call = 0; call < k_memory_command_calls; ++call) {
        const auto kind = static_cast<MemoryCommandCall>(call);
        for (int place = 1; place <= made_calls[call]; ++place) {
            for (const MemoryFailure how : {MemoryFailure::once, MemoryFailure::for_good}) {
                SCOPED_TRACE("call " + std::to_string(call) + " #" + std::to_string(place) +
                             (how == MemoryFailure::once ? " once" : " for good"));
                fresh();
                memory_command_fail(kind, place, ENOSPC, how);
                bool failed = false;
                try {
                    CommandFile opened = command_file_open("T.DBF", CommandFileAccess::read_only);
                    const MendedCopy copy = write_mended_copy(
                        {&opened, std::nullopt, &plan, k_start, 5, k_length, "NEW.DBF"});
                    EXPECT_FALSE(copy.refusal);
                    memory_command_clear_failures();
                    command_file_close(opened);
                } catch (const CommandFailure& failure) {
                    failed = true;
                    EXPECT_NE(std::string(failure.what()).find("No space left"), std::string::npos)
                        << failure.what();
                }
                memory_command_clear_failures();
                EXPECT_EQ(memory_command_bytes("T.DBF"), table);
                EXPECT_EQ(memory_command_bytes("T.DBT"), memo);
                if (failed) {
                    ++failed_runs;
                    EXPECT_EQ(memory_command_paths(),
                              (std::vector<std::string>{"/mem/T.DBF", "/mem/T.DBT"}));
                } else {
                    EXPECT_EQ(memory_command_bytes("NEW.DBF"), sound_table(5));
                    EXPECT_EQ(memory_command_bytes("NEW.DBT"), memo);
                    EXPECT_EQ(memory_command_paths().size(), 4u);
                }
                EXPECT_EQ(memory_command_open_handles(), 0);
            }
        }
    }
    EXPECT_GT(failed_runs, 0);
}

}  // namespace

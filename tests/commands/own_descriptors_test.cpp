// A header repaired from the table's own field descriptors, with no template, over the
// commands' in-memory machine: each damage its bytes 0-31 take gives the exact bytes back,
// check then calls the table sound and a second repair has nothing to do, and the undo gives
// the damaged bytes back. Where the descriptors do not serve, the repair is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/command_support.h"

namespace {

// NAME C(20), AGE N(3), OK L: 30 records of 25 bytes behind a header of 129.
const std::vector<FieldSpec> k_fields = {
    {"NAME", 'C', 20, 0}, {"AGE", 'N', 3, 0}, {"OK", 'L', 1, 0}};
constexpr int k_records = 30;
// Three descriptors of 32 bytes behind the 32-byte first block, then the end mark: 32 + 3 * 32 + 1
// = 129.
constexpr std::size_t k_start = 129;
// 129 + 30 * 25 = 879, the offset of the 1A in the sound table, whose last byte it is.
constexpr std::size_t k_records_end = k_start + k_records * 25;

// The table is taken by value, so the sound table a case starts from stays as it was for the other
// cases.
Bytes changed(Bytes table, const std::function<void(Bytes&)>& change) {
    change(table);
    return table;
}

// The sound table as the repair leaves it where the date had to be made: 2027-03-04.
Bytes dated_today(Bytes table) { return with_date(std::move(table), 127, 3, 4); }

// One table put as T.DBF. It is used twice: the repair has to turn it into the expected bytes, and
// the undo has to give it back.
struct OwnRepairCase {
    const char* rule;
    Bytes table;
    std::vector<std::string> arguments;
    Bytes expected;
};

class OwnDescriptors : public OnMemoryMachine {};

// The order of the runs matters: the second repair must come before the undo, since the undo puts
// the damage back and there would be something to repair again.
TEST_F(OwnDescriptors, EachDamageToTheFirstBlockIsMendedByteForByteAndUndone) {
    const Bytes sound = dbase_file_of(k_fields, k_records);
    const std::vector<std::string> repair = {"repair", "T.DBF"};
    const auto zero_block = [](Bytes& b) { std::fill_n(b.begin(), 32, 0); };
    Bytes junk_behind = sound;
    junk_behind.back() = 0x9C;  // the 1A gone, and bytes that are no record's behind the last
    junk_behind.insert(junk_behind.end(), 9, 0x9C);
    // The end byte goes over the first of the ten 9C bytes, at 879; the nine behind it stay, so
    // the file keeps its length.
    Bytes junk_ended = junk_behind;
    junk_ended[k_records_end] = 0x1A;
    Bytes cut = sound;
    cut.resize(k_records_end - 10);  // the last record cut, and no 1A
    Bytes cut_ended = cut;
    // The cut leaves 869 bytes, so record 30, which starts at 854, has only 15 of its 25. The
    // count falls to 29 and the 1A goes over that record's flag at 879 - 25 = 854; its other 14
    // bytes stay.
    put_word(cut_ended, 4, k_records - 1);
    cut_ended[k_records_end - 25] = 0x1A;
    Bytes wide = sound;  // bytes 12-31 of a writer that keeps its code page in byte 29
    wide[29] = 0x01;
    // Where the date is lost or is no day of the calendar, such as February 30, today's is
    // expected; where it survived, the expected table keeps it. The cases built on the wide table
    // also show that byte 29 is kept when only a length or the date is wrong.
    const OwnRepairCase cases[] = {
        {"bytes 0-31 zeroed", changed(sound, zero_block), repair, dated_today(sound)},
        {"bytes 0-31 overwritten",
         changed(sound,
                 [](Bytes& b) {
                     // The sum is cut to one byte: A7, E4, then 289 - 256 = 21 hex. As 61 is odd,
                     // no two of the 32 bytes are equal.
                     for (std::size_t at = 0; at < 32; ++at) {
                         b[at] = static_cast<std::uint8_t>(0xA7 + 61 * at);
                     }
                 }),
         repair, dated_today(sound)},
        {"the record length one short", changed(wide, [](Bytes& b) { put_word(b, 10, 24); }),
         repair, wide},
        {"the header length wrong", changed(wide, [](Bytes& b) { put_word(b, 8, 161); }), repair,
         wide},
        {"the date alone damaged", with_date(wide, 0x7B, 2, 30), repair, dated_today(wide)},
        {"the table named as its own template",
         changed(wide, [](Bytes& b) { put_word(b, 8, 0); }),
         {"repair", "T.DBF", "T.DBF"},
         wide},
        {"the block and the first flag zeroed",
         changed(sound,
                 [&](Bytes& b) {
                     zero_block(b);
                     // The flag lies outside bytes 0-31, yet the expected table has it blank
                     // again, so the repair must mend it as well.
                     b[k_start] = 0;
                 }),
         repair, dated_today(sound)},
        {"the record length short and bytes behind the records",
         changed(junk_behind, [](Bytes& b) { put_word(b, 10, 24); }), repair, junk_ended},
        {"the block zeroed and the last record cut", changed(cut, zero_block), repair,
         dated_today(cut_ended)},
        {"the block zeroed, a count given that fits",
         changed(sound, zero_block),
         {"repair", "T.DBF", "--count", "30"},
         dated_today(sound)},
    };
    for (const OwnRepairCase& c : cases) {
        SCOPED_TRACE(c.rule);
        // Entered anew for each case, so that no undo file of the case before is left beside the
        // table.
        memory_command_system_enter();
        // Must be the same day as in dated_today, where 127 stands for 2027 - 1900.
        memory_command_set_today(2027, 3, 4);
        memory_command_put("T.DBF", c.table);
        const CommandRun run = run_commands(c.arguments);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("rebuilt bytes 0-31 from its own field descriptors"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(first_difference(*memory_command_bytes("T.DBF"), c.expected), "same");
        const CommandRun check = run_commands({"check", "T.DBF"});
        EXPECT_EQ(check.status, 0) << check.out;
        // Kept before the second repair, to show that a run with nothing to do leaves the first
        // undo file alone.
        const Bytes undo = *memory_command_bytes("T.DBF.undo");
        EXPECT_NE(run_commands(c.arguments).out.find("nothing to repair"), std::string::npos);
        EXPECT_EQ(*memory_command_bytes("T.DBF.undo"), undo) << "nothing to repair writes none";
        ASSERT_EQ(run_commands({"undo", "T.DBF.undo"}).status, 0);
        EXPECT_EQ(first_difference(*memory_command_bytes("T.DBF"), c.table), "same");
    }
}

TEST_F(OwnDescriptors, WhereTheDescriptorsDoNotServeTheRepairIsRefusedWithNothingWritten) {
    const Bytes sound = dbase_file_of(k_fields, k_records);
    const struct {
        const char* rule;
        Bytes table;
        std::vector<std::string> arguments;
        // A piece of the error text, not a code. In the last case 30 records less the 12 given
        // make the 18 it names.
        const char* code_said;
    } cases[] = {
        {"a descriptor damaged",
         changed(sound, [](Bytes& b) { std::fill_n(b.begin(), 64, 0); }),
         {"repair", "T.DBF"},
         "cannot be repaired without a template"},
        {"a descriptor damaged, the table its own template",
         changed(sound, [](Bytes& b) { std::fill_n(b.begin(), 64, 0); }),
         {"repair", "T.DBF", "T.DBF"},
         "cannot be repaired without a template"},
        {"records that fit no start behind the end mark",
         changed(sound,
                 [](Bytes& b) {
                     put_word(b, 10, 24);
                     // Spoils the flag of each of the 30 records, at 129, 154 and so on to 854.
                     // The next step, 879, is the end byte, which the bound at + 1 < size leaves
                     // alone.
                     for (std::size_t at = k_start; at + 1 < b.size(); at += 25) b[at] = 'X';
                 }),
         {"repair", "T.DBF"},
         "cannot be repaired without a template"},
        {"a Visual FoxPro table",
         changed(as_visual_foxpro(sound), [](Bytes& b) { put_word(b, 10, 24); }),
         {"repair", "T.DBF"},
         "only headers of dBASE III's layout are rebuilt."},
        {"a count that hides records",
         changed(sound, [](Bytes& b) { std::fill_n(b.begin(), 32, 0); }),
         {"repair", "T.DBF", "--count", "12"},
         "it would hide 18 records"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        memory_command_system_enter();
        memory_command_put("T.DBF", c.table);
        // Taken once the table is in place, so that a changed table or a new file would both show
        // in the comparison after the run.
        const auto state = machine_state();
        const CommandRun run = run_commands(c.arguments);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.err.find(c.code_said), std::string::npos) << run.err;
        EXPECT_EQ(machine_state(), state) << "a refusal writes nothing";
    }
}

}  // namespace

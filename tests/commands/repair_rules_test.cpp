// What a repair refuses so as not to report success over a wrong result: a given count that
// does not match the records, a template of other fields; and what its summary tells of
// records overwritten with zero bytes.
#include <gtest/gtest.h>

#include <optional>

#include "support/command_support.h"

namespace {

// One run of a command over a fresh machine. status and said must both hold, so a refusal for the
// wrong reason fails the case. table_changes picks the second half of the check: the bytes change
// and undo brings them back, or the whole machine stays as it was.
struct RepairRuleCase {
    const char* rule;
    Bytes table;                         // T.DBF
    std::optional<Bytes> template_file;  // NEW.DBF, when there is one
    std::vector<std::string> arguments;
    int status;
    const char* said;  // in what the run wrote, out or err
    bool table_changes;
};

// A record takes 25 bytes, the delete flag and 20 + 3 + 1, and the head 129: 32, three descriptors
// of 32 and the end mark. The byte positions written out in the tests below rest on these sums, so
// a changed field moves them all.
const std::vector<FieldSpec> k_fields = {
    {"NAME", 'C', 20, 0}, {"AGE", 'N', 3, 0}, {"OK", 'L', 1, 0}};

// Works on its own copy, so the table passed in stays as it was. The record count takes four bytes
// from byte 4, low word first; clearing the high word makes the count exactly the one given.
Bytes with_count(Bytes table, int count) {
    put_word(table, 4, count);
    put_word(table, 6, 0);
    return table;
}

class RepairRules : public OnMemoryMachine {};

TEST_F(RepairRules, ARepairThatWouldLeaveAWrongTableIsRefusedUnlessForced) {
    const Bytes sound = dbase_file_of(k_fields, 100);
    const Bytes count_wiped = with_count(sound, 0);
    std::vector<FieldSpec> other_length = k_fields;
    // AGE at 4 makes the template's records 26 bytes long against the table's 25.
    other_length[1].length = 4;
    const Bytes longer_age = dbase_file_of(other_length, 0);
    // With AGE and NAME swapped a record still takes 25 bytes, so the record length cannot give
    // the template away; only a comparison field by field can.
    const Bytes other_order = dbase_file_of({k_fields[1], k_fields[0], k_fields[2]}, 0);
    Bytes header_length_wrong = sound;
    // Bytes 8-9 hold the header length, 129 in the sound table. The wrong 200 gives the repair
    // something to rebuild; a sound table with a fitting template ends in "nothing to repair".
    put_word(header_length_wrong, 8, 200);
    Bytes dbase4_template = dbase_file_of(k_fields, 0);
    dbase4_template[0] = 0x8B;
    Bytes visual_foxpro_damaged = as_visual_foxpro(sound);
    put_word(visual_foxpro_damaged, 8, 500);
    // The numbers in the messages come from the 100 records of the table: --count 200 claims 200 -
    // 100 = 100 too many, --count 5 hides 100 - 5 = 95. Forced runs of the same arguments succeed
    // but still have to tell what is wrong with the count.
    const RepairRuleCase cases[] = {
        {"a count beyond the records",
         sound,
         std::nullopt,
         {"repair", "T.DBF", "--count", "200"},
         1,
         "do not fit in the file",
         false},
        {"a count that hides records",
         sound,
         std::nullopt,
         {"repair", "T.DBF", "--count", "5"},
         1,
         "it would hide 95 records",
         false},
        {"a count beyond the records, forced",
         sound,
         std::nullopt,
         {"repair", "T.DBF", "--count", "200", "--force"},
         0,
         "claims 100 records more",
         true},
        {"a count that hides records, forced",
         sound,
         std::nullopt,
         {"repair", "T.DBF", "--count", "5", "--force"},
         0,
         "hides 95 records",
         true},
        {"the count the records give",
         count_wiped,
         std::nullopt,
         {"repair", "T.DBF", "--count", "100"},
         0,
         "count 0 -> 100",
         true},
        {"a template of other lengths on a sound table",
         sound,
         longer_age,
         {"repair", "T.DBF", "NEW.DBF"},
         1,
         "field 2 is AGE N(3,0) in the table but AGE N(4,0)",
         false},
        {"a template of other order at the same record length",
         count_wiped,
         other_order,
         {"repair", "T.DBF", "NEW.DBF"},
         1,
         "field 1 is NAME C(20) in the table",
         false},
        {"a template of other fields, forced",
         count_wiped,
         other_order,
         {"repair", "T.DBF", "NEW.DBF", "--force"},
         0,
         "rebuilt the header",
         true},
        {"a sound table with a template of its own fields",
         sound,
         dbase_file_of(k_fields, 0),
         {"repair", "T.DBF", "NEW.DBF"},
         0,
         "nothing to repair",
         false},
        {"a template of another member of the family",
         header_length_wrong,
         dbase4_template,
         {"repair", "T.DBF", "NEW.DBF"},
         1,
         "but the template is a dBASE IV table (version 8B)",
         false},
        {"a template of another member of the family, forced",
         header_length_wrong,
         dbase4_template,
         {"repair", "T.DBF", "NEW.DBF", "--force"},
         0,
         "rebuilt the header",
         true},
        {"a Visual FoxPro table whose header is damaged",
         visual_foxpro_damaged,
         std::nullopt,
         {"repair", "T.DBF"},
         1,
         "only headers of dBASE III's layout",
         false},
    };
    for (const RepairRuleCase& c : cases) {
        SCOPED_TRACE(c.rule);
        memory_command_system_enter();
        memory_command_put("T.DBF", c.table);
        if (c.template_file) memory_command_put("NEW.DBF", *c.template_file);
        // Taken after the files are put and before the run, so a difference later can only come
        // from the command.
        const auto state = machine_state();
        const CommandRun run = run_commands(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(c.said), std::string::npos) << run.out << run.err;
        // The table must differ first, or the comparison after undo would pass for a repair that
        // did nothing. The other branch also covers the run that succeeds with nothing to repair:
        // it may leave no undo file behind either.
        if (c.table_changes) {
            EXPECT_NE(*memory_command_bytes("T.DBF"), c.table);
            EXPECT_EQ(run_commands({"undo", "T.DBF.undo"}).status, 0);
            EXPECT_EQ(*memory_command_bytes("T.DBF"), c.table);
        } else {
            EXPECT_EQ(machine_state(), state) << "a refusal writes nothing";
        }
    }
}

TEST_F(RepairRules, RecordsOverwrittenWithZeroBytesAreNamedAndTheHeaderStillRebuilt) {
    const Bytes sound = dbase_file_of(k_fields, 40);
    Bytes damaged = sound;
    std::fill(damaged.begin(), damaged.begin() + 512, 0);  // dd if=/dev/zero bs=512 count=1
    memory_command_put("T.DBF", damaged);
    memory_command_put("NEW.DBF", dbase_file_of(k_fields, 0));
    // Records of 25 bytes start at byte 129: 512 - 129 = 383 bytes, records 1 to 16 touched.
    const CommandRun check = run_commands({"check", "T.DBF", "--template", "NEW.DBF"});
    // 383 bytes are 15 whole records (375 bytes) and the first 8 bytes of record 16, so a record
    // zeroed only in part is named as well.
    EXPECT_NE(check.out.find("records 1 to 16 hold zero bytes where their data was"),
              std::string::npos)
        << check.out;
    const CommandRun repair = run_commands({"repair", "T.DBF", "NEW.DBF"});
    EXPECT_EQ(repair.status, 0) << repair.err;
    EXPECT_NE(repair.out.find("records 1 to 16 hold zero bytes where their data was: restore them "
                              "from a copy."),
              std::string::npos)
        << repair.out;
    const Bytes repaired = *memory_command_bytes("T.DBF");
    // Bytes 4 to 128 hold the count, both lengths, the descriptors and the end mark. The template
    // has no records, so the count of 40 cannot be copied from it. The version and date in bytes
    // 0-3 are left out of the comparison.
    EXPECT_TRUE(std::equal(repaired.begin() + 4, repaired.begin() + 129, sound.begin() + 4));
}

// A first record the damage zeroed whole keeps its 00 flag, which readers pass over (a blank
// would have them read its zero bytes as data); one whose data survived gets a blank. Records
// of 25 bytes from byte 129: record 1 is bytes 129-153.
TEST_F(RepairRules, TheFirstFlagOfARecordZeroedWholeIsLeftAsItIs) {
    const Bytes sound = dbase_file_of(k_fields, 40);
    // Zeroes the bytes from `from` up to but not including `to` in a fresh copy: zeroed(0, 130)
    // takes the head and byte 129, the first flag, and nothing of NAME.
    const auto zeroed = [&](std::size_t from, std::size_t to) {
        Bytes table = sound;
        std::fill(table.begin() + static_cast<std::ptrdiff_t>(from),
                  table.begin() + static_cast<std::ptrdiff_t>(to), 0);
        return table;
    };
    // Bytes 32 to 128, the descriptors and their end mark, survive here, which is why this table
    // can be repaired without a template.
    const Bytes block_and_record_1 = [&] {
        Bytes table = zeroed(0, 32);
        std::fill_n(table.begin() + 129, 25, 0);
        return table;
    }();
    const std::vector<std::string> with_template = {"repair", "T.DBF", "NEW.DBF"};
    const std::vector<std::string> alone = {"repair", "T.DBF"};
    // The cases close in on the border from both sides: with byte 153 zeroed too the flag stays
    // 00, with that one byte left it becomes a blank. The space that ends each check_names keeps
    // "record 1 " from matching record 10, and "records 1 to 2 " from matching 1 to 20.
    const struct {
        const char* rule;
        Bytes table;
        std::vector<std::string> arguments;
        std::uint8_t flag;        // byte 129 after the repair
        const char* check_names;  // the zeroed records check names after it; "" for none
    } cases[] = {
        {"the first 512 bytes zeroed", zeroed(0, 512), with_template, 0x00, "records 1 to 16 "},
        {"zeroed through record 1 and the next flag", zeroed(0, 155), with_template, 0x00,
         "records 1 to 2 "},
        {"zeroed through record 1's last byte but one", zeroed(0, 153), with_template, ' ',
         "record 1 "},
        {"the head and the first flag zeroed", zeroed(0, 130), with_template, ' ', ""},
        {"bytes 0-31 and record 1 zeroed", block_and_record_1, alone, 0x00, "record 1 "},
        {"bytes 0-31 and the first flag zeroed",
         [&] {
             Bytes table = zeroed(0, 32);
             table[129] = 0;
             return table;
         }(),
         alone, ' ', ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        memory_command_system_enter();
        memory_command_put("T.DBF", c.table);
        memory_command_put("NEW.DBF", dbase_file_of(k_fields, 0));
        const CommandRun repair = run_commands(c.arguments);
        ASSERT_EQ(repair.status, 0) << repair.out << repair.err;
        const Bytes repaired = *memory_command_bytes("T.DBF");
        EXPECT_EQ(repaired[129], c.flag);
        // Compared with the damaged table, not the sound one: a repair does not bring lost data
        // back, and behind byte 129 it must not touch the records.
        EXPECT_TRUE(std::equal(repaired.begin() + 130, repaired.end(), c.table.begin() + 130))
            << "the records' other bytes stay";
        const CommandRun check = run_commands({"check", "T.DBF"});
        // An empty string starts with its closing zero, so this asks whether a name is expected.
        // Where none is, only the flag was lost, and the repaired table must pass the check.
        if (*c.check_names != 0) {
            EXPECT_NE(check.out.find(std::string("- ") + c.check_names), std::string::npos)
                << check.out;
        } else {
            EXPECT_EQ(check.status, 0) << check.out;
        }
    }
}

// Three fields, 100 records of 25 bytes from byte 129: the records end at byte 2629.
TEST_F(RepairRules, ACutRecordOrBytesBehindTheRecordsGetA1AWhereTheRecordsEnd) {
    constexpr std::size_t records_end = 129 + 100 * 25;
    const Bytes sound = dbase_file_of(k_fields, 100);
    Bytes junk = sound;
    // Drops the end byte, so the junk starts right at byte 2629, where the 1A belongs.
    junk.pop_back();
    junk.insert(junk.end(), 100, 0x9C);
    // 2630 - 10 = 2620 bytes leave 2491 behind the head: 99 whole records and 16 bytes of the
    // last. The wiped count makes the repair work out the 99 itself.
    Bytes cut = with_count(sound, 0);
    cut.resize(cut.size() - 10);
    const struct {
        const char* rule;
        Bytes table;
        std::vector<std::string> arguments;
        std::uint32_t count;
        // False for the forced count: a 1A behind record 90 would fall on byte 129 + 90 * 25 =
        // 2379, the flag of record 91, and destroy part of a record that is still there.
        bool end_byte;
    } cases[] = {
        {"junk behind the records", junk, {"repair", "T.DBF"}, 100, true},
        {"the last record cut", cut, {"repair", "T.DBF"}, 99, true},
        {"a forced count leaves the records' end alone",
         with_count(junk, 0),
         {"repair", "T.DBF", "--count", "90", "--force"},
         90,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        memory_command_system_enter();
        memory_command_put("T.DBF", c.table);
        const CommandRun repair = run_commands(c.arguments);
        ASSERT_EQ(repair.status, 0) << repair.out << repair.err;
        // Starts from the damaged input, so that every byte the repair changes beyond the count
        // and the end byte shows up as a difference.
        Bytes expected = c.table;
        put_word(expected, 4, static_cast<int>(c.count));
        if (c.end_byte) {
            // For the cut table this is 129 + 99 * 25 = 2604, the first byte of the cut record.
            // The 1A replaces that byte; the 15 behind it stay in the file.
            const std::size_t end = 129 + c.count * 25;
            EXPECT_EQ(end, c.count == 100 ? records_end : records_end - 25);
            expected[end] = 0x1A;
        }
        EXPECT_EQ(first_difference(*memory_command_bytes("T.DBF"), expected), "same");
        if (c.end_byte) {
            const CommandRun check = run_commands({"check", "T.DBF"});
            EXPECT_EQ(check.status, 0) << check.out;
            EXPECT_NE(check.out.find("kept behind it"), std::string::npos) << check.out;
        }
        EXPECT_EQ(run_commands({"undo", "T.DBF.undo"}).status, 0);
        EXPECT_EQ(*memory_command_bytes("T.DBF"), c.table);
    }
}

}  // namespace

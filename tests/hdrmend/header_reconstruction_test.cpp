// The header reconstruction over the in-memory machine, with hand-made dBASE III files: the
// bytes the repair writes for each header shape, templates of either header style over
// tables of either, the count shown and typed, the refusal of a new-structure file that
// cannot be sound (the damaged file left byte for byte), a break at the count question, and
// failures that end the run.
#include "hdrmend/header_reconstruction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "dbase/header_rules.h"
#include "dbase/table_analysis.h"
#include "hdrmend/repair_dialogue.h"
#include "runtime/lifecycle/startup.h"
#include "runtime/platform/doubles/memory_files.h"
#include "runtime/platform/doubles/simulated_uart.h"
#include "support/dbase_files.h"
#include "support/memory_console.h"

namespace {

int run_repair(const std::string& keys) {
    memory_type_keys("OLD.DBF\rNEW.DBF\r" + keys);
    return start_program(memory_platform(), run_repair_dialogue, clear_dialogue_variables);
}

std::vector<std::string> screen_rows() {
    std::vector<std::string> rows;
    for (int row = 0; row < 25; ++row) rows.push_back(memory_row_trimmed(row));
    return rows;
}

bool shows(const std::vector<std::string>& rows, const std::string& text) {
    return std::find(rows.begin(), rows.end(), text) != rows.end();
}

// What the repair must leave when the damaged file's records start at `records_start`: the
// new-structure file's first q bytes, q = min(h, 32n + 34, records_start), with the typed
// count and the records' start in bytes 8-9, the first record's deletion flag a blank where
// it was damaged (not where the record, of the new structure's length, is all zero bytes), and
// the damaged file's own bytes everywhere else. The file is as long as before, or as the q
// bytes where it was shorter.
Bytes expected_repair(const Bytes& structure, const Bytes& before, int field_count,
                      int header_length, int typed_count, int records_start) {
    const std::size_t q =
        static_cast<std::size_t>(std::min({header_length, 32 * field_count + 34, records_start}));
    const auto flag_at = static_cast<std::size_t>(records_start);
    Bytes after = before;
    after.resize(std::max(after.size(), q), 0);
    std::copy(structure.begin(), structure.begin() + static_cast<std::ptrdiff_t>(q), after.begin());
    put_word(after, 4, typed_count);
    put_word(after, 8, records_start);
    if (typed_count != 0 && before.size() > flag_at) {
        const std::uint8_t flag = before[flag_at];
        const bool end_of_file = flag == 0x1A && before.size() == flag_at + 1;
        const auto record_end = std::min(before.size(), flag_at + header_word(structure, 10));
        const bool zeroed_whole =
            std::all_of(before.begin() + static_cast<std::ptrdiff_t>(flag_at),
                        before.begin() + static_cast<std::ptrdiff_t>(record_end),
                        [](std::uint8_t byte) { return byte == 0; });
        if (flag != ' ' && flag != '*' && !end_of_file && !zeroed_whole) after[flag_at] = ' ';
    }
    return after;
}

// As the repair today: the records taken to start where the new-structure file's header ends.
Bytes expected_repair(const Bytes& structure, const Bytes& before, int field_count,
                      int header_length, int typed_count) {
    return expected_repair(structure, before, field_count, header_length, typed_count,
                           header_length);
}

struct RepairCase {
    const char* rule;
    int fields;
    int header_length;
};

void PrintTo(const RepairCase& c, std::ostream* out) { *out << c.rule; }

class Repairs : public testing::TestWithParam<RepairCase> {
  protected:
    void SetUp() override { memory_platform_reset(80, 25); }
};

TEST_P(Repairs, TheHeadOfTheDamagedFileBecomesTheNewStructuresWithTheTypedCount) {
    const RepairCase& c = GetParam();
    const Bytes structure = dbase_file(c.fields, c.header_length, 0, 0x03);
    const Bytes original = dbase_file(c.fields, c.header_length, 7, 0x83);
    Bytes broken(static_cast<std::size_t>(c.header_length), 0xEE);  // header and end mark lost
    const Bytes before = damaged(original, broken);
    memory_files_put("NEW.DBF", structure);
    memory_files_put("OLD.DBF", before);

    EXPECT_EQ(run_repair("7\r"), 0);
    const Bytes after = *memory_files_bytes("OLD.DBF");
    EXPECT_EQ(
        first_difference(after, expected_repair(structure, before, c.fields, c.header_length, 7)),
        "same");
    EXPECT_EQ(*memory_files_bytes("NEW.DBF"), structure) << "the new-structure file is only read";
    // The records behind the header are the original's again, deletion flags included.
    Bytes expected_original = original;
    expected_original[0] = 0x03;  // the stamp comes from the new-structure file
    expected_original.resize(after.size(), 0);
    EXPECT_EQ(first_difference(after, expected_original), "same");
}

INSTANTIATE_TEST_SUITE_P(
    HeaderShapes, Repairs,
    testing::Values(RepairCase{"four fields, header of 32n + 34 bytes", 4, 162},
                    RepairCase{"four fields, header of 32n + 33 bytes", 4, 161},
                    RepairCase{"no fields, header of 34 bytes", 0, 34},
                    RepairCase{"no fields, header of 33 bytes", 0, 33},
                    RepairCase{"one field, header of 65 bytes", 1, 65}),
    [](const testing::TestParamInfo<RepairCase>& param_info) {
        return "h_" + std::to_string(param_info.param.header_length);
    });

class Reconstruction : public testing::Test {
  protected:
    void SetUp() override { memory_platform_reset(80, 25); }
};

TEST_F(Reconstruction, ShowsTheClaimedCountAndAsksForTheNewOne) {
    const struct {
        Bytes count_bytes;  // bytes 4-7 of the damaged file
        std::string shown;
    } cases[] = {
        {{0x05, 0x00, 0x01, 0x00}, "Number of records in OLD.DBF =  5"},
        {{0xFF, 0xFF, 0x00, 0x00}, "Number of records in OLD.DBF = -1"},
        {{0x00, 0x00, 0x00, 0x00}, "Number of records in OLD.DBF =  0"},
    };
    for (const auto& c : cases) {
        SetUp();
        Bytes old_file = dbase_file(4, 161, 3);
        std::copy(c.count_bytes.begin(), c.count_bytes.end(), old_file.begin() + 4);
        memory_files_put("NEW.DBF", dbase_file(4, 161, 0));
        memory_files_put("OLD.DBF", old_file);
        EXPECT_EQ(run_repair("3\r"), 0);
        const std::vector<std::string> rows = memory_rows_at_last_sleep();
        EXPECT_TRUE(shows(rows, c.shown)) << c.shown;
        EXPECT_TRUE(shows(rows, "To repair header, change number of records to 3"));
        EXPECT_TRUE(shows(rows, "FINISHED! Damaged file OLD.DBF repaired and saved as NEW.DBF."));
    }
}

TEST_F(Reconstruction, TheTypedCountIsWrittenLowByteFirstAndTheHighWordComesFromTheStructure) {
    const struct {
        std::string typed;
        Bytes bytes_4_to_7;
    } cases[] = {
        {"0", {0x00, 0x00, 0x00, 0x00}},
        {"-1", {0xFF, 0xFF, 0x00, 0x00}},
        {"&H1234", {0x34, 0x12, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SetUp();
        memory_files_put("NEW.DBF", dbase_file(2, 97, 0));
        Bytes old_file = dbase_file(2, 97, 2);
        old_file[6] = 0x77;  // a damaged high word
        memory_files_put("OLD.DBF", old_file);
        EXPECT_EQ(run_repair(c.typed + "\r"), 0);
        const Bytes after = *memory_files_bytes("OLD.DBF");
        EXPECT_EQ(Bytes(after.begin() + 4, after.begin() + 8), c.bytes_4_to_7) << c.typed;
    }
}

// Before anything is opened, each name must name an existing regular file with bytes in it;
// otherwise the run ends with status 3, and nothing is made, opened or written.
TEST_F(Reconstruction, ANameOfNoUsableFileIsRefusedBeforeAnythingIsOpened) {
    enum class Setup { missing, empty, folder, two_cases };
    const struct {
        const char* rule;
        const char* refused;  // the name that is refused
        Setup setup;
        const char* role;
        const char* reason;
    } cases[] = {
        {"a mistyped damaged name", "OLD.DBF", Setup::missing,
         " cannot be repaired:", "there is no file of that name."},
        {"an empty damaged file", "OLD.DBF", Setup::empty, " cannot be repaired:", "it is empty."},
        {"a folder as the damaged file", "OLD.DBF", Setup::folder,
         " cannot be repaired:", "it is a folder or a device, not a file."},
        {"two damaged files in other cases", "OLD.DBF", Setup::two_cases,
         " cannot be repaired:", "several files have that name in other letter cases."},
        {"a missing new-structure file", "NEW.DBF", Setup::missing,
         " cannot serve as the new structure file:", "there is no file of that name."},
        {"an empty new-structure file", "NEW.DBF", Setup::empty,
         " cannot serve as the new structure file:", "it is empty."},
        {"a folder as the new-structure file", "NEW.DBF", Setup::folder,
         " cannot serve as the new structure file:", "it is a folder or a device, not a file."},
        {"two new-structure files in other cases", "NEW.DBF", Setup::two_cases,
         " cannot serve as the new structure file:",
         "several files have that name in other letter cases."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        SetUp();
        const std::string other = std::string(c.refused) == "OLD.DBF" ? "NEW.DBF" : "OLD.DBF";
        memory_files_put(other, dbase_file(4, 162, other == "OLD.DBF" ? 5 : 0));
        const std::string lower = std::string(c.refused) == "OLD.DBF" ? "old.dbf" : "new.dbf";
        switch (c.setup) {
            case Setup::missing: break;
            case Setup::empty: memory_files_put(c.refused, Bytes()); break;
            case Setup::folder: memory_files_put_folder(c.refused); break;
            case Setup::two_cases:
                memory_files_put(lower, dbase_file(4, 162, 1));
                memory_files_put(lower.substr(0, 4) + "DBF", dbase_file(4, 162, 1));
                break;
        }
        const std::vector<std::string> names_before = memory_files_names();
        const Bytes other_before = *memory_files_bytes(other);

        EXPECT_EQ(run_repair("5\r"), 3);
        const std::vector<std::string> rows = screen_rows();
        EXPECT_TRUE(shows(rows, std::string(c.refused) + c.role));
        EXPECT_TRUE(shows(rows, c.reason));
        EXPECT_TRUE(shows(rows, "Nothing was written."));
        EXPECT_FALSE(shows(rows, "Number of records in OLD.DBF =  5"));
        EXPECT_EQ(memory_files_names(), names_before) << "nothing is made";
        EXPECT_EQ(*memory_files_bytes(other), other_before);
        for (const MemoryFileCall& call : memory_files_calls()) {
            EXPECT_EQ(call.operation, MemoryFileOperation::probe) << "nothing is opened";
        }
    }
}

// Each file is opened by name once, and only as far as the repair needs it: the new structure
// for reading only, the damaged file for reading and writing; its second opening and its
// single-byte records come over the first opening's handle, never by name again.
TEST_F(Reconstruction, EachFileIsOpenedByNameOnceAndTheNewStructureOnlyForReading) {
    memory_files_put("NEW.DBF", dbase_file(4, 162, 0));
    memory_files_put("OLD.DBF", damaged(dbase_file(4, 162, 5), Bytes(32, 0)));
    EXPECT_EQ(run_repair("5\r"), 0);
    std::vector<std::string> openings;
    for (const MemoryFileCall& call : memory_files_calls()) {
        switch (call.operation) {
            case MemoryFileOperation::open: openings.push_back("open " + call.host_name); break;
            case MemoryFileOperation::open_to_read:
                openings.push_back("open to read " + call.host_name);
                break;
            case MemoryFileOperation::create: openings.push_back("create " + call.host_name); break;
            case MemoryFileOperation::duplicate:
                openings.push_back("duplicate " + call.host_name);
                break;
            default: break;
        }
    }
    EXPECT_EQ(openings, (std::vector<std::string>{"open to read NEW.DBF", "open OLD.DBF",
                                                  "duplicate OLD.DBF"}));
    EXPECT_EQ(memory_files_open_handle_count(), 0);
}

// A file that the look before the open found, but that is gone at the open (the probe failed
// here, and so left the judgement to the open), is reported and never made.
TEST_F(Reconstruction, AFileGoneByItsOpenIsNeverMade) {
    const struct {
        const char* missing;
        const char* present;
        int nth_probe;  // the damaged file is looked at first
    } cases[] = {{"OLD.DBF", "NEW.DBF", 1}, {"NEW.DBF", "OLD.DBF", 2}};
    for (const auto& c : cases) {
        SetUp();
        const Bytes present = dbase_file(4, 162, 2);
        memory_files_put(c.present, present);
        memory_files_inject_fault(MemoryFileOperation::probe, c.nth_probe, MemoryFaultRepeat::once,
                                  k_memory_fault_refusal);
        EXPECT_EQ(run_repair("2\r"), 3) << c.missing;
        const std::vector<std::string> rows = screen_rows();
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::string& row) {
            return row.rfind("Too many files at address ", 0) == 0;
        })) << c.missing;
        EXPECT_FALSE(memory_files_exists(c.missing)) << c.missing << " was made";
        EXPECT_EQ(*memory_files_bytes(c.present), present) << c.missing;
        EXPECT_EQ(memory_files_open_handle_count(), 0) << c.missing;
    }
}

TEST_F(Reconstruction, TheDamagedFileIsJudgedFirst) {
    EXPECT_EQ(run_repair("5\r"), 3);  // neither file exists
    const std::vector<std::string> rows = screen_rows();
    EXPECT_TRUE(shows(rows, "OLD.DBF cannot be repaired:"));
    EXPECT_FALSE(shows(rows, "NEW.DBF cannot serve as the new structure file:"));
}

// A name the 8 + 3 form cannot say exactly would open another file: it is malformed.
TEST_F(Reconstruction, ANameThatWouldOpenAnotherFileFailsBeforeAnythingIsOpened) {
    const struct {
        const char* typed;
        const char* would_open;
    } cases[] = {
        {"OLD.DBF.BAK", "OLD.DBF"},
        {"TWELVECHARSX.DBF", "TWELVECH.ARS"},
        {"ABCDEFGHIJ", "ABCDEFGH.IJ"},
        {"OLD..DBF", "OLD.DBF"},
        {"OLD.", "OLD"},
        {"A:OLD.DBFX", "OLD.DBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        SetUp();
        const Bytes before = dbase_file(4, 162, 5);
        memory_files_put(c.would_open, before);
        memory_files_put("NEW.DBF", dbase_file(4, 162, 0));
        memory_type_keys(std::string(c.typed) + "\rNEW.DBF\r5\r");
        EXPECT_EQ(start_program(memory_platform(), run_repair_dialogue, clear_dialogue_variables),
                  3);
        const std::vector<std::string> rows = screen_rows();
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::string& row) {
            return row.rfind("Bad file number at address ", 0) == 0;
        }));
        EXPECT_EQ(*memory_files_bytes(c.would_open), before);
        EXPECT_TRUE(memory_files_calls().empty()) << "nothing is even looked up";
    }
}

TEST_F(Reconstruction, AShortDamagedFileGrowsOnlyToTheEndOfTheRebuiltHead) {
    const Bytes structure = dbase_file(4, 161, 0);
    const Bytes before(100, 0xEE);
    memory_files_put("NEW.DBF", structure);
    memory_files_put("OLD.DBF", before);
    EXPECT_EQ(run_repair("1\r"), 0);
    const Bytes after = *memory_files_bytes("OLD.DBF");
    EXPECT_EQ(after.size(), 161u);
    EXPECT_EQ(after, expected_repair(structure, before, 4, 161, 1));
}

// The first record's deletion flag is written only where it is damaged: a record the damage
// zeroed whole keeps its 00, which readers pass over. Records of 41 bytes from 162.
TEST_F(Reconstruction, TheFirstRecordsFlagBecomesABlankOnlyWhereItIsDamaged) {
    const struct {
        const char* rule;
        int records;                 // of the damaged table
        int typed;                   // the count typed
        std::optional<int> flag;     // the byte put at q, 162; none to leave the table's own
        int zeroed_behind_flag;      // of the first record's data bytes, from 163
        bool cut_behind_flag;        // the file ends right behind the flag byte
        std::uint8_t expected_flag;  // byte 162 after the repair
    } cases[] = {
        {"a kept record", 2, 2, std::nullopt, 0, false, ' '},
        {"a deleted first record stays deleted", 2, 2, '*', 0, false, '*'},
        {"a damaged flag", 2, 2, 0x00, 0, false, ' '},
        {"a damaged flag that happens to be 1A", 2, 2, 0x1A, 0, false, ' '},
        {"a table of no records keeps its end-of-file byte", 0, 1, std::nullopt, 0, false, 0x1A},
        {"a count of 0 writes no flag", 2, 0, 0x00, 0, false, 0x00},
        {"a damaged last byte", 2, 2, 0x41, 0, true, ' '},
        {"a record zeroed whole keeps its 00", 2, 2, 0x00, 40, false, 0x00},
        {"a record zeroed but its last byte", 2, 2, 0x00, 39, false, ' '},
        {"a 1A over a zeroed record", 2, 2, 0x1A, 40, false, ' '},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        SetUp();
        const Bytes structure = dbase_file(4, 162, 0);
        Bytes before = damaged(dbase_file(4, 162, c.records), Bytes(32, 0));
        if (c.flag) before[162] = static_cast<std::uint8_t>(*c.flag);
        std::fill_n(before.begin() + 163, c.zeroed_behind_flag, 0);
        if (c.cut_behind_flag) before.resize(163);
        memory_files_put("NEW.DBF", structure);
        memory_files_put("OLD.DBF", before);
        EXPECT_EQ(run_repair(std::to_string(c.typed) + "\r"), 0);
        const Bytes after = *memory_files_bytes("OLD.DBF");
        ASSERT_EQ(after.size(), before.size()) << "the length stays";
        EXPECT_EQ(after[162], c.expected_flag);
        EXPECT_EQ(first_difference(after, expected_repair(structure, before, 4, 162, c.typed)),
                  "same");
    }
}

// dBASE III writers differ on whether a 00 follows the end mark, so the records of a table
// of four fields start at 161 or at 162. A template of either style over a table of either
// style gives the table back as it was written: the header says where its records start, and
// none of their bytes is written but a damaged first flag.
TEST_F(Reconstruction, ATemplateOfEitherHeaderStyleGivesBackATableOfEitherStyle) {
    const struct {
        const char* rule;
        int table_header;     // where the table's records start
        int template_header;  // the new-structure file's header length
    } styles[] = {
        {"32n + 33 table, 32n + 33 template", 161, 161},
        {"32n + 34 table, 32n + 34 template", 162, 162},
        {"32n + 33 table, 32n + 34 template", 161, 162},
        {"32n + 34 table, 32n + 33 template", 162, 161},
    };
    enum class Damage { first_32_zeroed, head_and_flag_zeroed, head_scrambled };
    const struct {
        const char* rule;
        Damage damage;
        std::uint8_t first_flag;  // record 1's deletion flag as the table was written
    } damages[] = {
        {"the first 32 bytes zeroed", Damage::first_32_zeroed, ' '},
        {"the head and the first flag zeroed", Damage::head_and_flag_zeroed, ' '},
        {"the head scrambled, the first record deleted", Damage::head_scrambled, '*'},
    };
    for (const auto& style : styles) {
        for (const auto& damage : damages) {
            SCOPED_TRACE(std::string(style.rule) + ", " + damage.rule);
            SetUp();
            const Bytes structure = dbase_file(4, style.template_header, 0);
            Bytes table = dbase_file(4, style.table_header, 3);
            table[static_cast<std::size_t>(style.table_header)] = damage.first_flag;
            table[static_cast<std::size_t>(style.table_header + 41)] = '*';  // record 2
            Bytes before = table;
            const auto head = static_cast<std::size_t>(style.table_header);
            switch (damage.damage) {
                case Damage::first_32_zeroed: before = damaged(table, Bytes(32, 0)); break;
                case Damage::head_and_flag_zeroed:
                    before = damaged(table, Bytes(head + 1, 0));
                    break;
                case Damage::head_scrambled: before = damaged(table, Bytes(head, 0xEE)); break;
            }
            memory_files_put("NEW.DBF", structure);
            memory_files_put("OLD.DBF", before);

            EXPECT_EQ(run_repair("3\r"), 0);
            const Bytes after = *memory_files_bytes("OLD.DBF");
            EXPECT_EQ(header_word(after, 8), style.table_header) << "bytes 8-9";
            // The table as written, but for the byte behind the end mark of a 32n + 34 table
            // that a 32n + 33 template has none for: the damaged file's own stays.
            Bytes expected = table;
            if (style.template_header < style.table_header) expected[161] = before[161];
            EXPECT_EQ(first_difference(after, expected), "same");
        }
    }
}

// Tables of the other members of the family keep their records behind the end mark and the
// 263 bytes Visual FoxPro (and FoxPro writers after it) keep there; a small table's records
// may be followed by bytes that are none of theirs. A template of either dBASE III style
// writes the header length where the records are, as `hdrmend repair` finds them: behind
// that area, and for one or two records at the start their values read from.
TEST_F(Reconstruction, TablesOfOtherKindsAndFewRecordsKeepWhereTheirRecordsStart) {
    const auto with_version = [](Bytes table, std::uint8_t version) {
        table[0] = version;
        return table;
    };
    // Records of one C(10) field, its values padded with blanks as writers pad them, and text
    // behind them.
    const auto with_bytes_behind = [](Bytes table) {
        const int start = header_word(table, 8);
        const int records = header_word(table, 4);
        for (int record = 0; record < records; ++record) {
            const auto data = static_cast<std::size_t>(start + 11 * record + 1);
            std::fill_n(table.begin() + static_cast<std::ptrdiff_t>(data) + 4, 6, ' ');
        }
        table.pop_back();
        const std::string behind = "NOTES 2026";
        table.insert(table.end(), behind.begin(), behind.end());
        return table;
    };
    const Bytes visual_foxpro = as_visual_foxpro(dbase_file(4, 161, 6));
    const Bytes foxpro = with_version(as_visual_foxpro(dbase_file(4, 161, 6)), 0xF5);
    const struct {
        const char* rule;
        Bytes table;
        int fields;
        int records;
    } tables[] = {
        {"a Visual FoxPro table", visual_foxpro, 4, 6},
        {"a FoxPro table that keeps the 263 bytes", foxpro, 4, 6},
        {"one record and bytes behind it, style 33", with_bytes_behind(dbase_file(1, 65, 1)), 1, 1},
        {"one record and bytes behind it, style 34", with_bytes_behind(dbase_file(1, 66, 1)), 1, 1},
        {"two records and bytes behind them, style 33", with_bytes_behind(dbase_file(1, 65, 2)), 1,
         2},
        {"two records and bytes behind them, style 34", with_bytes_behind(dbase_file(1, 66, 2)), 1,
         2},
    };
    enum class Damage { count_wiped, first_32_zeroed };
    const struct {
        const char* rule;
        Damage damage;
    } damages[] = {{"the count wiped", Damage::count_wiped},
                   {"bytes 0 to 31 zeroed", Damage::first_32_zeroed}};
    for (const auto& table : tables) {
        for (const auto& damage : damages) {
            for (const int style : {33, 34}) {
                SCOPED_TRACE(std::string(table.rule) + ", " + damage.rule + ", style " +
                             std::to_string(style) + " template");
                SetUp();
                const int start = header_word(table.table, 8);
                const int template_header = 32 * table.fields + style;
                const Bytes structure = dbase_file(table.fields, template_header, 0);
                Bytes before = table.table;
                if (damage.damage == Damage::count_wiped) {
                    std::fill(before.begin() + 4, before.begin() + 8, 0);
                } else {
                    before = damaged(before, Bytes(32, 0));
                }
                memory_files_put("NEW.DBF", structure);
                memory_files_put("OLD.DBF", before);
                EXPECT_EQ(run_repair(std::to_string(table.records) + "\r"), 0);
                const Bytes after = *memory_files_bytes("OLD.DBF");
                EXPECT_EQ(header_word(after, 8), start) << "bytes 8-9";
                EXPECT_EQ(
                    first_difference(after, expected_repair(structure, before, table.fields,
                                                            template_header, table.records, start)),
                    "same");
            }
        }
    }
}

// Where the records fit neither style, or where they start cannot be told, the repair is
// the one the template's own header length gives.
TEST_F(Reconstruction, RecordsOfNeitherStyleOrOfNoTellableStartTakeTheTemplatesHeader) {
    Bytes flags_damaged = dbase_file(4, 161, 3);
    for (std::size_t flag = 161; flag < flags_damaged.size() - 1; flag += 41) {
        flags_damaged[flag] = 'x';
    }
    Bytes cut_in_head = dbase_file(4, 161, 3);
    cut_in_head.resize(150);
    const struct {
        const char* rule;
        Bytes table;
    } cases[] = {
        {"every deletion flag damaged: the records fit neither style", flags_damaged},
        {"the file ends inside the head: too small to tell", cut_in_head},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        SetUp();
        const Bytes structure = dbase_file(4, 162, 0);
        const Bytes before = damaged(c.table, Bytes(32, 0));
        memory_files_put("NEW.DBF", structure);
        memory_files_put("OLD.DBF", before);
        EXPECT_EQ(run_repair("3\r"), 0);
        EXPECT_EQ(first_difference(*memory_files_bytes("OLD.DBF"),
                                   expected_repair(structure, before, 4, 162, 3)),
                  "same");
    }
}

// The records' start is judged from a few dozen sampled deletion flags and the file's last
// bytes, not from every record, at every size: a file of up to 4 MiB is read in one piece, a
// larger one a piece for each place sampled, and none is too large to look through.
TEST_F(Reconstruction, WhereTheRecordsStartIsJudgedAtAFlatCostAtEverySize) {
    const struct {
        const char* rule;
        int records;
        long most_reads;
    } cases[] = {
        {"3 records", 3, 1},
        {"25,000 records, 1 MiB", 25000, 1},
        {"100,000 records, beyond what 32,767 blocks of 128 bytes reach", 100000, 1},
        {"102,400 records, just over 4 MiB", 102400, 16},
        {"410,000 records, 16 MiB", 410000, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        SetUp();
        const Bytes table = dbase_file(4, 161, c.records);
        memory_files_put("NEW.DBF", dbase_file(4, 162, 0));
        memory_files_put("OLD.DBF", damaged(table, Bytes(32, 0)));
        EXPECT_EQ(run_repair(std::to_string(c.records % 32768) + "\r"), 0);
        EXPECT_EQ(first_difference(*memory_files_bytes("OLD.DBF"),
                                   [&] {
                                       Bytes expected = table;
                                       put_word(expected, 4, c.records % 32768);
                                       return expected;
                                   }()),
                  "same");
        const std::vector<MemoryFileCall>& calls = memory_files_calls();
        const auto count_of = [&](MemoryFileOperation operation) {
            return std::count_if(calls.begin(), calls.end(), [&](const MemoryFileCall& call) {
                return call.operation == operation && call.host_name == "OLD.DBF";
            });
        };
        EXPECT_LE(count_of(MemoryFileOperation::read_bytes), c.most_reads);
        EXPECT_GE(count_of(MemoryFileOperation::read_bytes), 1);
        // The header, then each of the five records written over (a read each) and the first
        // flag: the look reads no block.
        EXPECT_LE(count_of(MemoryFileOperation::read_block), 8);
    }
}

// The double's machine, but each sleep of a wait brings a byte in on the first serial port
// while it is open, as a line with data on it would.
void sleep_with_a_byte_on_the_line(int milliseconds) {
    if (g_simulated_uarts[0].open) simulated_uart_receive(0, "A");
    memory_platform().sleep_ms(milliseconds);
}

const Platform& platform_with_a_talking_line() {
    static Platform platform = memory_platform();
    platform.sleep_ms = sleep_with_a_byte_on_the_line;
    return platform;
}

// A serial port named as the damaged file is bound as a disk file is, and its records move
// as byte counts: record 1 read takes one byte from the line, the header's record 1 sends its
// first byte and descriptor k's record k + 1 its first k + 1 bytes. The port has no records
// to look for, so nothing looks; the end mark's single-byte record, beyond the port's record
// length of 1, then fails, as the port's own rules say.
TEST_F(Reconstruction, ASerialPortAsTheDamagedFileTakesTheHeadAsByteCounts) {
    simulated_uart_install(0);
    const Bytes structure = dbase_file(2, 97, 0);
    memory_files_put("NEW.DBF", structure);
    memory_type_keys("COM1:\rNEW.DBF\r5\r");
    EXPECT_EQ(start_program(platform_with_a_talking_line(), run_repair_dialogue,
                            clear_dialogue_variables),
              3);
    const std::vector<std::string> rows = screen_rows();
    EXPECT_TRUE(shows(rows, "Number of records in COM1: =  0"));
    const bool reported = std::any_of(rows.begin(), rows.end(), [](const std::string& row) {
        return row.rfind("Illegal function call at address ", 0) == 0;
    });
    EXPECT_TRUE(reported) << "the single-byte record beyond the port's record length";
    EXPECT_FALSE(std::any_of(rows.begin(), rows.end(), [](const std::string& row) {
        return row.rfind("Bad file number", 0) == 0;
    }));
    Bytes sent_expected = {structure[0]};
    sent_expected.insert(sent_expected.end(), structure.begin() + 32, structure.begin() + 34);
    sent_expected.insert(sent_expected.end(), structure.begin() + 64, structure.begin() + 67);
    EXPECT_EQ(simulated_uart_take_sent(0), sent_expected);
    EXPECT_EQ(*memory_files_bytes("NEW.DBF"), structure) << "the new-structure file is only read";
    EXPECT_FALSE(g_simulated_uarts[0].open) << "the end lets the port go";
    EXPECT_EQ(memory_files_open_handle_count(), 0);
}

TEST_F(Reconstruction, TheDamagedFileAsItsOwnStructureMendsOnlyTheCount) {
    Bytes table = dbase_file(4, 161, 0);  // no records: the table ends in its 1A byte
    put_word(table, 4, 9);                // a damaged count
    memory_files_put("OLD.DBF", table);
    memory_type_keys("OLD.DBF\rOLD.DBF\r0\r");
    EXPECT_EQ(start_program(memory_platform(), run_repair_dialogue, clear_dialogue_variables), 0);
    Bytes expected = table;
    put_word(expected, 4, 0);
    EXPECT_EQ(first_difference(*memory_files_bytes("OLD.DBF"), expected), "same");
}

struct RefusalCase {
    const char* rule;
    Bytes structure;
    std::string reason;
};

TEST_F(Reconstruction, ANewStructureFileThatCannotBeSoundIsRefusedAndNothingIsWritten) {
    Bytes too_short_header = dbase_file(0, 34, 0);
    put_word(too_short_header, 8, 20);
    Bytes half_field = dbase_file(5, 193, 0);
    put_word(half_field, 8, 178);  // (178 - 34) / 32 = 4.5, so 5 fields, which need 193
    Bytes negative = dbase_file(1, 66, 0);
    put_word(negative, 8, 0x8000);
    Bytes cut = dbase_file(4, 162, 0);
    cut.resize(150);
    Bytes no_end_mark = dbase_file(4, 162, 0);
    no_end_mark[160] = 0x20;
    Bytes fewer_fields = dbase_file(5, 193, 0);
    put_word(fewer_fields, 8, 33);  // no fields by its length, five descriptors behind it
    Bytes wrong_record_length = dbase_file(4, 162, 0);
    put_word(wrong_record_length, 10, 40);  // four fields of 10 bytes need 41
    const RefusalCase cases[] = {
        {"no end mark behind the descriptors", no_end_mark,
         "its field descriptors are not followed by their end mark."},
        {"a header length that counts fewer fields", fewer_fields,
         "its field descriptors are not followed by their end mark."},
        {"a record length that is not that of the fields", wrong_record_length,
         "its record length is not 1 plus the lengths of its fields."},
        {"a header length below 33", too_short_header,
         "its header is too short for its field descriptors and their end mark."},
        {"a header length between two field counts", half_field,
         "its header is too short for its field descriptors and their end mark."},
        {"a negative header length", negative,
         "its header length is not that of a dBASE III file."},
        {"a file shorter than its header", cut, "the file is shorter than its header says."},
    };
    for (const RefusalCase& c : cases) {
        SetUp();
        memory_files_put("NEW.DBF", c.structure);
        const Bytes before = damaged(dbase_file(4, 162, 5), Bytes(32, 0));
        memory_files_put("OLD.DBF", before);
        EXPECT_EQ(run_repair("5\r"), 3) << c.rule;
        EXPECT_EQ(*memory_files_bytes("OLD.DBF"), before) << c.rule;
        const std::vector<std::string> rows = screen_rows();
        EXPECT_TRUE(shows(rows, "NEW.DBF cannot serve as the new structure file:")) << c.rule;
        EXPECT_TRUE(shows(rows, c.reason)) << c.rule;
        EXPECT_TRUE(shows(rows, "The damaged file OLD.DBF was not changed.")) << c.rule;
        EXPECT_FALSE(shows(rows, "Number of records in OLD.DBF =  0")) << c.rule;
        EXPECT_EQ(memory_files_open_handle_count(), 0) << c.rule;
    }
}

TEST_F(Reconstruction, ARefusalDoesNotMakeAMissingDamagedFile) {
    memory_files_put("NEW.DBF", Bytes());
    EXPECT_EQ(run_repair("5\r"), 3);
    EXPECT_FALSE(memory_files_exists("OLD.DBF"));
}

TEST_F(Reconstruction, ADamagedFileAnotherProgramHoldsLockedIsRefusedUnwritten) {
    const Bytes before = dbase_file(4, 162, 5);
    memory_files_put("NEW.DBF", dbase_file(4, 162, 0));
    memory_files_put("OLD.DBF", before);
    memory_files_lock_elsewhere("OLD.DBF");
    EXPECT_EQ(run_repair("5\r"), 3);
    EXPECT_EQ(*memory_files_bytes("OLD.DBF"), before);
    const std::vector<std::string> rows = screen_rows();
    EXPECT_TRUE(shows(rows, "OLD.DBF cannot be repaired:"));
    EXPECT_TRUE(shows(rows, "it is in use by another program."));
    EXPECT_FALSE(shows(rows, "To repair header"));
    EXPECT_EQ(memory_files_open_handle_count(), 0);
}

TEST_F(Reconstruction, ABreakAtTheCountQuestionClosesBothFilesUnwritten) {
    const Bytes before = dbase_file(4, 162, 5);
    memory_files_put("NEW.DBF", dbase_file(4, 162, 0));
    memory_files_put("OLD.DBF", before);
    EXPECT_EQ(run_repair("12\x03"), 3);
    EXPECT_EQ(*memory_files_bytes("OLD.DBF"), before);
    EXPECT_EQ(memory_files_open_handle_count(), 0);
    std::vector<std::string> closed;
    for (const auto& call : memory_files_calls()) {
        if (call.operation == MemoryFileOperation::close) closed.push_back(call.host_name);
        EXPECT_NE(call.operation, MemoryFileOperation::write_block);
    }
    EXPECT_EQ(closed, (std::vector<std::string>{"OLD.DBF", "NEW.DBF"}));
    EXPECT_TRUE(shows(screen_rows(), "*Break*"));
}

TEST_F(Reconstruction, AWriteProtectedDamagedFileIsReportedAndTheRunEnds) {
    memory_files_put("NEW.DBF", dbase_file(4, 162, 0));
    memory_files_put("OLD.DBF", dbase_file(4, 162, 5), MemoryFileAccess::read_only);
    EXPECT_EQ(run_repair("5\r"), 3);
    const std::vector<std::string> rows = screen_rows();
    const bool reported = std::any_of(rows.begin(), rows.end(), [](const std::string& row) {
        return row.rfind("Disk Write Protect at address ", 0) == 0;
    });
    EXPECT_TRUE(reported);
    EXPECT_FALSE(shows(rows, "FINISHED! Damaged file OLD.DBF repaired and saved as NEW.DBF."));
    EXPECT_EQ(memory_files_open_handle_count(), 0);
}

TEST_F(Reconstruction, EachFailureOfAFileServiceIsReportedAndTheFilesAreClosed) {
    const struct {
        const char* rule;
        MemoryFileOperation operation;
        int nth_call;
        MemoryFault fault;
        const char* message;
        bool header_written;
    } cases[] = {
        {"a drive not ready at the first open", MemoryFileOperation::open, 1,
         memory_fault_critical(k_critical_not_ready), "Disk not Ready", false},
        // Before it: the new-structure header (its head is judged in one read of its bytes).
        {"a media error reading the damaged header", MemoryFileOperation::read_block, 2,
         memory_fault_critical(k_critical_media_error), "Disk Media Error", false},
        {"a media error judging the new-structure file", MemoryFileOperation::read_bytes, 1,
         memory_fault_critical(k_critical_media_error), "Disk Media Error", false},
        // The second read of bytes is the look for where the damaged file's records start.
        {"a media error looking for the damaged file's records", MemoryFileOperation::read_bytes, 2,
         memory_fault_critical(k_critical_media_error), "Disk Media Error", false},
        {"a write-protected disk at the header", MemoryFileOperation::write_block, 1,
         memory_fault_critical(k_critical_write_protected), "Disk Write Protect", false},
        {"a device error at the first descriptor", MemoryFileOperation::write_block, 2,
         memory_fault_write_status(BlockWriteStatus::device_error), "Device I/O Error", true},
        // The first close ends the damaged file's reading opening, before anything is written.
        {"a media error closing the damaged file's reading opening", MemoryFileOperation::close, 1,
         memory_fault_critical(k_critical_media_error), "Disk Media Error", false},
        // At the end the new-structure file is closed first, then the damaged file, flushed
        // just before: its one flush, for its record length changes over the same handle.
        {"a media error closing the new-structure file", MemoryFileOperation::close, 2,
         memory_fault_critical(k_critical_media_error), "Disk Media Error", true},
        {"a media error closing the damaged file", MemoryFileOperation::close, 3,
         memory_fault_critical(k_critical_media_error), "Disk Media Error", true},
        {"a media error flushing the damaged file", MemoryFileOperation::flush, 1,
         k_memory_fault_refusal, "Disk Media Error", true},
        {"a full disk flushing the damaged file", MemoryFileOperation::flush, 1,
         memory_fault_write_status(BlockWriteStatus::disk_full), "Disk full", true},
        {"no handle left for the damaged file's reading opening", MemoryFileOperation::duplicate, 1,
         k_memory_fault_refusal, "Too many files", false},
        {"a drive not ready at the new-structure file's open", MemoryFileOperation::open_to_read, 1,
         memory_fault_critical(k_critical_not_ready), "Disk not Ready", false},
    };
    for (const auto& c : cases) {
        SetUp();
        const Bytes structure = dbase_file(4, 162, 0);
        const Bytes before = damaged(dbase_file(4, 162, 5), Bytes(32, 0));
        memory_files_put("NEW.DBF", structure);
        memory_files_put("OLD.DBF", before);
        memory_files_inject_fault(c.operation, c.nth_call, MemoryFaultRepeat::once, c.fault);
        EXPECT_EQ(run_repair("5\r"), 3) << c.rule;
        const std::vector<std::string> rows = screen_rows();
        const std::string report = std::string(c.message) + " at address ";
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const std::string& row) {
            return row.rfind(report, 0) == 0;
        })) << c.rule;
        EXPECT_FALSE(shows(rows, "FINISHED! Damaged file OLD.DBF repaired and saved as NEW.DBF."));
        EXPECT_EQ(memory_files_open_handle_count(), 0) << c.rule;
        const Bytes after = *memory_files_bytes("OLD.DBF");
        const bool header_changed =
            Bytes(after.begin(), after.begin() + 32) != Bytes(before.begin(), before.begin() + 32);
        EXPECT_EQ(header_changed, c.header_written) << c.rule << ": what was written stays";
    }
}

TEST_F(Reconstruction, ADiskFullDuringTheDescriptorsKeepsTheHeaderWritten) {
    const Bytes structure = dbase_file(4, 162, 0);
    const Bytes before = damaged(dbase_file(4, 162, 5), Bytes(64, 0));
    memory_files_put("NEW.DBF", structure);
    memory_files_put("OLD.DBF", before);
    // The header's block is the first write; the first descriptor's the second.
    memory_files_inject_fault(MemoryFileOperation::write_block, 2, MemoryFaultRepeat::for_good,
                              memory_fault_write_status(BlockWriteStatus::disk_full));
    EXPECT_EQ(run_repair("5\r"), 3);
    const Bytes after = *memory_files_bytes("OLD.DBF");
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 4),
              Bytes(structure.begin(), structure.begin() + 4));
    EXPECT_EQ(Bytes(after.begin() + 32, after.begin() + 64), Bytes(32, 0)) << "no descriptor yet";
    const std::vector<std::string> rows = screen_rows();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::string& row) {
        return row.rfind("Disk full at address ", 0) == 0;
    }));
}

// Any new-structure file, sound or not, against any damaged file: the repair either refuses
// with the damaged file byte for byte as it was, or leaves exactly the bytes a repair must,
// its records' start judged by the rule the commands rebuild by. A sound template goes half
// the time over a table of its fields, of either header style, with a damaged head.
TEST(ReconstructionProperties, EveryHeaderIsRefusedUntouchedOrRepairedExactly) {
    std::mt19937 random(20261222);
    int refused = 0;
    int repaired = 0;
    int other_style = 0;  // repairs whose header takes the other style's length
    for (int round = 0; round < 300; ++round) {
        memory_platform_reset(80, 25);
        Bytes structure;
        Bytes before;
        const int shape = std::uniform_int_distribution<int>(0, 3)(random);
        if (shape == 0) {
            // A sound file: n fields, a header of 32n + 33 or 32n + 34 bytes.
            const int fields = std::uniform_int_distribution<int>(0, 40)(random);
            structure = dbase_file(fields, 32 * fields + 33 + (round % 2), 0);
            if (random() % 2 == 0) {
                const int style = static_cast<int>(random() % 2);
                before = dbase_file(fields, 32 * fields + 33 + style,
                                    std::uniform_int_distribution<int>(0, 5)(random));
                const std::size_t wiped =
                    std::uniform_int_distribution<std::size_t>(0, before.size())(random);
                for (std::size_t at = 0; at < wiped; ++at) {
                    before[at] = static_cast<std::uint8_t>(random());
                }
            }
        } else {
            // Random bytes, of a random length, with a random header length in them.
            structure.resize(std::uniform_int_distribution<std::size_t>(0, 1500)(random));
            for (std::uint8_t& byte : structure) byte = static_cast<std::uint8_t>(random());
            if (structure.size() >= 10 && shape == 1) {
                put_word(structure, 8, std::uniform_int_distribution<int>(0, 1600)(random));
            }
        }
        if (before.empty()) {
            before.resize(std::uniform_int_distribution<std::size_t>(0, 2000)(random));
            for (std::uint8_t& byte : before) byte = static_cast<std::uint8_t>(random());
        }
        memory_files_put("NEW.DBF", structure);
        memory_files_put("OLD.DBF", before);

        const int status = run_repair("9\r");
        const Bytes after = *memory_files_bytes("OLD.DBF");
        if (status == 3) {
            ++refused;
            ASSERT_EQ(first_difference(after, before), "same") << "round " << round;
            continue;
        }
        ASSERT_EQ(status, 0) << "round " << round;
        ++repaired;
        const int header_length = structure[8] | (structure[9] << 8);
        const int fields = (header_length - 33) / 32;  // sound: h is 32n + 33 or 32n + 34
        const TemplateFit fit =
            fit_template(table_reader_over(before), static_cast<std::uint32_t>(fields),
                         static_cast<std::uint32_t>(header_length), header_word(structure, 10), 9,
                         analyze_table(table_reader_over(structure)).fields);
        const auto start = static_cast<int>(
            header_length_for_records(fit, static_cast<std::uint32_t>(header_length)));
        if (start != header_length) ++other_style;
        ASSERT_EQ(first_difference(
                      after, expected_repair(structure, before, fields, header_length, 9, start)),
                  "same")
            << "round " << round << ", h " << header_length << ", records at " << start;
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(repaired, 0);
    EXPECT_GT(other_style, 0);
}

}  // namespace

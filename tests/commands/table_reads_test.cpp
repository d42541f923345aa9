// How the commands read a table for its analysis: a small one whole in one call, a large one
// only in the pieces the analysis asks for, whatever its size, and a table cut short since its
// length was taken as zero bytes behind its new end.
#include <gtest/gtest.h>

#include "commands/command_files.h"
#include "commands/command_status.h"
#include "commands/table_files.h"
#include "support/command_support.h"

namespace {

// Each record of sound_table() takes 31 bytes, its head and end byte 130.
Bytes sound_table_of_about(std::uint64_t size) {
    const int records = static_cast<int>(size / 31) + 1;
    Bytes table = sound_table(records);
    put_word(table, 6, records >> 16);  // the count's high word: every size is a sound table
    return table;
}

// A table exactly `size` bytes long: a sound one cut there.
Bytes table_of_exactly(std::uint64_t size) {
    Bytes table = sound_table_of_about(size);
    table.resize(static_cast<std::size_t>(size));
    return table;
}

struct ReadCost {
    int reads;
    std::uint64_t bytes;
};

// The reads of `hdrmend check T.DBF`, against NEW.DBF when `with_template`.
ReadCost check_reads(const Bytes& table, bool with_template) {
    memory_command_system_enter();
    memory_command_put("T.DBF", table);
    memory_command_put("NEW.DBF", repair_template());
    std::vector<std::string> arguments = {"check", "T.DBF"};
    if (with_template) arguments.insert(arguments.end(), {"--template", "NEW.DBF"});
    const CommandRun run = run_commands(arguments);
    EXPECT_NE(run.status, k_command_failed) << run.err;  // checked, sound or not
    EXPECT_NE(run.out.find("verdict"), std::string::npos) << run.out;
    // The length the open found serves the reads: no file is asked for it again.
    EXPECT_EQ(memory_command_calls(MemoryCommandCall::file_status),
              memory_command_calls(MemoryCommandCall::open_file));
    return {memory_command_calls(MemoryCommandCall::read_at), memory_command_bytes_read()};
}

class TableReads : public OnMemoryMachine {};

TEST_F(TableReads, ASmallTableIsReadWholeInOneCallAndALargeOneOnlyInPieces) {
    struct ReadCase {
        const char* name;
        Bytes table;
        bool read_whole;
    };
    const ReadCase cases[] = {
        {"a small table", sound_table(20), true},
        {"one byte short of the size read whole", table_of_exactly(k_table_read_whole_below - 1),
         true},
        {"the size read whole", table_of_exactly(k_table_read_whole_below), false},
        {"a table of 8 MiB", sound_table_of_about(8 << 20), false},
    };
    // The template's head is read whole in one call of its own.
    const ReadCost template_cost = {1, repair_template().size()};
    for (const ReadCase& read_case : cases) {
        for (const bool with_template : {false, true}) {
            SCOPED_TRACE(std::string(read_case.name) + (with_template ? ", with a template" : ""));
            const ReadCost cost = check_reads(read_case.table, with_template);
            const ReadCost table_cost = {cost.reads - (with_template ? template_cost.reads : 0),
                                         cost.bytes - (with_template ? template_cost.bytes : 0)};
            if (read_case.read_whole) {
                EXPECT_EQ(table_cost.reads, 1);
                EXPECT_EQ(table_cost.bytes, read_case.table.size());
            } else {
                // The head, the first records' text, the last bytes, then single sampled
                // bytes: far less than the table.
                EXPECT_GT(table_cost.reads, 1);
                EXPECT_LT(table_cost.bytes, 96u * 1024);
            }
        }
    }
}

TEST_F(TableReads, ALargeTableCostsTheSameReadsWhateverItsSize) {
    const ReadCost smallest = check_reads(sound_table_of_about(k_table_read_whole_below), false);
    const ReadCost largest = check_reads(sound_table_of_about(16 << 20), false);
    EXPECT_EQ(largest.reads, smallest.reads);
    EXPECT_EQ(largest.bytes, smallest.bytes);
}

TEST_F(TableReads, ATableCutShortSinceItsLengthWasTakenReadsAsZerosBehindItsEnd) {
    for (const std::uint64_t size : {std::uint64_t{2000}, k_table_read_whole_below + 1000}) {
        SCOPED_TRACE(size);
        memory_command_system_enter();
        const Bytes table = table_of_exactly(size);
        memory_command_put("T.DBF", table);
        CommandFile file = command_file_open("T.DBF", CommandFileAccess::read_only);
        const Bytes cut(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(size / 2));
        rewrite_in_place("T.DBF", cut);
        const TableReader reader = table_reader_of(file, file.opened_size);
        EXPECT_EQ(reader.size, size);
        Bytes read(static_cast<std::size_t>(size), 0xEE);
        reader.read(0, read);
        Bytes expected = cut;
        expected.resize(static_cast<std::size_t>(size), 0);
        EXPECT_EQ(first_difference(read, expected), "same");
        command_file_close(file);
    }
}

}  // namespace

// Record files over the in-memory machine: opening, views, transfers through 128-byte
// blocks and the file-length rules, closing, devices, and what each failure leaves behind.
#include "runtime/files/record_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/files/device_table.h"
#include "runtime/lifecycle/startup.h"
#include "runtime/lifecycle/termination.h"
#include "runtime/platform/doubles/memory_files.h"
#include "runtime/platform/host/host_files.h"
#include "runtime/values/string_space.h"
#include "support/memory_console.h"
#include "support/raised_errors.h"

namespace {

// Copies the bytes out, so what a test compares is a snapshot: a later transfer through the same
// record buffer changes the view but not a vector taken before it.
std::vector<std::uint8_t> bytes_of(const StringValue& value) {
    return std::vector<std::uint8_t>(value.bytes, value.bytes + value.length);
}

std::vector<std::uint8_t> pattern(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    // Values run from 1 to 251 and start again: index 250 gives 251, index 251 gives 1. No byte is
    // 0, so file content cannot be mistaken for zero filling, and since 251 shares no factor with
    // 128, bytes taken from the wrong block differ: index 0 holds 1, index 128 holds 129.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(1 + i % 251);
    return bytes;
}

// Base for the tests over the in-memory files. Several tests call SetUp again inside a loop to
// start each case afresh, so it has to work more than once on the same object.
class RecordFiles : public testing::Test {
  protected:
    void SetUp() override {
        start_memory_console(80);
        init_string_space();
        record_files_reset();
        start_devices();
        // The handler goes in last, on the platform the console start left in g_platform. The
        // tests that inject critical faults expect them back as raised error codes.
        g_platform->install_critical_error_handler(critical_error_handler);
    }

    static void open(FileNumber number, const std::string& name, std::int16_t length) {
        open_record_file(string_constant("R"), number, string_of(name), length);
    }

    static std::vector<std::uint8_t> file(const std::string& name) {
        // A missing file reads as the single byte 0xEE, so a test that expects an empty file fails
        // when there is no file at all.
        return memory_files_bytes(name).value_or(std::vector<std::uint8_t>{0xEE});
    }

    // As a member it is in place before SetUp runs and until TearDown is done, so raised_code can
    // be used anywhere in a test of this fixture.
    CatchRaisedErrors catching;
};

// The same file-length rules over the in-memory files and over real files in a scratch
// folder.
enum class FileBackend { memory, host };

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of the enum.
void PrintTo(FileBackend backend, std::ostream* out) {
    *out << (backend == FileBackend::memory ? "memory files" : "host files");
}

// Each TEST_P of this fixture runs once per backend. The helpers below hide where the bytes live,
// so a test body states one rule for both.
class RecordFilesOn : public RecordFiles, public testing::WithParamInterface<FileBackend> {
  protected:
    void SetUp() override {
        RecordFiles::SetUp();
        if (GetParam() != FileBackend::host) return;
        // Starts from a copy of the memory platform and replaces just the file services: what is
        // not assigned below, such as the console, stays in memory.
        host_files = memory_platform();
        host_files.install_critical_error_handler = host_files_install_critical_error_handler;
        host_files.open_file = host_files_open;
        host_files.open_file_to_read = host_files_open_to_read;
        host_files.create_file = host_files_create;
        host_files.duplicate_file = host_files_duplicate;
        host_files.lock_file = host_files_lock;
        host_files.flush_file = host_files_flush;
        host_files.read_block = host_files_read_block;
        host_files.read_bytes = host_files_read_bytes;
        host_files.write_block = host_files_write_block;
        host_files.close_file = host_files_close;
        host_files.file_size = host_files_size;
        // The pointer refers to a member of the fixture, so the table lives as long as the test
        // that uses it.
        g_platform = &host_files;
        // The base SetUp installed the handler through the memory platform's table. The host files
        // have an install function of their own, so it has to be done again after the switch.
        g_platform->install_critical_error_handler(critical_error_handler);
        char pattern[] = "/tmp/record_files_XXXXXX";
        // mkdtemp writes the folder's real name over the six X in place, hence the writable array.
        // If it fails, the assertion leaves SetUp with folder still empty, and the test body does
        // not run.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }

    void TearDown() override {
        // An empty folder means none was made: a memory run, or a SetUp that stopped early.
        // TearDown runs in both cases, so the check keeps remove_all away from an empty path.
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    // Real files live in the scratch folder; the record layer names them from there.
    std::string path_of(const std::string& name) const { return folder + "/" + name; }

    void put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        if (GetParam() == FileBackend::memory) {
            memory_files_put(name, bytes);
            return;
        }
        // The stream is closed as it goes out of scope, so the bytes have been handed to the
        // system before the test opens the file by name.
        std::ofstream out(path_of(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    // Call it after the record layer has closed the file. Over the host files a missing file reads
    // as no bytes, where the memory files give the 0xEE marker.
    std::vector<std::uint8_t> stored(const std::string& name) {
        if (GetParam() == FileBackend::memory) return file(name);
        std::ifstream in(path_of(name), std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    // Runs `step` with the scratch folder as the working directory, for the host files.
    template <class Step>
    void in_folder(Step step) {
        if (GetParam() == FileBackend::memory) {
            step();
            return;
        }
        // The working directory belongs to the whole process, so it is put back after the step.
        // That needs the step to return normally: one that expects an error catches it inside
        // itself, as the test of missing files does.
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        step();
        std::filesystem::current_path(previous);
    }

    // The order of a directory listing is unspecified, so sort the names before comparing a host
    // list of more than one.
    std::vector<std::string> stored_names() {
        if (GetParam() == FileBackend::memory) return memory_files_names();
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // The name as the record layer gets it: the scratch folder is the working directory
    // only for the host files, so the test changes into it around each open.
    void open_in_folder(FileNumber number, const std::string& name, std::int16_t length) {
        if (GetParam() == FileBackend::memory) {
            open(number, name, length);
            return;
        }
        // The old directory is back as soon as the open returns. Reads, writes and the close then
        // run from elsewhere, so they must work through the handle and not through the name.
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        open(number, name, length);
        std::filesystem::current_path(previous);
    }

    // Filled in by SetUp for host runs only; g_platform points at it for the length of such a
    // test.
    Platform host_files = {};
    std::string folder;
};

// The length after a write is the larger of the old length and record number times record length,
// with no rounding up to 128-byte blocks. Record 163 of 1 byte turns 150 bytes into 163; record 3
// of 32 bytes ends at 96 and leaves 1,000 bytes as they were.
TEST_P(RecordFilesOn, WritesGrowTheFileOnlyToTheEndOfTheRecord) {
    const struct {
        const char* rule;
        std::size_t old_length;
        std::int16_t record_length;
        std::int16_t record;
        std::size_t new_length;
    } cases[] = {
        {"record 1 of 32 bytes into an empty file", 0, 32, 1, 32},
        {"record 163 of 1 byte into 150 bytes", 150, 1, 163, 163},
        {"record 3 of 32 bytes inside 1,000 bytes", 1000, 32, 3, 1000},
        {"record 1 of 1 byte over a longer file's first byte", 200, 1, 1, 200},
        {"a record across two blocks", 0, 100, 2, 200},
        {"a record ending inside the file's last block", 150, 100, 2, 200},
        {"a whole block behind a gap", 10, 128, 2, 256},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> old_bytes = pattern(c.old_length);
        // Puts a file of exactly the old length under the same name, so the result of the case
        // before does not carry over.
        put("DATA.DBF", old_bytes);
        FieldView view = {};
        open_in_folder(1, "DATA.DBF", c.record_length);
        bind_fields(1, {{view, c.record_length}});
        // The text is as long as the record, so no blank filling takes part and each byte of the
        // record has to come back as an R.
        assign_left(string_of(std::string(static_cast<std::size_t>(c.record_length), 'R')), view);
        write_record(1, c.record);
        // Asked while the file is still open: the length already counts the write. The stored
        // bytes are read only after the close.
        EXPECT_EQ(record_file_length(1), c.new_length) << c.rule;
        close_file(1);
        const std::vector<std::uint8_t> bytes = stored("DATA.DBF");
        ASSERT_EQ(bytes.size(), c.new_length) << c.rule;
        const std::size_t start = static_cast<std::size_t>(c.record - 1) * c.record_length;
        const std::size_t end = start + static_cast<std::size_t>(c.record_length);
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            // Three zones: the record itself, the old bytes outside it, and a gap of zeros between
            // the old end and the record. For record 163 over 150 bytes, bytes 0 to 149 stay, 150
            // to 161 are zero and byte 162 is the R.
            const std::uint8_t expected = at >= start && at < end ? 'R'
                                          : at < c.old_length     ? old_bytes[at]
                                                                  : 0;
            ASSERT_EQ(bytes[at], expected) << c.rule << ", byte " << at;
        }
    }
}

TEST_P(RecordFilesOn, AMissingNameIsCreatedAndStaysEmptyWhenNothingIsWritten) {
    StringValue view = k_empty_string;
    open_in_folder(1, "NEW.DBF", 32);
    bind_fields(1, {{view, 32}});
    // The file has no bytes, so the whole record reads as zeros, and the read must not make the
    // file longer: it is still empty after the close.
    read_record(1, 1);
    EXPECT_EQ(bytes_of(view), std::vector<std::uint8_t>(32, 0));
    // Zero and negative numbers are told apart: 0 is a bad record number, while a negative one is
    // an illegal function call.
    EXPECT_EQ(raised_code([] { read_record(1, 0); }), k_error_bad_record_number);
    EXPECT_EQ(raised_code([] { read_record(1, -32768); }), k_error_illegal_function_call);
    close_file(1);
    EXPECT_EQ(stored("NEW.DBF"), std::vector<std::uint8_t>());
}

// Bytes read at any offset in one transfer: those the file holds, zeros behind its end, and
// far past what record numbers reach; a read of no bytes asks the file for nothing.
TEST_P(RecordFilesOn, BytesAtAnyOffsetReadAsTheFileHoldsThemInOneTransfer) {
    const std::vector<std::uint8_t> bytes = pattern(20000);
    put("DATA.DBF", bytes);
    open_in_folder(1, "DATA.DBF", 32);
    // 127 with 300 bytes starts on the last byte of the first block and ends at byte 426, in the
    // fourth. 19990 with 20 gives 10 bytes of the file and 10 zeros, and 20000 starts right at the
    // end. The offset of 2 to the 33rd does not fit in 32 bits.
    const struct {
        std::uint64_t offset;
        std::size_t length;
    } cases[] = {{0, 20000}, {127, 300}, {19990, 20}, {20000, 5}, {std::uint64_t{1} << 33, 3},
                 {5, 0}};
    for (const auto& c : cases) {
        // Prefilled with 0xEE, so a byte behind the end of the file has to be set to zero by the
        // call; one left untouched fails the comparison.
        std::vector<std::uint8_t> into(c.length, 0xEE);
        const std::size_t calls_before = memory_files_calls().size();
        read_record_file_bytes(1, c.offset, into);
        for (std::size_t at = 0; at < c.length; ++at) {
            const std::uint64_t offset = c.offset + at;
            ASSERT_EQ(into[at], offset < bytes.size() ? bytes[offset] : 0)
                << "offset " << c.offset << ", byte " << at;
        }
        // The double logs its calls, so the number of transfers can be checked there: one for 300
        // bytes across four blocks just as for 3 bytes, and none for a length of 0.
        if (GetParam() == FileBackend::memory) {
            EXPECT_EQ(memory_files_calls().size() - calls_before, c.length == 0 ? 0u : 1u)
                << "offset " << c.offset;
        }
    }
    // A device opened under a number is refused with the same code as a number with nothing open:
    // neither has file bytes to read.
    open(2, "SCRN:", 0);
    std::vector<std::uint8_t> into(4);
    EXPECT_EQ(raised_code([&] { read_record_file_bytes(2, 0, into); }), k_error_bad_file_number);
    EXPECT_EQ(raised_code([&] { read_record_file_bytes(3, 0, into); }), k_error_bad_file_number);
    close_all_files();
}

// An open of an existing file only, for either access, makes no file where there is none.
TEST_P(RecordFilesOn, AnOpenOfAnExistingFileNeverMakesOne) {
    for (const FileAccess access : {FileAccess::read_write, FileAccess::read_only}) {
        // The step handed to in_folder has its result dropped, so the code travels out through
        // this captured variable.
        std::optional<ErrorCode> raised;
        in_folder([&] {
            raised = raised_code(
                [&] { open_existing_record_file(1, string_constant("NONE.DBF"), 32, access); });
        });
        // A missing file is reported as too many files, the same code as a name that can be
        // neither opened nor created. The number stays free.
        EXPECT_EQ(raised, k_error_too_many_files);
        EXPECT_EQ(find_open_file(1), nullptr);
        EXPECT_TRUE(stored_names().empty()) << "a file was made";
    }
}

INSTANTIATE_TEST_SUITE_P(BothFileServices, RecordFilesOn,
                         testing::Values(FileBackend::memory, FileBackend::host),
                         [](const testing::TestParamInfo<FileBackend>& param_info) {
                             // These words become part of the test names, where GoogleTest takes
                             // letters, digits and underscores; the texts of PrintTo contain
                             // spaces and would not do.
                             return param_info.param == FileBackend::memory ? "memory_files"
                                                                            : "host_files";
                         });

// What only host files can show: the double has no renames.
using HostRecordFiles = RecordFilesOn;

// The damaged file's way of working: opened once by name, then read through a copy of its
// handle and written with another record length over the same handle. Another file put under
// the name in between (a rename over it) is neither read nor written: the file opened is.
TEST_P(HostRecordFiles, ACopyAndAReopenStayWithTheFileTheNameNamedAtTheOpen) {
    put("DATA.DBF", std::vector<std::uint8_t>(64, 'o'));
    put("OTHER.DBF", std::vector<std::uint8_t>(64, 'x'));
    in_folder([] {
        open_existing_record_file(1, string_constant("DATA.DBF"), 32, FileAccess::read_write);
    });
    // A second name for the file that was opened. Once the rename has taken DATA.DBF away from it,
    // this link is how the test can still read what was written into it.
    std::filesystem::create_hard_link(path_of("DATA.DBF"), path_of("OPENED.DBF"));
    // The rename replaces the directory entry; the handle opened before keeps the old file. From
    // here DATA.DBF names the file full of x.
    std::filesystem::rename(path_of("OTHER.DBF"), path_of("DATA.DBF"));

    // Runs inside the scratch folder on purpose: a copy made by opening the name again would
    // succeed here, and would read x instead of o.
    in_folder([] { open_record_file_copy(1, 2, 128); });
    StringValue block = k_empty_string;
    bind_fields(2, {{block, 128}});
    read_record(2, 1);
    // Byte 63 is the last one the file holds. The 128-byte record reaches 64 bytes past the end,
    // and that part reads as zeros.
    EXPECT_EQ(bytes_of(block)[63], 'o') << "the copy reads the file opened";
    close_file(2);

    // With a record length of 1, record n is the byte at offset n - 1, so the write to record 2
    // below changes the byte at index 1 and nothing else.
    reopen_record_file(1, 1);
    FieldView byte = {};
    bind_fields(1, {{byte, 1}});
    assign_left(string_constant("!"), byte);
    write_record(1, 2);
    close_file(1);
    std::vector<std::uint8_t> expected(64, 'o');
    expected[1] = '!';
    EXPECT_EQ(stored("OPENED.DBF"), expected) << "written into the file opened";
    EXPECT_EQ(stored("DATA.DBF"), std::vector<std::uint8_t>(64, 'x')) << "the new file untouched";
}

// The alias names the same class, but GoogleTest keys suites by the name written in TEST_P. This
// suite therefore needs its own instantiation, and gets the host files alone.
INSTANTIATE_TEST_SUITE_P(HostOnly, HostRecordFiles, testing::Values(FileBackend::host),
                         [](const testing::TestParamInfo<FileBackend>&) {
                             return std::string("host_files");
                         });

TEST_F(RecordFiles, ReadingBehindTheEndGivesZerosAndACutRecordItsBytesThenZeros) {
    memory_files_put("DATA.DBF", pattern(40));
    StringValue view = k_empty_string;
    open(1, "DATA.DBF", 32);
    bind_fields(1, {{view, 32}});
    read_record(1, 2);
    std::vector<std::uint8_t> expected(32, 0);
    // Record 2 covers bytes 32 to 63 of a 40-byte file: 8 bytes come from the file, with the
    // values 33 to 40, and the other 24 are zero.
    for (int i = 0; i < 8; ++i)
        expected[static_cast<std::size_t>(i)] = pattern(40)[32 + static_cast<std::size_t>(i)];
    EXPECT_EQ(bytes_of(view), expected);
    // Record 9 starts at byte 256, wholly behind the end. The zeros also have to replace the bytes
    // of record 2 that the buffer held before.
    read_record(1, 9);
    EXPECT_EQ(bytes_of(view), std::vector<std::uint8_t>(32, 0));
}

TEST_F(RecordFiles, EveryTransferGoesToTheFileAndASmallWriteReadsItsBlockFirst) {
    memory_files_put("DATA.DBF", pattern(256));
    open(1, "DATA.DBF", 32);
    read_record(1, 1);
    // The same record again reads its block again: nothing is kept from the first read, so a
    // change made through another opening is seen.
    read_record(1, 1);
    // Record 5 is bytes 128 to 159, a quarter of the second block. The block is read first so that
    // its other 96 bytes go back unchanged, which gives the third read and the one write expected
    // below.
    write_record(1, 5);
    std::vector<MemoryFileOperation> transfers;
    for (const auto& call : memory_files_calls()) {
        if (call.operation == MemoryFileOperation::read_block ||
            call.operation == MemoryFileOperation::write_block) {
            transfers.push_back(call.operation);
        }
    }
    EXPECT_EQ(transfers, (std::vector<MemoryFileOperation>{
                             MemoryFileOperation::read_block, MemoryFileOperation::read_block,
                             MemoryFileOperation::read_block, MemoryFileOperation::write_block}));
}

TEST_F(RecordFiles, RecordNumbersAndNumbersOutOfRangeAreRefused) {
    open(1, "DATA.DBF", 32);
    EXPECT_EQ(raised_code([] { read_record(1, 0); }), k_error_bad_record_number);
    EXPECT_EQ(raised_code([] { write_record(1, -32768); }), k_error_illegal_function_call);
    // With no file open under the number, a record transfer reports a bad file mode, whereas
    // bind_fields reports a bad file number.
    EXPECT_EQ(raised_code([] { read_record(2, 1); }), k_error_bad_file_mode);
    // The number is what is taken, whatever name comes with it. Valid numbers run from 1 to 127,
    // so 0 and 128 are refused below.
    EXPECT_EQ(raised_code([] { open(1, "OTHER.DBF", 32); }), k_error_file_already_open);
    EXPECT_EQ(raised_code([] { open(0, "OTHER.DBF", 32); }), k_error_bad_file_number);
    EXPECT_EQ(raised_code([] { open(128, "OTHER.DBF", 32); }), k_error_bad_file_number);
    EXPECT_EQ(raised_code([] { open(2, "A.B.C", 32); }), k_error_bad_file_number);
    EXPECT_EQ(raised_code([] { open_record_file(k_empty_string, 2, string_of("X"), 32); }),
              k_error_bad_file_mode);
    EXPECT_EQ(raised_code([] { open_record_file(string_constant("x"), 2, string_of("X"), 32); }),
              k_error_bad_file_mode);
    // Closing a number that has nothing open raises no error, so a caller need not check first.
    EXPECT_EQ(raised_code([] { close_file(9); }), std::nullopt);
}

TEST_F(RecordFiles, ALargeRecordLengthReachesOnlyBelow8MegabytesUnlessItIs128) {
    open(1, "BIG.DBF", 256);
    // Record 32768 would be negative; 32767 with 256 bytes starts at 8,388,352.
    EXPECT_EQ(raised_code([] { read_record(1, 32767); }), std::nullopt);
    open(2, "HUGE.DBF", 512);
    // Record 16385 of 512 bytes starts at 16384 * 512 = 8,388,608, exactly the limit, and is
    // refused. Record 16384 starts at 8,388,096 and ends right at the limit, so it is still
    // served.
    EXPECT_EQ(raised_code([] { read_record(2, 16385); }), k_error_illegal_function_call);
    EXPECT_EQ(raised_code([] { read_record(2, 16384); }), std::nullopt);
}

TEST_F(RecordFiles, NumbersOutsideTheRangeNeverReachAnOpenFile) {
    StringValue view = k_empty_string;
    open(1, "DATA.DBF", 32);
    // 257 and -255 both have 1 as their low byte, so a lookup that kept only that byte would reach
    // file 1. The close in the loop must then leave file 1 alone.
    for (const FileNumber number : {FileNumber{257}, FileNumber{-255}, FileNumber{0}}) {
        EXPECT_EQ(raised_code([&] { bind_fields(number, {{view, 4}}); }), k_error_bad_file_number);
        EXPECT_EQ(raised_code([&] { read_record(number, 1); }), k_error_bad_file_mode);
        close_file(number);
    }
    EXPECT_NE(find_open_file(1), nullptr) << "file 1 is still open";
}

TEST_F(RecordFiles, ClosedBlocksOfEverGrowingFilesStayWithinTheFreeList) {
    // Each open needs more than any block closed before, so each close adds one to the list.
    for (std::int16_t length = 1; length <= 200; ++length) {
        open(1, "GROW.DBF", length);
        close_file(1);
    }
    open(1, "GROW.DBF", 150);  // a closed block serves it
    FieldView view = {};
    bind_fields(1, {{view, 150}});
    assign_left(string_of("still works"), view);
    write_record(1, 1);
    close_file(1);
    // One record of 150 bytes gives a file of exactly 150, the 11 letters being followed by 139
    // blanks. A block damaged while on the list would show here.
    EXPECT_EQ(file("GROW.DBF").size(), 150u);
}

// A file written since its open is on the disk before its close is done; one only read is
// not flushed. A flush that fails still closes the file, and is reported with its code.
TEST_F(RecordFiles, AWrittenFileIsFlushedAtItsClose) {
    const struct {
        const char* rule;
        bool write;
        std::optional<MemoryFault> flush_fault;
        std::optional<ErrorCode> raised;
    } cases[] = {
        {"written", true, std::nullopt, std::nullopt},
        {"only read", false, std::nullopt, std::nullopt},
        {"a media error", true, k_memory_fault_refusal, k_error_disk_media},
        {"a full disk", true, memory_fault_write_status(BlockWriteStatus::disk_full),
         k_error_disk_full},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        SetUp();
        // The list of flushes and closes is compared as a whole below, so calls logged by the case
        // before must be gone. The handler is installed once more after the reset.
        memory_files_reset();
        g_platform->install_critical_error_handler(critical_error_handler);
        StringValue view = k_empty_string;
        open(1, "DATA.DBF", 32);
        bind_fields(1, {{view, 32}});
        // The write alone decides whether the close flushes: the open, the binding and the reading
        // of a file do not ask for one.
        if (c.write) write_record(1, 1);
        if (c.flush_fault) {
            memory_files_inject_fault(MemoryFileOperation::flush, 1, MemoryFaultRepeat::once,
                                      *c.flush_fault);
        }
        EXPECT_EQ(raised_code([] { close_file(1); }), c.raised);
        // Checked after a failed flush too: the error is raised only once the handle and the entry
        // are gone, so the caller has nothing left to close.
        EXPECT_EQ(memory_files_open_handle_count(), 0) << "closed all the same";
        EXPECT_EQ(open_file_count(), 0);
        std::vector<MemoryFileOperation> ends;
        for (const MemoryFileCall& call : memory_files_calls()) {
            if (call.operation == MemoryFileOperation::flush ||
                call.operation == MemoryFileOperation::close) {
                ends.push_back(call.operation);
            }
        }
        const std::vector<MemoryFileOperation> flushed_then_closed = {MemoryFileOperation::flush,
                                                                      MemoryFileOperation::close};
        // Compares order and number together: one flush, then one close. A flush after the close
        // would come too late for the handle.
        EXPECT_EQ(ends, c.write ? flushed_then_closed
                                : std::vector<MemoryFileOperation>{MemoryFileOperation::close});
    }
}

// An opening that may only read (opened so, or a copy of another opening's handle) reads the
// file, and a write through it is refused as on a write-protected disk, the file unchanged.
TEST_F(RecordFiles, OpeningsThatOnlyReadRefuseWritesAsWriteProtected) {
    const std::vector<std::uint8_t> bytes = pattern(64);
    const struct {
        const char* rule;
        // A plain function pointer, so the lambdas capture nothing. Each way opens the file to be
        // tested under number 2, which lets one set of checks serve both.
        void (*open_it)();
    } cases[] = {
        {"opened to read",
         [] {
             open_existing_record_file(2, string_constant("DATA.DBF"), 32, FileAccess::read_only);
         }},
        {"a copy of a writing opening",
         [] {
             open_existing_record_file(1, string_constant("DATA.DBF"), 32, FileAccess::read_write);
             // Number 1 may write, yet its copy may not: the right to write does not pass on with
             // the handle.
             open_record_file_copy(1, 2, 32);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        SetUp();
        memory_files_reset();
        g_platform->install_critical_error_handler(critical_error_handler);
        memory_files_put("DATA.DBF", bytes);
        c.open_it();
        FieldView view = {};
        bind_fields(2, {{view, 32}});
        // Record 2 is bytes 32 to 63, the second half of the file, so the comparison starts 32
        // bytes in.
        read_record(2, 2);
        EXPECT_EQ(bytes_of(view), std::vector<std::uint8_t>(bytes.begin() + 32, bytes.end()));
        EXPECT_EQ(record_file_length(2), 64u);
        EXPECT_EQ(raised_code([] { write_record(2, 1); }), k_error_disk_write_protect);
        // The second case has number 1 open as well, so all files are closed before the handles
        // are counted.
        close_all_files();
        EXPECT_EQ(file("DATA.DBF"), bytes);
        EXPECT_EQ(memory_files_open_handle_count(), 0);
    }
}

// A copy needs an open disk file to copy and a free number of its own; its close leaves the
// file it copies open, and that file's lock held.
TEST_F(RecordFiles, ACopyIsOfAnOpenDiskFileUnderAFreeNumber) {
    memory_files_put("DATA.DBF", pattern(64));
    memory_files_put("SAME.DBF", pattern(64));
    EXPECT_EQ(raised_code([] { open_record_file_copy(1, 2, 32); }), k_error_bad_file_number);
    open(1, "DATA.DBF", 32);
    open(3, "SCRN:", 0);
    EXPECT_EQ(raised_code([] { open_record_file_copy(3, 2, 32); }), k_error_bad_file_number)
        << "a device has no handle to copy";
    // The source's own number is no free number, so a copy onto itself is refused as already open.
    EXPECT_EQ(raised_code([] { open_record_file_copy(1, 1, 32); }), k_error_file_already_open);
    EXPECT_EQ(raised_code([] { open_record_file_copy(1, 128, 32); }), k_error_bad_file_number);
    memory_files_inject_fault(MemoryFileOperation::duplicate, 1, MemoryFaultRepeat::once,
                              k_memory_fault_refusal);
    EXPECT_EQ(raised_code([] { open_record_file_copy(1, 2, 32); }), k_error_too_many_files);
    // A refused duplicate must not leave a half-made entry behind; the same number is used for a
    // successful copy below.
    EXPECT_EQ(find_open_file(2), nullptr);

    ASSERT_TRUE(lock_record_file(1));
    open_record_file_copy(1, 2, 128);
    close_file(2);
    ASSERT_NE(find_open_file(1), nullptr);
    // Opening by name gives a handle of its own, which competes for the lock. Its failure proves
    // that closing the copy did not release what file 1 holds.
    open(4, "DATA.DBF", 32);
    EXPECT_FALSE(lock_record_file(4)) << "the first opening still holds the lock";
    close_all_files();
    EXPECT_EQ(memory_files_open_handle_count(), 0);
}

// A reopen changes the record length over the same handle: nothing is opened or closed, the
// lock stays, and what was written before it is flushed, once, at the close.
TEST_F(RecordFiles, AReopenKeepsTheHandleTheLockAndWhatWasWritten) {
    memory_files_put("DATA.DBF", pattern(64));
    EXPECT_EQ(raised_code([] { reopen_record_file(1, 1); }), k_error_bad_file_number);
    open(1, "DATA.DBF", 32);
    ASSERT_TRUE(lock_record_file(1));
    FieldView record = {};
    bind_fields(1, {{record, 32}});
    assign_left(string_of("thirty-two"), record);
    write_record(1, 1);
    // Marks the place in the call log just before the reopen. It serves twice: to show that the
    // reopen makes no call, and to count the flushes from there on.
    const std::size_t calls_before = memory_files_calls().size();
    const int entries_before = open_file_count();

    reopen_record_file(1, 1);
    EXPECT_EQ(memory_files_calls().size(), calls_before) << "no file service is called";
    EXPECT_EQ(open_file_count(), entries_before);
    EXPECT_EQ(record_file_length(1), 64u);
    FieldView byte = {};
    bind_fields(1, {{byte, 1}});
    // The new record length is 1, so a field of 2 bytes no longer fits, although the file was
    // first opened with 32.
    EXPECT_EQ(raised_code([&] { bind_fields(1, {{record, 2}}); }), k_error_field_overflow);
    read_record(1, 3);
    // Record 3 of 1 byte is offset 2: the i of "thirty-two". The text written under the old length
    // is already in the file and is found with the new one.
    EXPECT_EQ(byte.bytes[0], 'i');
    open(2, "DATA.DBF", 32);
    EXPECT_FALSE(lock_record_file(2)) << "the lock stays held";
    // Nothing was written through number 2, so its close adds no flush and the one counted below
    // belongs to file 1.
    close_file(2);

    close_file(1);
    std::vector<MemoryFileOperation> ends;
    for (std::size_t at = calls_before; at < memory_files_calls().size(); ++at) {
        const MemoryFileCall& call = memory_files_calls()[at];
        if (call.operation == MemoryFileOperation::flush) ends.push_back(call.operation);
    }
    EXPECT_EQ(ends.size(), 1u) << "flushed at the close for what was written before the reopen";
    std::vector<std::uint8_t> expected = pattern(64);
    const std::string text = "thirty-two" + std::string(22, ' ');
    // The write filled record 1 with 10 letters and 22 blanks, 32 bytes in all; bytes 32 to 63
    // keep the pattern.
    std::copy(text.begin(), text.end(), expected.begin());
    EXPECT_EQ(file("DATA.DBF"), expected);
    EXPECT_EQ(memory_files_open_handle_count(), 0);
}

TEST_F(RecordFiles, TheSameNameOpensUnderTwoNumbers) {
    StringValue first = k_empty_string;
    FieldView second = {};
    open(1, "SAME.DBF", 32);
    open(2, "SAME.DBF", 32);
    bind_fields(1, {{first, 32}});
    bind_fields(2, {{second, 32}});
    assign_left(string_of("written through 2"), second);
    write_record(2, 1);
    // Read while both are open: the write through 2 must already be in the file, since 1 has its
    // own buffer and would otherwise still show zeros.
    read_record(1, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.bytes), 17), "written through 2");
}

TEST_F(RecordFiles, ViewsOverlayTheSameBufferAndAnOverflowKeepsTheEarlierOnes) {
    StringValue stamp = k_empty_string, count = k_empty_string, prefix = k_empty_string,
                length = k_empty_string, tail = k_empty_string, extra = k_empty_string;
    open(1, "DATA.DBF", 32);
    bind_fields(1, {{stamp, 4}, {count, 2}});
    // Each call starts again at the first byte of the buffer. Stamp and count took bytes 0 to 5;
    // this layout takes 8 + 2 + 22 = 32 and fills the record exactly.
    bind_fields(1, {{prefix, 8}, {length, 2}, {tail, 22}});
    EXPECT_EQ(prefix.bytes, stamp.bytes);
    EXPECT_EQ(count.bytes, stamp.bytes + 4);
    EXPECT_EQ(tail.length, 22);
    EXPECT_EQ(raised_code([&] {
                  // 8 + 2 + 23 is 33, one byte more than the record. Fields are bound from left to
                  // right, so prefix and length are set before extra is refused.
                  bind_fields(1, {{prefix, 8}, {length, 2}, {extra, 23}});
              }),
              k_error_field_overflow);
    EXPECT_EQ(length.bytes, stamp.bytes + 8) << "the views before the overflow stay bound";
    EXPECT_EQ(raised_code([&] { bind_fields(1, {{extra, -1}}); }), k_error_illegal_function_call);
    bind_fields(1, {{extra, 4}});
    EXPECT_EQ(extra.bytes, stamp.bytes);
    EXPECT_EQ(raised_code([&] { bind_fields(3, {{extra, 4}}); }), k_error_bad_file_number);
}

TEST_F(RecordFiles, BindingAVariableFreesItsStringAndAssignLeftFillsWithBlanks) {
    StringValue view = k_empty_string;
    assign_string(view, string_of("held in the string space"));
    // Taken after the text is stored, so the differences below show just the file's block and then
    // the release of the text.
    const std::size_t free_before = string_space_free_bytes();
    open(1, "DATA.DBF", 5);
    const std::size_t entry = free_before - string_space_free_bytes();
    EXPECT_EQ(entry, 6u + 188u + 6u) << "header, entry and the 5-byte record rounded up";
    bind_fields(1, {{view, 5}});
    // Binding gives back the 26 bytes the text occupied: its 24 characters and 2 more.
    EXPECT_EQ(string_space_free_bytes(), free_before - entry + 26u);
    // Written through a view of the same bytes; a string variable's view only reads them.
    FieldView written = {};
    bind_fields(1, {{written, 5}});
    EXPECT_EQ(written.bytes, view.bytes);
    // Binding a second view of the same bytes neither takes nor frees string space.
    EXPECT_EQ(string_space_free_bytes(), free_before - entry + 26u);
    assign_left(string_of("abc"), written);
    EXPECT_EQ(bytes_of(view), (std::vector<std::uint8_t>{'a', 'b', 'c', ' ', ' '}));
    // A longer text is cut on the right to the 5 bytes of the field; it does not run on into what
    // follows the buffer.
    assign_left(string_of("0123456789"), written);
    EXPECT_EQ(bytes_of(view), (std::vector<std::uint8_t>{'0', '1', '2', '3', '4'}));
    assign_left(k_empty_string, written);
    EXPECT_EQ(bytes_of(view), std::vector<std::uint8_t>(5, ' '));
}

TEST_F(RecordFiles, AClosedFilesBlockIsTakenAgainByTheNextOpen) {
    open(1, "A.DBF", 32);
    close_file(1);
    // Measured after the close. The closed block is not returned to the free bytes but waits on
    // the list, so an open that takes it leaves this figure unchanged.
    const std::size_t free_after_first = string_space_free_bytes();
    open(2, "B.DBF", 1);  // needs less: the closed block serves, kept whole
    EXPECT_EQ(string_space_free_bytes(), free_after_first);
    open(3, "C.DBF", 32);  // the free list is empty again
    EXPECT_LT(string_space_free_bytes(), free_after_first);
}

TEST_F(RecordFiles, DevicesNamedAsFiles) {
    const struct {
        const char* name;
        std::optional<ErrorCode> open_error;
    } cases[] = {
        {"KYBD:", k_error_bad_file_mode},      {"CAS1:", k_error_device_unavailable},
        {"COM1:", k_error_device_unavailable}, {"COM2:1200,N,8,1", k_error_device_unavailable},
        {"LPT1:", k_error_device_unavailable}, {"SCRN:", std::nullopt},
    };
    FileNumber number = 1;
    for (const auto& c : cases) {
        EXPECT_EQ(raised_code([&] { open(number, c.name, 32); }), c.open_error) << c.name;
        // Counts up after a refused open as well, so each name gets a fresh number. SCRN: comes
        // last, as number 6, which is why the screen's number is one less than the final count.
        ++number;
    }
    StringValue view = k_empty_string;
    const FileNumber screen = number - 1;
    // The screen can be opened in this mode but has no record buffer and takes no records, so both
    // calls are refused by mode.
    EXPECT_EQ(raised_code([&] { bind_fields(screen, {{view, 1}}); }), k_error_bad_file_mode);
    EXPECT_EQ(raised_code([&] { write_record(screen, 1); }), k_error_bad_file_mode);
    close_file(screen);
    EXPECT_EQ(find_open_file(screen), nullptr);
    EXPECT_EQ(memory_files_names(), std::vector<std::string>()) << "no disk file was made";
}

// Global because the platform's entry is a plain function that cannot carry state of its own. The
// test clears it before use.
std::vector<std::pair<PortKind, int>> g_ports_looked_for;

bool port_present_noted(PortKind kind, int index) {
    g_ports_looked_for.emplace_back(kind, index);
    // Indexes count from 0: LPT2: is asked for as printer 1 and is present, LPT3: as printer 2 and
    // is not.
    return kind == PortKind::printer && index == 1;
}

// A run that names no device never asks the system about one; a device named is looked for
// once, and again only after the next start.
TEST_F(RecordFiles, PortsAreLookedForOnlyWhenANameNamesThem) {
    Platform platform = memory_platform();
    platform.port_present = port_present_noted;
    g_platform = &platform;
    g_ports_looked_for.clear();
    // SetUp started the devices before this platform was in place; starting them again makes them
    // ask it.
    start_devices();
    memory_files_put("DATA.DBF", pattern(64));
    open(1, "DATA.DBF", 32);
    close_file(1);
    EXPECT_TRUE(g_ports_looked_for.empty());

    // The second round must be answered from what the first one found, for the port that is
    // missing as well as for the one that is there.
    for (int twice = 0; twice < 2; ++twice) {
        EXPECT_EQ(raised_code([&] { open(2, "LPT2:", 32); }), std::nullopt);
        close_file(2);
        EXPECT_EQ(raised_code([&] { open(3, "LPT3:", 32); }), k_error_device_unavailable);
    }
    const std::vector<std::pair<PortKind, int>> both = {{PortKind::printer, 1},
                                                        {PortKind::printer, 2}};
    EXPECT_EQ(g_ports_looked_for, both);
    start_devices();
    EXPECT_EQ(raised_code([&] { open(2, "LPT2:", 32); }), std::nullopt);
    close_file(2);
    // Two lookups before the restart and one after it: the restart itself asks nothing, the next
    // open does.
    EXPECT_EQ(g_ports_looked_for.size(), 3u);
    EXPECT_EQ(g_ports_looked_for.back(), (std::pair<PortKind, int>{PortKind::printer, 1}));
    // The platform used here is a local variable, so the pointer is set back before it goes out of
    // scope.
    g_platform = &memory_platform();
}

struct WriteFault {
    const char* rule;
    MemoryFault fault;
    ErrorCode code;
};

TEST_F(RecordFiles, AFailedBlockWriteGivesItsCodeAndKeepsWhatWasWritten) {
    const WriteFault cases[] = {
        {"a full disk", memory_fault_write_status(BlockWriteStatus::disk_full), k_error_disk_full},
        {"a device error", memory_fault_write_status(BlockWriteStatus::device_error),
         k_error_device_io},
        {"an unreachable file", memory_fault_write_status(BlockWriteStatus::no_handle),
         k_error_too_many_files},
        {"a write-protected disk", memory_fault_critical(k_critical_write_protected),
         k_error_disk_write_protect},
        {"a drive not ready", memory_fault_critical(k_critical_not_ready), k_error_disk_not_ready},
        {"a media error", memory_fault_critical(k_critical_media_error), k_error_disk_media},
    };
    for (const WriteFault& c : cases) {
        SetUp();
        FieldView view = {};
        // A record of 128 bytes is one whole block, so each write_record below is a single block
        // write and the fault meets exactly the one for record 2.
        open(1, "DATA.DBF", 128);
        bind_fields(1, {{view, 128}});
        assign_left(string_of(std::string(128, 'A')), view);
        write_record(1, 1);
        memory_files_inject_fault(MemoryFileOperation::write_block, 1, MemoryFaultRepeat::once,
                                  c.fault);
        EXPECT_EQ(raised_code([] { write_record(1, 2); }), c.code) << c.rule;
        // The failed write leaves no trace: the file still ends after record 1, at 128 bytes.
        EXPECT_EQ(file("DATA.DBF"), std::vector<std::uint8_t>(128, 'A')) << c.rule;
        // A full disk is the case in which the file is closed as part of the failure. The entry
        // and the handle are gone, so the same number can be opened at once.
        if (c.code == k_error_disk_full) {
            EXPECT_EQ(find_open_file(1), nullptr) << "a full disk closes the file";
            EXPECT_EQ(memory_files_open_handle_count(), 0);
            open(1, "DATA.DBF", 128);  // the number is free again
        }
    }
}

TEST_F(RecordFiles, CriticalErrorsAtTheOpenReadAndClose) {
    const struct {
        MemoryFileOperation operation;
        int kind;
        ErrorCode code;
    } cases[] = {
        {MemoryFileOperation::open, k_critical_not_ready, k_error_disk_not_ready},
        {MemoryFileOperation::read_block, k_critical_media_error, k_error_disk_media},
        {MemoryFileOperation::close, k_critical_write_protected, k_error_disk_write_protect},
    };
    for (const auto& c : cases) {
        SetUp();
        memory_files_put("DATA.DBF", pattern(64));
        memory_files_inject_fault(c.operation, 1, MemoryFaultRepeat::once,
                                  memory_fault_critical(c.kind));
        // One sequence serves all three cases: the steps before the faulty one succeed, and the
        // error raised there ends the run of the lambda.
        const std::optional<ErrorCode> raised = raised_code([] {
            open(1, "DATA.DBF", 32);
            read_record(1, 1);
            close_file(1);
        });
        EXPECT_EQ(raised, c.code);
    }
    // No fault is injected here: the in-memory machine answers for drive B: as not ready.
    EXPECT_EQ(raised_code([] { open(2, "B:DATA.DBF", 32); }), k_error_disk_not_ready);
    EXPECT_EQ(find_open_file(2), nullptr) << "a failed open leaves no open file";
}

TEST_F(RecordFiles, ANameThatCanBeNeitherOpenedNorCreatedIsTooManyFiles) {
    // The name does not exist, so the open goes on to create it, and that is the step refused.
    memory_files_inject_fault(MemoryFileOperation::create, 1, MemoryFaultRepeat::for_good,
                              k_memory_fault_refusal);
    EXPECT_EQ(raised_code([] { open(1, "NEW.DBF", 32); }), k_error_too_many_files);
    EXPECT_EQ(find_open_file(1), nullptr);
}

TEST_F(RecordFiles, CloseAllClosesTheNewestFirst) {
    open(1, "ONE.DBF", 32);
    open(2, "TWO.DBF", 32);
    open(3, "THREE.DBF", 32);
    close_all_files();
    std::vector<std::string> closed;
    for (const auto& call : memory_files_calls()) {
        // The log keeps the name with each close, so the order can be read from it: last opened,
        // first closed.
        if (call.operation == MemoryFileOperation::close) closed.push_back(call.host_name);
    }
    EXPECT_EQ(closed, (std::vector<std::string>{"THREE.DBF", "TWO.DBF", "ONE.DBF"}));
    EXPECT_EQ(open_file_count(), 0);
    EXPECT_EQ(memory_files_open_handle_count(), 0);
}

// Opens two files, writes one record, then fails; every close fails for good.
void fail_with_closes_failing() {
    open_record_file(string_constant("R"), 1, string_constant("ONE.DBF"), 32);
    open_record_file(string_constant("R"), 2, string_constant("TWO.DBF"), 32);
    // Written before the closes start to fail, so the 32 bytes of TWO.DBF are in the file whatever
    // happens to its close.
    write_record(2, 1);
    memory_files_inject_fault(MemoryFileOperation::close, 1, MemoryFaultRepeat::for_good,
                              memory_fault_critical(k_critical_media_error));
    // Record number 0 raises the error that ends the program, with both files still open for the
    // end to close.
    read_record(2, 0);
}

TEST(RecordFilesAtTheEnd, AnEndWhoseClosesKeepFailingStillFinishes) {
    // No fixture here, so no error catching: start_program has to handle the raised error itself,
    // as it does in a real run.
    memory_platform_reset(80, 25);
    EXPECT_EQ(start_program(memory_platform(), fail_with_closes_failing), 3);
    EXPECT_EQ(open_file_count(), 0);
    EXPECT_EQ(memory_files_bytes("TWO.DBF")->size(), 32u) << "what was written stays";
    int reports = 0;
    for (int row = 0; row < 25; ++row) {
        // Counts the rows that hold a report, one for each row however long the text is.
        reports += memory_row_trimmed(row).find(" at address ") != std::string::npos ? 1 : 0;
    }
    EXPECT_NE(memory_row_trimmed(1).find("Bad record number at address "), std::string::npos);
    // One report for the bad record number and two for each of the two files, 5 in all. A fixed
    // number shows that the end gives up on a close that keeps failing and goes on.
    EXPECT_EQ(reports, 1 + 2 * 2) << "the failure, then each file's two failed closes";
    EXPECT_TRUE(g_memory_machine.display_closed);
}

}  // namespace

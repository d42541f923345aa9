// What the record-file layer relies on from the file services, checked against both the host
// files (in a scratch working directory) and the in-memory double, so the double cannot
// drift from the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "file_services_fixture.h"
#include "runtime/platform/doubles/memory_files.h"
#include "runtime/platform/host/host_files.h"

namespace {

// One implementation of the file services, with the means to set up and inspect its files.
struct FileServicesUnderTest {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // or underscores.
    const char* label;
    void (*set_up)();
    void (*tear_down)();
    // Makes a file; false when a file of that access cannot be made here (the test skips).
    bool (*put)(const std::string& host_name, const std::vector<std::uint8_t>& bytes,
                MemoryFileAccess access);
    void (*put_folder)(const std::string& host_name);
    // Gives no value for a file that does not exist, which the tests keep apart from an empty
    // vector for a file of length 0.
    std::optional<std::vector<std::uint8_t>> (*bytes_of)(const std::string& host_name);
    // Names in byte order, capitals before small letters, since the tests compare the whole list.
    std::vector<std::string> (*names)();
    // What a leak would raise: host descriptors, or the double's open handles.
    int (*resources_in_use)();
    // The handler may leave by an exception, and the tests use one that does. Passing null removes
    // it, after which the failing call returns a status instead.
    void (*install_critical_error_handler)(void (*handler)(int kind));
    FileProbe (*probe)(const FileName& name);
    FileOpenStatus (*open)(const FileName& name, FileHandle* handle);
    FileOpenStatus (*open_to_read)(const FileName& name, FileHandle* handle);
    FileOpenStatus (*create)(const FileName& name, FileHandle* handle);
    // Makes a second handle on the same open file, unlike a second open by name: the two share one
    // lock. The copy may be given less access than its source.
    FileOpenStatus (*duplicate)(FileHandle handle, FileAccess access, FileHandle* copy);
    BlockReadStatus (*read_block)(FileHandle handle, std::uint32_t block, std::uint8_t* buffer);
    // Stores only the first `length` bytes of the buffer, so the last block of a file can be
    // shorter than 128 bytes.
    BlockWriteStatus (*write_block)(FileHandle handle, std::uint32_t block,
                                    const std::uint8_t* buffer, std::size_t length);
    void (*close)(FileHandle handle);
    std::uint32_t (*size)(FileHandle handle);
    FileLockStatus (*lock)(FileHandle handle);
};

const FileServicesUnderTest k_host_files = {
    .label = "host",
    .set_up = scratch_enter,
    .tear_down =
        [] {
            // A test that stops halfway can leave its throwing handler installed. It is removed
            // here so that it cannot reach into the next test.
            host_files_install_critical_error_handler(nullptr);
            scratch_leave();
        },
    .put =
        [](const std::string& host_name, const std::vector<std::uint8_t>& bytes,
           MemoryFileAccess access) {
            // The bytes go in before the file is made read-only, because afterwards the write
            // itself could be refused. For a writable file the second step is skipped and the
            // answer is true.
            scratch_write(host_name, bytes);
            return access == MemoryFileAccess::writable || scratch_make_read_only(host_name);
        },
    .put_folder =
        [](const std::string& host_name) { std::filesystem::create_directory(host_name); },
    .bytes_of = scratch_read,
    .names = scratch_names,
    .resources_in_use = descriptors_in_use,
    .install_critical_error_handler = host_files_install_critical_error_handler,
    .probe = host_files_probe,
    .open = host_files_open,
    .open_to_read = host_files_open_to_read,
    .create = host_files_create,
    .duplicate = host_files_duplicate,
    .read_block = host_files_read_block,
    .write_block = host_files_write_block,
    .close = host_files_close,
    .size = host_files_size,
    .lock = host_files_lock,
};

// The double behind the same table of functions. Its entries must keep the order of the struct's
// members, as designated initializers in C++ require.
const FileServicesUnderTest k_memory_files = {
    .label = "memory",
    .set_up = memory_files_reset,
    .tear_down = memory_files_reset,
    .put =
        [](const std::string& host_name, const std::vector<std::uint8_t>& bytes,
           MemoryFileAccess access) {
            memory_files_put(host_name, bytes, access);
            // The double can make a file of either access, so the read-only test does not skip
            // here as it may on the host.
            return true;
        },
    .put_folder = [](const std::string& host_name) { memory_files_put_folder(host_name); },
    .bytes_of = [](const std::string& host_name) { return memory_files_bytes(host_name); },
    .names =
        [] {
            std::vector<std::string> names = memory_files_names();
            // Sorted so that the list can be compared with the expected one, whatever order the
            // double keeps its files in.
            std::sort(names.begin(), names.end());
            return names;
        },
    .resources_in_use = memory_files_open_handle_count,
    .install_critical_error_handler = memory_files_install_critical_error_handler,
    .probe = memory_files_probe,
    .open = memory_files_open,
    .open_to_read = memory_files_open_to_read,
    .create = memory_files_create,
    .duplicate = memory_files_duplicate,
    .read_block = memory_files_read_block,
    .write_block = memory_files_write_block,
    .close = memory_files_close,
    .size = memory_files_size,
    .lock = memory_files_lock,
};

// The parameter is a pointer to one of the two tables, so each test body runs once against the
// host and once against the double. Tests reach the services only through files(); a direct call
// to either implementation would leave the other unchecked.
class FileServicesTest : public testing::TestWithParam<const FileServicesUnderTest*> {
  protected:
    void SetUp() override { files().set_up(); }
    void TearDown() override { files().tear_down(); }

    const FileServicesUnderTest& files() const { return *GetParam(); }

    void put(const std::string& host_name, const std::vector<std::uint8_t>& bytes) {
        // A failed assertion here leaves this helper but not the test that called it, which goes
        // on without its file.
        ASSERT_TRUE(files().put(host_name, bytes, MemoryFileAccess::writable));
    }

    // Opens the existing file `text`.
    FileHandle open_existing(std::string_view text) {
        FileHandle handle = -1;
        // An expectation rather than an assertion, because the asserting macros return without a
        // value and cannot be used in a function that returns a handle.
        EXPECT_EQ(files().open(file_name_of(text), &handle), FileOpenStatus::opened) << text;
        return handle;
    }

    std::vector<std::uint8_t> read(FileHandle handle, std::uint32_t block,
                                   BlockReadStatus* status) {
        // A fresh buffer of zeros for each read, so bytes the service did not fill compare as zero
        // and nothing from an earlier block can show through.
        std::vector<std::uint8_t> buffer(k_file_block_size, 0);
        *status = files().read_block(handle, block, buffer.data());
        return buffer;
    }
};

TEST_P(FileServicesTest, OpenOfAMissingFileIsNotFoundAndCreateMakesItEmpty) {
    FileHandle handle = -1;
    EXPECT_EQ(files().open(file_name_of("NEW.DBF"), &handle), FileOpenStatus::not_found);
    // The open that found nothing must not have made the file as a side effect.
    EXPECT_FALSE(files().bytes_of("NEW.DBF").has_value());

    ASSERT_EQ(files().create(file_name_of("NEW.DBF"), &handle), FileOpenStatus::opened);
    files().close(handle);
    // Compares with an empty vector, not with a missing value: the file has to exist and hold no
    // bytes.
    EXPECT_EQ(files().bytes_of("NEW.DBF"), std::vector<std::uint8_t>());
}

// A probe answers with the open's own matching, and neither opens nor makes anything.
TEST_P(FileServicesTest, ProbeTellsWhatANameAnswersToWithoutOpeningIt) {
    put("FULL.DBF", pattern_bytes(10));
    put("EMPTY.DBF", {});
    put("lower.dbf", pattern_bytes(10));
    put("twice.dbf", pattern_bytes(10));
    // The two names differ in one letter's case only, so the host's scratch folder must lie on a
    // file system that keeps such files apart.
    put("Twice.dbf", pattern_bytes(10));
    files().put_folder("FOLDER.DBF");
    const std::vector<std::string> names_before = files().names();
    // Counted before the probes and compared afterwards, as the number need not be 0 at the start:
    // on the host it is about descriptors.
    const int resources_before = files().resources_in_use();
    const struct {
        const char* asked;
        FileProbe answer;
    } cases[] = {
        {"FULL.DBF", FileProbe::file},       {"EMPTY.DBF", FileProbe::empty},
        {"LOWER.DBF", FileProbe::file},      {"TWICE.DBF", FileProbe::ambiguous},
        {"twice.dbf", FileProbe::file},      {"FOLDER.DBF", FileProbe::not_a_file},
        {"MISSING.DBF", FileProbe::missing}, {"", FileProbe::missing},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(files().probe(file_name_of(c.asked)), c.answer) << c.asked;
    }
    EXPECT_EQ(files().names(), names_before);
    EXPECT_EQ(files().resources_in_use(), resources_before);

    FileHandle handle = -1;
    EXPECT_EQ(files().open(file_name_of("FOLDER.DBF"), &handle), FileOpenStatus::failed)
        << "a folder does not open";
    // With this handler a drive that is not ready shows up as an exception thrown out of the
    // probe. The line after the probe is reached only if the handler was not called.
    files().install_critical_error_handler(throw_critical_error);
    try {
        files().probe(file_name_of("FULL.DBF", 1));
        ADD_FAILURE() << "a drive letter names no drive here";
    } catch (const CriticalError& error) {
        EXPECT_EQ(error.kind, k_critical_not_ready);
    }
    files().install_critical_error_handler(nullptr);
}

TEST_P(FileServicesTest, CreateOfAnExistingFileKeepsItsBytes) {
    const std::vector<std::uint8_t> bytes = pattern_bytes(300);
    put("KEEP.DBF", bytes);
    FileHandle handle = -1;
    ASSERT_EQ(files().create(file_name_of("KEEP.DBF"), &handle), FileOpenStatus::opened);
    BlockReadStatus status{};
    // A file of 300 bytes fills blocks 0 and 1 up to byte 256 and leaves 44 bytes in block 2.
    // Reading that partial block shows that create opened the old file and did not cut it.
    const std::vector<std::uint8_t> block = read(handle, 2, &status);
    files().close(handle);

    EXPECT_EQ(status, BlockReadStatus::partial_block);
    EXPECT_EQ(block[0], bytes[256]);
    EXPECT_EQ(files().bytes_of("KEEP.DBF"), bytes);
}

// The first `length` bytes of a block are stored; the file grows to max(old length,
// 128 x block + length), with zero bytes in any hole between the old end and the block.
TEST_P(FileServicesTest, WriteBlockStoresItsBytesAndGrowsTheFileOnlyToCoverThem) {
    struct Case {
        std::size_t old_length;
        std::uint32_t block;
        std::size_t length;
        std::size_t new_length;
    };
    // The new length is the larger of two ends. Writing 10 bytes to block 1 of a 150-byte file
    // ends at 138, so it stays 150; writing 40 ends at 168 and the file grows to that. One byte in
    // block 2 of an empty file gives 257.
    const Case cases[] = {
        {0, 0, 128, 128},   {150, 1, 128, 256},   {1000, 0, 128, 1000}, {0, 2, 128, 384},
        {200, 5, 128, 768}, {1000, 7, 128, 1024}, {128, 1, 128, 256},   {0, 0, 32, 32},
        {150, 1, 10, 150},  {150, 1, 40, 168},    {0, 2, 1, 257},       {1000, 7, 100, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "old length " << c.old_length << ", block " << c.block
                                        << ", " << c.length << " bytes");
        const std::vector<std::uint8_t> old_bytes = pattern_bytes(c.old_length);
        // Each case uses the same name again, so put has to replace the bytes the case before
        // left. The size check after the open would show a leftover.
        put("GROW.DBF", old_bytes);
        const FileHandle handle = open_existing("GROW.DBF");
        EXPECT_EQ(files().size(handle), c.old_length);
        const std::vector<std::uint8_t> block = filled_block(0xA5);
        EXPECT_EQ(files().write_block(handle, c.block, block.data(), c.length),
                  BlockWriteStatus::written);
        EXPECT_EQ(files().size(handle), c.new_length);
        files().close(handle);
        EXPECT_EQ(files().size(handle), 0u) << "a closed handle has no length";

        const std::optional<std::vector<std::uint8_t>> stored = files().bytes_of("GROW.DBF");
        // Must hold before the value is used below, and the length must match before bytes are
        // compared one by one.
        ASSERT_TRUE(stored.has_value());
        ASSERT_EQ(stored->size(), c.new_length);
        const std::size_t block_start = c.block * k_file_block_size;
        for (std::size_t at = 0; at < stored->size(); ++at) {
            // The written range is asked first because it may lie over old bytes. With an old
            // length of 200 and block 5, bytes 0 to 199 are the old ones, 200 to 639 are the zero
            // hole and 640 to 767 are 0xA5.
            const std::uint8_t expected = at >= block_start && at < block_start + c.length ? 0xA5
                                          : at < c.old_length ? old_bytes[at]
                                                              : 0;
            // Stops at the first wrong byte, which otherwise could be followed by hundreds of
            // failures for the same cause.
            ASSERT_EQ((*stored)[at], expected) << "at byte " << at;
        }
    }
}

TEST_P(FileServicesTest, ReadBlockTellsWholePartialOrNothingAndLeavesTheRestZero) {
    struct Case {
        std::size_t length;
        std::uint32_t block;
        BlockReadStatus status;
        std::size_t bytes_read;
    };
    // Block 1 of a 150-byte file starts at 128 and has 22 bytes left, so it is partial. A block
    // that starts exactly at the end, like block 1 of 128 bytes, counts as nothing read, the same
    // as one far behind it.
    const Case cases[] = {
        {256, 1, BlockReadStatus::whole_block, 128}, {150, 1, BlockReadStatus::partial_block, 22},
        {150, 0, BlockReadStatus::whole_block, 128}, {100, 0, BlockReadStatus::partial_block, 100},
        {128, 1, BlockReadStatus::nothing_read, 0},  {0, 0, BlockReadStatus::nothing_read, 0},
        {150, 9, BlockReadStatus::nothing_read, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << ", block " << c.block);
        const std::vector<std::uint8_t> bytes = pattern_bytes(c.length);
        put("READ.DBF", bytes);
        const FileHandle handle = open_existing("READ.DBF");
        BlockReadStatus status{};
        const std::vector<std::uint8_t> block = read(handle, c.block, &status);
        files().close(handle);

        EXPECT_EQ(status, c.status);
        std::vector<std::uint8_t> expected(k_file_block_size, 0);
        // The start is held to the file's length so that the iterator stays inside the vector. For
        // 150 bytes and block 9 the start would be 1152; it becomes 150, and 0 bytes are copied.
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(
                                        std::min(bytes.size(), c.block * k_file_block_size)),
                    c.bytes_read, expected.begin());
        EXPECT_EQ(block, expected);
    }
}

TEST_P(FileServicesTest, ASingleFileDifferingInLetterCaseStandsInForTheName) {
    const std::vector<std::uint8_t> bytes = pattern_bytes(128, 7);
    put("data.dbf", bytes);
    // Open and create have the same signature and must match names alike. A create that looked
    // only for the exact name would make DATA.DBF beside data.dbf, which the list of names at the
    // end would show.
    for (const auto service : {files().open, files().create}) {
        FileHandle handle = -1;
        ASSERT_EQ(service(file_name_of("DATA.DBF"), &handle), FileOpenStatus::opened);
        BlockReadStatus status{};
        EXPECT_EQ(read(handle, 0, &status), bytes);
        files().close(handle);
    }
    EXPECT_EQ(files().names(), std::vector<std::string>{"data.dbf"});
}

TEST_P(FileServicesTest, TwoFilesDifferingInLetterCaseAreNotGuessedBetween) {
    // The two files have different lengths and patterns, and neither has the exact name asked for.
    // Open then answers not_found rather than taking one of them.
    put("data.dbf", pattern_bytes(10, 1));
    put("Data.Dbf", pattern_bytes(20, 2));
    FileHandle handle = -1;
    EXPECT_EQ(files().open(file_name_of("DATA.DBF"), &handle), FileOpenStatus::not_found);

    // Create settles the same doubt by making a file under the exact name. It has to be new and
    // empty, with the other two still listed beside it.
    ASSERT_EQ(files().create(file_name_of("DATA.DBF"), &handle), FileOpenStatus::opened);
    files().close(handle);
    EXPECT_EQ(files().names(), (std::vector<std::string>{"DATA.DBF", "Data.Dbf", "data.dbf"}));
    EXPECT_EQ(files().bytes_of("DATA.DBF"), std::vector<std::uint8_t>());
}

TEST_P(FileServicesTest, AnExactNameWinsOverOtherCases) {
    put("data.dbf", pattern_bytes(10, 1));
    put("DATA.DBF", pattern_bytes(20, 2));
    const FileHandle handle = open_existing("DATA.DBF");
    BlockReadStatus status{};
    const std::vector<std::uint8_t> block = read(handle, 0, &status);
    files().close(handle);
    EXPECT_EQ(status, BlockReadStatus::partial_block);
    // Byte 19 is the last of the 20-byte file and lies behind the end of the 10-byte one, so it
    // can only come from the exact match.
    EXPECT_EQ(block[19], pattern_bytes(20, 2)[19]);
}

TEST_P(FileServicesTest, NamesTheHostCannotHoldCanBeNeitherOpenedNorCreated) {
    using namespace std::string_view_literals;
    // These are the raw 11 bytes of a name, with sv keeping the zero byte inside the last one.
    // They come to a name with a slash in either part, an empty name, the two directory names and
    // a name cut by a zero byte.
    for (const std::string_view bytes : {"A/B     DBF"sv, "DIR     E/F"sv, "           "sv,
                                         ".          "sv, "..         "sv, "AB\0     DBF"sv}) {
        SCOPED_TRACE(std::string(bytes));
        FileHandle handle = -1;
        EXPECT_EQ(files().open(file_name_of_bytes(bytes), &handle), FileOpenStatus::failed);
        EXPECT_EQ(files().create(file_name_of_bytes(bytes), &handle), FileOpenStatus::failed);
    }
    // Nothing may be left behind, not even a file under a shortened name such as "AB" from the
    // bytes before the zero.
    EXPECT_EQ(files().names(), std::vector<std::string>());
}

TEST_P(FileServicesTest, WildcardsAndHighBytesAreOrdinaryNameBytes) {
    put("DATA?.DBF", pattern_bytes(5));
    FileHandle handle = -1;
    // A file that a pattern DATA*.DBF would match already exists, yet the open must not find it:
    // the asterisk stands for itself.
    EXPECT_EQ(files().open(file_name_of("DATA*.DBF"), &handle), FileOpenStatus::not_found);
    for (const char* text : {"DATA*.DBF", "M\x81LLER.DBF"}) {
        ASSERT_EQ(files().create(file_name_of(text), &handle), FileOpenStatus::opened);
        files().close(handle);
    }
    // The byte 0x81 of code page 437 reaches the host as a UTF-8 letter. In the sorted list the
    // asterisk comes before the question mark.
    EXPECT_EQ(files().names(),
              (std::vector<std::string>{"DATA*.DBF", "DATA?.DBF", "M\u00FCLLER.DBF"}));
}

TEST_P(FileServicesTest, ADriveLetterIsNotReady) {
    // The file exists without a drive letter. A service that ignored the letter would open it, and
    // the test would notice.
    put("DATA.DBF", pattern_bytes(5));
    const int resources_before = files().resources_in_use();
    for (const std::uint8_t drive : {1, 3, 25}) {
        SCOPED_TRACE(testing::Message() << "drive " << int{drive});
        for (const auto service : {files().open, files().create}) {
            FileHandle handle = -1;
            // Each drive and service is tried twice. With the handler installed the call must
            // leave by its exception; with the handler removed the same call must return failed.
            files().install_critical_error_handler(throw_critical_error);
            try {
                service(file_name_of("DATA.DBF", drive), &handle);
                ADD_FAILURE() << "the handler was not called";
            } catch (const CriticalError& error) {
                EXPECT_EQ(error.kind, k_critical_not_ready);
            }
            files().install_critical_error_handler(nullptr);
            EXPECT_EQ(service(file_name_of("DATA.DBF", drive), &handle), FileOpenStatus::failed);
        }
    }
    // Leaving a service by an exception must not keep a descriptor or handle behind, and no create
    // may have made a second file.
    EXPECT_EQ(files().resources_in_use(), resources_before);
    EXPECT_EQ(files().names(), std::vector<std::string>{"DATA.DBF"});
}

TEST_P(FileServicesTest, AnInvalidHandleReadsAndWritesNothingAndClosesAsANoOp) {
    put("DATA.DBF", pattern_bytes(200));
    const FileHandle closed = open_existing("DATA.DBF");
    files().close(closed);
    const std::vector<std::uint8_t> block = filled_block(0x11);
    // Three kinds of bad handle: one that was valid until its close, a negative one and a number
    // far above those in use. The first must be refused although its slot once held this very
    // file.
    for (const FileHandle handle : {closed, -1, 99}) {
        SCOPED_TRACE(testing::Message() << "handle " << handle);
        BlockReadStatus status{};
        EXPECT_EQ(read(handle, 0, &status), std::vector<std::uint8_t>(k_file_block_size, 0));
        EXPECT_EQ(status, BlockReadStatus::nothing_read);
        // A bad handle is reported by a status of its own and not as a device error.
        EXPECT_EQ(files().write_block(handle, 0, block.data(), k_file_block_size),
                  BlockWriteStatus::no_handle);
        // For the first handle this is a second close, which must do nothing.
        files().close(handle);
    }
    EXPECT_EQ(files().bytes_of("DATA.DBF"), pattern_bytes(200));
}

TEST_P(FileServicesTest, HandlesOfClosedFilesAreUsedAgainAndOpenFilesKeepTheirOwn) {
    put("ONE.DBF", pattern_bytes(128, 1));
    put("TWO.DBF", pattern_bytes(128, 2));
    const FileHandle one = open_existing("ONE.DBF");
    const FileHandle two = open_existing("TWO.DBF");
    EXPECT_NE(one, two);
    files().close(one);
    const FileHandle again = open_existing("TWO.DBF");
    // The number of a closed handle is given out again at the next open. A handle kept after its
    // close may therefore come to mean another file, so callers must drop it.
    EXPECT_EQ(again, one);

    // Both handles reach TWO.DBF; the file closed earlier is not reached through either.
    const std::vector<std::uint8_t> block = filled_block(0x5A);
    // Written through the reused number and read through the handle that stayed open, the block
    // proves that both lead to TWO.DBF. ONE.DBF, which had this number before, must keep its
    // bytes.
    EXPECT_EQ(files().write_block(again, 0, block.data(), k_file_block_size),
              BlockWriteStatus::written);
    BlockReadStatus status{};
    EXPECT_EQ(read(two, 0, &status), block);
    files().close(two);
    files().close(again);
    EXPECT_EQ(files().bytes_of("ONE.DBF"), pattern_bytes(128, 1));
}

// The damaged file named as its own template is open twice: what one handle adds behind the
// end must be read, and counted in the length, through the other.
TEST_P(FileServicesTest, AFileGrownThroughOneHandleIsAsLongThroughTheOther) {
    put("SELF.DBF", pattern_bytes(150, 3));
    const FileHandle writer = open_existing("SELF.DBF");
    const FileHandle reader = open_existing("SELF.DBF");
    const std::vector<std::uint8_t> block = filled_block(0x3C);
    EXPECT_EQ(files().write_block(writer, 1, block.data(), 100), BlockWriteStatus::written);
    // Block 1 starts at 128 and 100 bytes are written, so the end moves from 150 to 228. The
    // reader was opened before that, so a length remembered from its open would still say 150.
    EXPECT_EQ(files().size(reader), 228u);

    BlockReadStatus status{};
    std::vector<std::uint8_t> expected(k_file_block_size, 0);
    std::fill_n(expected.begin(), 100, 0x3C);
    EXPECT_EQ(read(reader, 1, &status), expected);
    EXPECT_EQ(status, BlockReadStatus::partial_block);
    files().close(writer);
    files().close(reader);
}

TEST_P(FileServicesTest, AFileLockedThroughOneOpenIsInUseForAnotherUntilItsClose) {
    put("DATA.DBF", {1, 2, 3});
    const FileHandle first = open_existing("DATA.DBF");
    const FileHandle second = open_existing("DATA.DBF");
    // The lock belongs to the open and not to the process. Both handles are in the same process,
    // and a lock held per process would let the second one through.
    EXPECT_EQ(files().lock(first), FileLockStatus::locked);
    EXPECT_EQ(files().lock(first), FileLockStatus::locked) << "taken again by its holder";
    EXPECT_EQ(files().lock(second), FileLockStatus::in_use);
    files().close(first);
    // Succeeds only because the close released the first handle's lock; there is no separate call
    // to unlock.
    EXPECT_EQ(files().lock(second), FileLockStatus::locked);
    files().close(second);
}

TEST_P(FileServicesTest, AReadOnlyFileOpensForReadingAndItsWritesAreWriteProtected) {
    const std::vector<std::uint8_t> bytes = pattern_bytes(256);
    // Goes to the table's own put, since the fixture's helper makes writable files only and would
    // turn a host that cannot do this into a failure instead of a skip.
    if (!files().put("LOCKED.DBF", bytes, MemoryFileAccess::read_only)) {
        GTEST_SKIP() << "this process cannot make a file read-only";
    }
    const int resources_before = files().resources_in_use();
    for (const auto service : {files().open, files().create}) {
        FileHandle handle = -1;
        // A file that cannot be written still opens through both services; the protection shows
        // only at the first write.
        ASSERT_EQ(service(file_name_of("LOCKED.DBF"), &handle), FileOpenStatus::opened);
        BlockReadStatus status{};
        EXPECT_EQ(read(handle, 1, &status)[0], bytes[128]);
        EXPECT_EQ(status, BlockReadStatus::whole_block);

        const std::vector<std::uint8_t> block = filled_block(0xEE);
        files().install_critical_error_handler(throw_critical_error);
        try {
            // The handler throws out of the middle of the write. Without a handler the same write
            // returns device_error, which is checked next.
            files().write_block(handle, 0, block.data(), k_file_block_size);
            ADD_FAILURE() << "the handler was not called";
        } catch (const CriticalError& error) {
            EXPECT_EQ(error.kind, k_critical_write_protected);
        }
        files().install_critical_error_handler(nullptr);
        EXPECT_EQ(files().write_block(handle, 0, block.data(), k_file_block_size),
                  BlockWriteStatus::device_error);

        // The throw left the handle as it was: it still reads, and closes without a leak.
        EXPECT_EQ(read(handle, 0, &status)[0], bytes[0]);
        files().close(handle);
        // Checked in each pass, so a leak in open is not mistaken for one in create.
        EXPECT_EQ(files().resources_in_use(), resources_before);
    }
    EXPECT_EQ(files().bytes_of("LOCKED.DBF"), bytes);
}

// A handle that may only read: opened so by name, or a copy of a handle made for reading.
// It reads what the file holds, finds it by the open's matching, and never makes a file;
// every write through it is write-protected and changes nothing.
TEST_P(FileServicesTest, AReadingHandleReadsAndItsWritesAreWriteProtected) {
    const std::vector<std::uint8_t> bytes = pattern_bytes(200);
    // Stored in small letters and asked for in capitals, so the open to read has to apply the same
    // case matching as the ordinary open.
    put("data.dbf", bytes);
    FileHandle missing = -1;
    EXPECT_EQ(files().open_to_read(file_name_of("NONE.DBF"), &missing), FileOpenStatus::not_found);
    EXPECT_FALSE(files().bytes_of("NONE.DBF").has_value()) << "an open to read makes nothing";

    const FileHandle writer = open_existing("DATA.DBF");
    FileHandle by_name = -1;
    ASSERT_EQ(files().open_to_read(file_name_of("DATA.DBF"), &by_name), FileOpenStatus::opened);
    FileHandle copy = -1;
    // The source handle may write. The copy asks for less, and it is the copy's own access that
    // must decide about writes through it.
    ASSERT_EQ(files().duplicate(writer, FileAccess::read_only, &copy), FileOpenStatus::opened);
    // Taken while all three handles are open, because they stay open through the loop; a failed
    // write must not change the count.
    const int resources_open = files().resources_in_use();
    const struct {
        const char* label;
        FileHandle handle;
    } readers[] = {{"opened to read", by_name}, {"a copy for reading", copy}};
    for (const auto& reader : readers) {
        BlockReadStatus status{};
        const std::vector<std::uint8_t> block = read(reader.handle, 1, &status);
        EXPECT_EQ(status, BlockReadStatus::partial_block) << reader.label;
        // Block 1 starts at byte 128, so index 71 is byte 199, the last of the 200, and the
        // partial block was read to its end.
        EXPECT_EQ(block[71], bytes[199]) << reader.label;
        EXPECT_EQ(files().size(reader.handle), 200u) << reader.label;

        const std::vector<std::uint8_t> written = filled_block(0xEE);
        files().install_critical_error_handler(throw_critical_error);
        try {
            files().write_block(reader.handle, 0, written.data(), k_file_block_size);
            ADD_FAILURE() << reader.label << ": the handler was not called";
        } catch (const CriticalError& error) {
            EXPECT_EQ(error.kind, k_critical_write_protected) << reader.label;
        }
        files().install_critical_error_handler(nullptr);
        EXPECT_EQ(files().write_block(reader.handle, 0, written.data(), k_file_block_size),
                  BlockWriteStatus::device_error)
            << reader.label;
        EXPECT_EQ(files().resources_in_use(), resources_open) << reader.label;
    }
    EXPECT_EQ(files().bytes_of("data.dbf"), bytes);
    files().close(copy);
    files().close(by_name);
    files().close(writer);
}

// A copy is the same open file as its handle: what one writes the other reads and counts in
// its length, and the lock one takes is the other's, held until both are closed.
TEST_P(FileServicesTest, ACopyOfAHandleIsTheSameOpenFileWithTheSameLock) {
    put("DATA.DBF", pattern_bytes(100));
    const FileHandle first = open_existing("DATA.DBF");
    // A separate open of the same file, used as the rival for the lock. It must be treated
    // differently from the copy, though all three handles reach the same bytes.
    const FileHandle other = open_existing("DATA.DBF");
    FileHandle copy = -1;
    ASSERT_EQ(files().duplicate(first, FileAccess::read_write, &copy), FileOpenStatus::opened);
    EXPECT_NE(copy, first);

    const std::vector<std::uint8_t> block = filled_block(0x5A);
    EXPECT_EQ(files().write_block(copy, 1, block.data(), 28), BlockWriteStatus::written);
    // 28 bytes in block 1 end at 128 + 28 = 156, and the length is asked through the handle that
    // did not write. Index 27 below is the last byte written.
    EXPECT_EQ(files().size(first), 156u);
    BlockReadStatus status{};
    EXPECT_EQ(read(first, 1, &status)[27], 0x5A);

    EXPECT_EQ(files().lock(first), FileLockStatus::locked);
    EXPECT_EQ(files().lock(copy), FileLockStatus::locked) << "the copy holds the same lock";
    EXPECT_EQ(files().lock(other), FileLockStatus::in_use);
    // Closing the handle that took the lock must not release it while the copy is open. Only the
    // copy's close, further down, lets the rival have it.
    files().close(first);
    EXPECT_EQ(files().lock(other), FileLockStatus::in_use) << "the copy still holds it";
    EXPECT_EQ(read(copy, 0, &status)[0], pattern_bytes(100)[0]) << "the copy still reads";
    files().close(copy);
    EXPECT_EQ(files().lock(other), FileLockStatus::locked);
    files().close(other);

    FileHandle none = -1;
    // No open came after this handle was closed, so its number cannot have passed to another file
    // and the copy must fail.
    EXPECT_EQ(files().duplicate(first, FileAccess::read_only, &none), FileOpenStatus::failed)
        << "a closed handle has no copy";
}

// The tables are passed by address, so they must outlive the tests, which namespace scope gives
// them. The label names each run, and a failure then says whether the host or the double departed
// from the contract.
INSTANTIATE_TEST_SUITE_P(BothPlatforms, FileServicesTest,
                         testing::Values(&k_host_files, &k_memory_files),
                         [](const auto& param_info) {
                             return std::string(param_info.param->label);
                         });

}  // namespace

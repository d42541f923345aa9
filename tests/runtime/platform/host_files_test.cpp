// The host files' own parts: how host failures are read, what is refused besides names, a
// disk that fills up, and the presence of printer ports. What they share with the in-memory
// double is checked in file_services_contract_test.cpp.
#include "runtime/platform/host/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "file_services_fixture.h"

namespace {

// Checks the host file services against a real directory, besides one test that feeds errno values
// straight to the classifier and one that looks for device names in a folder. Each HostFilesTest
// case starts in a fresh scratch directory, calls the services by FileName, then looks at the
// outcome from the host's side: names left, descriptors held, bytes stored.
TEST(HostFilesFailureTest, EachErrnoMeansWhatTheRunTimeReports) {
    using Op = HostFileOperation;
    using F = HostFileFailure;
    struct Case {
        Op operation;
        int errno_value;
        F failure;
    };
    // The operation matters as well as the number: ENOSPC is disk_full from a write but
    // media_error from a read or close. EBADF from a write counts as write_protected, since write
    // gives it for a descriptor not open for writing.
    const Case cases[] = {
        {Op::open, ENOENT, F::not_found},       {Op::open, EMFILE, F::cannot_open},
        {Op::open, ENFILE, F::cannot_open},     {Op::open, ENAMETOOLONG, F::cannot_open},
        {Op::open, EISDIR, F::cannot_open},     {Op::open, ELOOP, F::cannot_open},
        {Op::open, EACCES, F::write_protected}, {Op::open, EPERM, F::write_protected},
        {Op::open, EROFS, F::write_protected},  {Op::open, ETXTBSY, F::write_protected},
        {Op::open, ENXIO, F::not_ready},        {Op::open, ENODEV, F::not_ready},
        {Op::open, ENOMEDIUM, F::not_ready},    {Op::open, EIO, F::media_error},
        {Op::open, ENOTDIR, F::cannot_open},    {Op::open, ENOMEM, F::media_error},
        {Op::open, EOVERFLOW, F::media_error},  {Op::write, ENOSPC, F::disk_full},
        {Op::write, EDQUOT, F::disk_full},      {Op::write, EFBIG, F::disk_full},
        {Op::write, EROFS, F::write_protected}, {Op::write, EACCES, F::write_protected},
        {Op::write, EPERM, F::write_protected}, {Op::write, EBADF, F::write_protected},
        {Op::write, ENXIO, F::not_ready},       {Op::write, ENODEV, F::not_ready},
        {Op::write, ENOMEDIUM, F::not_ready},   {Op::write, EIO, F::media_error},
        {Op::write, EINVAL, F::media_error},    {Op::read, EIO, F::media_error},
        {Op::read, EINVAL, F::media_error},     {Op::read, ENOSPC, F::media_error},
        {Op::read, ENOMEDIUM, F::not_ready},    {Op::close, EIO, F::media_error},
        {Op::close, ENOSPC, F::media_error},    {Op::close, ENXIO, F::not_ready},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host_files_failure_of(c.operation, c.errno_value), c.failure)
            << "operation " << static_cast<int>(c.operation) << ", errno " << c.errno_value;
    }
}

// Empty plain files pose as devices, so presence rests on the name existing, not on the file's
// type: lp0 and lp2 make indexes 0 and 2 present, while 1, 3 and -1 must find nothing. Being
// outside HostFilesTest, this test enters and leaves the scratch directory itself.
TEST(HostPortTest, PrintersArePresentWhenTheirDeviceFilesExist) {
    scratch_enter();
    scratch_write("lp0", {});
    scratch_write("lp2", {});
    const std::string devices = ".";
    struct Case {
        PortKind kind;
        int index;
        bool present;
    };
    const Case cases[] = {
        {PortKind::printer, 0, true},  {PortKind::printer, 1, false},  {PortKind::printer, 2, true},
        {PortKind::printer, 3, false}, {PortKind::printer, -1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host_port_present_in(devices.c_str(), c.kind, c.index), c.present)
            << "kind " << static_cast<int>(c.kind) << ", index " << c.index;
    }
    scratch_leave();
}

class HostFilesTest : public testing::Test {
  protected:
    void SetUp() override { scratch_enter(); }
    // Runs even after a failed ASSERT, so neither the throwing handler nor a mount carries over to
    // the next test.
    void TearDown() override {
        host_files_install_critical_error_handler(nullptr);
        scratch_leave();
    }
};

// LOWER.DBF is asked for while the host has lower.dbf: the lookup has to match across letter case,
// or create would make a second entry beside the directory and the list of names would grow to
// four.
TEST_F(HostFilesTest, ADirectoryOrFifoOfTheNameCanBeNeitherOpenedNorCreated) {
    ASSERT_EQ(::mkdir("DIR.DBF", 0700), 0);
    ASSERT_EQ(::mkfifo("PIPE.DBF", 0600), 0);
    ASSERT_EQ(::mkdir("lower.dbf", 0700), 0);
    const int descriptors_before = descriptors_in_use();
    for (const char* text : {"DIR.DBF", "PIPE.DBF", "LOWER.DBF"}) {
        SCOPED_TRACE(text);
        FileHandle handle = -1;
        EXPECT_EQ(host_files_open(file_name_of(text), &handle), FileOpenStatus::failed);
        EXPECT_EQ(host_files_create(file_name_of(text), &handle), FileOpenStatus::failed);
    }
    EXPECT_EQ(descriptors_in_use(), descriptors_before);
    EXPECT_EQ(scratch_names(), (std::vector<std::string>{"DIR.DBF", "PIPE.DBF", "lower.dbf"}));
}

TEST_F(HostFilesTest, FilesAreOpenedCloseOnExec) {
    scratch_write("DATA.DBF", pattern_bytes(10));
    const auto descriptors = [] {
        std::set<int> found;
        DIR* directory = ::opendir("/proc/self/fd");
        while (const dirent* entry = ::readdir(directory)) {
            if (entry->d_name[0] == '.') continue;
            const int fd = std::stoi(entry->d_name);
            // The listing's own descriptor is gone once the directory is closed, so it is left
            // out.
            if (fd != ::dirfd(directory)) found.insert(fd);
        }
        ::closedir(directory);
        return found;
    };
    const std::set<int> before = descriptors();
    FileHandle opened = -1;
    FileHandle created = -1;
    ASSERT_EQ(host_files_open(file_name_of("DATA.DBF"), &opened), FileOpenStatus::opened);
    ASSERT_EQ(host_files_create(file_name_of("NEW.DBF"), &created), FileOpenStatus::opened);
    int new_descriptors = 0;
    for (const int fd : descriptors()) {
        // Descriptors inherited or opened earlier may lack the flag and are not under test.
        if (before.count(fd) != 0) continue;
        ++new_descriptors;
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd;
    }
    // Without this count the loop would pass even if it had met no new descriptor.
    EXPECT_EQ(new_descriptors, 2);
    host_files_close(opened);
    host_files_close(created);
}

TEST_F(HostFilesTest, AWriteOnAFullDiskIsDiskFullAndLeavesTheLength) {
    if (!scratch_enter_small_disk(4096)) GTEST_SKIP() << "this process cannot mount a tmpfs";
    FileHandle handle = -1;
    ASSERT_EQ(host_files_create(file_name_of("FULL.DBF"), &handle), FileOpenStatus::opened);
    // A critical error now throws and fails the test, so a full disk has to come back as a status.
    host_files_install_critical_error_handler(throw_critical_error);
    const std::vector<std::uint8_t> block = filled_block(0x42);
    EXPECT_EQ(host_files_write_block(handle, 0, block.data(), k_file_block_size),
              BlockWriteStatus::written);
    // The disk's one page holds blocks 0 to 31; block 64 needs another.
    EXPECT_EQ(host_files_write_block(handle, 64, block.data(), k_file_block_size),
              BlockWriteStatus::disk_full);
    // Block 31 covers bytes 3968 to 4095, the end of the page that block 0 already took, so it
    // fits though the disk is full.
    EXPECT_EQ(host_files_write_block(handle, 31, block.data(), k_file_block_size),
              BlockWriteStatus::written);
    host_files_close(handle);
    const std::optional<std::vector<std::uint8_t>> stored = scratch_read("FULL.DBF");
    ASSERT_TRUE(stored.has_value());
    // 32 blocks of 128 bytes make 4096; had the refused write of block 64 stretched the file, it
    // would be 65 * 128 = 8320.
    EXPECT_EQ(stored->size(), 32 * k_file_block_size);
}

}  // namespace

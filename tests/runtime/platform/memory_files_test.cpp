// The in-memory double's own parts: injected failures, the record of calls, its disk's size.
// What it shares with the host files is checked in file_services_contract_test.cpp.
#include "runtime/platform/doubles/memory_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_services_fixture.h"

namespace {

// The double keeps its files, handles, calls, faults and handler in state shared by the whole
// process, so each test resets it on both sides: before, to start from nothing, and after, so that
// a fault or handler still waiting cannot reach a later test.
class MemoryFilesTest : public testing::Test {
  protected:
    void SetUp() override { memory_files_reset(); }
    void TearDown() override { memory_files_reset(); }

    // Goes through the ordinary open, so it is recorded and counts towards a waiting fault on
    // open. A failed open is reported by the expectation, but the test goes on, and the handle
    // returned may then still be -1.
    static FileHandle open_data() {
        FileHandle handle = -1;
        EXPECT_EQ(memory_files_open(file_name_of("DATA.DBF"), &handle), FileOpenStatus::opened);
        return handle;
    }
};

// Runs one call of `operation` on DATA.DBF and says how it went: a status number, "opened",
// "failed", "closed", or "critical K" when the handler was called with K.
std::string outcome_of_call(MemoryFileOperation operation, FileHandle open_handle,
                            std::uint32_t block) {
    try {
        FileHandle handle = -1;
        // Serves as the data to write and also as the space to read into.
        std::vector<std::uint8_t> buffer = filled_block(0x33);
        switch (operation) {
            case MemoryFileOperation::open:
            case MemoryFileOperation::open_to_read:
            case MemoryFileOperation::create: {
                // The three services share one signature, so a single pointer covers them and the
                // steps after the call are written once.
                const auto service = operation == MemoryFileOperation::open ? memory_files_open
                                     : operation == MemoryFileOperation::create
                                         ? memory_files_create
                                         : memory_files_open_to_read;
                const FileOpenStatus status = service(file_name_of("DATA.DBF"), &handle);
                // A refused call gave out no handle, so there is nothing to close on this path.
                if (status != FileOpenStatus::opened) return "failed";
                // Not counted against the faults under test, which are all of open or create.
                memory_files_close(handle);
                return "opened";
            }
            case MemoryFileOperation::read_block:
                return std::to_string(
                    static_cast<int>(memory_files_read_block(open_handle, block, buffer.data())));
            case MemoryFileOperation::read_bytes:
                // This is a count of bytes read, not a status like its neighbours. The block
                // number is widened to 64 bits before the multiplication, so a high block does not
                // wrap to a low offset.
                return std::to_string(
                    memory_files_read_bytes(open_handle, std::uint64_t{block} * k_file_block_size,
                                            buffer.data(), buffer.size()));
            case MemoryFileOperation::write_block:
                return std::to_string(static_cast<int>(memory_files_write_block(
                    open_handle, block, buffer.data(), k_file_block_size)));
            // Close returns no status, so "closed" means only that it did not throw.
            case MemoryFileOperation::close: memory_files_close(open_handle); return "closed";
            // Closes only the copy it made. The handle passed in stays open and remains the
            // caller's to close.
            case MemoryFileOperation::duplicate: {
                const FileOpenStatus status =
                    memory_files_duplicate(open_handle, FileAccess::read_only, &handle);
                if (status != FileOpenStatus::opened) return "failed";
                memory_files_close(handle);
                return "opened";
            }
            case MemoryFileOperation::flush:
                return std::to_string(static_cast<int>(memory_files_flush(open_handle)));
            case MemoryFileOperation::probe:
                return memory_files_probe(file_name_of("DATA.DBF")) == FileProbe::file ? "file"
                                                                                       : "other";
        }
    } catch (const CriticalError& error) {
        // Reached only when the installed handler throws. With no handler a critical fault comes
        // back as an ordinary failure and shows as "failed" or a status number.
        return "critical " + std::to_string(error.kind);
    }
    // Every case above returns, so this answer means an operation that the switch does not list.
    return "?";
}

// Each row injects one fault, makes four calls in a row and compares all four outcomes. That shows
// the calls before the nth are untouched, and that afterwards the fault either is spent (once) or
// keeps striking (for good).
TEST_F(MemoryFilesTest, AnInjectedFaultStrikesTheNthCallOnceOrFromThenOnForGood) {
    using Op = MemoryFileOperation;
    using Repeat = MemoryFaultRepeat;
    struct Case {
        const char* label;
        Op operation;
        int nth_call;
        Repeat repeat;
        MemoryFault fault;
        // Statuses appear as their numbers. A read gives 0 for success and 1 for nothing read; a
        // write gives 0 for written, 1 for disk full, 3 for device error and 5 for no handle.
        std::vector<std::string> outcomes;  // of four calls in a row
    };
    // A fault need not match its operation exactly. A plain refusal of a write comes out as 3, the
    // device error, and a write status injected on a read comes out as 1, the same as a refused
    // read.
    const Case cases[] = {
        {"2nd probe a media error",
         Op::probe,
         2,
         Repeat::once,
         memory_fault_critical(k_critical_media_error),
         {"file", "critical 12", "file", "file"}},
        {"open refused",
         Op::open,
         1,
         Repeat::once,
         k_memory_fault_refusal,
         {"failed", "opened", "opened", "opened"}},
        {"create refused for good",
         Op::create,
         2,
         Repeat::for_good,
         k_memory_fault_refusal,
         {"opened", "failed", "failed", "failed"}},
        {"open not ready",
         Op::open,
         3,
         Repeat::once,
         memory_fault_critical(k_critical_not_ready),
         {"opened", "opened", "critical 2", "opened"}},
        {"read refused",
         Op::read_block,
         2,
         Repeat::once,
         k_memory_fault_refusal,
         {"0", "1", "0", "0"}},
        {"read media error for good",
         Op::read_block,
         3,
         Repeat::for_good,
         memory_fault_critical(k_critical_media_error),
         {"0", "0", "critical 12", "critical 12"}},
        {"3rd write disk full",
         Op::write_block,
         3,
         Repeat::once,
         memory_fault_write_status(BlockWriteStatus::disk_full),
         {"0", "0", "1", "0"}},
        {"writes device error",
         Op::write_block,
         1,
         Repeat::for_good,
         memory_fault_write_status(BlockWriteStatus::device_error),
         {"3", "3", "3", "3"}},
        {"write no handle",
         Op::write_block,
         4,
         Repeat::once,
         memory_fault_write_status(BlockWriteStatus::no_handle),
         {"0", "0", "0", "5"}},
        {"write refused",
         Op::write_block,
         2,
         Repeat::once,
         k_memory_fault_refusal,
         {"0", "3", "0", "0"}},
        {"write protected",
         Op::write_block,
         1,
         Repeat::once,
         memory_fault_critical(k_critical_write_protected),
         {"critical 0", "0", "0", "0"}},
        {"open to read refused for good",
         Op::open_to_read,
         3,
         Repeat::for_good,
         k_memory_fault_refusal,
         {"opened", "opened", "failed", "failed"}},
        {"duplicate refused",
         Op::duplicate,
         2,
         Repeat::once,
         k_memory_fault_refusal,
         {"opened", "failed", "opened", "opened"}},
        {"duplicate a media error for good",
         Op::duplicate,
         1,
         Repeat::for_good,
         memory_fault_critical(k_critical_media_error),
         {"critical 12", "critical 12", "critical 12", "critical 12"}},
        {"every close a media error",
         Op::close,
         1,
         Repeat::for_good,
         memory_fault_critical(k_critical_media_error),
         {"critical 12", "critical 12", "critical 12", "critical 12"}},
        {"a write status on a read",
         Op::read_block,
         1,
         Repeat::once,
         memory_fault_write_status(BlockWriteStatus::disk_full),
         {"1", "0", "0", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        memory_files_reset();
        // Must follow the reset, which would remove the file again. At 1024 bytes the file holds
        // blocks 0 to 3 whole, so a read status other than 0 comes from the fault and not from the
        // end of the file.
        memory_files_put("DATA.DBF", pattern_bytes(1024));
        // Turns a critical fault into a thrown CriticalError, which outcome_of_call catches and
        // reports as "critical K".
        memory_files_install_critical_error_handler(throw_critical_error);
        memory_files_inject_fault(c.operation, c.nth_call, c.repeat, c.fault);
        std::vector<std::string> outcomes;
        // These operations leave the handle open, so the loop has to close it. Close is not among
        // them because the call under test has already released the handle, even when it threw.
        const bool on_a_handle = c.operation == Op::read_block || c.operation == Op::write_block ||
                                 c.operation == Op::duplicate;
        for (std::uint32_t call = 0; call < 4; ++call) {
            // Operations that work by name get -1 and no handle is opened for them. For open this
            // matters: an extra open_data() in each round would count as a call too, and the fault
            // set for the 3rd open would strike in the second round.
            const FileHandle handle = c.operation == Op::open || c.operation == Op::create ||
                                              c.operation == Op::probe ||
                                              c.operation == Op::open_to_read
                                          ? -1
                                          : open_data();
            // The call index doubles as the block number, so the four reads or writes go to blocks
            // 0, 1, 2 and 3.
            outcomes.push_back(outcome_of_call(c.operation, handle, call));
            if (on_a_handle) memory_files_close(handle);
        }
        EXPECT_EQ(outcomes, c.outcomes);
        // Struck calls must not leak either: a refused open or duplicate leaves no handle behind,
        // and a close that throws still releases its own.
        EXPECT_EQ(memory_files_open_handle_count(), 0);
    }
}

// No handler is installed here, so nothing may throw. Each operation must report the critical
// fault through its normal failure result instead.
TEST_F(MemoryFilesTest, ACriticalFaultWithoutAHandlerActsAsARefusal) {
    memory_files_put("DATA.DBF", pattern_bytes(256));
    const MemoryFault fault = memory_fault_critical(k_critical_media_error);
    // Five faults wait side by side, one per operation, and each is spent by the first call of its
    // own kind.
    for (const MemoryFileOperation operation :
         {MemoryFileOperation::open, MemoryFileOperation::create, MemoryFileOperation::read_block,
          MemoryFileOperation::write_block, MemoryFileOperation::close}) {
        memory_files_inject_fault(operation, 1, MemoryFaultRepeat::once, fault);
    }
    FileHandle handle = -1;
    // This call uses up the fault on open, which is why open_data() can succeed two lines further
    // down.
    EXPECT_EQ(memory_files_open(file_name_of("DATA.DBF"), &handle), FileOpenStatus::failed);
    EXPECT_EQ(memory_files_create(file_name_of("DATA.DBF"), &handle), FileOpenStatus::failed);
    handle = open_data();
    std::vector<std::uint8_t> buffer(k_file_block_size, 0);
    EXPECT_EQ(memory_files_read_block(handle, 0, buffer.data()), BlockReadStatus::nothing_read);
    // The failed read left the buffer as it was, still all zeros.
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(k_file_block_size, 0));
    EXPECT_EQ(memory_files_write_block(handle, 0, buffer.data(), k_file_block_size),
              BlockWriteStatus::device_error);
    // The fault on close strikes here. Without a handler the close simply returns, and the handle
    // is released all the same.
    memory_files_close(handle);
    EXPECT_EQ(memory_files_open_handle_count(), 0);
    // Covers the refused create as well as the refused write: neither emptied the file nor changed
    // a byte of it.
    EXPECT_EQ(memory_files_bytes("DATA.DBF"), pattern_bytes(256));
}

// Whatever kind of fault stops a write, no part of the block may reach the file, and the handle
// must stay usable for the writes that follow.
TEST_F(MemoryFilesTest, AFailedWriteLeavesTheFileAsItWas) {
    const MemoryFault faults[] = {
        memory_fault_write_status(BlockWriteStatus::disk_full),
        memory_fault_write_status(BlockWriteStatus::device_error),
        memory_fault_write_status(BlockWriteStatus::no_handle),
        k_memory_fault_refusal,
        memory_fault_critical(k_critical_media_error),
    };
    memory_files_install_critical_error_handler(throw_critical_error);
    // There is no reset between rounds. Each fault is set to strike once and is spent in its own
    // round, and putting the file again brings it back to 200 bytes.
    for (const MemoryFault& fault : faults) {
        SCOPED_TRACE(testing::Message() << "fault kind " << static_cast<int>(fault.kind)
                                        << ", status " << static_cast<int>(fault.write_status));
        memory_files_put("DATA.DBF", pattern_bytes(200));
        const FileHandle handle = open_data();
        memory_files_inject_fault(MemoryFileOperation::write_block, 1, MemoryFaultRepeat::once,
                                  fault);
        const std::vector<std::uint8_t> block = filled_block(0x77);
        // Only the write to block 0 is struck. Block 1 then covers bytes 128 to 255 and takes the
        // file from 200 to 256 bytes, and block 4 ends at 5 * 128 = 640, growing the file across
        // the unwritten blocks 2 and 3.
        for (const std::uint32_t block_number : {0u, 1u, 4u}) {
            // Only the critical fault throws; the others return a status. Both are ignored because
            // this test judges by the file's contents.
            try {
                memory_files_write_block(handle, block_number, block.data(), k_file_block_size);
            } catch (const CriticalError&) {
            }
            if (block_number == 0) {
                // Had the block been written, the file would now be 256 bytes long and start with
                // 0x77.
                EXPECT_EQ(memory_files_bytes("DATA.DBF"), pattern_bytes(200));
            }
        }
        // Later writes are not struck, and the handle kept working.
        EXPECT_EQ(memory_files_bytes("DATA.DBF")->size(), 640u);
        memory_files_close(handle);
    }
}

TEST_F(MemoryFilesTest, AFailingCloseStillReleasesTheHandle) {
    memory_files_put("DATA.DBF", pattern_bytes(10));
    memory_files_install_critical_error_handler(throw_critical_error);
    memory_files_inject_fault(MemoryFileOperation::close, 1, MemoryFaultRepeat::once,
                              memory_fault_critical(k_critical_media_error));
    const FileHandle handle = open_data();
    // The exception comes out of the close itself, so a caller that catches it must not close the
    // handle again to release it.
    EXPECT_THROW(memory_files_close(handle), CriticalError);
    EXPECT_EQ(memory_files_open_handle_count(), 0);
    std::vector<std::uint8_t> buffer(k_file_block_size, 0);
    // The old handle number no longer leads to the file, although DATA.DBF still exists. Reading
    // through it is a plain status even with the throwing handler installed.
    EXPECT_EQ(memory_files_read_block(handle, 0, buffer.data()), BlockReadStatus::nothing_read);
}

// Two write faults and a read fault wait at once while reads and writes alternate. A counter
// shared between operations would make the write faults strike too early.
TEST_F(MemoryFilesTest, FaultsWaitingTogetherCountTheirOwnOperationOnly) {
    memory_files_put("DATA.DBF", {});
    memory_files_inject_fault(MemoryFileOperation::write_block, 2, MemoryFaultRepeat::once,
                              memory_fault_write_status(BlockWriteStatus::disk_full));
    // Counted from the injection and including calls struck by other faults: the write that fails
    // as the 2nd still counts, so this one strikes the 4th write and not the 5th.
    memory_files_inject_fault(MemoryFileOperation::write_block, 4, MemoryFaultRepeat::once,
                              memory_fault_write_status(BlockWriteStatus::no_handle));
    memory_files_inject_fault(MemoryFileOperation::read_block, 1, MemoryFaultRepeat::for_good,
                              k_memory_fault_refusal);
    const FileHandle handle = open_data();
    std::vector<int> read_statuses;
    std::vector<int> write_statuses;
    std::vector<std::uint8_t> buffer = filled_block(1);
    for (std::uint32_t block = 0; block < 5; ++block) {
        // Reads block 0 every time. From the second round on that block holds data, so the status
        // 1 there can only come from the fault.
        read_statuses.push_back(
            static_cast<int>(memory_files_read_block(handle, 0, buffer.data())));
        write_statuses.push_back(static_cast<int>(
            memory_files_write_block(handle, block, buffer.data(), k_file_block_size)));
    }
    memory_files_close(handle);
    // Writes 2 and 4 give 1 (disk full) and 5 (no handle), and the others give 0, including the
    // one between the two faults.
    EXPECT_EQ(write_statuses, (std::vector<int>{0, 1, 0, 5, 0}));
    EXPECT_EQ(read_statuses, (std::vector<int>{1, 1, 1, 1, 1}));
}

// An open is recorded under the name it was asked for, while calls on a handle carry the name the
// file was put under. The two differ in case here to tell them apart.
TEST_F(MemoryFilesTest, EveryCallIsRecordedWithTheNameAndBlock) {
    memory_files_put("data.dbf", pattern_bytes(300));
    FileHandle handle = -1;
    // A failed open is recorded like a successful one.
    memory_files_open(file_name_of("NONE.DBF"), &handle);
    handle = open_data();
    std::vector<std::uint8_t> buffer(k_file_block_size, 0);
    memory_files_read_block(handle, 2, buffer.data());
    memory_files_write_block(handle, 5, buffer.data(), k_file_block_size);
    memory_files_close(handle);
    // The second close has no open file behind its handle, so it is recorded with an empty name.
    memory_files_close(handle);
    // The second argument selects a drive and does not appear in the recorded name.
    memory_files_create(file_name_of("NEW.DBF", 2), &handle);

    using Op = MemoryFileOperation;
    const std::vector<MemoryFileCall>& calls = memory_files_calls();
    // Stops the test on a mismatch, since the loop below indexes calls by the expected positions.
    ASSERT_EQ(calls.size(), 7u);
    // Operations that take no block are recorded with block 0. Putting the file is preparation and
    // leaves no record.
    const std::vector<MemoryFileCall> expected = {
        {Op::open, "NONE.DBF", 0},       {Op::open, "DATA.DBF", 0},
        {Op::read_block, "data.dbf", 2}, {Op::write_block, "data.dbf", 5},
        {Op::close, "data.dbf", 0},      {Op::close, "", 0},
        {Op::create, "NEW.DBF", 0},
    };
    for (std::size_t at = 0; at < expected.size(); ++at) {
        SCOPED_TRACE(at);
        EXPECT_EQ(calls[at].operation, expected[at].operation);
        EXPECT_EQ(calls[at].host_name, expected[at].host_name);
        EXPECT_EQ(calls[at].block, expected[at].block);
    }
}

TEST_F(MemoryFilesTest, ResetForgetsFilesHandlesCallsFaultsAndTheHandler) {
    memory_files_put("DATA.DBF", pattern_bytes(10));
    memory_files_install_critical_error_handler(throw_critical_error);
    const FileHandle before_reset = open_data();
    // Set to strike every open, so if it survived the reset, the open further down would fail.
    memory_files_inject_fault(MemoryFileOperation::open, 1, MemoryFaultRepeat::for_good,
                              memory_fault_critical(k_critical_media_error));
    memory_files_reset();

    EXPECT_FALSE(memory_files_exists("DATA.DBF"));
    EXPECT_EQ(memory_files_open_handle_count(), 0);
    memory_files_put("DATA.DBF", pattern_bytes(10));
    EXPECT_TRUE(memory_files_exists("DATA.DBF"));
    FileHandle handle = -1;
    EXPECT_EQ(memory_files_open(file_name_of("DATA.DBF"), &handle), FileOpenStatus::opened);
    EXPECT_EQ(handle, before_reset);  // the table starts afresh
    // Only the open just above is on record. The one before the reset is forgotten, and putting a
    // file or asking whether it exists is not recorded.
    EXPECT_EQ(memory_files_calls().size(), 1u);
    // Without the handler a drive letter is a plain failure, not a throw.
    EXPECT_EQ(memory_files_open(file_name_of("DATA.DBF", 1), &handle), FileOpenStatus::failed);
}

// The double's disk ends at 64 MiB, and the test writes on both sides of that edge.
TEST_F(MemoryFilesTest, AWritePastTheDoublesDiskIsDiskFull) {
    memory_files_put("DATA.DBF", {});
    const FileHandle handle = open_data();
    const std::vector<std::uint8_t> block = filled_block(9);
    // With 128-byte blocks, 64 MiB is 524288 blocks, so the last one that fits is number 524287.
    const std::uint32_t last_block = (64u << 20) / k_file_block_size - 1;
    EXPECT_EQ(memory_files_write_block(handle, last_block + 1, block.data(), k_file_block_size),
              BlockWriteStatus::disk_full);
    // A write beyond the disk must not grow the file first and fail afterwards.
    EXPECT_EQ(memory_files_bytes("DATA.DBF")->size(), 0u);
    // The highest block number guards against wrapping: in 32 bits, one past this block is 0, so
    // an end computed that way would seem to fit on the disk.
    EXPECT_EQ(memory_files_write_block(handle, 0xFFFFFFFFu, block.data(), k_file_block_size),
              BlockWriteStatus::disk_full);
    // This block ends exactly at the limit, which still counts as inside.
    EXPECT_EQ(memory_files_write_block(handle, last_block, block.data(), k_file_block_size),
              BlockWriteStatus::written);
    EXPECT_EQ(memory_files_bytes("DATA.DBF")->size(), std::size_t{64} << 20);
    memory_files_close(handle);
}

}  // namespace

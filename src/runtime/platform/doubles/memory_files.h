// In-memory files for the test double of the machine services, with injectable failures.
//
// The same record-level semantics as the host files (host_files.h) over a table of named
// byte vectors: the names map to host text and match without regard to letter case through
// file_name_text.h, drive letters are "not ready", read-only files fail writes as a
// write-protected disk, and the disk holds 64 MiB a file (a write past it is disk_full).
// Folders are names that no open can use. Not here: any host access at all.
//
// Conventions: handles are small ints reused once closed (a duplicate shares its handle's
// lock, and a handle opened or duplicated for reading fails writes as a read-only file
// does); an invalid handle reads nothing,
// writes nothing (no_handle) and closes as a no-op. Injected failures are checked before
// anything else in a call, and a failed call changes no file: a write that fails leaves the
// bytes as they were, an open that fails holds no handle, and a close that fails has still
// released its handle before the critical-error handler runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/platform/platform.h"

void memory_files_install_critical_error_handler(void (*handler)(int kind));
FileProbe memory_files_probe(const FileName& name);
FileOpenStatus memory_files_open(const FileName& name, FileHandle* handle);
FileOpenStatus memory_files_open_to_read(const FileName& name, FileHandle* handle);
FileOpenStatus memory_files_create(const FileName& name, FileHandle* handle);
FileOpenStatus memory_files_duplicate(FileHandle handle, FileAccess access, FileHandle* copy);
BlockReadStatus memory_files_read_block(FileHandle handle, std::uint32_t block,
                                        std::uint8_t* buffer);
std::size_t memory_files_read_bytes(FileHandle handle, std::uint64_t offset, std::uint8_t* buffer,
                                    std::size_t length);
BlockWriteStatus memory_files_write_block(FileHandle handle, std::uint32_t block,
                                          const std::uint8_t* buffer, std::size_t length);
FileFlushStatus memory_files_flush(FileHandle handle);
void memory_files_close(FileHandle handle);
FileLockStatus memory_files_lock(FileHandle handle);
std::uint32_t memory_files_size(FileHandle handle);

// --- For tests ---------------------------------------------------------------------------
// Files are named by their host text ("DATA.DBF", "data.dbf"), as file_name_text_host_name
// gives it; these calls are not file services, so they are neither recorded nor failed.

enum class MemoryFileAccess { writable, read_only };

// The file services, for recorded calls and injected failures: an open for reading only and
// a duplicate of a handle are operations of their own.
enum class MemoryFileOperation {
    probe,
    open,
    create,
    read_block,
    write_block,
    flush,
    close,
    open_to_read,
    duplicate,
    read_bytes,  // its call's `block` is the block its first byte lies in
};
inline constexpr int k_memory_file_operation_count = 10;

// Forgets every file, open handle, recorded call and injected failure; the critical-error
// handler is uninstalled.
void memory_files_reset();

// Makes (or replaces) the file `host_name` with `bytes`.
void memory_files_put(std::string_view host_name, std::vector<std::uint8_t> bytes,
                      MemoryFileAccess access = MemoryFileAccess::writable);
// Makes the folder `host_name`: a probe finds it not a file, and an open or create fails.
void memory_files_put_folder(std::string_view host_name);
// The bytes of the file of exactly this name, if there is one (none for a folder).
std::optional<std::vector<std::uint8_t>> memory_files_bytes(std::string_view host_name);
bool memory_files_exists(std::string_view host_name);
// The names of all files, in the order they were made.
std::vector<std::string> memory_files_names();
// Another program takes the lock of the file `host_name`: a lock through the services is then
// refused as in use. (Locks are not recorded among the calls, nor failed.)
void memory_files_lock_elsewhere(std::string_view host_name);
// Handles open now; 0 once everything opened has been closed.
int memory_files_open_handle_count();

// One call of a file service, in the order made. `host_name` is the name asked for (open,
// open_to_read, create) or that of the handle's file ("" for an invalid handle); `block` is 0 but
// for block reads and writes.
struct MemoryFileCall {
    MemoryFileOperation operation;
    std::string host_name;
    std::uint32_t block;
};
const std::vector<MemoryFileCall>& memory_files_calls();

// --- Injected failures

// Whether an injected failure strikes one call, or that call and every later one.
enum class MemoryFaultRepeat { once, for_good };

enum class MemoryFaultKind {
    refusal,         // the service's plain failure: open/create `failed`, read `nothing_read`,
                     // write `device_error`, probe `file` (left to the open), flush
                     // `media_error`, duplicate `failed`; close has none and simply closes
    write_status,    // a write answers `write_status` (a flush `disk_full` for disk_full);
                     // any other service acts as refusal
    critical_error,  // the critical-error handler is called with `critical_kind`; with no
                     // handler installed, as refusal (a flush, which calls no handler, too)
};

struct MemoryFault {
    MemoryFaultKind kind;
    BlockWriteStatus write_status;  // for write_status
    int critical_kind;              // for critical_error: a CriticalErrorKind
};

inline constexpr MemoryFault k_memory_fault_refusal = {MemoryFaultKind::refusal,
                                                       BlockWriteStatus::device_error, 0};
constexpr MemoryFault memory_fault_write_status(BlockWriteStatus status) {
    return {MemoryFaultKind::write_status, status, 0};
}
constexpr MemoryFault memory_fault_critical(int critical_kind) {
    return {MemoryFaultKind::critical_error, BlockWriteStatus::device_error, critical_kind};
}

// Makes the `nth_call`-th call of `operation` from now (1: the very next) fail with `fault`,
// once or from then on for good. Every call counts, whatever its handle or name. Several
// failures may wait at once; when two strike the same call, the one injected first wins.
//   memory_files_inject_fault(MemoryFileOperation::write_block, 3, MemoryFaultRepeat::once,
//                             memory_fault_write_status(BlockWriteStatus::disk_full));
//   memory_files_inject_fault(MemoryFileOperation::close, 1, MemoryFaultRepeat::for_good,
//                             memory_fault_critical(k_critical_media_error));
void memory_files_inject_fault(MemoryFileOperation operation, int nth_call,
                               MemoryFaultRepeat repeat, MemoryFault fault);

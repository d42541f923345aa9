// The record-level file services over the host's files, and the presence of its printer
// and serial ports.
//
// A FileName becomes a file of the working directory (file_name_text.h gives its host
// name; a single file whose name differs only in letter case stands in for a missing exact
// one). Blocks of 128 bytes are read and written with pread/pwrite at 128 x block, with no
// caching of their bytes; the length of each open file is known from its open and this
// program's own writes, as the file is the run's while it is open. Host failures become
// block statuses or critical errors. Not here: what a drive
// letter means (no drive letter names anything on this system) or any record structure.
//
// Conventions: handles are small ints indexing a table of host descriptors, reused once
// closed (a duplicate is a descriptor of its own on the same open file); an invalid handle reads
// nothing, writes nothing (no_handle) and closes as a no-op. The critical-error handler is called
// only once every descriptor the call opened is closed again, so a throw out of it leaks nothing
// and leaves the handle as valid as before.
#pragma once

#include <cstdint>

#include "runtime/platform/platform.h"

void host_files_install_critical_error_handler(void (*handler)(int kind));
FileProbe host_files_probe(const FileName& name);
FileOpenStatus host_files_open(const FileName& name, FileHandle* handle);
FileOpenStatus host_files_open_to_read(const FileName& name, FileHandle* handle);
FileOpenStatus host_files_create(const FileName& name, FileHandle* handle);
FileOpenStatus host_files_duplicate(FileHandle handle, FileAccess access, FileHandle* copy);
BlockReadStatus host_files_read_block(FileHandle handle, std::uint32_t block, std::uint8_t* buffer);
std::size_t host_files_read_bytes(FileHandle handle, std::uint64_t offset, std::uint8_t* buffer,
                                  std::size_t length);
BlockWriteStatus host_files_write_block(FileHandle handle, std::uint32_t block,
                                        const std::uint8_t* buffer, std::size_t length);
FileFlushStatus host_files_flush(FileHandle handle);
void host_files_close(FileHandle handle);
FileLockStatus host_files_lock(FileHandle handle);
std::uint32_t host_files_size(FileHandle handle);
bool host_port_present(PortKind kind, int index);

// --- For tests ---------------------------------------------------------------------------
// The pure parts of the services above, so that tests reach them without the machine's own
// devices or failures a scratch directory cannot produce.

// The file service an errno value comes from.
enum class HostFileOperation { open, read, write, close };

// What a host failure becomes.
enum class HostFileFailure {
    not_found,        // open: no such file (create then makes it)
    cannot_open,      // open/create: FileOpenStatus::failed
    disk_full,        // write: BlockWriteStatus::disk_full, no critical error
    write_protected,  // critical error k_critical_write_protected; at an open, the file is
                      // opened for reading only instead
    not_ready,        // critical error k_critical_not_ready
    media_error,      // critical error k_critical_media_error
};

// The meaning of `errno_value` (never EINTR, which is retried) out of `operation`.
HostFileFailure host_files_failure_of(HostFileOperation operation, int errno_value);

// host_port_present with the device files looked for in `device_directory` instead of /dev.
bool host_port_present_in(const char* device_directory, PortKind kind, int index);

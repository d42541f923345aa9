// The record-level file services over the host's files; see host_files.h.
#include "runtime/platform/host/host_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/platform/host/host_file_calls.h"
#include "runtime/platform/host/host_uart.h"
#include "runtime/platform/interrupted_calls.h"
#include "runtime/platform/text/file_name_text.h"

namespace {

// The file a descriptor is open on, and its length as the open found it and this program's
// writes through any of its handles have made it since: the file is the run's own while it is
// open, so neither a write nor a read at the end needs to ask the system again.
struct HostFileIdentity {
    dev_t device;
    ino_t inode;
    off_t size;
};

// One slot of the handle table; `fd` is -1 while the slot is free.
struct HostOpenFile {
    int fd;
    HostFileAccess access;
    HostFileIdentity file;
};

std::vector<HostOpenFile> g_host_open_files;
void (*g_host_critical_error_handler)(int kind) = nullptr;

bool is_critical(HostFileFailure failure) {
    return failure == HostFileFailure::write_protected || failure == HostFileFailure::not_ready ||
           failure == HostFileFailure::media_error;
}

int critical_kind_of(HostFileFailure failure) {
    switch (failure) {
        case HostFileFailure::write_protected: return k_critical_write_protected;
        case HostFileFailure::not_ready: return k_critical_not_ready;
        default: return k_critical_media_error;
    }
}

// Hands a critical failure to the installed handler, which does not return; returns at once
// when none is installed, and the caller then answers with its plain failure status.
void raise_critical(HostFileFailure failure) {
    if (g_host_critical_error_handler != nullptr) {
        g_host_critical_error_handler(critical_kind_of(failure));
    }
}

// One open of `path`, tried again when interrupted; the descriptor, or -1 with errno set.
int open_retrying(const char* path, HostFileAccess access, HostFileCreation creation) {
    int fd = -1;
    const int error =
        retry_interrupted_status([&] { return host_file_open(path, access, creation, &fd); });
    errno = error;
    return error == 0 ? fd : -1;
}

void close_quietly(int fd) {
    const int saved_errno = errno;
    host_file_close(fd);
    errno = saved_errno;
}

// A descriptor opened on one host name, or why there is none.
struct HostOpening {
    int fd;  // -1 when the open failed
    HostFileAccess access;
    HostFileFailure failure;  // when fd is -1
    HostFileIdentity file;    // when fd is not -1
};

// Opens `host_name` for `wanted`: for reading only, or for reading and writing, and then for
// reading only where writing is refused (later writes then fail as on a write-protected disk).
// Only regular files are opened: a directory, device, FIFO or socket of that name is refused,
// and is looked at first so that no device is ever opened (opening some has effects).
HostOpening open_host_name(const std::string& host_name, HostFileAccess wanted,
                           HostFileCreation creation) {
    struct stat status;
    if (::stat(host_name.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        return {-1, wanted, HostFileFailure::cannot_open, {}};
    }
    HostFileAccess access = wanted;
    int fd = open_retrying(host_name.c_str(), access, creation);
    if (fd < 0 && access == HostFileAccess::read_write) {
        const HostFileFailure failure = host_files_failure_of(HostFileOperation::open, errno);
        if (failure != HostFileFailure::write_protected) {
            return {-1, access, failure, {}};
        }
        access = HostFileAccess::read_only;
        fd = open_retrying(host_name.c_str(), access, HostFileCreation::existing_only);
    }
    if (fd < 0) {
        HostFileFailure read_failure = host_files_failure_of(HostFileOperation::open, errno);
        // Refused even for reading: the file can't be used at all.
        if (read_failure == HostFileFailure::write_protected) {
            read_failure = HostFileFailure::cannot_open;
        }
        return {-1, access, read_failure, {}};
    }
    // The name may have been replaced between the look and the open.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close_quietly(fd);
        return {-1, access, HostFileFailure::cannot_open, {}};
    }
    return {
        fd, access, HostFileFailure::cannot_open, {status.st_dev, status.st_ino, status.st_size}};
}

// The names in the working directory, "." and ".." aside; none when it cannot be read.
std::vector<std::string> working_directory_names() {
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir("."), ::closedir);
    if (directory == nullptr) return names;
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string_view entry_name = entry->d_name;
        if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
    }
    return names;
}

// The index of a free slot of the handle table, made before anything is opened so that
// growing the table cannot fail with a descriptor in hand.
std::size_t free_slot() {
    for (std::size_t index = 0; index < g_host_open_files.size(); ++index) {
        if (g_host_open_files[index].fd < 0) return index;
    }
    g_host_open_files.push_back({-1, HostFileAccess::read_write, {}});
    return g_host_open_files.size() - 1;
}

HostOpenFile* open_file_of(FileHandle handle) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= g_host_open_files.size()) return nullptr;
    HostOpenFile& file = g_host_open_files[static_cast<std::size_t>(handle)];
    return file.fd < 0 ? nullptr : &file;
}

// Open and create differ only in what happens when no file answers to the name; an open for
// reading never makes one.
FileOpenStatus open_or_create(const FileName& name, HostFileAccess access, FileHandle* handle,
                              HostFileCreation creation) {
    // Drive 0 is the working directory; no letter names a drive here.
    if (name.drive != 0) {
        raise_critical(HostFileFailure::not_ready);
        return FileOpenStatus::failed;
    }
    const std::string host_name = file_name_text_host_name(name);
    if (!file_name_text_host_can_hold(host_name)) return FileOpenStatus::failed;

    const std::size_t slot = free_slot();
    HostOpening opening = open_host_name(host_name, access, HostFileCreation::existing_only);
    if (opening.fd < 0 && opening.failure == HostFileFailure::not_found) {
        const std::vector<std::string> names = working_directory_names();
        const FileNameMatch match = file_name_text_pick(host_name, names);
        if (match.kind == FileNameMatchKind::exact || match.kind == FileNameMatchKind::folded) {
            opening = open_host_name(names[match.index], access, HostFileCreation::existing_only);
        }
        // Without a single match (or when it vanished meanwhile) the exact name is made.
        if (opening.fd < 0 && opening.failure == HostFileFailure::not_found &&
            creation == HostFileCreation::create_missing) {
            opening = open_host_name(host_name, access, HostFileCreation::create_missing);
            // Still missing after O_CREAT (a dangling link, a directory that refuses it).
            if (opening.fd < 0 && opening.failure == HostFileFailure::not_found) {
                opening.failure = HostFileFailure::cannot_open;
            }
        }
    }
    if (opening.fd < 0) {
        if (opening.failure == HostFileFailure::not_found) return FileOpenStatus::not_found;
        if (is_critical(opening.failure)) raise_critical(opening.failure);
        return FileOpenStatus::failed;
    }
    g_host_open_files[slot] = {opening.fd, opening.access, opening.file};
    *handle = static_cast<FileHandle>(slot);
    return FileOpenStatus::opened;
}

// A write that ended at `end` makes the file at least that long for every handle open on it.
void note_written_end(const HostFileIdentity& written, off_t end) {
    if (end <= written.size) return;
    for (HostOpenFile& open_file : g_host_open_files) {
        if (open_file.fd >= 0 && open_file.file.device == written.device &&
            open_file.file.inode == written.inode) {
            open_file.file.size = end;
        }
    }
}

off_t block_offset(std::uint32_t block) {
    return static_cast<off_t>(block) * static_cast<off_t>(k_file_block_size);
}

// Cuts the file back to `length` after a failed write grew it; best effort, since the
// write's own failure is what gets reported.
void truncate_back(int fd, off_t length) {
    struct stat status;
    if (::fstat(fd, &status) != 0 || status.st_size <= length) return;
    retry_interrupted_status(
        [&] { return host_file_truncate(fd, static_cast<std::uint64_t>(length)); });
}

}  // namespace

HostFileFailure host_files_failure_of(HostFileOperation operation, int errno_value) {
    // A device that has gone away or holds no medium is "not ready" whatever was asked.
    if (errno_value == ENXIO || errno_value == ENODEV || errno_value == ENOMEDIUM) {
        return HostFileFailure::not_ready;
    }
    switch (operation) {
        case HostFileOperation::open:
            switch (errno_value) {
                case ENOENT: return HostFileFailure::not_found;
                // Writing refused (permissions, a read-only file system, a running program):
                // the file may still be opened for reading.
                case EACCES:
                case EPERM:
                case EROFS:
                case ETXTBSY: return HostFileFailure::write_protected;
                // No descriptor left, or a name the host cannot hold: the file can be
                // neither opened nor created, "Too many files".
                case EMFILE:
                case ENFILE:
                case ENAMETOOLONG:
                case EISDIR:
                case ELOOP:
                case ENOTDIR:
                case EEXIST: return HostFileFailure::cannot_open;
                // EIO and anything unexpected (ENOMEM, EOVERFLOW, ...) is a media error.
                default: return HostFileFailure::media_error;
            }
        case HostFileOperation::write:
            switch (errno_value) {
                case ENOSPC:
                case EDQUOT:
                case EFBIG: return HostFileFailure::disk_full;
                case EROFS:
                case EACCES:
                case EPERM:
                case EBADF: return HostFileFailure::write_protected;  // EBADF: opened read-only
                default: return HostFileFailure::media_error;
            }
        case HostFileOperation::read:
        case HostFileOperation::close: return HostFileFailure::media_error;
    }
    return HostFileFailure::media_error;
}

void host_files_install_critical_error_handler(void (*handler)(int kind)) {
    g_host_critical_error_handler = handler;
}

FileProbe host_files_probe(const FileName& name) {
    if (name.drive != 0) {
        raise_critical(HostFileFailure::not_ready);
        return FileProbe::missing;
    }
    const std::string host_name = file_name_text_host_name(name);
    if (!file_name_text_host_can_hold(host_name)) return FileProbe::missing;
    struct stat status;
    if (::stat(host_name.c_str(), &status) != 0) {
        // Anything but a missing name (a folder that may not be searched, say) is left to the
        // open, which reports it as the failure it is.
        if (errno != ENOENT) return FileProbe::file;
        const std::vector<std::string> names = working_directory_names();
        const FileNameMatch match = file_name_text_pick(host_name, names);
        if (match.kind == FileNameMatchKind::ambiguous) return FileProbe::ambiguous;
        if (match.kind == FileNameMatchKind::none) return FileProbe::missing;
        // A link that leads nowhere names no file either.
        if (::stat(names[match.index].c_str(), &status) != 0) {
            return errno == ENOENT ? FileProbe::missing : FileProbe::file;
        }
    }
    if (!S_ISREG(status.st_mode)) return FileProbe::not_a_file;
    return status.st_size == 0 ? FileProbe::empty : FileProbe::file;
}

FileOpenStatus host_files_open(const FileName& name, FileHandle* handle) {
    return open_or_create(name, HostFileAccess::read_write, handle,
                          HostFileCreation::existing_only);
}

FileOpenStatus host_files_open_to_read(const FileName& name, FileHandle* handle) {
    return open_or_create(name, HostFileAccess::read_only, handle, HostFileCreation::existing_only);
}

FileOpenStatus host_files_create(const FileName& name, FileHandle* handle) {
    return open_or_create(name, HostFileAccess::read_write, handle,
                          HostFileCreation::create_missing);
}

BlockReadStatus host_files_read_block(FileHandle handle, std::uint32_t block,
                                      std::uint8_t* buffer) {
    const HostOpenFile* file = open_file_of(handle);
    if (file == nullptr) return BlockReadStatus::nothing_read;
    const off_t offset = block_offset(block);
    // A short read that reaches the known end is the end: no further call to hear it.
    const std::size_t wanted =
        offset < file->file.size
            ? static_cast<std::size_t>(
                  std::min<off_t>(file->file.size - offset, static_cast<off_t>(k_file_block_size)))
            : 0;
    const HostTransfer read = host_file_read_fully(file->fd, static_cast<std::uint64_t>(offset),
                                                   buffer, k_file_block_size, wanted);
    if (read.error != 0) {
        const HostFileFailure failure = host_files_failure_of(HostFileOperation::read, read.error);
        std::memset(buffer, 0, k_file_block_size);
        raise_critical(failure);
        return BlockReadStatus::nothing_read;
    }
    const std::size_t done = read.done;
    if (done == k_file_block_size) return BlockReadStatus::whole_block;
    return done == 0 ? BlockReadStatus::nothing_read : BlockReadStatus::partial_block;
}

std::size_t host_files_read_bytes(FileHandle handle, std::uint64_t offset, std::uint8_t* buffer,
                                  std::size_t length) {
    const HostOpenFile* file = open_file_of(handle);
    if (file == nullptr) return 0;
    const auto size = static_cast<std::uint64_t>(file->file.size);
    const std::size_t wanted =
        offset < size ? static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, length))
                      : 0;
    if (wanted == 0) return 0;  // behind the known end: no call to hear it
    const HostTransfer read = host_file_read_fully(file->fd, offset, buffer, length, wanted);
    if (read.error != 0) {
        const HostFileFailure failure = host_files_failure_of(HostFileOperation::read, read.error);
        std::memset(buffer, 0, length);
        raise_critical(failure);
        return 0;
    }
    return read.done;
}

BlockWriteStatus host_files_write_block(FileHandle handle, std::uint32_t block,
                                        const std::uint8_t* buffer, std::size_t length) {
    HostOpenFile* file = open_file_of(handle);
    if (file == nullptr) return BlockWriteStatus::no_handle;
    if (file->access == HostFileAccess::read_only) {
        raise_critical(HostFileFailure::write_protected);
        return BlockWriteStatus::device_error;
    }
    const off_t offset = block_offset(block);
    const HostTransfer written =
        host_file_write_fully(file->fd, static_cast<std::uint64_t>(offset), buffer, length);
    if (written.done == length) {
        note_written_end(file->file, offset + static_cast<off_t>(length));
        return BlockWriteStatus::written;
    }
    // A call that took nothing and said nothing, or interruptions for good: a media error.
    const HostFileFailure failure =
        written.error == 0 ? HostFileFailure::media_error
                           : host_files_failure_of(HostFileOperation::write, written.error);
    // A block is stored whole or not at all, as far as the length tells.
    truncate_back(file->fd, file->file.size);
    if (failure == HostFileFailure::disk_full) return BlockWriteStatus::disk_full;
    raise_critical(failure);
    return BlockWriteStatus::device_error;
}

FileFlushStatus host_files_flush(FileHandle handle) {
    const HostOpenFile* file = open_file_of(handle);
    if (file == nullptr) return FileFlushStatus::flushed;
    switch (retry_interrupted_status([&] { return host_file_flush(file->fd); })) {
        case 0:
            return FileFlushStatus::flushed;
            // A file system with nothing to flush, or that cannot.
        case EINVAL:
        case EROFS: return FileFlushStatus::flushed;
        case ENOSPC:
        case EDQUOT: return FileFlushStatus::disk_full;
        default: return FileFlushStatus::media_error;
    }
}

void host_files_close(FileHandle handle) {
    HostOpenFile* file = open_file_of(handle);
    if (file == nullptr) return;
    const int fd = file->fd;
    file->fd = -1;  // freed first: Linux releases the descriptor even when close fails
    // Not retried on EINTR: the descriptor is gone by then, and a retry could close another.
    const int error = host_file_close(fd);
    if (error != 0 && error != EINTR) {
        raise_critical(host_files_failure_of(HostFileOperation::close, error));
    }
}

FileLockStatus host_files_lock(FileHandle handle) {
    const HostOpenFile* file = open_file_of(handle);
    if (file == nullptr) return FileLockStatus::unsupported;
    // An open-file-description lock: it belongs to this open file, so another open of the same
    // file (the damaged file named as its own new structure) is a different holder, a copy of
    // the handle is the same one, and it goes with the last close. A file open for reading only
    // takes no write lock; nothing is written then.
    const HostFileLock kind =
        file->access == HostFileAccess::read_write ? HostFileLock::exclusive : HostFileLock::shared;
    switch (retry_interrupted_status([&] { return host_file_lock(file->fd, kind); })) {
        case 0: return FileLockStatus::locked;
        case EAGAIN: return FileLockStatus::in_use;
        default: return FileLockStatus::unsupported;
    }
}

FileOpenStatus host_files_duplicate(FileHandle handle, FileAccess access, FileHandle* copy) {
    // The slot first: growing the table moves its entries, and cannot fail with a descriptor
    // in hand.
    const std::size_t slot = free_slot();
    const HostOpenFile* file = open_file_of(handle);
    if (file == nullptr) return FileOpenStatus::failed;
    int fd = -1;
    if (retry_interrupted_status([&] { return host_file_duplicate(file->fd, &fd); }) != 0) {
        return FileOpenStatus::failed;  // no descriptor left
    }
    // A copy may read only where the handle may do no more.
    const HostFileAccess copy_access =
        access == FileAccess::read_only ? HostFileAccess::read_only : file->access;
    g_host_open_files[slot] = {fd, copy_access, file->file};
    *copy = static_cast<FileHandle>(slot);
    return FileOpenStatus::opened;
}

std::uint32_t host_files_size(FileHandle handle) {
    const HostOpenFile* file = open_file_of(handle);
    if (file == nullptr) return 0;
    // Record files reach at most 2^32 bytes; a longer file shows as that long.
    if (file->file.size > static_cast<off_t>(UINT32_MAX)) return UINT32_MAX;
    return static_cast<std::uint32_t>(file->file.size);
}

bool host_port_present_in(const char* device_directory, PortKind kind, int index) {
    // Serial ports are found by host_uart.h, through sysfs.
    if (kind != PortKind::printer || index < 0 || index > 2) return false;
    const std::string path = std::string(device_directory) + "/lp" + std::to_string(index);
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

bool host_port_present(PortKind kind, int index) {
    if (kind == PortKind::serial) return host_uart_present(index);
    return host_port_present_in("/dev", kind, index);
}

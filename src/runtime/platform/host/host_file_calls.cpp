// The host's file calls both users of the host's files make; see host_file_calls.h.
#include "runtime/platform/host/host_file_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/platform/interrupted_calls.h"

namespace {

// Every descriptor is closed on exec; nothing opened may become the controlling terminal, and
// a FIFO must not hang the open (O_NONBLOCK has no effect on regular files).
constexpr int k_host_open_flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// The lowest number a duplicate takes: never one of the standard streams'.
constexpr int k_lowest_duplicate = 3;

int error_of(int result) { return result < 0 ? errno : 0; }

// Moves bytes by `call(done, &count)`, one system call that returns 0 or an errno value,
// until `wanted` bytes are moved, a call moves none or one fails; interruptions are tried
// again at most k_most_interruptions times in all.
template <class Call>
HostTransfer transfer_fully(std::size_t wanted, Call call) {
    HostTransfer transfer = {0, 0};
    int interrupted = 0;
    while (transfer.done < wanted) {
        std::size_t count = 0;
        const int error = call(transfer.done, &count);
        if (error == EINTR) {
            if (++interrupted >= k_most_interruptions) {
                transfer.error = EIO;
                break;
            }
            continue;
        }
        if (error != 0) {
            transfer.error = error;
            break;
        }
        if (count == 0) break;
        transfer.done += count;
    }
    return transfer;
}

}  // namespace

int host_file_open(const char* path, HostFileAccess access, HostFileCreation creation, int* fd) {
    const int how = access == HostFileAccess::read_write ? O_RDWR : O_RDONLY;
    const int opened = creation == HostFileCreation::create_missing
                           ? ::open(path, how | O_CREAT | k_host_open_flags, 0666)
                           : ::open(path, how | k_host_open_flags);
    if (opened < 0) return errno;
    *fd = opened;
    return 0;
}

int host_file_open_no_links(const char* path, HostFileAccess access, int* fd) {
    const int how = access == HostFileAccess::read_write ? O_RDWR : O_RDONLY;
    const int opened = ::open(path, how | O_NOFOLLOW | k_host_open_flags);
    if (opened < 0) return errno;
    *fd = opened;
    return 0;
}

int host_file_duplicate(int fd, int* copy) {
    const int made = ::fcntl(fd, F_DUPFD_CLOEXEC, k_lowest_duplicate);
    if (made < 0) return errno;
    *copy = made;
    return 0;
}

int host_file_read_at(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t size,
                      std::size_t* done) {
    const ssize_t count = ::pread(fd, into, size, static_cast<off_t>(offset));
    if (count < 0) return errno;
    *done = static_cast<std::size_t>(count);
    return 0;
}

int host_file_write_at(int fd, std::uint64_t offset, const std::uint8_t* bytes, std::size_t size,
                       std::size_t* done) {
    const ssize_t count = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
    if (count < 0) return errno;
    *done = static_cast<std::size_t>(count);
    return 0;
}

int host_file_truncate(int fd, std::uint64_t size) {
    return error_of(::ftruncate(fd, static_cast<off_t>(size)));
}

int host_file_flush(int fd) { return error_of(::fsync(fd)); }

int host_file_close(int fd) { return error_of(::close(fd)); }

int host_file_lock(int fd, HostFileLock kind) {
    struct flock lock = {};
    lock.l_type = kind == HostFileLock::exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however long it grows
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
    // Some systems say EACCES where another holder's lock is in the way.
    return errno == EACCES ? EAGAIN : errno;
}

HostTransfer host_file_read_fully(int fd, std::uint64_t offset, std::uint8_t* into,
                                  std::size_t room, std::size_t wanted) {
    return transfer_fully(wanted, [&](std::size_t done, std::size_t* count) {
        return host_file_read_at(fd, offset + done, into + done, room - done, count);
    });
}

HostTransfer host_file_write_fully(int fd, std::uint64_t offset, const std::uint8_t* bytes,
                                   std::size_t size) {
    return transfer_fully(size, [&](std::size_t done, std::size_t* count) {
        return host_file_write_at(fd, offset + done, bytes + done, size - done, count);
    });
}

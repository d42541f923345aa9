// The host's file calls that both users of the host's files make: the dialogue's record files
// (host_files.h) and the commands (commands/host/host_command_system.h). One system call per
// operation, returning 0 or the errno value of its failure, and the bounded transfer loops the
// record files read and write blocks with.
//
// Here: the flags every open carries, the open-file-description lock and what its refusal
// means, and the rule for an interrupted call (interrupted_calls.h) applied inside a transfer.
// Not here: the words or statuses a failure becomes (each caller's own), name matching, or
// retrying the single calls: the commands retry above their record of calls, so that their
// in-memory machine sees and can fail every try, and the record files retry where they call.
#pragma once

#include <cstddef>
#include <cstdint>

// What an open may do with its file.
enum class HostFileAccess { read_write, read_only };

// Whether an open may make a missing file (with the permission bits 0666, less the umask).
enum class HostFileCreation { existing_only, create_missing };

// Opens `path`, following links; the descriptor is closed on exec, never becomes the
// controlling terminal, and a FIFO does not hang the open (callers refuse what is not a
// regular file right after). One open() call.
int host_file_open(const char* path, HostFileAccess access, HostFileCreation creation, int* fd);

// The same for an existing file, failing with ELOOP where `path` ends in a link. One open()
// call.
int host_file_open_no_links(const char* path, HostFileAccess access, int* fd);

// A second descriptor, numbered 3 or above and closed on exec, on the open file `fd` is open
// on: the same file, offset and lock, whatever its name names by now. One fcntl() call.
int host_file_duplicate(int fd, int* copy);

// At most `size` bytes at `offset`; `*done` is 0 at the end of the file. One pread() call.
int host_file_read_at(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t size,
                      std::size_t* done);
// At most `size` bytes at `offset`. One pwrite() call.
int host_file_write_at(int fd, std::uint64_t offset, const std::uint8_t* bytes, std::size_t size,
                       std::size_t* done);

int host_file_truncate(int fd, std::uint64_t size);
// Waits until what was written is on the disk. One fsync() call.
int host_file_flush(int fd);
// The descriptor is gone afterwards even when this fails: never to be tried again.
int host_file_close(int fd);

enum class HostFileLock { shared, exclusive };
// A lock of the whole file, however long it grows, held by this open file description (not
// by the process): it stays with every descriptor of that description and goes with the last
// one's close, and another open of the same file is another holder. Never waits: EAGAIN when
// another holder has a lock that conflicts. One fcntl() call.
int host_file_lock(int fd, HostFileLock kind);

// How a transfer of several calls ended: the bytes moved, and 0 or the errno value of the
// call that failed. An error of 0 with fewer bytes than asked is the end of the file (a read)
// or a call that took nothing and said nothing (a write).
struct HostTransfer {
    std::size_t done;
    int error;
};

// Reads at `offset` into `into`, of `room` bytes, until at least `wanted` (at most `room`)
// are in or the file ends; each call asks for all the room left, so that bytes behind
// `wanted` come along where the file has them. Interruptions are tried again, at most
// k_most_interruptions in the whole transfer; then it fails with EIO.
HostTransfer host_file_read_fully(int fd, std::uint64_t offset, std::uint8_t* into,
                                  std::size_t room, std::size_t wanted);
// Writes all of `size` bytes at `offset`, with the same rule for interruptions.
HostTransfer host_file_write_fully(int fd, std::uint64_t offset, const std::uint8_t* bytes,
                                   std::size_t size);

// The host calls the commands make, as one record of operations: the host's instance
// (host/host_command_system.h) in the program, an in-memory one (doubles/) in the tests and
// the fuzz targets, so that every rule of check, repair and undo can be run, and every call
// failed, without a disk.
//
// Each operation is one host call, or the few that make up one step, and returns 0 or the
// errno value of its failure (EINTR included: the retrying and the words for the user are
// command_files.h's). Paths are byte strings, never interpreted here. Nothing here prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A file as the system knows it, whatever names lead to it: links count as the same file.
struct FileIdentity {
    std::uint64_t device;
    std::uint64_t inode;

    bool operator==(const FileIdentity&) const = default;
};

enum class PathKind { missing, regular, symbolic_link, folder, other };

struct PathStatus {
    PathKind kind;
    FileIdentity identity;  // meaningful unless missing
    std::uint64_t size;     // bytes, for a regular file
    unsigned mode;          // the permission bits, 0 to 07777
};

// The most bytes the last piece of a name holds (NAME_MAX on Linux): a name made up longer
// than that is never offered, as no file can have it.
inline constexpr std::size_t k_longest_name_piece = 255;

enum class SystemAccess { read_only, read_write };
// Whether an open follows a link at the path's end, or fails on one (ELOOP).
enum class SystemLinks { follow, refuse };
enum class StandardStream { output, error };

// An open file of the system; -1 is none.
using SystemHandle = int;

// One entry of a folder as its listing gives it: the name, and what it is where the listing
// tells (a link as a link), PathKind::missing where it does not.
struct FolderEntry {
    std::string name;
    PathKind kind;
};

struct CommandSystem {
    // Opens the existing file `path` (never creating it), following a link at its end or not;
    // without waiting on a FIFO or taking a terminal as the controlling one.
    int (*open_file)(const char* path, SystemAccess access, SystemLinks links,
                     SystemHandle* handle);
    // Makes a new file in `folder` that has no name yet, with the permission bits `mode`, so
    // that a run killed before it is named leaves nothing; EOPNOTSUPP (or EISDIR, EINVAL) where
    // the file system cannot.
    int (*create_unnamed)(const char* folder, unsigned mode, SystemHandle* handle);
    // Makes the new file `path`, with the permission bits `mode`; EEXIST where anything has the
    // name, a link included (never followed).
    int (*create_new)(const char* path, unsigned mode, SystemHandle* handle);
    // Gives the unnamed file `handle` the name `path`: only where nothing has that name
    // (EEXIST otherwise).
    int (*name_unnamed)(SystemHandle handle, const char* path);
    int (*file_status)(SystemHandle handle, PathStatus* status);
    // What `path` itself is: a link is a link here, not what it leads to.
    int (*path_status)(const char* path, PathStatus* status);
    // What `path` leads to, through its links.
    int (*target_status)(const char* path, PathStatus* status);
    // At most `size` bytes at `offset`; `*done` 0 at the end of the file.
    int (*read_at)(SystemHandle handle, std::uint64_t offset, std::uint8_t* into, std::size_t size,
                   std::size_t* done);
    int (*write_at)(SystemHandle handle, std::uint64_t offset, const std::uint8_t* bytes,
                    std::size_t size, std::size_t* done);
    int (*truncate)(SystemHandle handle, std::uint64_t size);
    // Waits until what was written is on the disk.
    int (*flush)(SystemHandle handle);
    // The handle is gone afterwards even when this fails.
    int (*close)(SystemHandle handle);
    // An exclusive lock on the whole file, held by this open file until it is closed; EAGAIN
    // when another program holds one, without waiting.
    int (*lock)(SystemHandle handle);
    // Moves `from` to `to`: only where nothing has that name (EEXIST otherwise), or replacing
    // what is there; a link at `to` is replaced, never followed.
    int (*rename_new)(const char* from, const char* to);
    int (*rename_over)(const char* from, const char* to);
    int (*remove)(const char* path);
    // Waits until the folder `folder` has its entries on the disk.
    int (*flush_folder)(const char* folder);
    // `path` made absolute, with every link in it resolved.
    int (*absolute_path)(const char* path, std::string* absolute);
    int (*write_standard)(StandardStream stream, const char* bytes, std::size_t size,
                          std::size_t* done);
    // Whether the stream is a terminal (its lines then go out at their ends).
    bool (*standard_is_terminal)(StandardStream stream);
    // Today on the local clock: the year, the month from 1 and the day from 1.
    void (*today)(int* year, int* month, int* day);
    // Opens the folder `name` for listing: inside the open folder `parent`, or as a path where
    // `parent` is -1. Through a link at its end only where `links` follows (else ELOOP or
    // ENOTDIR for one); never a file that is no folder (ENOTDIR).
    int (*open_folder)(SystemHandle parent, const char* name, SystemLinks links,
                       SystemHandle* handle);
    // The folder's next entries, as many as one host call gives ("." and ".." never); none
    // once the listing is at its end.
    int (*read_folder)(SystemHandle folder, std::vector<FolderEntry>* entries);
    // What the entry `name` of the open folder `folder` is: itself, or what its links lead to.
    int (*entry_status)(SystemHandle folder, const char* name, SystemLinks links,
                        PathStatus* status);
    // The processors this process may run on: at least 1.
    unsigned (*processor_count)();
    // Runs `work(context)` on `count` threads at once (the caller's among them, fewer where the
    // host makes no more) and returns once every one has returned.
    void (*run_together)(unsigned count, void (*work)(void*), void* context);
    // From now on an interrupt (Ctrl+C, SIGINT) no longer ends the run but is noted: whether
    // one came since, for a run that ends at once with what it did so far.
    void (*watch_interrupt)();
    bool (*interrupted)();
    // A clock that only goes forward, in milliseconds, for the rate a run goes at.
    std::uint64_t (*clock_ms)();
};

// The system the commands run over; the host's unless a test sets another.
extern const CommandSystem* g_command_system;

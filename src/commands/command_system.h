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

struct CommandSystem {
    // Opens the existing file `path` (never creating it), following a link at its end or not;
    // without waiting on a FIFO or taking a terminal as the controlling one.
    int (*open_file)(const char* path, SystemAccess access, SystemLinks links,
                     SystemHandle* handle);
    // Makes a new file in `folder`, whose name starts with `prefix` and is unused, with the
    // permission bits `mode`; gives its path. Never follows a link.
    int (*create_temporary)(const char* folder, const char* prefix, unsigned mode,
                            SystemHandle* handle, std::string* path);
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
    // The names in the folder `folder`, "." and ".." left out, in no order: how the files
    // beside a table are found in any letter case.
    int (*list_folder)(const char* folder, std::vector<std::string>* names);
};

// The system the commands run over; the host's unless a test sets another.
extern const CommandSystem* g_command_system;

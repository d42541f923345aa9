// The commands' in-memory machine; see memory_command_system.h.
#include "commands/doubles/memory_command_system.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <memory>

namespace {

// Keeps a whole small file system in one global machine, so that commands run and fail without a
// disk. Paths lead through a sorted map to shared file records, and handles are indexes into a
// list that shares the same records, so bytes written through a handle show under each name of the
// file. The operations that can fail go through one counter first, which decides whether an
// injected failure or interrupt strikes. A test enters the system, puts files and failures in,
// runs a command, then reads back bytes, output and counts. Nothing here locks, so the state
// belongs to one thread.
struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    std::uint64_t inode;
    unsigned mode;
    int locked_by = -1;  // a handle, or -2 for another program
};

// The kind is that of the map entry itself; a link stays a link here until resolved() follows it.
enum class EntryKind { regular, link, folder, fifo };

// Copying an entry copies the pointer and not the bytes, which is how hard links and renames keep
// one file under another name.
struct Entry {
    EntryKind kind;
    std::shared_ptr<MemoryFile> file;  // for a regular file or a FIFO
    std::string target;                // for a link
    // For a regular file or a FIFO this repeats the file's own inode; for a link or a folder,
    // which have no file record, it is the only one.
    std::uint64_t inode;
};

// One slot of the handle list. The slot stays after the close with a null file, so a stale handle
// gives EBADF and never reaches a file opened later.
struct OpenFile {
    std::shared_ptr<MemoryFile> file;  // null once closed
    SystemAccess access;
    PathKind kind;  // what was opened: a regular file, a FIFO, a folder
    // For a folder opened for listing: its path, and what is still to be listed.
    std::string folder;
    // Unset until the first read of the listing, and an empty list once all was handed out. The
    // two must stay apart, or a finished listing would start again.
    std::optional<std::vector<FolderEntry>> unlisted;
};

// One injected failure. `place` counts calls of that one kind from 1 since the machine was
// entered, not from the moment the failure was added.
struct Failure {
    MemoryCommandCall call;
    int place;
    int error;
    MemoryFailure how;
};

// One device for all entries, so two names are the same file exactly when their inodes agree.
constexpr std::uint64_t k_device = 42;

// Whatever is added here needs its reset in memory_command_system_enter too, which sets the
// members one by one; otherwise its value carries over from one test to the next.
struct Machine {
    std::map<std::string, Entry> entries;
    std::vector<OpenFile> handles;
    std::vector<Failure> failures;
    int counts[k_memory_command_calls] = {};
    int all_calls = 0;
    std::uint64_t bytes_read = 0;
    int stop_after = 0;  // 0: never
    // Starts well above 1, the inode that stands for folders with no entry of their own, so no
    // numbered file is taken for such a folder.
    std::uint64_t next_inode = 100;
    std::string output, errors;
    std::array<int, 3> today = {2026, 12, 25};  // the year, the month, the day
    std::string working = "/mem";               // where relative paths are taken from
    bool terminal[2] = {false, false};          // standard output, standard error
    unsigned processors = 4;
    unsigned threads_asked = 0;
    bool watching = false;  // interrupts are noted, not the run's end
    bool interrupted = false;
    bool interrupt_ended = false;
    int interrupt_at = 0;  // 0: never
};

// The operations are plain function pointers with no context argument, so the machine they work on
// has to be a global.
Machine g_machine;

// Makes the key under which the map knows a path: absolute, without empty or "." pieces and
// without a slash at the end. With the working folder "/mem", "a//./b/" becomes "/mem/a/b". A ".."
// is kept as an ordinary piece, and links are not looked at. Each lookup must go through this, or
// two spellings of one path would miss each other.
std::string normal_path(const std::string& path) {
    std::string absolute = !path.empty() && path[0] == '/' ? path : g_machine.working + "/" + path;
    std::string normal;
    std::size_t at = 0;
    while (at < absolute.size()) {
        std::size_t end = absolute.find('/', at);
        if (end == std::string::npos) end = absolute.size();
        const std::string piece = absolute.substr(at, end - at);
        if (!piece.empty() && piece != ".") normal += "/" + piece;
        at = end + 1;
    }
    // No pieces left means the root, whose key is "/" and not an empty text.
    return normal.empty() ? "/" : normal;
}

// Takes a path from normal_path, which has a slash at its start, so rfind finds one: "/mem/a"
// gives "/mem", and both "/a" and "/" give "/".
std::string folder_of(const std::string& normal) {
    const std::size_t slash = normal.rfind('/');
    return slash == 0 ? "/" : normal.substr(0, slash);
}

// A folder exists without being put: the root, the working folder and those above it, and any
// folder that a recorded path lies under. With only "/data/x/T.DBF" in the map, "/data" and
// "/data/x" are folders too.
bool folder_exists(const std::string& normal) {
    if (normal == "/" || normal == g_machine.working ||
        g_machine.working.starts_with(normal + "/")) {
        return true;
    }
    const auto found = g_machine.entries.find(normal);
    // An entry of that very name decides alone: a file or a link is no folder, even one that leads
    // to a folder.
    if (found != g_machine.entries.end()) return found->second.kind == EntryKind::folder;
    for (const auto& [path, entry] : g_machine.entries) {
        if (path.starts_with(normal + "/")) return true;
    }
    return false;
}

// The most bytes a piece of a path holds, as on Linux (NAME_MAX).
constexpr std::size_t k_longest_piece = 255;

// The most bytes a whole path holds, its ending zero byte included, as on Linux (PATH_MAX).
constexpr std::size_t k_longest_path = 4096;

// ENAMETOOLONG where `path`, or a piece of it, is longer than a host's system takes, else 0.
int name_length_error(const std::string& path) {
    // The ending zero byte counts, so 4095 bytes pass and 4096 do not.
    if (path.size() >= k_longest_path) return ENAMETOOLONG;
    std::size_t at = 0;
    // Measures the pieces as the caller wrote them, before normal_path. A piece of 255 bytes
    // passes and one of 256 fails, the last piece included, which ends at the text's end instead
    // of at a slash.
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (end - at > k_longest_piece) return ENAMETOOLONG;
        at = end + 1;
    }
    return 0;
}

// Counts the call and gives the failure injected for it, or 0.
int called(MemoryCommandCall call) {
    // Counted before anything can fail, so a failed call takes up a place as well and a retry is
    // the next place.
    const int place = ++g_machine.counts[static_cast<int>(call)];
    ++g_machine.all_calls;
    // The interrupt comes during the call that reaches the mark, and zeroing the mark makes it
    // come once. It is noted even where the same call then fails. Without a watch set before, it
    // is recorded as having ended the run, though the calls go on working.
    if (g_machine.interrupt_at != 0 && g_machine.all_calls >= g_machine.interrupt_at) {
        g_machine.interrupt_at = 0;
        (g_machine.watching ? g_machine.interrupted : g_machine.interrupt_ended) = true;
    }
    // Goes before the single failures: from the mark on, each counted call of whatever kind gives
    // EIO, as if the machine had died there.
    if (g_machine.stop_after != 0 && g_machine.all_calls >= g_machine.stop_after) return EIO;
    for (const Failure& failure : g_machine.failures) {
        if (failure.call != call) continue;
        // With place 2, a failure for good strikes the second call of its kind and those after it;
        // another strikes the second alone. Where several fit, the one added first gives the
        // error.
        if (place == failure.place ||
            (failure.how == MemoryFailure::for_good && place > failure.place)) {
            return failure.error;
        }
    }
    return 0;
}

// The entry `path` leads to, links followed; null when none.
const Entry* resolved(const std::string& path) {
    // Follows links only where the path as a whole names one; a link in the middle of a path is
    // not followed. The pointer returned leads into the map and holds until that entry is erased.
    std::string normal = normal_path(path);
    // Eight lookups, the last of which must find something other than a link: a chain of seven
    // links to a file resolves, one of eight does not. A circle of links so ends in null, which
    // callers see as nothing there.
    for (int hops = 0; hops < 8; ++hops) {
        const auto found = g_machine.entries.find(normal);
        if (found == g_machine.entries.end()) return nullptr;
        if (found->second.kind != EntryKind::link) return &found->second;
        const std::string& target = found->second.target;
        // A relative target counts from the folder of the link, not from the working folder:
        // "/mem/sub/l" to "T.DBF" leads to "/mem/sub/T.DBF".
        normal = normal_path(
            !target.empty() && target[0] == '/' ? target : folder_of(normal) + "/" + target);
    }
    return nullptr;
}

// Describes the entry as it stands, a link as a link; a caller that wants what it leads to
// resolves it first. Size and mode come from the shared file record, so hard links report alike.
PathStatus status_of(const Entry& entry) {
    switch (entry.kind) {
        case EntryKind::regular:
            return {PathKind::regular,
                    {k_device, entry.file->inode},
                    entry.file->bytes.size(),
                    entry.file->mode};
        case EntryKind::link: return {PathKind::symbolic_link, {k_device, entry.inode}, 0, 0777};
        case EntryKind::folder: return {PathKind::folder, {k_device, entry.inode}, 0, 0755};
        case EntryKind::fifo: return {PathKind::other, {k_device, entry.file->inode}, 0, 0644};
    }
    return {PathKind::other, {0, 0}, 0, 0};
}

// The one check of a handle: null for a number out of range or already closed. The pointer leads
// into the handle list, so it must not be used after new_handle, which may move the list.
OpenFile* open_of(SystemHandle handle) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= g_machine.handles.size()) return nullptr;
    OpenFile& open = g_machine.handles[static_cast<std::size_t>(handle)];
    return open.file ? &open : nullptr;
}

// Adds at the end and never fills a closed slot, so handle numbers rise from 0 and none comes
// twice until the machine is entered anew.
SystemHandle new_handle(std::shared_ptr<MemoryFile> file, SystemAccess access, PathKind kind) {
    g_machine.handles.push_back({std::move(file), access, kind, {}, std::nullopt});
    return static_cast<SystemHandle>(g_machine.handles.size() - 1);
}

// A successful open shares the entry's file record, so the handle goes on working when the name is
// later removed, renamed or replaced.
int memory_open_file(const char* path, SystemAccess access, SystemLinks links,
                     SystemHandle* handle) {
    if (const int error = called(MemoryCommandCall::open_file)) return error;
    if (const int error = name_length_error(path)) return error;
    if (links == SystemLinks::refuse) {
        // Looks at the entry itself before resolved() would follow it, as a refused link must give
        // ELOOP even where its target exists.
        const auto found = g_machine.entries.find(normal_path(path));
        if (found != g_machine.entries.end() && found->second.kind == EntryKind::link) return ELOOP;
    }
    const Entry* entry = resolved(path);
    if (entry == nullptr) return ENOENT;
    // A folder opens for reading only, with an empty file record that carries the folder's inode,
    // so that the handle counts as open and its status matches. Its listing path stays empty, so
    // memory_read_folder takes only handles from memory_open_folder.
    if (entry->kind == EntryKind::folder) {
        if (access == SystemAccess::read_write) return EISDIR;
        *handle = new_handle(std::make_shared<MemoryFile>(MemoryFile{{}, entry->inode, 0755}),
                             access, PathKind::folder);
        return 0;
    }
    *handle = new_handle(entry->file, access,
                         entry->kind == EntryKind::fifo ? PathKind::other : PathKind::regular);
    return 0;
}

// The new file has no map entry; the handle alone keeps it alive. Closing it before
// memory_name_unnamed therefore drops its bytes, as a killed run would.
int memory_create_unnamed(const char* folder, unsigned mode, SystemHandle* handle) {
    if (const int error = called(MemoryCommandCall::create_unnamed)) return error;
    if (const int error = name_length_error(folder)) return error;
    if (!folder_exists(normal_path(folder))) return ENOENT;
    auto file = std::make_shared<MemoryFile>(MemoryFile{{}, g_machine.next_inode++, mode});
    *handle = new_handle(file, SystemAccess::read_write, PathKind::regular);
    return 0;
}

int memory_create_new(const char* path, unsigned mode, SystemHandle* handle) {
    if (const int error = called(MemoryCommandCall::create_new)) return error;
    if (const int error = name_length_error(path)) return error;
    const std::string normal = normal_path(path);
    if (!folder_exists(folder_of(normal))) return ENOENT;
    // The map alone would miss folders that exist only through the paths inside them, hence the
    // second question. A link counts as taken whether or not it leads anywhere.
    if (g_machine.entries.count(normal) != 0 || folder_exists(normal)) return EEXIST;
    auto file = std::make_shared<MemoryFile>(MemoryFile{{}, g_machine.next_inode++, mode});
    g_machine.entries[normal] = {EntryKind::regular, file, {}, file->inode};
    *handle = new_handle(file, SystemAccess::read_write, PathKind::regular);
    return 0;
}

// Gives the handle's own file record a map entry, so bytes written through the handle afterwards
// show under the new name too.
int memory_name_unnamed(SystemHandle handle, const char* path) {
    if (const int error = called(MemoryCommandCall::name_unnamed)) return error;
    if (const int error = name_length_error(path)) return error;
    const OpenFile* open = open_of(handle);
    if (open == nullptr) return EBADF;
    const std::string normal = normal_path(path);
    if (!folder_exists(folder_of(normal))) return ENOENT;
    if (g_machine.entries.count(normal) != 0 || folder_exists(normal)) return EEXIST;
    g_machine.entries[normal] = {EntryKind::regular, open->file, {}, open->file->inode};
    return 0;
}

// Asks the open file and not a name, so it still answers for a file that is unnamed or was
// removed.
int memory_file_status(SystemHandle handle, PathStatus* status) {
    if (const int error = called(MemoryCommandCall::file_status)) return error;
    const OpenFile* open = open_of(handle);
    if (open == nullptr) return EBADF;
    *status = {
        open->kind, {k_device, open->file->inode}, open->file->bytes.size(), open->file->mode};
    return 0;
}

// A missing path is an answer, PathKind::missing with status 0, and not an error. Folders without
// an entry all report inode 1, so a test that tells folders apart by identity has to put them with
// memory_command_put_folder.
int memory_path_status(const char* path, PathStatus* status) {
    if (const int error = called(MemoryCommandCall::path_status)) return error;
    if (const int error = name_length_error(path)) return error;
    const std::string normal = normal_path(path);
    const auto found = g_machine.entries.find(normal);
    if (found == g_machine.entries.end()) {
        *status = folder_exists(normal) ? PathStatus{PathKind::folder, {k_device, 1}, 0, 0755}
                                        : PathStatus{PathKind::missing, {0, 0}, 0, 0};
        return 0;
    }
    *status = status_of(found->second);
    return 0;
}

// Counted with the path's own status: both are a status by name.
int memory_target_status(const char* path, PathStatus* status) {
    if (const int error = called(MemoryCommandCall::path_status)) return error;
    if (const int error = name_length_error(path)) return error;
    const Entry* entry = resolved(path);
    if (entry == nullptr) {
        *status = folder_exists(normal_path(path))
                      ? PathStatus{PathKind::folder, {k_device, 1}, 0, 0755}
                      : PathStatus{PathKind::missing, {0, 0}, 0, 0};
        return 0;
    }
    *status = status_of(*entry);
    return 0;
}

// Reads what there is: of a 10-byte file, 4 bytes asked at offset 8 give 2, and a read at 10 gives
// 0, the end of the file. Only bytes delivered add to the total read.
int memory_read_at(SystemHandle handle, std::uint64_t offset, std::uint8_t* into, std::size_t size,
                   std::size_t* done) {
    if (const int error = called(MemoryCommandCall::read_at)) return error;
    const OpenFile* open = open_of(handle);
    if (open == nullptr) return EBADF;
    const std::vector<std::uint8_t>& bytes = open->file->bytes;
    *done = 0;
    if (offset >= bytes.size()) return 0;
    const std::size_t count = std::min<std::uint64_t>(size, bytes.size() - offset);
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
              bytes.begin() + static_cast<std::ptrdiff_t>(offset + count), into);
    *done = count;
    g_machine.bytes_read += count;
    return 0;
}

// The disk holds this much a file: a write past it finds the disk full.
constexpr std::uint64_t k_disk_room = 64 << 20;

// Writes everything or nothing. A write behind the end fills the gap with zeros: 4 bytes at offset
// 20 of a 10-byte file make it 24 long, bytes 10 to 19 zero.
int memory_write_at(SystemHandle handle, std::uint64_t offset, const std::uint8_t* bytes,
                    std::size_t size, std::size_t* done) {
    if (const int error = called(MemoryCommandCall::write_at)) return error;
    OpenFile* open = open_of(handle);
    if (open == nullptr || open->access != SystemAccess::read_write) return EBADF;
    // Checked before the file grows, so a write refused with ENOSPC leaves the bytes as they were.
    // One that ends exactly at the limit still fits.
    if (offset + size > k_disk_room) return ENOSPC;
    std::vector<std::uint8_t>& file = open->file->bytes;
    if (file.size() < offset + size) file.resize(offset + size, 0);
    std::copy(bytes, bytes + size, file.begin() + static_cast<std::ptrdiff_t>(offset));
    *done = size;
    return 0;
}

// Works in both directions: a smaller size cuts the end off, a larger one adds zeros.
int memory_truncate(SystemHandle handle, std::uint64_t size) {
    if (const int error = called(MemoryCommandCall::truncate)) return error;
    OpenFile* open = open_of(handle);
    if (open == nullptr || open->access != SystemAccess::read_write) return EBADF;
    if (size > k_disk_room) return EFBIG;
    open->file->bytes.resize(size, 0);
    return 0;
}

// Written bytes are in the file record at once, so this has nothing to move; it is here to be
// counted, failed and checked for a live handle.
int memory_flush(SystemHandle handle) {
    if (const int error = called(MemoryCommandCall::flush)) return error;
    return open_of(handle) == nullptr ? EBADF : 0;
}

// Frees the lock only where this handle holds it, so closing a second handle on the same file
// leaves the first one's lock in place. All this comes before the call is counted, so an injected
// failure finds the handle already gone.
int memory_close(SystemHandle handle) {
    OpenFile* open = open_of(handle);
    // The handle goes whatever the close says, as on Linux.
    if (open != nullptr) {
        if (open->file->locked_by == handle) open->file->locked_by = -1;
        open->file.reset();
    }
    if (const int error = called(MemoryCommandCall::close)) return error;
    return open == nullptr ? EBADF : 0;
}

// The lock sits on the file record and so holds for all names of the file. Locking again through
// the same handle succeeds; another handle, even of the same run, gets EAGAIN.
int memory_lock(SystemHandle handle) {
    if (const int error = called(MemoryCommandCall::lock)) return error;
    OpenFile* open = open_of(handle);
    // An exclusive lock needs a handle open for writing, as the host's record locks do.
    if (open == nullptr || open->access != SystemAccess::read_write) return EBADF;
    if (open->file->locked_by != -1 && open->file->locked_by != handle) return EAGAIN;
    open->file->locked_by = handle;
    return 0;
}

// Shared by both renames, which differ only in `replace`. It works on the entries themselves: a
// link is moved or replaced, not followed. The file record stays the same, so open handles and
// locks go along.
int move_entry(const char* from, const char* to, bool replace) {
    if (const int error = name_length_error(from)) return error;
    if (const int error = name_length_error(to)) return error;
    const std::string source = normal_path(from);
    const std::string target = normal_path(to);
    const auto found = g_machine.entries.find(source);
    if (found == g_machine.entries.end()) return ENOENT;
    if (!folder_exists(folder_of(target))) return ENOENT;
    const auto there = g_machine.entries.find(target);
    if (there != g_machine.entries.end()) {
        if (!replace) return EEXIST;
        if (there->second.kind == EntryKind::folder) return EISDIR;
    }
    // The copy must come before the erase, which ends `found`. It also lets a path be renamed over
    // itself: the entry is taken out and put back.
    Entry moved = found->second;
    g_machine.entries.erase(found);
    g_machine.entries[target] = moved;
    return 0;
}

int memory_rename_new(const char* from, const char* to) {
    if (const int error = called(MemoryCommandCall::rename_new)) return error;
    return move_entry(from, to, false);
}

int memory_rename_over(const char* from, const char* to) {
    if (const int error = called(MemoryCommandCall::rename_over)) return error;
    return move_entry(from, to, true);
}

// Takes only the name away, and for a link only the link. The bytes live on while a handle or a
// hard link still shares them.
int memory_remove(const char* path) {
    if (const int error = called(MemoryCommandCall::remove)) return error;
    if (const int error = name_length_error(path)) return error;
    const auto found = g_machine.entries.find(normal_path(path));
    if (found == g_machine.entries.end()) return ENOENT;
    if (found->second.kind == EntryKind::folder) return EISDIR;
    g_machine.entries.erase(found);
    return 0;
}

int memory_flush_folder(const char* folder) {
    if (const int error = called(MemoryCommandCall::flush_folder)) return error;
    if (const int error = name_length_error(folder)) return error;
    return folder_exists(normal_path(folder)) ? 0 : ENOENT;
}

// Same walk as in resolved(), kept apart because it needs the final path and must tell a missing
// target (ENOENT) from too many links (ELOOP).
int memory_absolute_path(const char* path, std::string* absolute) {
    if (const int error = called(MemoryCommandCall::absolute_path)) return error;
    if (const int error = name_length_error(path)) return error;
    std::string normal = normal_path(path);
    for (int hops = 0; hops < 8; ++hops) {
        const auto found = g_machine.entries.find(normal);
        if (found == g_machine.entries.end()) return ENOENT;
        if (found->second.kind != EntryKind::link) {
            if (normal.size() >= k_longest_path) return ENAMETOOLONG;
            *absolute = normal;
            return 0;
        }
        const std::string& target = found->second.target;
        normal = normal_path(
            !target.empty() && target[0] == '/' ? target : folder_of(normal) + "/" + target);
    }
    return ELOOP;
}

// Takes all bytes at once. An injected failure returns before the append, so nothing of a failed
// write shows in the collected text.
int memory_write_standard(StandardStream stream, const char* bytes, std::size_t size,
                          std::size_t* done) {
    if (const int error = called(MemoryCommandCall::write_standard)) return error;
    (stream == StandardStream::output ? g_machine.output : g_machine.errors).append(bytes, size);
    *done = size;
    return 0;
}

bool memory_standard_is_terminal(StandardStream stream) {
    return g_machine.terminal[stream == StandardStream::output ? 0 : 1];
}

void memory_today(int* year, int* month, int* day) {
    *year = g_machine.today[0];
    *month = g_machine.today[1];
    *day = g_machine.today[2];
}

// A relative name counts from the parent's path, or from the working folder where the parent is
// -1. The path found is kept in the handle, and the later listing and entry calls build on it.
int memory_open_folder(SystemHandle parent, const char* name, SystemLinks links,
                       SystemHandle* handle) {
    if (const int error = called(MemoryCommandCall::open_folder)) return error;
    if (const int error = name_length_error(name)) return error;
    std::string path = name;
    if (parent >= 0) {
        const OpenFile* open = open_of(parent);
        if (open == nullptr || open->kind != PathKind::folder) return EBADF;
        path = open->folder + "/" + name;
    }
    std::string normal = normal_path(path);
    auto found = g_machine.entries.find(normal);
    // With links refused the loop does not run, so a link is still in `found` below and gives
    // ELOOP. With links followed, one is left there only after eight hops.
    for (int hops = 0; links == SystemLinks::follow && hops < 8 &&
                       found != g_machine.entries.end() && found->second.kind == EntryKind::link;
         ++hops) {
        const std::string& target = found->second.target;
        normal = normal_path(
            !target.empty() && target[0] == '/' ? target : folder_of(normal) + "/" + target);
        found = g_machine.entries.find(normal);
    }
    // Stands for a folder with no entry of its own, the same number that the status calls give for
    // one.
    std::uint64_t inode = 1;
    if (found != g_machine.entries.end()) {
        if (found->second.kind == EntryKind::link) return ELOOP;
        if (found->second.kind != EntryKind::folder) return ENOTDIR;
        inode = found->second.inode;
    } else if (!folder_exists(normal)) {
        return ENOENT;
    }
    *handle = new_handle(std::make_shared<MemoryFile>(MemoryFile{{}, inode, 0755}),
                         SystemAccess::read_only, PathKind::folder);
    // new_handle has just added this slot at the end, so back() is the new handle's.
    g_machine.handles.back().folder = normal;
    return 0;
}

// What a listing tells of an entry without a status call: links are named as links.
PathKind listed_kind(EntryKind kind) {
    switch (kind) {
        case EntryKind::regular: return PathKind::regular;
        case EntryKind::link: return PathKind::symbolic_link;
        case EntryKind::folder: return PathKind::folder;
        case EntryKind::fifo: return PathKind::other;
    }
    return PathKind::other;
}

// The entries right inside `folder`, the folders only their files name among them, in the
// reverse of their names' order.
std::vector<FolderEntry> entries_inside(const std::string& folder) {
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    std::map<std::string, PathKind> inside;
    for (const auto& [path, entry] : g_machine.entries) {
        if (!path.starts_with(prefix) || path.size() == prefix.size()) continue;
        const std::size_t slash = path.find('/', prefix.size());
        if (slash == std::string::npos) {
            inside[path.substr(prefix.size())] = listed_kind(entry.kind);
        } else {
            // emplace keeps a kind already recorded, while the assignment above overwrites, so an
            // entry's own kind wins over the implied one. "/mem/a/x" and "/mem/a/y" together list
            // "a" once inside "/mem".
            inside.emplace(path.substr(prefix.size(), slash - prefix.size()), PathKind::folder);
        }
    }
    std::vector<FolderEntry> listed;
    // Since the names come in falling order, a caller that needs them sorted has to sort them
    // itself.
    for (auto at = inside.rbegin(); at != inside.rend(); ++at)
        listed.push_back({at->first, at->second});
    return listed;
}

int memory_read_folder(SystemHandle folder, std::vector<FolderEntry>* entries) {
    if (const int error = called(MemoryCommandCall::read_folder)) return error;
    OpenFile* open = open_of(folder);
    if (open == nullptr || open->kind != PathKind::folder || open->folder.empty()) return EBADF;
    // The list is fixed at the first read, so files made or removed during a listing do not change
    // it.
    if (!open->unlisted) open->unlisted = entries_inside(open->folder);
    entries->clear();
    std::vector<FolderEntry>& unlisted = *open->unlisted;
    // Three entries a call at most, so a folder of seven takes reads of 3, 3 and 1, then an empty
    // one that marks the end; a caller has to loop.
    while (!unlisted.empty() && entries->size() < 3) {
        entries->push_back(unlisted.front());
        unlisted.erase(unlisted.begin());
    }
    return 0;
}

int memory_entry_status(SystemHandle folder, const char* name, SystemLinks links,
                        PathStatus* status) {
    if (const int error = called(MemoryCommandCall::entry_status)) return error;
    const OpenFile* open = open_of(folder);
    if (open == nullptr || open->kind != PathKind::folder || open->folder.empty()) return EBADF;
    const std::string path = open->folder + "/" + name;
    if (const int error = name_length_error(path)) return error;
    const std::string normal = normal_path(path);
    const auto found = g_machine.entries.find(normal);
    const Entry* entry = found == g_machine.entries.end() ? nullptr : &found->second;
    // Only a link changes here. One that leads nowhere turns into null and is reported below as
    // missing.
    if (entry != nullptr && links == SystemLinks::follow) entry = resolved(normal);
    if (entry == nullptr) {
        *status = folder_exists(normal) ? PathStatus{PathKind::folder, {k_device, 1}, 0, 0755}
                                        : PathStatus{PathKind::missing, {0, 0}, 0, 0};
        return 0;
    }
    *status = status_of(*entry);
    return 0;
}

unsigned memory_processor_count() { return g_machine.processors; }

// Runs the shares one after another on the caller's thread, which keeps the order of calls, and so
// the places of injected failures, the same from run to run. Work that waits for another share
// would never return.
void memory_run_together(unsigned count, void (*work)(void*), void* context) {
    g_machine.threads_asked = count;
    for (unsigned thread = 0; thread < count; ++thread) work(context);
}

void memory_watch_interrupt() { g_machine.watching = true; }

bool memory_interrupted() { return g_machine.interrupted; }

// Each counted call moves the clock one millisecond on. It stands still between calls, so a loop
// that waits for time to pass without making one would not end.
std::uint64_t memory_clock_ms() { return static_cast<std::uint64_t>(g_machine.all_calls); }

// Filled by position, in the order of CommandSystem's members. Neighbours such as the two renames,
// or flush, close and lock, have the same type, so swapping them would still compile.
constexpr CommandSystem k_memory_command_system = {
    memory_open_file,
    memory_create_unnamed,
    memory_create_new,
    memory_name_unnamed,
    memory_file_status,
    memory_path_status,
    memory_target_status,
    memory_read_at,
    memory_write_at,
    memory_truncate,
    memory_flush,
    memory_close,
    memory_lock,
    memory_rename_new,
    memory_rename_over,
    memory_remove,
    memory_flush_folder,
    memory_absolute_path,
    memory_write_standard,
    memory_standard_is_terminal,
    memory_today,
    // The runs over many tables.
    memory_open_folder,
    memory_read_folder,
    memory_entry_status,
    memory_processor_count,
    memory_run_together,
    memory_watch_interrupt,
    memory_interrupted,
    memory_clock_ms,
};

// The system that was set before the first enter, kept so that leaving can put it back.
const CommandSystem* g_host_command_system = nullptr;

std::shared_ptr<MemoryFile> new_file(std::vector<std::uint8_t> bytes, unsigned mode) {
    return std::make_shared<MemoryFile>(MemoryFile{std::move(bytes), g_machine.next_inode++, mode});
}

}  // namespace

// Starts from an empty machine each time. The system to return to is saved only once and never
// when it is this one, so entering twice in a row does not lose the host's.
void memory_command_system_enter() {
    if (g_host_command_system == nullptr && g_command_system != &k_memory_command_system) {
        g_host_command_system = g_command_system;
    }
    g_machine.entries.clear();
    g_machine.handles.clear();
    g_machine.failures.clear();
    for (int& count : g_machine.counts) count = 0;
    g_machine.all_calls = 0;
    g_machine.bytes_read = 0;
    g_machine.stop_after = 0;
    g_machine.next_inode = 100;
    g_machine.output.clear();
    g_machine.errors.clear();
    g_machine.today = {2026, 12, 25};
    g_machine.working = "/mem";
    g_machine.terminal[0] = g_machine.terminal[1] = false;
    g_machine.processors = 4;
    g_machine.threads_asked = 0;
    g_machine.watching = false;
    g_machine.interrupted = false;
    g_machine.interrupt_ended = false;
    g_machine.interrupt_at = 0;
    g_command_system = &k_memory_command_system;
}

void memory_command_set_today(int year, int month, int day) {
    g_machine.today = {year, month, day};
}

// A relative path counts from the working folder of that moment. The new one exists as a folder at
// once, with nothing in it.
void memory_command_set_working_folder(const std::string& path) {
    g_machine.working = normal_path(path);
}

// Only the pointer goes back. The machine keeps its state, so output, bytes and counts can still
// be read afterwards, until the next enter.
void memory_command_system_leave() {
    if (g_host_command_system != nullptr) g_command_system = g_host_command_system;
}

// Needs no folder put before, as the path itself implies its folders, and does not count as a
// call. Putting over an existing name makes a new file with a new inode; handles on the old one
// keep the old bytes.
void memory_command_put(const std::string& path, std::vector<std::uint8_t> bytes, unsigned mode) {
    auto file = new_file(std::move(bytes), mode);
    g_machine.entries[normal_path(path)] = {EntryKind::regular, file, {}, file->inode};
}

// The target is kept as given and need not exist, so dangling links and circles can be set up.
void memory_command_put_link(const std::string& path, const std::string& target) {
    g_machine.entries[normal_path(path)] = {EntryKind::link, nullptr, target,
                                            g_machine.next_inode++};
}

// Copies the entry that `existing` leads to, links followed, so both names share bytes, mode, lock
// and inode. Does nothing where it leads nowhere.
void memory_command_put_hard_link(const std::string& path, const std::string& existing) {
    const Entry* entry = resolved(existing);
    if (entry != nullptr) g_machine.entries[normal_path(path)] = *entry;
}

void memory_command_put_folder(const std::string& path) {
    g_machine.entries[normal_path(path)] = {EntryKind::folder, nullptr, {}, g_machine.next_inode++};
}

void memory_command_put_fifo(const std::string& path) {
    auto file = new_file({}, 0644);
    g_machine.entries[normal_path(path)] = {EntryKind::fifo, file, {}, file->inode};
}

// A copy of the bytes, links followed, without counting as a call. None for a folder, a FIFO or a
// missing name, which differs from the empty list of an empty file.
std::optional<std::vector<std::uint8_t>> memory_command_bytes(const std::string& path) {
    const Entry* entry = resolved(path);
    if (entry == nullptr || entry->kind != EntryKind::regular) return std::nullopt;
    return entry->file->bytes;
}

// Full normal paths in the map's order, links and put folders included; folders that only their
// files imply are not listed.
std::vector<std::string> memory_command_paths() {
    std::vector<std::string> paths;
    for (const auto& [path, entry] : g_machine.entries) paths.push_back(path);
    return paths;
}

// The mark -2 equals no handle, so each lock tried on the file gives EAGAIN and no close takes it
// away.
void memory_command_lock_elsewhere(const std::string& path) {
    const Entry* entry = resolved(path);
    if (entry != nullptr && entry->file) entry->file->locked_by = -2;
}

// 0 after a run shows that it closed all it opened, folders included.
int memory_command_open_handles() {
    int open = 0;
    for (const OpenFile& handle : g_machine.handles) open += handle.file ? 1 : 0;
    return open;
}

std::string memory_command_output() { return g_machine.output; }
std::string memory_command_errors() { return g_machine.errors; }

void memory_command_fail(MemoryCommandCall call, int place, int error, MemoryFailure how) {
    g_machine.failures.push_back({call, place, error, how});
}

// Counts from now: after 10 calls, a value of 3 sets the mark at 13, so two more calls can succeed
// and the third and all later ones give EIO.
void memory_command_stop_after(int calls) { g_machine.stop_after = g_machine.all_calls + calls; }

int memory_command_calls(MemoryCommandCall call) {
    return g_machine.counts[static_cast<int>(call)];
}

int memory_command_all_calls() { return g_machine.all_calls; }

std::uint64_t memory_command_bytes_read() { return g_machine.bytes_read; }

// The counts go on, so a failure added afterwards still needs its place counted from the enter. A
// pending interrupt stays as well.
void memory_command_clear_failures() {
    g_machine.failures.clear();
    g_machine.stop_after = 0;
}

void memory_command_set_terminal(StandardStream stream, bool terminal) {
    g_machine.terminal[stream == StandardStream::output ? 0 : 1] = terminal;
}

void memory_command_set_processors(unsigned count) { g_machine.processors = count; }

unsigned memory_command_threads_asked() { return g_machine.threads_asked; }

// Comes during the given call from now, counted over all kinds: after 10 calls, a value of 3
// strikes in the 13th.
void memory_command_interrupt_after(int calls) {
    g_machine.interrupt_at = g_machine.all_calls + calls;
}

bool memory_command_interrupt_ended() { return g_machine.interrupt_ended; }

// The commands' host calls: the host's instance of CommandSystem, and the only file of the
// commands that calls the host. One call per operation where the host has one; retrying,
// words and rules are the callers'. The file calls the dialogue's files make too (the open,
// reads and writes at offsets, the flush, the lock) are host_file_calls.h's.
#include "commands/host/host_command_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/platform/host/host_file_calls.h"

namespace {

int error_of(int result) { return result < 0 ? errno : 0; }

PathStatus status_of(const struct stat& status) {
    PathKind kind = PathKind::other;
    if (S_ISREG(status.st_mode)) kind = PathKind::regular;
    if (S_ISLNK(status.st_mode)) kind = PathKind::symbolic_link;
    if (S_ISDIR(status.st_mode)) kind = PathKind::folder;
    return {kind,
            {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)},
            static_cast<std::uint64_t>(status.st_size),
            static_cast<unsigned>(status.st_mode & 07777)};
}

int host_open_file(const char* path, SystemAccess access, SystemLinks links, SystemHandle* handle) {
    // A FIFO does not hang the open: the callers refuse what is not a regular file right after.
    const HostFileAccess how =
        access == SystemAccess::read_write ? HostFileAccess::read_write : HostFileAccess::read_only;
    return links == SystemLinks::refuse
               ? host_file_open_no_links(path, how, handle)
               : host_file_open(path, how, HostFileCreation::existing_only, handle);
}

// Gives a file just made the exact permission bits `mode`, whatever the umask; the file is
// closed (and `made`, where it has a name, removed) when that fails.
int host_exact_mode(int fd, unsigned mode, const char* made, SystemHandle* handle) {
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        const int error = errno;
        ::close(fd);
        if (made != nullptr) ::unlink(made);
        return error;
    }
    *handle = fd;
    return 0;
}

int host_create_unnamed(const char* folder, unsigned mode, SystemHandle* handle) {
    const int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return errno;
    return host_exact_mode(fd, mode, nullptr, handle);
}

int host_create_new(const char* path, unsigned mode, SystemHandle* handle) {
    const int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                          static_cast<mode_t>(mode));
    if (fd < 0) return errno;
    return host_exact_mode(fd, mode, path, handle);
}

int host_name_unnamed(SystemHandle handle, const char* path) {
    // Through /proc, which any user may do; where /proc is not there, by the descriptor
    // itself, which needs the privilege to reach a file through one.
    const std::string through = "/proc/self/fd/" + std::to_string(handle);
    if (::linkat(AT_FDCWD, through.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return 0;
    const int error = errno;
    if (error != ENOENT) return error;
    if (::linkat(handle, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return 0;
    return errno == ENOENT || errno == EPERM ? error : errno;
}

int host_file_status(SystemHandle handle, PathStatus* status) {
    struct stat found;
    if (::fstat(handle, &found) != 0) return errno;
    *status = status_of(found);
    return 0;
}

// The status of `path` itself (lstat) or of what its links lead to (stat); missing is a status.
int status_by_name(const char* path, bool through_links, PathStatus* status) {
    struct stat found;
    const int result = through_links ? ::stat(path, &found) : ::lstat(path, &found);
    if (result != 0) {
        if (errno != ENOENT) return errno;
        *status = {PathKind::missing, {0, 0}, 0, 0};
        return 0;
    }
    *status = status_of(found);
    return 0;
}

int host_path_status(const char* path, PathStatus* status) {
    return status_by_name(path, false, status);
}

int host_target_status(const char* path, PathStatus* status) {
    return status_by_name(path, true, status);
}

int host_lock(SystemHandle handle) {
    // Held by this open file, not by the process, so that it stays with the descriptor the
    // command plans and writes through, and goes with its close.
    return host_file_lock(handle, HostFileLock::exclusive);
}

int host_rename_new(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without that rename: a hard link is made only where nothing has the name.
    if (::link(from, to) != 0) return errno;
    ::unlink(from);
    return 0;
}

int host_rename_over(const char* from, const char* to) { return error_of(::rename(from, to)); }

int host_remove(const char* path) { return error_of(::unlink(path)); }

int host_flush_folder(const char* folder) {
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = host_file_flush(fd);
    host_file_close(fd);
    return error;
}

int host_absolute_path(const char* path, std::string* absolute) {
    char* resolved = ::realpath(path, nullptr);
    if (resolved == nullptr) return errno;
    *absolute = resolved;
    ::free(resolved);
    return 0;
}

int fd_of(StandardStream stream) {
    return stream == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO;
}

int host_write_standard(StandardStream stream, const char* bytes, std::size_t size,
                        std::size_t* done) {
    const ssize_t count = ::write(fd_of(stream), bytes, size);
    if (count < 0) return errno;
    *done = static_cast<std::size_t>(count);
    return 0;
}

bool host_standard_is_terminal(StandardStream stream) { return ::isatty(fd_of(stream)) == 1; }

void host_today(int* year, int* month, int* day) {
    const time_t now = ::time(nullptr);
    struct tm local = {};
    ::localtime_r(&now, &local);
    *year = local.tm_year + 1900;
    *month = local.tm_mon + 1;
    *day = local.tm_mday;
}

int host_open_folder(SystemHandle parent, const char* name, SystemLinks links,
                     SystemHandle* handle) {
    // O_NOFOLLOW: a link to a folder is never walked into, whatever it leads to.
    const int fd = ::openat(
        parent < 0 ? AT_FDCWD : parent, name,
        O_RDONLY | O_DIRECTORY | O_CLOEXEC | (links == SystemLinks::refuse ? O_NOFOLLOW : 0));
    if (fd < 0) return errno;
    *handle = fd;
    return 0;
}

// Where getdents64 puts each entry's length, type and name, as the kernel lays out its
// struct linux_dirent64 (glibc gives no header for it): the inode and the next offset come
// first, 8 bytes each.
constexpr std::size_t k_entry_length_at = 16;
constexpr std::size_t k_entry_type_at = 18;
constexpr std::size_t k_entry_name_at = 19;

PathKind kind_of_type(unsigned char type) {
    switch (type) {
        case DT_REG: return PathKind::regular;
        case DT_DIR: return PathKind::folder;
        case DT_LNK: return PathKind::symbolic_link;
        case DT_UNKNOWN: return PathKind::missing;
        default: return PathKind::other;
    }
}

int host_read_folder(SystemHandle folder, std::vector<FolderEntry>* entries) {
    // One call lists a few hundred entries: the walk costs a call for each of those, not one
    // for each entry as readdir's would with a small buffer.
    alignas(8) char buffer[64 * 1024];
    entries->clear();
    const long count = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer);
    if (count < 0) return errno;
    for (std::size_t at = 0; at < static_cast<std::size_t>(count);) {
        unsigned short length = 0;
        std::memcpy(&length, buffer + at + k_entry_length_at, sizeof length);
        const auto type = static_cast<unsigned char>(buffer[at + k_entry_type_at]);
        const char* name = buffer + at + k_entry_name_at;
        at += length;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        entries->push_back({name, kind_of_type(type)});
    }
    return 0;
}

int host_entry_status(SystemHandle folder, const char* name, SystemLinks links,
                      PathStatus* status) {
    struct stat found;
    if (::fstatat(folder, name, &found, links == SystemLinks::refuse ? AT_SYMLINK_NOFOLLOW : 0) !=
        0) {
        if (errno != ENOENT) return errno;
        *status = {PathKind::missing, {0, 0}, 0, 0};
        return 0;
    }
    *status = status_of(found);
    return 0;
}

unsigned host_processor_count() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

void host_run_together(unsigned count, void (*work)(void*), void* context) {
    std::vector<std::thread> threads;
    for (unsigned made = 1; made < count; ++made) {
        try {
            threads.emplace_back(work, context);
        } catch (const std::system_error&) {
            break;  // the host makes no more: the work goes on with those there are
        }
    }
    work(context);
    for (std::thread& thread : threads) thread.join();
}

volatile sig_atomic_t g_interrupted = 0;

void note_interrupt(int) { g_interrupted = 1; }

void host_watch_interrupt() {
    // A run started with interrupts ignored (nohup, a background job of some shells) keeps
    // them ignored, as the programs of a shell do.
    struct sigaction now = {};
    if (::sigaction(SIGINT, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) return;
    struct sigaction action = {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    // The calls under way go on (SA_RESTART); a second Ctrl+C finds the default again and
    // ends the run there and then, for a user who will not wait for the one under way.
    action.sa_flags = static_cast<int>(SA_RESTART | SA_RESETHAND);
    ::sigaction(SIGINT, &action, nullptr);
}

bool host_interrupted() { return g_interrupted != 0; }

std::uint64_t host_clock_ms() {
    struct timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

constexpr CommandSystem k_host_command_system = {
    host_open_file,
    host_create_unnamed,
    host_create_new,
    host_name_unnamed,
    host_file_status,
    host_path_status,
    host_target_status,
    host_file_read_at,
    host_file_write_at,
    host_file_truncate,
    host_file_flush,
    host_file_close,
    host_lock,
    host_rename_new,
    host_rename_over,
    host_remove,
    host_flush_folder,
    host_absolute_path,
    host_write_standard,
    host_standard_is_terminal,
    host_today,
    // The runs over many tables.
    host_open_folder,
    host_read_folder,
    host_entry_status,
    host_processor_count,
    host_run_together,
    host_watch_interrupt,
    host_interrupted,
    host_clock_ms,
};

}  // namespace

const CommandSystem* g_command_system = &k_host_command_system;

void host_command_system_start() {
    // A reader that went away (a closed pipe) is a failed write to report, not a signal that
    // ends the run in silence.
    ::signal(SIGPIPE, SIG_IGN);
}

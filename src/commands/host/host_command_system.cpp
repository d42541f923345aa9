// The commands' host calls: the host's instance of CommandSystem, and the only file of the
// commands that calls the host. One call per operation where the host has one; retrying,
// words and rules are the callers'. The file calls the dialogue's files make too (the open,
// reads and writes at offsets, the flush, the lock) are host_file_calls.h's.
#include "commands/host/host_command_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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

int host_create_temporary(const char* folder, const char* prefix, unsigned mode,
                          SystemHandle* handle, std::string* path) {
    std::string made = std::string(folder) + "/" + prefix + "XXXXXX";
    // mkostemp makes the name with O_CREAT | O_EXCL, which never follows a link.
    const int fd = ::mkostemp(made.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(made.c_str());
        return error;
    }
    *path = made;
    *handle = fd;
    return 0;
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

int host_list_folder(const char* folder, std::vector<std::string>* names) {
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        const int error = errno;
        host_file_close(fd);
        return error;
    }
    names->clear();
    errno = 0;
    while (const struct dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names->push_back(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(listing);
    return error;
}

constexpr CommandSystem k_host_command_system = {
    host_open_file,      host_create_temporary,
    host_file_status,    host_path_status,
    host_target_status,  host_file_read_at,
    host_file_write_at,  host_file_truncate,
    host_file_flush,     host_file_close,
    host_lock,           host_rename_new,
    host_rename_over,    host_remove,
    host_flush_folder,   host_absolute_path,
    host_write_standard, host_standard_is_terminal,
    host_today,          host_list_folder,
};

}  // namespace

const CommandSystem* g_command_system = &k_host_command_system;

void host_command_system_start() {
    // A reader that went away (a closed pipe) is a failed write to report, not a signal that
    // ends the run in silence.
    ::signal(SIGPIPE, SIG_IGN);
}

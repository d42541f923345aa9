// The commands' host file calls; see command_files.h.
#include "commands/command_files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

[[noreturn]] void fail(const std::string& path, int error) {
    throw CommandFailure(path + ": " + std::strerror(error));
}

int open_retrying(const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

CommandFile::CommandFile(int descriptor, std::string file_path)
    : fd(descriptor), path(std::move(file_path)) {}

CommandFile::~CommandFile() {
    if (fd >= 0) ::close(fd);
}

CommandFile::CommandFile(CommandFile&& other) noexcept : fd(other.fd), path(std::move(other.path)) {
    other.fd = -1;
}

CommandFile command_file_open(const std::string& path, CommandFileAccess access) {
    // O_NONBLOCK: a FIFO of that name must not hang the open; it is refused just after.
    const int mode = access == CommandFileAccess::read_write ? O_RDWR : O_RDONLY;
    const int fd = open_retrying(path.c_str(), mode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) fail(path, errno);
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw CommandFailure(path + ": not a regular file");
    }
    return {fd, path};
}

CommandFile command_file_create(const std::string& path, CommandFileCreation creation) {
    const int how = creation == CommandFileCreation::new_only ? O_EXCL : O_TRUNC;
    const int fd =
        open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | how, 0666);
    if (fd < 0) fail(path, errno);
    return {fd, path};
}

void command_file_close(CommandFile& file) {
    if (file.fd < 0) return;
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0 && errno != EINTR) fail(file.path, errno);
}

std::uint64_t command_file_size(const CommandFile& file) {
    struct stat status;
    if (::fstat(file.fd, &status) != 0) fail(file.path, errno);
    return static_cast<std::uint64_t>(status.st_size);
}

void command_file_read(const CommandFile& file, std::uint64_t offset,
                       std::span<std::uint8_t> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t count = ::pread(file.fd, into.data() + done, into.size() - done,
                                      static_cast<off_t>(offset + done));
        if (count > 0) {
            done += static_cast<std::size_t>(count);
        } else if (count == 0) {
            std::memset(into.data() + done, 0, into.size() - done);  // the end of the file
            return;
        } else if (errno != EINTR) {
            fail(file.path, errno);
        }
    }
}

void command_file_write(const CommandFile& file, std::uint64_t offset,
                        std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::pwrite(file.fd, bytes.data() + done, bytes.size() - done,
                                       static_cast<off_t>(offset + done));
        if (count > 0) {
            done += static_cast<std::size_t>(count);
        } else if (count == 0) {
            fail(file.path, EIO);
        } else if (errno != EINTR) {
            fail(file.path, errno);
        }
    }
}

void command_file_truncate(const CommandFile& file, std::uint64_t size) {
    while (::ftruncate(file.fd, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) fail(file.path, errno);
    }
}

void command_file_flush(const CommandFile& file) {
    while (::fsync(file.fd) != 0) {
        if (errno != EINTR) fail(file.path, errno);
    }
}

void command_folder_flush(const std::string& path) {
    const std::string folder = folder_of(path);
    const int fd = open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) fail(folder, errno);
    while (::fsync(fd) != 0) {
        // Some file systems cannot flush a folder; the file itself is flushed already.
        if (errno == EINVAL || errno == EROFS) break;
        if (errno != EINTR) {
            const int error = errno;
            ::close(fd);
            fail(folder, error);
        }
    }
    ::close(fd);
}

void command_file_remove(const std::string& path) { ::unlink(path.c_str()); }

bool command_path_exists(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

std::string command_absolute_path(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
}

std::string command_file_read_all(const std::string& path) {
    CommandFile file = command_file_open(path, CommandFileAccess::read_only);
    std::string text(static_cast<std::size_t>(command_file_size(file)), '\0');
    command_file_read(
        file, 0,
        std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    command_file_close(file);
    return text;
}

StandardStreamBuffer::StandardStreamBuffer(StandardStream stream)
    : fd_(stream == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO),
      by_line_(::isatty(fd_) == 1) {
    if (stream == StandardStream::output) setp(kept_, kept_ + sizeof kept_);
}

StandardStreamBuffer::~StandardStreamBuffer() { sync(); }

StandardStreamBuffer::int_type StandardStreamBuffer::overflow(int_type byte) {
    if (sync() != 0) return traits_type::eof();
    if (traits_type::eq_int_type(byte, traits_type::eof())) return traits_type::not_eof(byte);
    const char text = traits_type::to_char_type(byte);
    return xsputn(&text, 1) == 1 ? byte : traits_type::eof();
}

std::streamsize StandardStreamBuffer::xsputn(const char* bytes, std::streamsize count) {
    if (count <= epptr() - pptr()) {
        std::memcpy(pptr(), bytes, static_cast<std::size_t>(count));
        pbump(static_cast<int>(count));
        const bool line_ended = std::memchr(bytes, '\n', static_cast<std::size_t>(count));
        if (by_line_ && line_ended && sync() != 0) return 0;
        return count;
    }
    if (sync() != 0) return 0;
    return write_all(bytes, count) ? count : 0;
}

int StandardStreamBuffer::sync() {
    const std::streamsize kept = pptr() - pbase();
    if (kept == 0) return 0;
    setp(kept_, kept_ + sizeof kept_);
    return write_all(kept_, kept) ? 0 : -1;
}

bool StandardStreamBuffer::write_all(const char* bytes, std::streamsize count) {
    while (count > 0) {
        const ssize_t written = ::write(fd_, bytes, static_cast<std::size_t>(count));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= written;
    }
    return true;
}

// The standard descriptors held; see host_standard_descriptors.h.
#include "runtime/platform/host/host_standard_descriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Only EBADF says the descriptor is closed; F_GETFD has no other failure on a number this low.
bool descriptor_closed(int fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// Opens the null device on `fd`, the lowest closed descriptor. Refuses one that is not a
// character device (a plain file in a badly made chroot or container): the stream would be
// a file after all.
bool hold_with_null_device(int fd, const char* null_device) {
    // No O_CLOEXEC: it stands for a standard stream, which is inherited.
    const int opened = open(null_device, O_RDWR | O_NOCTTY);
    if (opened < 0) return false;
    struct stat status = {};
    if (opened != fd || fstat(opened, &status) != 0 || !S_ISCHR(status.st_mode)) {
        close(opened);
        return false;
    }
    return true;
}

}  // namespace

StandardDescriptors host_standard_descriptors_hold() {
    return host_standard_descriptors_hold_with("/dev/null");
}

StandardDescriptors host_standard_descriptors_hold_with(const char* null_device) {
    // In order: with those below it open, open() gives each closed one its own number.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (!descriptor_closed(fd) || hold_with_null_device(fd, null_device)) continue;
        // Each descriptor below `fd` is open and 2 is either open or closed, never a file this
        // program opened: the line cannot reach a file.
        static const char line[] =
            "hdrmend: a standard stream is closed and /dev/null could "
            "not be opened in its place\n";
        while (write(STDERR_FILENO, line, sizeof line - 1) < 0 && errno == EINTR) {
        }
        return StandardDescriptors::left_closed;
    }
    return StandardDescriptors::held;
}

// The look-up of a terminal type's terminfo entry; see host_terminfo.h for where it looks.
//
// No folder is looked at before its file is opened: a missing one costs one failed open, a
// found entry an open, one read and a close. The read asks for a byte more than an entry may
// take, so that a file that is too large shows itself without a stat; only when what came is
// not yet a whole entry is the file read on (a short read), until its end.
#include "runtime/platform/host/host_terminfo.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "runtime/platform/interrupted_calls.h"

namespace {

constexpr const char* k_system_folders[] = {"/etc/terminfo", "/lib/terminfo",
                                            "/usr/share/terminfo"};
// What an empty element of $TERMINFO_DIRS means.
constexpr const char* k_default_folder = "/etc/terminfo";
constexpr std::size_t k_longest_name = NAME_MAX;

bool name_acceptable(const char* name) {
    if (name == nullptr || name[0] == '\0' || name[0] == '.') return false;
    const std::size_t length = ::strnlen(name, k_longest_name + 1);
    return length <= k_longest_name && std::memchr(name, '/', length) == nullptr;
}

// Reads the file at `path` into `found`; true when it holds a usable entry.
bool read_entry_file(const char* path, HostTerminfoEntry& found) {
    // Non-blocking, so that a FIFO in its place cannot hold the start up.
    const int fd =
        retry_interrupted([&] { return open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
    if (fd < 0) return false;
    found.size = 0;
    found.entry = terminfo_entry_read({});
    while (found.size < sizeof found.bytes) {
        // An interruption that lasts gives up on the file.
        const ssize_t got = retry_interrupted(
            [&] { return read(fd, found.bytes + found.size, sizeof found.bytes - found.size); });
        if (got <= 0) break;
        found.size += static_cast<std::size_t>(got);
        found.entry = terminfo_entry_read({found.bytes, found.size});
        if (found.entry.usable) break;
    }
    close(fd);
    return found.entry.usable;
}

// Tries <folder><subfolder>/<c>/<name>, then <folder><subfolder>/<hex of c>/<name>.
bool read_from_folder(std::string_view folder, std::string_view subfolder, const char* name,
                      HostTerminfoEntry& found) {
    if (folder.empty()) return false;
    const unsigned char first = static_cast<unsigned char>(name[0]);
    char leaf[3];
    for (int form = 0; form < 2; ++form) {
        if (form == 0) {
            leaf[0] = static_cast<char>(first);
            leaf[1] = '\0';
        } else {
            // Lower case, as the databases name these folders; the program's own hex_text
            // writes upper case, and lies in a layer above this one.
            std::snprintf(leaf, sizeof leaf, "%02x", first);
        }
        char path[PATH_MAX];
        const int length = std::snprintf(
            path, sizeof path, "%.*s%.*s/%s/%s", static_cast<int>(folder.size()), folder.data(),
            static_cast<int>(subfolder.size()), subfolder.data(), leaf, name);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) return false;
        if (read_entry_file(path, found)) return true;
    }
    return false;
}

bool read_from_folder_list(std::string_view list, const char* name, HostTerminfoEntry& found) {
    for (;;) {
        const std::size_t colon = list.find(':');
        const std::string_view folder = list.substr(0, colon);
        if (read_from_folder(folder.empty() ? k_default_folder : folder, {}, name, found)) {
            return true;
        }
        if (colon == std::string_view::npos) return false;
        list.remove_prefix(colon + 1);
    }
}

std::string_view environment(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr ? value : std::string_view();
}

}  // namespace

void host_terminfo_find(const char* name, HostTerminfoEntry& found) {
    found.size = 0;
    found.entry = terminfo_entry_read({});
    if (!name_acceptable(name)) return;
    if (read_from_folder(environment("TERMINFO"), {}, name, found)) return;
    if (read_from_folder(environment("HOME"), "/.terminfo", name, found)) return;
    const char* folders = std::getenv("TERMINFO_DIRS");
    if (folders != nullptr && read_from_folder_list(folders, name, found)) return;
    for (const char* folder : k_system_folders) {
        if (read_from_folder(folder, {}, name, found)) return;
    }
}

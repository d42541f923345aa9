// Helpers shared by the tests of the file services; see file_services_fixture.h.
#include "file_services_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// Builds names and byte patterns for tests, and runs a temporary working directory for their host
// files. scratch_enter records the old and new paths in the strings below and changes directory;
// scratch_leave uses them to go back and delete. In between, the helpers take names relative to
// the working directory, and those that mount add to g_mounts for scratch_leave to undo. This
// state is process-wide, so enter and leave must pair up, one scratch directory at a time.
std::string g_scratch_path;
std::string g_previous_directory;
std::vector<std::string> g_mounts;  // absolute paths, unmounted in reverse order

// Moves the process into a mount namespace of its own, once, with no mount shared back.
bool have_private_mounts() {
    // The static keeps the first outcome, failure included, so later calls neither unshare again
    // nor retry.
    static const bool g_private = [] {
        if (::unshare(CLONE_NEWNS) != 0) return false;
        // A new namespace inherits shared propagation from the old one; without this recursive
        // change, mounts made here could still appear outside.
        return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    return g_private;
}

// Mount paths are kept absolute because the working directory may have changed by the time
// scratch_leave unmounts them.
std::string absolute(const std::string& host_name) {
    return std::filesystem::current_path() / host_name;
}

}  // namespace

FileName file_name_of(std::string_view text, std::uint8_t drive) {
    FileName name{drive, {}};
    std::memset(name.name, ' ', sizeof name.name);
    // The last dot divides the name: "A.B.C" gives the base "A.B" and the extension "C". Parts
    // beyond 8 and 3 bytes are cut off.
    const std::size_t dot = text.rfind('.');
    const std::string_view base = dot == std::string_view::npos ? text : text.substr(0, dot);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // std::copy_n, not memcpy: an empty view may have no data at all.
    std::copy_n(base.begin(), std::min<std::size_t>(base.size(), 8), name.name);
    std::copy_n(extension.begin(), std::min<std::size_t>(extension.size(), 3), name.name + 8);
    return name;
}

FileName file_name_of_bytes(std::string_view bytes) {
    FileName name{0, {}};
    std::memcpy(name.name, bytes.data(), sizeof name.name);
    return name;
}

std::vector<std::uint8_t> pattern_bytes(std::size_t length, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t at = 0; at < length; ++at) {
        // The remainder plus one stays within 1 to 255. With seed 1, block 0 begins with (0 + 0 +
        // 1) % 255 + 1 = 2 and block 1 with (896 + 13 + 1) % 255 + 1 = 146.
        bytes[at] = static_cast<std::uint8_t>((at * 7 + at / 128 * 13 + seed) % 255 + 1);
    }
    return bytes;
}

std::vector<std::uint8_t> filled_block(std::uint8_t byte) {
    return std::vector<std::uint8_t>(k_file_block_size, byte);
}

void throw_critical_error(int kind) { throw CriticalError{kind}; }

void scratch_enter() {
    g_previous_directory = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "hdrmend-files-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    g_scratch_path = pattern;
    std::filesystem::current_path(g_scratch_path);
}

void scratch_leave() {
    std::filesystem::current_path(g_previous_directory);
    // A later mount may lie inside an earlier one, as a read-only file on the small disk would, so
    // the inner one goes first.
    for (auto mount = g_mounts.rbegin(); mount != g_mounts.rend(); ++mount) {
        ::umount2(mount->c_str(), MNT_DETACH);
    }
    g_mounts.clear();
    std::error_code ignored;
    std::filesystem::remove_all(g_scratch_path, ignored);
}

void scratch_write(const std::string& host_name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(host_name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + host_name);
}

std::optional<std::vector<std::uint8_t>> scratch_read(const std::string& host_name) {
    std::ifstream in(host_name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> scratch_names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool scratch_make_read_only(const std::string& host_name) {
    if (::chmod(host_name.c_str(), 0444) != 0) return false;
    // Root can open a file for writing despite mode 0444, so an actual open decides whether the
    // bind mount is needed.
    const int probe = ::open(host_name.c_str(), O_RDWR | O_CLOEXEC);
    if (probe < 0) return true;  // the write bits are enough for this user
    ::close(probe);
    if (!have_private_mounts()) return false;
    const std::string path = absolute(host_name);
    if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    // Recorded before the remount, so scratch_leave unmounts it even if that step fails.
    g_mounts.push_back(path);
    // The first bind call ignores MS_RDONLY; a remount is what sets it.
    return ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

bool scratch_enter_small_disk(std::size_t bytes) {
    if (!have_private_mounts()) return false;
    const std::string path = absolute("small_disk");
    if (::mkdir(path.c_str(), 0700) != 0) return false;
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
    g_mounts.push_back(path);
    std::filesystem::current_path(path);
    return true;
}

int descriptors_in_use() {
    int count = 0;
    DIR* directory = ::opendir("/proc/self/fd");
    if (directory == nullptr) throw std::runtime_error("cannot list /proc/self/fd");
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(directory);
    return count - 1;  // less the listing's own descriptor
}

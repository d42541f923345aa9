// Helpers shared by the tests of the file services: names, byte patterns, a critical-error
// handler that throws, and a scratch working directory for the host files.
//
// The scratch directory is made with mkdtemp and entered with chdir, since drive 0 means the
// working directory; leaving it restores the previous working directory and removes it. Mounts
// (a read-only file, a tiny file system) are made only in a private mount namespace of the test
// process, so they vanish with it even if a test dies half-way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/platform/platform.h"

// The FileName for "NAME.EXT" (padded with blanks, letter case kept); text without a dot has a
// blank extension. Bytes are taken as they are, so "\x81" is code page 437's u-umlaut.
FileName file_name_of(std::string_view text, std::uint8_t drive = 0);

// The FileName of drive 0 whose 11 name bytes are those of `bytes` (which has 11 or more).
FileName file_name_of_bytes(std::string_view bytes);

// `length` bytes that differ from block to block and from zero, seeded so two files differ.
std::vector<std::uint8_t> pattern_bytes(std::size_t length, std::uint8_t seed = 1);

// A block of 128 copies of `byte`.
std::vector<std::uint8_t> filled_block(std::uint8_t byte);

// What the throwing handler throws.
struct CriticalError {
    int kind;
};
// A critical-error handler that does not return, as the run-time's does.
void throw_critical_error(int kind);

// --- The host's scratch working directory

// Makes a fresh directory and makes it the working directory.
void scratch_enter();
// Undoes scratch_enter and any mount made since: back to the previous working directory, the
// scratch directory removed.
void scratch_leave();
// Writes `bytes` to `host_name` in the working directory.
void scratch_write(const std::string& host_name, const std::vector<std::uint8_t>& bytes);
// The bytes of `host_name` in the working directory, if it exists.
std::optional<std::vector<std::uint8_t>> scratch_read(const std::string& host_name);
// The names in the working directory, sorted.
std::vector<std::string> scratch_names();
// Makes `host_name` refuse writes even to root (a read-only bind mount of the file onto
// itself; for other users, clearing its write bits is enough). False when this process may not
// do so, and the caller skips.
bool scratch_make_read_only(const std::string& host_name);
// Mounts a tmpfs of `bytes` on a new directory of the scratch directory and makes it the
// working directory. False when this process may not mount, and the caller skips.
bool scratch_enter_small_disk(std::size_t bytes);
// The number of descriptors this process holds open.
int descriptors_in_use();

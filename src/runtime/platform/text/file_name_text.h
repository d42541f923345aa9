// The host's text for the 11-byte names of the record-level file services, and the matching
// of such names against the names a directory holds.
//
// Pure procedures shared by the host files and the in-memory double, so both map and match
// names the same way. Nothing here touches the host; deciding what a directory holds is the
// caller's business.
//
// Conventions: host names are UTF-8 std::strings; an 11-byte name is 8 name bytes and 3
// extension bytes, each padded with blanks.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "runtime/platform/platform.h"

// The host name of `name` (its drive aside): "NAME.EXT" with the trailing blanks of each part
// trimmed and no dot when the extension is blank. Bytes from 0x80 up are read as code page
// 437 and written as UTF-8; bytes below stay as they are. An all-blank name gives "".
std::string file_name_text_host_name(const FileName& name);

// Whether the host can hold a file of this name in the working directory: not empty, no '/',
// no NUL byte, and not "." or "..", which always name directories.
bool file_name_text_host_can_hold(std::string_view host_name);

// Whether two host names are the same but for the case of ASCII letters.
bool file_name_text_equal_ignoring_case(std::string_view left, std::string_view right);

enum class FileNameMatchKind {
    exact,      // an entry of exactly the wanted name
    folded,     // no exact entry, and exactly one entry equal but for letter case
    none,       // no entry equal even ignoring case
    ambiguous,  // no exact entry, and two or more equal but for letter case
};

struct FileNameMatch {
    FileNameMatchKind kind;
    std::size_t index;  // the entry used, for `exact` and `folded`; 0 otherwise
};

// The entry among `entries` that `wanted` stands for: the exact one when there is one, else
// the single entry equal to it but for letter case. dBASE names are asked for in upper case
// while the files often lie in lower case; with two candidates neither is guessed at.
FileNameMatch file_name_text_pick(std::string_view wanted, std::span<const std::string> entries);

// The parts of a path as the commands name files by them: its folder, its last piece, its stem
// and extension, and whether its last piece fits in a name. Pure: nothing here asks the system.
#pragma once

#include <optional>
#include <string>

// The folder of `path`: "." for a bare name, "/" for a name right under the root.
std::string folder_of(const std::string& path);
// The folder of `path` as the front of a path: "dir/" for "dir/T.DBF", "" for a bare name.
std::string folder_prefix_of(const std::string& path);
// The last piece of `path`: the name of the file in its folder.
std::string base_name_of(const std::string& path);

// `path` as its stem (the folder with it) and its extension: from its last dot, in its last
// piece, without the dot; none where that piece has no dot.
struct NameParts {
    std::string stem;
    std::optional<std::string> extension;
};
NameParts name_parts(const std::string& path);

// Whether the last piece of `path` fits in the 255 bytes a name holds.
bool name_fits(const std::string& path);

// The parts of a path; see path_parts.h.
#include "commands/path_parts.h"

#include "commands/command_system.h"

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // For /T.DBF the slash is at 0, where the cut would leave an empty string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string folder_prefix_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string base_name_of(const std::string& path) {
    return path.substr(folder_prefix_of(path).size());
}

NameParts name_parts(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash is a folder's: in a.b/T, dot 1 < slash 3, so T has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {path, std::nullopt};
    }
    // A trailing dot gives an empty extension, not none.
    return {path.substr(0, dot), path.substr(dot + 1)};
}

bool name_fits(const std::string& path) {
    // Counts bytes, without the folder.
    return base_name_of(path).size() <= k_longest_name_piece;
}

// The walk over the tables of folder trees; see table_walk.h.
//
// A folder is listed whole before anything in it is given, so that its entries can be
// sorted; the listing keeps only the tables and the subfolders, their names back to back in
// one string, so that a folder of a million tables costs some twenty bytes a table.
#include "commands/table_walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "commands/command_files.h"
#include "commands/name_text.h"
#include "runtime/platform/interrupted_calls.h"

// One folder on the way down: its handle, its path as printed with a '/' behind it, and its
// sorted entries, each its kind's letter ('T' a table, 'F' a folder) and its name, 0 behind.
struct FolderFrame {
    SystemHandle handle = -1;
    std::string prefix;
    std::string names;
    std::vector<std::size_t> starts;  // where each entry starts in `names`, sorted
    std::size_t next = 0;             // the next of `starts` to give

    ~FolderFrame() {
        if (handle >= 0) g_command_system->close(handle);
    }
};

namespace {

constexpr char k_table_entry = 'T';
constexpr char k_folder_entry = 'F';

template <class Call>
int retried(Call call) {
    return retry_interrupted_status(call);
}

std::string failure_line(const std::string& path, int error) {
    return quoted_name(path) + ": " + std::strerror(error);
}

// The path of `name` inside the folder printed as `prefix`.
std::string joined(const std::string& prefix, const char* name) { return prefix + name; }

// The prefix of the paths inside the folder printed as `path`: no second '/' where it ends
// in one already.
std::string prefix_of(const std::string& path) {
    return !path.empty() && path.back() == '/' ? path : path + "/";
}

// Whether the entry at `a` comes before the one at `b` in path order: a folder's name is
// held as though a '/' stood behind it.
bool comes_before(const std::string& names, std::size_t a, std::size_t b) {
    const char* left = names.data() + a + 1;
    const char* right = names.data() + b + 1;
    const std::size_t left_size = std::strlen(left);
    const std::size_t right_size = std::strlen(right);
    const std::size_t common = std::min(left_size, right_size);
    const int order = std::memcmp(left, right, common);
    if (order != 0) return order < 0;
    const auto after = [&names](std::size_t at, std::size_t size, std::size_t from) -> int {
        if (from < size) return static_cast<unsigned char>(names[at + 1 + from]);
        return names[at] == k_folder_entry && from == size ? '/' : -1;
    };
    return after(a, left_size, common) < after(b, right_size, common);
}

// What the walk makes of an entry: a table, a folder to walk, or nothing; an error where its
// status could not be read.
int entry_kind(const FolderFrame& frame, const FolderEntry& entry, char* kind) {
    *kind = 0;
    PathKind seen = entry.kind;
    // What the entry is, itself or where its links lead: 0, or the error of the call.
    const auto ask = [&](SystemLinks links) {
        PathStatus status = {};
        const int error = retried([&] {
            return g_command_system->entry_status(frame.handle, entry.name.c_str(), links, &status);
        });
        if (error == 0) seen = status.kind;
        return error;
    };
    if (seen == PathKind::missing) {
        // The listing did not tell: the entry itself is asked.
        if (const int error = ask(SystemLinks::refuse)) return error;
    }
    if (seen == PathKind::folder) {
        *kind = k_folder_entry;
        return 0;
    }
    if (!table_walk_names_table(entry.name)) return 0;
    if (seen == PathKind::symbolic_link) {
        // A link is a table where it leads to a regular file; a link to a folder is passed.
        if (const int error = ask(SystemLinks::follow)) return error;
    }
    if (seen == PathKind::regular) *kind = k_table_entry;
    return 0;
}

// Lists the open folder of `frame` whole and sorts it; the error of a failure, else 0. An
// entry whose status cannot be read is given as a table, so that its judgement says why.
int list_folder(FolderFrame& frame, std::uint64_t& found) {
    std::vector<FolderEntry> entries;
    for (;;) {
        const int error =
            retried([&] { return g_command_system->read_folder(frame.handle, &entries); });
        if (error != 0) return error;
        if (entries.empty()) break;
        for (const FolderEntry& entry : entries) {
            char kind = 0;
            if (entry_kind(frame, entry, &kind) != 0) kind = k_table_entry;
            if (kind == 0) continue;
            if (kind == k_table_entry) ++found;
            frame.starts.push_back(frame.names.size());
            frame.names += kind;
            frame.names += entry.name;
            frame.names += '\0';
        }
    }
    frame.names.shrink_to_fit();
    std::sort(frame.starts.begin(), frame.starts.end(),
              [&frame](std::size_t a, std::size_t b) { return comes_before(frame.names, a, b); });
    return 0;
}

// Opens and lists the folder `name` of the frame on top (or the path `name` where there is
// none), printed as `path`; the folder's path with its error where that fails.
std::optional<WalkedPath> enter_folder(TableWalk& walk, const std::string& name,
                                       const std::string& path) {
    auto frame = std::make_unique<FolderFrame>();
    const SystemHandle parent = walk.frames.empty() ? -1 : walk.frames.back()->handle;
    int error = retried([&] {
        return g_command_system->open_folder(parent, name.c_str(), SystemLinks::refuse,
                                             &frame->handle);
    });
    if (error == ENOENT || error == ELOOP || error == ENOTDIR) {
        // Gone, or no longer a folder, since it was listed: there is nothing in it to walk.
        if (parent >= 0) return std::nullopt;
    }
    if (error == 0) error = list_folder(*frame, walk.found);
    if (error != 0) {
        walk.found += 1;
        return WalkedPath{path, failure_line(path, error)};
    }
    frame->prefix = prefix_of(path);
    walk.frames.push_back(std::move(frame));
    return std::nullopt;
}

// A name given: a table as it is named, or, walking folders, a folder to walk. A link to a
// folder given by name is walked: the user named it.
std::optional<WalkedPath> take_operand(TableWalk& walk, const std::string& operand) {
    if (walk.folders == WalkFolders::recursive) {
        PathStatus status = {};
        const int error =
            retried([&] { return g_command_system->target_status(operand.c_str(), &status); });
        if (error == 0 && status.kind == PathKind::folder) {
            std::string opened = operand;
            PathStatus itself = {};
            if (retried([&] { return g_command_system->path_status(operand.c_str(), &itself); }) ==
                    0 &&
                itself.kind == PathKind::symbolic_link) {
                try {
                    const std::optional<std::string> absolute = command_absolute_path(operand);
                    if (!absolute) command_fail(operand, ENAMETOOLONG);
                    opened = *absolute;
                } catch (const CommandFailure& failure) {
                    walk.found += 1;
                    return WalkedPath{operand, failure.what()};
                }
            }
            return enter_folder(walk, opened, operand);
        }
    }
    walk.found += 1;
    return WalkedPath{operand, std::nullopt};
}

}  // namespace

TableWalk::TableWalk(std::vector<std::string> named, WalkFolders how)
    : operands(std::move(named)), folders(how) {}

TableWalk::~TableWalk() {
    while (!frames.empty()) frames.pop_back();
}

bool table_walk_names_table(const std::string& name) {
    if (name.size() < 4) return false;
    const std::string end = name.substr(name.size() - 4);
    return end[0] == '.' && (end[1] == 'd' || end[1] == 'D') && (end[2] == 'b' || end[2] == 'B') &&
           (end[3] == 'f' || end[3] == 'F');
}

std::optional<WalkedPath> table_walk_next(TableWalk& walk) {
    for (;;) {
        if (walk.frames.empty()) {
            if (walk.next_operand >= walk.operands.size()) return std::nullopt;
            const std::string operand = walk.operands[walk.next_operand++];
            if (std::optional<WalkedPath> given = take_operand(walk, operand)) return given;
            continue;
        }
        FolderFrame& frame = *walk.frames.back();
        if (frame.next >= frame.starts.size()) {
            walk.frames.pop_back();
            continue;
        }
        const std::size_t at = frame.starts[frame.next++];
        const char* name = frame.names.data() + at + 1;
        const std::string path = joined(frame.prefix, name);
        if (frame.names[at] == k_table_entry) return WalkedPath{path, std::nullopt};
        if (std::optional<WalkedPath> unlisted = enter_folder(walk, name, path)) return unlisted;
    }
}

// The tables a command for many tables names, one at a time and in path order: each file
// named as it is, and with `recursive` each folder named walked for the regular files whose
// names end in ".dbf" in any letter case, a link to such a file judged as the file, a link to
// a folder never walked into (a folder named on the command line is walked even where the
// name is a link to it, as `find -H` walks one).
//
// Path order is the byte order of the whole paths (as `LC_ALL=C sort` sorts them), whatever
// order the host lists a folder in: a folder's entries are sorted, each folder's name with a
// '/' behind it, so that "A.DBF" comes before "A/" and "A/" before "A0.DBF". The names given
// are walked in the order given.
//
// What the walk holds at any time is the listing of each folder on the way down to where it
// is, never the tables found so far: its memory stays flat whatever their number. Each folder
// on that way stays open, so that a subfolder is opened inside it, never through a link put
// in its place since it was listed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_system.h"

// A path the walk gives: a table to judge, or a folder it could not list (with the line for
// stderr that says why).
struct WalkedPath {
    std::string path;
    std::optional<std::string> error;
};

enum class WalkFolders { no, recursive };

struct FolderFrame;

struct TableWalk {
    std::vector<std::string> operands;
    WalkFolders folders;
    std::size_t next_operand = 0;
    std::vector<std::unique_ptr<FolderFrame>> frames;  // the folders on the way down
    std::uint64_t found = 0;                           // paths given so far

    TableWalk(std::vector<std::string> named, WalkFolders how);
    ~TableWalk();
    TableWalk(const TableWalk&) = delete;
    TableWalk& operator=(const TableWalk&) = delete;
};

// The next path in path order, or none once every name given is walked. Never throws for a
// file or folder it cannot read: that is a WalkedPath with its error.
std::optional<WalkedPath> table_walk_next(TableWalk& walk);

// Whether `name` ends in ".dbf", in any letter case.
bool table_walk_names_table(const std::string& name);

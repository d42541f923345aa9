// The compiled terminfo entry of a terminal type, found in the database folders as ncurses
// finds it on Debian and read with as few system calls as a file can be read with.
//
// The folders, in order: $TERMINFO, $HOME/.terminfo, each folder of $TERMINFO_DIRS, then the
// system folders /etc/terminfo, /lib/terminfo and /usr/share/terminfo. An empty element of
// $TERMINFO_DIRS stands for /etc/terminfo, as ncurses' compiled-in default folder on Debian.
// In a folder the entry is <first character>/<name>, or else <the first character's two
// hexadecimal digits>/<name>, as a file system that ignores case keeps it (ncurses on Linux
// looks only at the first form). The first file that holds a usable entry is the type's; a
// file that is missing, unreadable, too large or not a whole entry is passed over, as
// ncurses passes it over.
//
// The name comes from outside (the environment): one that is empty, starts with '.', holds a
// '/' or is longer than a file name is refused, so that it can only ever name a file inside
// a folder of the database.
#pragma once

#include <cstddef>

#include "runtime/platform/text/terminfo_entry.h"

// What the look-up found: the file's bytes and their reading, which points into them (so
// the record is not copied). `entry.usable` is false when nothing usable was found.
// Not copied: `entry` points into `bytes`, so a copy would read the bytes of the original.
struct HostTerminfoEntry {
    HostTerminfoEntry() = default;
    HostTerminfoEntry(const HostTerminfoEntry&) = delete;
    HostTerminfoEntry& operator=(const HostTerminfoEntry&) = delete;

    char bytes[k_terminfo_entry_limit + 1];  // one byte more, to see a file that is too large
    std::size_t size;
    TerminfoEntry entry;
};

// Looks for the entry of terminal type `name` (null: none) and fills `found`.
void host_terminfo_find(const char* name, HostTerminfoEntry& found);

// A compiled terminfo entry read from its bytes: the string capabilities the host terminal
// takes its control strings and key sequences from (standard ones by their place in the
// standard order of term.h, extended ones by name), and the flags that make a type unfit to
// drive a screen.
//
// Pure: the caller reads the file and keeps its bytes while the entry is in use. Both
// formats tic writes are read, the legacy one (magic 0432, numbers of 16 bits) and the one
// with numbers of 32 bits (magic 01036), each with the extended section ncurses writes after
// the string table. Every count and offset is held against the bytes when the entry is
// read: an entry that does not hold together (a wrong magic, a negative count, a section
// that runs past the end, an extended section cut short) is not usable, and no lookup ever
// reads outside the bytes given.
//
// Conventions: all integers are little-endian; a string offset of -1 means absent, -2
// cancelled, and an offset past the table, or a string with no NUL before the table's end,
// counts as absent as it does for ncurses. Extended names are found after the extended
// values in their table, which starts where the values' lengths add up to (as ncurses finds
// it), and the first name that matches wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The most a compiled entry may take; a larger file is not read as one.
inline constexpr std::size_t k_terminfo_entry_limit = 32768;

// Standard boolean capabilities, by their place in the standard order.
enum class TerminfoFlag : std::uint16_t {
    gn = 6,  // generic_type: the type names a class of terminals, not one
    hc = 7,  // hard_copy: a printing terminal
};

// The standard string capabilities the host terminal uses, by their place in the standard
// order (any other place may be asked for too).
enum class TerminfoString : std::uint16_t {
    bel = 1,
    cr = 2,
    csr = 3,
    clear = 5,
    el = 6,
    ed = 7,
    cup = 10,
    civis = 13,
    cnorm = 16,
    cvvis = 20,
    sgr0 = 39,
    kdch1 = 59,
    kcud1 = 61,
    kf1 = 66,
    kf10 = 67,
    kf2 = 68,
    kf3 = 69,
    kf4 = 70,
    kf5 = 71,
    kf6 = 72,
    kf7 = 73,
    kf8 = 74,
    kf9 = 75,
    khome = 76,
    kich1 = 77,
    kcub1 = 79,
    knp = 81,
    kpp = 82,
    kcuf1 = 83,
    kcuu1 = 87,
    rmkx = 88,
    smkx = 89,
    ind = 129,
    kend = 164,
    kf11 = 216,
    kf12 = 217,
};

enum class TerminfoPresence : std::uint8_t { present, absent, cancelled };

// A string capability: its text (without the NUL) when present, else empty.
struct TerminfoValue {
    TerminfoPresence presence;
    std::string_view text;
};

// Where a string table lies in the entry's bytes.
struct TerminfoTable {
    std::size_t at;
    std::size_t size;
};

// The entry's sections as offsets into `bytes`, all checked to lie inside it; the rest is
// meaningless when `usable` is false.
struct TerminfoEntry {
    std::string_view bytes;
    bool usable;
    std::size_t flags_at, flag_count;
    std::size_t string_offsets_at, string_count;
    TerminfoTable strings;
    std::size_t extended_offsets_at, extended_string_count;  // the extended strings' values
    std::size_t extended_names_at;  // the name offsets of the extended strings
    TerminfoTable extended_table;   // values, then names
    TerminfoTable extended_names;   // the part of it the names take
};

// Reads the sections of the compiled entry in `bytes`, which must outlive the result.
TerminfoEntry terminfo_entry_read(std::string_view bytes);

// Whether a usable entry sets the flag.
bool terminfo_flag(const TerminfoEntry& entry, TerminfoFlag flag);

// A standard string capability; absent in an entry that is not usable.
TerminfoValue terminfo_string(const TerminfoEntry& entry, TerminfoString capability);

// An extended string capability by name (Ss, kLFT5...); absent in an entry that is not
// usable, and for a name that is not an extended string of the entry.
TerminfoValue terminfo_extended_string(const TerminfoEntry& entry, std::string_view name);

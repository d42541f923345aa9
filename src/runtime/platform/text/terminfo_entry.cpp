// The reading of a compiled terminfo entry; see terminfo_entry.h for what is read.
//
// All the checking is done once, when the entry is read: the sections are taken one after
// the other with a cursor that refuses any that would run past the end (the counts are
// below 65536 and the entry at most k_terminfo_entry_limit bytes, so no size can overflow).
// A lookup then reads inside those sections only, and a string only up to its table's end.
#include "runtime/platform/text/terminfo_entry.h"

#include <algorithm>

namespace {

constexpr std::uint16_t k_legacy_magic = 0432;
constexpr std::uint16_t k_wide_numbers_magic = 01036;
constexpr std::size_t k_header_size = 12;
constexpr std::uint16_t k_absent_offset = 0xFFFF;     // -1
constexpr std::uint16_t k_cancelled_offset = 0xFFFE;  // -2

constexpr TerminfoValue k_absent = {TerminfoPresence::absent, {}};

std::uint16_t word_at(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

// The sections in their order: each is taken only where it fits in what is left.
struct SectionCursor {
    std::string_view bytes;
    std::size_t at;
    bool fits;
};

// Where a section of `size` bytes starts; once one does not fit, none does.
std::size_t cursor_take(SectionCursor& cursor, std::size_t size) {
    const std::size_t start = cursor.at;
    if (!cursor.fits || size > cursor.bytes.size() - cursor.at) {
        cursor.fits = false;
    } else {
        cursor.at += size;
    }
    return start;
}

// Numbers and the extended header start at an even offset: a pad byte comes first.
void cursor_align(SectionCursor& cursor) {
    if (cursor.at % 2 != 0) cursor_take(cursor, 1);
}

// Header counts, each a 16-bit word. They are signed, but a negative one read as unsigned
// is larger than any entry, so the sections it counts never fit.
bool cursor_counts(SectionCursor& cursor, std::size_t* counts, std::size_t how_many) {
    const std::size_t at = cursor_take(cursor, 2 * how_many);
    for (std::size_t i = 0; cursor.fits && i < how_many; ++i) {
        counts[i] = word_at(cursor.bytes, at + 2 * i);
    }
    return cursor.fits;
}

// The string an offset word gives in a table.
TerminfoValue table_string(std::string_view bytes, TerminfoTable table, std::uint16_t offset) {
    if (offset == k_cancelled_offset) return {TerminfoPresence::cancelled, {}};
    if (offset == k_absent_offset || offset >= table.size) return k_absent;
    const std::string_view rest = bytes.substr(table.at + offset, table.size - offset);
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos) return k_absent;
    return {TerminfoPresence::present, rest.substr(0, end)};
}

// The extended section after the string table, when there is one.
bool read_extended(SectionCursor& cursor, std::size_t number_size, TerminfoEntry& entry) {
    if (cursor.at < cursor.bytes.size()) cursor_align(cursor);
    if (cursor.fits && cursor.at == cursor.bytes.size()) return true;
    // Flags, numbers, strings, the items of the table (values and names; the counts say as
    // much) and the table's size.
    std::size_t counts[5];
    if (!cursor_counts(cursor, counts, 5)) return false;
    const std::size_t flag_count = counts[0];
    const std::size_t number_count = counts[1];
    const std::size_t string_count = counts[2];
    const std::size_t table_size = counts[4];
    cursor_take(cursor, flag_count);
    cursor_align(cursor);
    cursor_take(cursor, number_count * number_size);
    entry.extended_offsets_at = cursor_take(cursor, 2 * string_count);
    entry.extended_string_count = string_count;
    // The names of the flags and the numbers come first.
    cursor_take(cursor, 2 * (flag_count + number_count));
    entry.extended_names_at = cursor_take(cursor, 2 * string_count);
    const std::size_t table_at = cursor_take(cursor, table_size);
    if (!cursor.fits) return false;

    entry.extended_table = {table_at, table_size};
    std::size_t values_size = 0;
    for (std::size_t i = 0; i < string_count; ++i) {
        const TerminfoValue value =
            table_string(cursor.bytes, entry.extended_table,
                         word_at(cursor.bytes, entry.extended_offsets_at + 2 * i));
        if (value.presence == TerminfoPresence::present) values_size += value.text.size() + 1;
    }
    values_size = std::min(values_size, table_size);
    entry.extended_names = {table_at + values_size, table_size - values_size};
    return true;
}

}  // namespace

TerminfoEntry terminfo_entry_read(std::string_view bytes) {
    TerminfoEntry entry = {};
    entry.bytes = bytes;
    entry.usable = false;
    if (bytes.size() < k_header_size || bytes.size() > k_terminfo_entry_limit) return entry;
    const std::uint16_t magic = word_at(bytes, 0);
    if (magic != k_legacy_magic && magic != k_wide_numbers_magic) return entry;
    const std::size_t number_size = magic == k_wide_numbers_magic ? 4 : 2;

    SectionCursor cursor = {bytes, 2, true};
    // The names' size, flags, numbers, strings and the string table's size.
    std::size_t counts[5];
    if (!cursor_counts(cursor, counts, 5)) return entry;
    cursor_take(cursor, counts[0]);
    entry.flags_at = cursor_take(cursor, counts[1]);
    entry.flag_count = counts[1];
    cursor_align(cursor);
    cursor_take(cursor, counts[2] * number_size);
    entry.string_offsets_at = cursor_take(cursor, 2 * counts[3]);
    entry.string_count = counts[3];
    entry.strings = {cursor_take(cursor, counts[4]), counts[4]};
    if (!cursor.fits) return entry;
    entry.usable = read_extended(cursor, number_size, entry);
    return entry;
}

bool terminfo_flag(const TerminfoEntry& entry, TerminfoFlag flag) {
    const auto place = static_cast<std::size_t>(flag);
    // tic writes a set flag as 1 and nothing else; ncurses takes no other byte for set.
    return entry.usable && place < entry.flag_count && entry.bytes[entry.flags_at + place] == 1;
}

TerminfoValue terminfo_string(const TerminfoEntry& entry, TerminfoString capability) {
    const auto place = static_cast<std::size_t>(capability);
    if (!entry.usable || place >= entry.string_count) return k_absent;
    return table_string(entry.bytes, entry.strings,
                        word_at(entry.bytes, entry.string_offsets_at + 2 * place));
}

TerminfoValue terminfo_extended_string(const TerminfoEntry& entry, std::string_view name) {
    if (!entry.usable) return k_absent;
    for (std::size_t i = 0; i < entry.extended_string_count; ++i) {
        const TerminfoValue found =
            table_string(entry.bytes, entry.extended_names,
                         word_at(entry.bytes, entry.extended_names_at + 2 * i));
        if (found.presence != TerminfoPresence::present || found.text != name) continue;
        return table_string(entry.bytes, entry.extended_table,
                            word_at(entry.bytes, entry.extended_offsets_at + 2 * i));
    }
    return k_absent;
}

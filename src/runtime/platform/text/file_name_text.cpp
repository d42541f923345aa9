// The host's text for 11-byte file names, and case-insensitive matching; see file_name_text.h.
#include "runtime/platform/text/file_name_text.h"

#include <cstdint>

#include "runtime/platform/text/ascii.h"
#include "runtime/platform/text/cp437.h"

namespace {

// Turns each blank-padded part of an 11-byte name into text, and compares such text with directory
// entries byte by byte. Building a name and picking an entry share no state: a caller passes the
// built text to the pick as the wanted name. Only ASCII letters fold, so accented letters must
// match exactly.
constexpr std::size_t k_name_part_length = 8;
constexpr std::size_t k_extension_part_length = 3;

// Appends `length` bytes of `part` less its trailing blanks, high bytes as UTF-8.
void append_part(std::string& text, const std::uint8_t* part, std::size_t length) {
    while (length > 0 && part[length - 1] == ' ') --length;
    // Blanks inside the part survive the trim: "A B" padded to 8 bytes gives "A B".
    for (std::size_t at = 0; at < length; ++at) {
        const std::uint8_t byte = part[at];
        if (byte < 0x80) {
            text.push_back(static_cast<char>(byte));
            continue;
        }
        char utf8[4];
        const int utf8_length = cp437_to_utf8(byte, utf8);
        text.append(utf8, static_cast<std::size_t>(utf8_length));
    }
}

}  // namespace

std::string file_name_text_host_name(const FileName& name) {
    std::string text;
    append_part(text, name.name, k_name_part_length);
    std::string extension;
    append_part(extension, name.name + k_name_part_length, k_extension_part_length);
    // Tested after trimming, so a blank name with extension "TXT" still gives ".TXT".
    if (!extension.empty()) {
        text.push_back('.');
        text += extension;
    }
    return text;
}

bool file_name_text_host_can_hold(std::string_view host_name) {
    if (host_name.empty() || host_name == "." || host_name == "..") return false;
    // Name bytes below 0x80 are copied unchanged, so a built name can contain either byte.
    return host_name.find('/') == std::string_view::npos &&
           host_name.find('\0') == std::string_view::npos;
}

bool file_name_text_equal_ignoring_case(std::string_view left, std::string_view right) {
    // Also keeps right[at] in range below.
    if (left.size() != right.size()) return false;
    for (std::size_t at = 0; at < left.size(); ++at) {
        if (ascii_upper(left[at]) != ascii_upper(right[at])) return false;
    }
    return true;
}

FileNameMatch file_name_text_pick(std::string_view wanted, std::span<const std::string> entries) {
    std::size_t folded_count = 0;
    std::size_t folded_index = 0;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        // An exact entry wins even after folded ones: wanting "A.DBF" among "a.dbf", "A.DBF" gives
        // index 1, so the scan cannot stop early at folded matches.
        if (entries[index] == wanted) return {FileNameMatchKind::exact, index};
        if (file_name_text_equal_ignoring_case(entries[index], wanted)) {
            if (folded_count == 0) folded_index = index;
            ++folded_count;
        }
    }
    if (folded_count == 1) return {FileNameMatchKind::folded, folded_index};
    if (folded_count == 0) return {FileNameMatchKind::none, 0};
    return {FileNameMatchKind::ambiguous, 0};
}

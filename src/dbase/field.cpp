// One field of a table; see field.h.
#include "dbase/field.h"

#include <algorithm>
#include <string_view>

#include "dbase/header_geometry.h"
#include "dbase/update_date.h"

namespace {

// A descriptor's name takes its first 11 bytes: at most 10 name bytes and a zero.
constexpr std::size_t k_name_bytes = 11;
constexpr std::size_t k_longest_name = 10;
// The widest number field readers take: a descriptor length byte of 255 none writes.
constexpr std::uint8_t k_widest_number = 254;

bool is_letter(std::uint8_t byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}
bool is_digit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }
bool is_name_byte(std::uint8_t byte) { return is_letter(byte) || is_digit(byte) || byte == '_'; }

bool all_of_byte(std::span<const std::uint8_t> value, std::uint8_t byte) {
    return std::all_of(value.begin(), value.end(), [byte](std::uint8_t b) { return b == byte; });
}

// Blanks, then an optional sign and digits with at most `decimals` of them behind one point (at
// least one digit in all), or a mantissa and an exponent as ArcView and others write large
// and small reals ("1.111049E-01"); then nothing, or blanks, or zero bytes behind a number
// that starts the field (the writers that left-align their numbers pad them so, and readers
// stop at the first).
bool reads_as_number(std::span<const std::uint8_t> value, unsigned decimals) {
    std::size_t at = 0;
    while (at < value.size() && value[at] == ' ') ++at;
    if (at == value.size()) return true;  // all blanks: no value
    const bool left_aligned = at == 0;
    if (value[at] == '-' || value[at] == '+') ++at;
    std::size_t digits = 0;
    while (at < value.size() && is_digit(value[at])) ++at, ++digits;
    std::size_t after = 0;
    if (at < value.size() && value[at] == '.') {
        ++at;
        while (at < value.size() && is_digit(value[at])) ++at, ++after;
    }
    if (digits + after == 0) return false;
    bool exponent = false;
    if (at < value.size() && (value[at] == 'E' || value[at] == 'e')) {
        ++at;
        if (at < value.size() && (value[at] == '-' || value[at] == '+')) ++at;
        std::size_t exponent_digits = 0;
        while (at < value.size() && is_digit(value[at])) ++at, ++exponent_digits;
        if (exponent_digits == 0) return false;
        exponent = true;
    }
    if (!exponent && after > decimals) return false;
    if (at == value.size()) return true;
    // What stands behind the number: blanks, or zero bytes (and blanks) behind a number that
    // starts the field.
    const bool padded_by_zeros = left_aligned && value[at] == 0;
    for (; at < value.size(); ++at) {
        if (value[at] != ' ' && !(padded_by_zeros && value[at] == 0)) return false;
    }
    return true;
}

// Blanks, then digits to the end.
bool reads_as_block_number(std::span<const std::uint8_t> value) {
    std::size_t at = 0;
    while (at < value.size() && value[at] == ' ') ++at;
    return std::all_of(value.begin() + static_cast<std::ptrdiff_t>(at), value.end(), is_digit);
}

bool reads_as_date(std::span<const std::uint8_t> value) {
    if (value.size() != 8) return false;
    if (all_of_byte(value, ' ') || all_of_byte(value, '0')) return true;
    return is_calendar_date_text(value.data());
}

bool reads_as_logical(std::span<const std::uint8_t> value) {
    static constexpr std::string_view k_logical = "?YyNnTtFf ";
    return value.size() == 1 &&
           k_logical.find(static_cast<char>(value[0])) != std::string_view::npos;
}

}  // namespace

std::optional<FieldFacts> field_from_descriptor(std::span<const std::uint8_t> descriptor,
                                                DescriptorFamily family) {
    const bool other_member = family == DescriptorFamily::other_member;
    std::size_t name_length = 0;
    while (name_length < k_name_bytes && descriptor[name_length] != 0) ++name_length;
    if (name_length == 0 || name_length > k_longest_name) return std::nullopt;
    if (!is_letter(descriptor[0]) && !(other_member && descriptor[0] == '_')) return std::nullopt;
    for (std::size_t at = 0; at < name_length; ++at) {
        if (!is_name_byte(descriptor[at])) return std::nullopt;
    }
    const auto type = static_cast<char>(descriptor[k_descriptor_type_byte]);
    const std::uint8_t length = descriptor[k_descriptor_length_byte];
    const std::uint8_t decimals = descriptor[k_descriptor_decimals_byte];
    bool allowed = false;
    bool judged = true;
    switch (type) {
        case 'C': allowed = length >= 1 && decimals == 0; break;
        case 'D':
        case 'L':
        case 'M': allowed = length == field_fixed_length(type) && decimals == 0; break;
        case 'N':
        case 'F':
            allowed = length >= 1 && length <= k_widest_number &&
                      (decimals == 0 || decimals + 2 <= length);
            break;
        default: break;
    }
    if (!allowed && other_member) {
        // Visual FoxPro's memo fields are 4 bytes, and its types and flags are its own.
        const auto type_byte = static_cast<std::uint8_t>(type);
        const bool type_named = is_name_byte(type_byte) || type == '@' || type == '+';
        if (!type_named || length == 0) return std::nullopt;
        allowed = true;
        judged = false;
    }
    if (!allowed) return std::nullopt;
    return FieldFacts{std::string(descriptor.begin(),
                                  descriptor.begin() + static_cast<std::ptrdiff_t>(name_length)),
                      type, length, decimals, judged};
}

std::vector<std::uint8_t> descriptor_bytes(const FieldFacts& field) {
    std::vector<std::uint8_t> bytes(k_header_record_size, 0);
    std::copy_n(field.name.begin(), std::min(field.name.size(), k_longest_name), bytes.begin());
    bytes[k_descriptor_type_byte] = static_cast<std::uint8_t>(field.type);
    bytes[k_descriptor_length_byte] = field.length;
    bytes[k_descriptor_decimals_byte] = field.decimals;
    return bytes;
}

std::optional<std::uint8_t> field_fixed_length(char type) {
    switch (type) {
        case 'D': return 8;
        case 'L': return 1;
        case 'M': return 10;
        default: return std::nullopt;
    }
}

std::string field_text(const FieldFacts& field) {
    std::string text = field.name + " " + field.type;
    if (field_fixed_length(field.type) == field.length) return text;
    text += "(" + std::to_string(field.length);
    if (field.type == 'N' || field.decimals != 0) text += "," + std::to_string(field.decimals);
    return text + ")";
}

bool field_wider_than_dbase3(const FieldFacts& field) {
    return (field.type == 'N' || field.type == 'F') && field.length > k_widest_dbase3_number;
}

bool field_value_reads(const FieldFacts& field, std::span<const std::uint8_t> value) {
    if (!field.judged) return true;
    switch (field.type) {
        case 'N':
        case 'F':
            return reads_as_number(value, field.decimals) ||
                   (value[0] == '*' && all_of_byte(value, '*'));
        case 'D': return reads_as_date(value);
        case 'L': return reads_as_logical(value);
        case 'M': return reads_as_block_number(value);
        default: return true;
    }
}

const char* field_value_kind(char type, std::uint64_t count) {
    const bool one = count == 1;
    switch (type) {
        case 'N':
        case 'F': return one ? "a number" : "numbers";
        case 'D': return one ? "a date" : "dates";
        case 'L': return one ? "a logical value" : "logical values";
        case 'M': return one ? "a memo block number" : "memo block numbers";
        default: return "text";
    }
}

bool is_deletion_flag(std::uint8_t flag) { return flag == ' ' || flag == '*'; }

// Names as the commands print them; see name_text.h.
#include "commands/name_text.h"

#include <algorithm>
#include <cstdint>

namespace {

// The length of the UTF-8 sequence at `at`, or 0 when the bytes there are not one.
std::size_t utf8_length_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<std::uint8_t>(text[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3F);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    if (code >= 0x80 && code <= 0x9F) return 0;  // C1 controls: terminals act on them
    return length;
}

bool is_control(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

std::string escaped_byte(std::uint8_t byte) {
    switch (byte) {
        case '\a': return "\\a";
        case '\b': return "\\b";
        case '\t': return "\\t";
        case '\n': return "\\n";
        case '\v': return "\\v";
        case '\f': return "\\f";
        case '\r': return "\\r";
        default: break;
    }
    const char digits[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                           static_cast<char>('0' + ((byte >> 3) & 7)),
                           static_cast<char>('0' + (byte & 7)), '\0'};
    return digits;
}

}  // namespace

bool name_needs_quoting(std::string_view name) {
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = utf8_length_at(name, at);
        if (length == 0 || (length == 1 && is_control(static_cast<std::uint8_t>(name[at])))) {
            return true;
        }
        at += length;
    }
    return false;
}

std::string quoted_name(std::string_view name) {
    if (!name_needs_quoting(name)) return std::string(name);
    std::string quoted;
    bool in_quotes = false;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = utf8_length_at(name, at);
        const auto byte = static_cast<std::uint8_t>(name[at]);
        if (length == 0 || (length == 1 && is_control(byte))) {
            if (in_quotes) quoted += "'";
            in_quotes = false;
            quoted += "$'" + escaped_byte(byte) + "'";
            at += 1;
            continue;
        }
        if (!in_quotes) quoted += "'";
        in_quotes = true;
        if (name[at] == '\'') {
            quoted += "'\\''";
        } else {
            quoted.append(name.substr(at, length));
        }
        at += length;
    }
    if (in_quotes) quoted += "'";
    return quoted;
}

std::string name_as_utf8(std::string_view name) {
    std::string text;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = utf8_length_at(name, at);
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            at += 1;
        } else {
            text.append(name.substr(at, length));
            at += length;
        }
    }
    return text;
}

std::string shell_word(const std::string& given) {
    // A name that starts with '-' would read as an option.
    const std::string text = !given.empty() && given[0] == '-' ? "./" + given : given;
    if (name_needs_quoting(text)) return quoted_name(text);
    const bool safe = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-' || c == '/' || c == '+' || c == ',';
    });
    if (safe) return text;
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

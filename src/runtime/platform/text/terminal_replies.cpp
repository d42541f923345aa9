// What a terminal sends that is no key; see terminal_replies.h.
//
// A control string is never kept whole: only its first bytes, as many as the caller's head
// holds, so that a reply worth taking can be read once the string ends, while a runaway
// string costs nothing.
#include "runtime/platform/text/terminal_replies.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::uint8_t k_escape = 0x1B;
constexpr std::uint8_t k_bell = 0x07;

// < = > ? as the first parameter byte: a private sequence, which no key sends.
bool is_private_marker(std::uint8_t byte) { return byte >= 0x3C && byte <= 0x3F; }

// The largest cursor style DECSCUSR takes.
constexpr int k_most_cursor_style = 6;

}  // namespace

bool opens_string_at_once(std::uint8_t byte) { return byte == ']' || byte == '_' || byte == '^'; }
bool may_open_string(std::uint8_t byte) { return byte == 'P' || byte == 'X'; }

// A private one (device attributes ESC [ ? 6 c, ESC [ > 41;380;0 c, SGR mouse
// ESC [ < 0;3;4 M, and the like), an X10 mouse report, a status report (final n), a window
// report (final t) or a mode report (intermediate $, final y).
bool is_terminal_report(const std::uint8_t* bytes, std::size_t length) {
    const std::uint8_t final_byte = bytes[length - 1];
    if (length > 3 && is_private_marker(bytes[2])) return true;
    if (bytes[2] == 'M' && length == k_x10_mouse_length) return true;
    if (final_byte == 'n' || final_byte == 't') return true;
    return final_byte == 'y' && length > 3 && bytes[length - 2] == '$';
}

// A cursor position (row;column R; a Ctrl or Shift F3 in xterm's old form has the same
// bytes, and is no key the editor uses either) and a mouse report in urxvt's form
// (button;column;row M).
bool is_parameter_report(std::uint8_t final_byte, std::size_t count) {
    return (final_byte == 'R' && count == 2) || (final_byte == 'M' && count == 3);
}

bool starts_report(const std::uint8_t* bytes, std::size_t length) {
    return length > 2 && bytes[1] == '[' && (bytes[2] == 'M' || is_private_marker(bytes[2]));
}

void keep_string_byte(std::span<std::uint8_t> head, std::uint8_t& length, std::uint8_t byte) {
    if (length < head.size()) {
        head[length++] = byte;
    } else {
        length = static_cast<std::uint8_t>(head.size() + 1);
    }
}

std::uint8_t string_reply_cursor_style(std::span<const std::uint8_t> head, std::size_t length) {
    if (length > head.size()) return 0;
    const std::string_view text(reinterpret_cast<const char*>(head.data()), length);
    constexpr std::string_view k_opening = "P1$r";
    constexpr std::string_view k_closing = " q";
    if (!text.starts_with(k_opening) || !text.ends_with(k_closing) ||
        text.size() <= k_opening.size() + k_closing.size()) {
        return 0;
    }
    const std::string_view digits =
        text.substr(k_opening.size(), text.size() - k_opening.size() - k_closing.size());
    int style = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9') return 0;
        style = std::min(style * 10 + (digit - '0'), k_most_cursor_style + 1);
    }
    if (style > k_most_cursor_style) return 0;
    return static_cast<std::uint8_t>(style + 1);
}

// An ESC and another byte end the string and are read anew; so does a control byte (a reply
// holds none), so that a runaway string never takes a Ctrl+C or an Enter.
StringStep string_step(bool after_escape, std::uint8_t byte) {
    if (after_escape) return byte == '\\' ? StringStep::ended : StringStep::escape_before;
    if (byte == k_bell) return StringStep::ended;
    if (byte == k_escape) return StringStep::escape;
    if (byte < 0x20) return StringStep::ended_before;
    return StringStep::kept;
}

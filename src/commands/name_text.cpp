// File names as printed text; see name_text.h.
#include "commands/name_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/values/utf8_sequence.h"

namespace {

enum class PieceKind {
    printable,   // a character printed as it stands
    control,     // C0, DEL or C1
    ill_formed,  // bytes that are no UTF-8
};

// One character of a name, or one ill-formed part of it.
struct NamePiece {
    std::size_t length;
    PieceKind kind;
};

unsigned char byte_at(std::string_view name, std::size_t at) {
    return static_cast<unsigned char>(name[at]);
}

// The piece that starts at `at`. An ill-formed piece is the lead byte and those after it that
// could still have continued a well-formed sequence (the standard's maximal part), or a lone
// byte that can lead none; the next piece starts behind it.
NamePiece piece_at(std::string_view name, std::size_t at) {
    const unsigned char lead = byte_at(name, at);
    if (lead < 0x80)
        return {1, lead < 0x20 || lead == 0x7F ? PieceKind::control : PieceKind::printable};
    const Utf8Sequence sequence = utf8_sequence_at(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(name.data()) + at, name.size() - at));
    if (!sequence.well_formed) return {sequence.length, PieceKind::ill_formed};
    // U+0080-U+009F are C2 80 to C2 9F.
    const bool c1 = lead == 0xC2 && byte_at(name, at + 1) <= 0x9F;
    return {sequence.length, c1 ? PieceKind::control : PieceKind::printable};
}

// One byte inside $'...': the C escape of BEL to CR, else three octal digits.
void append_escaped_byte(std::string& out, unsigned char byte) {
    out += '\\';
    if (byte >= '\a' && byte <= '\r') {
        out += "abtnvfr"[byte - '\a'];
        return;
    }
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
}

// Where the quoting stands between two pieces.
enum class EscapeState {
    closed,     // inside '...' (or right behind a '\'')
    open,       // inside $'...'
    left_over,  // inside '...', though ls takes a $'...' to be open (see shell_escape_form)
};

// The shell-escape form, written as ls writes it: an opening quote, printable runs as they
// are, a control character or ill-formed piece as $'\...' (a run of them in one $'...'),
// '' wherever a printable run follows an escape (it ends the $'...' and opens '...' again), a
// single quote as '\'', and a closing quote.
//
// ls (coreutils 9.1, through gnulib's quotearg) reads a name that holds a single quote twice,
// and the second reading starts with the state the first ended with: when the name ends in an
// escape it takes a $'...' to be open from the start. A printable first piece then gets an
// extra '' in front ('''q'\'''$'\200' for q'<80>), which names the same bytes and is written
// here too, so that the name reads as ls shows it. An escaped first piece gets no $' at all
// from ls ('\001'\'''$'\001' for <01>'<01>, which a shell reads as the text \001 and more);
// here it gets its $', as ls gives it whenever it reads the name once.
std::string shell_escape_form(std::string_view name) {
    PieceKind last = PieceKind::printable;
    for (std::size_t at = 0; at < name.size();) {
        const NamePiece piece = piece_at(name, at);
        last = piece.kind;
        at += piece.length;
    }
    const bool read_twice = name.find('\'') != std::string_view::npos;
    EscapeState state =
        read_twice && last != PieceKind::printable ? EscapeState::left_over : EscapeState::closed;
    std::string out = "'";
    for (std::size_t at = 0; at < name.size();) {
        const NamePiece piece = piece_at(name, at);
        if (piece.kind != PieceKind::printable) {
            if (state != EscapeState::open) out += "'$'";
            state = EscapeState::open;
            for (std::size_t i = 0; i < piece.length; ++i) {
                append_escaped_byte(out, byte_at(name, at + i));
            }
        } else if (name[at] == '\'') {
            // The first quote ends whichever quoting is open.
            out += "'\\''";
            state = EscapeState::closed;
        } else {
            if (state != EscapeState::closed) out += "''";
            state = EscapeState::closed;
            out.append(name.substr(at, piece.length));
        }
        at += piece.length;
    }
    return out + "'";
}

// Characters no shell treats specially anywhere in a word.
bool safe_in_a_word(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-' || c == '/' || c == '+' || c == ',';
}

}  // namespace

bool name_needs_quoting(std::string_view name) {
    for (std::size_t at = 0; at < name.size();) {
        const NamePiece piece = piece_at(name, at);
        if (piece.kind != PieceKind::printable) return true;
        at += piece.length;
    }
    return false;
}

std::string quoted_name(std::string_view name) {
    return name_needs_quoting(name) ? shell_escape_form(name) : std::string(name);
}

std::string shell_word(std::string_view name) {
    const std::string text =
        !name.empty() && name[0] == '-' ? "./" + std::string(name) : std::string(name);
    if (name_needs_quoting(text)) return shell_escape_form(text);
    if (!text.empty() && std::all_of(text.begin(), text.end(), safe_in_a_word)) return text;
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string name_as_utf8(std::string_view name) {
    std::string text;
    text.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const NamePiece piece = piece_at(name, at);
        if (piece.kind == PieceKind::ill_formed) {
            text += "\xEF\xBF\xBD";  // U+FFFD
        } else {
            text.append(name.substr(at, piece.length));
        }
        at += piece.length;
    }
    return text;
}

// The key decoder; see key_decoder.h for the sequences it understands.
//
// Holds: the reading of the pending bytes (is the prefix unfinished, complete, broken by its
// last byte, or an Esc ahead of bytes to read anew), the translation of a complete prefix
// into a key or into nothing (a report), and the state kept while a control string or the
// rest of a refused sequence is swallowed. Does not: any I/O, or choose the wait (the caller
// sets it); tell reports and control strings apart (terminal_replies.h), or hold the table
// of named keys (key_sequence_names.h).
//
// Each byte is appended to the pending prefix and the prefix is read again from its start:
// it is at most k_key_sequence_capacity bytes, so this costs nothing and keeps one reading
// for feeding and for checking the extra sequences. A broken prefix is resolved without its
// last byte, and that byte is then decoded on its own.
#include "runtime/platform/text/key_decoder.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

#include "runtime/platform/text/cp437.h"
#include "runtime/platform/text/key_sequence_names.h"
#include "runtime/platform/text/terminal_replies.h"

namespace {

constexpr std::uint8_t k_escape = 0x1B;

constexpr Keystroke k_key_escape = {27, 0x01};
constexpr Keystroke k_key_backspace = {8, 0x0E};
constexpr Keystroke k_key_tab = {9, 0x0F};
constexpr Keystroke k_key_line_feed = {10, 0x1C};
constexpr Keystroke k_key_enter = {13, 0x1C};
constexpr Keystroke k_key_ctrl_at = {0, 0x03};
constexpr Keystroke k_key_shift_tab = {0, 0x0F};
constexpr Keystroke k_key_alt_o = {0, 0x18};
// The break key arrives as the line editor takes a pending break: character 3.
constexpr Keystroke k_key_break = {3, 0};
// The key number of Pause in kitty's CSI ... u form.
constexpr int k_kitty_pause_key = 57362;

// How far the bytes read so far go.
enum class SequenceProgress {
    unfinished,    // more bytes are needed
    complete,      // the last byte ends it
    broken,        // the last byte cannot continue the bytes before it
    escape_alone,  // ESC ESC and a byte that starts no key sequence: the first ESC is Esc,
                   // and the bytes after it are read anew
};

// What a complete prefix stands for.
enum class ResolutionKind {
    key,
    nothing,  // no key: a paste marker, a focus report, a terminal's reply, a mouse report
    string,   // the start of a control string, swallowed up to its terminator
};

struct Resolution {
    ResolutionKind kind;
    Keystroke key;
};

constexpr Resolution resolved(Keystroke key) { return {ResolutionKind::key, key}; }
constexpr Resolution k_refused = {ResolutionKind::key, k_key_refused};
constexpr Resolution k_nothing = {ResolutionKind::nothing, {0, 0}};
constexpr Resolution k_string = {ResolutionKind::string, {0, 0}};

bool is_parameter_byte(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool is_intermediate_byte(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
bool is_final_byte(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

// ---- UTF-8 ----

// Bytes of the character a lead byte starts; 0 for a byte that starts none (a continuation
// byte, the overlong leads C0 and C1, and leads past U+10FFFF).
std::size_t utf8_length_of_lead(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether `byte` may stand at `position` (1 to 3) after `lead`. The second byte's range
// depends on the lead so that overlong forms, surrogates and code points past U+10FFFF are
// refused.
bool utf8_continues(std::uint8_t lead, std::size_t position, std::uint8_t byte) {
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (position == 1) {
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    return byte >= low && byte <= high;
}

// Progress of the UTF-8 character in bytes[0..length); bytes[0] is 0x80 or above. A byte
// that starts no character is complete at once (and resolves to a refused key).
SequenceProgress utf8_progress(const std::uint8_t* bytes, std::size_t length) {
    const std::size_t total = utf8_length_of_lead(bytes[0]);
    if (total == 0) return SequenceProgress::complete;
    if (length > 1 && !utf8_continues(bytes[0], length - 1, bytes[length - 1])) {
        return SequenceProgress::broken;
    }
    return length == total ? SequenceProgress::complete : SequenceProgress::unfinished;
}

// The key of a complete UTF-8 character: its code page 437 byte, when that byte is not the
// glyph of a control byte (it would act as an editing key rather than be typed).
// Control bytes whose glyph may be typed as a character: those the line editor enters as
// data. The glyphs of the others (3 break, 8 backspace, 13 Enter, 27 Esc, the cursor codes,
// 127 Del, ...) are refused, so that typing them can never act as an editing key.
bool is_data_control_byte(int byte) {
    constexpr int k_data_control_bytes[] = {1, 4, 7, 15, 16, 17, 19, 20, 21, 22, 23, 24, 25, 26};
    return std::find(std::begin(k_data_control_bytes), std::end(k_data_control_bytes), byte) !=
           std::end(k_data_control_bytes);
}

Resolution utf8_key(const std::uint8_t* bytes, std::size_t length) {
    const std::size_t total = utf8_length_of_lead(bytes[0]);
    if (total == 0 || length != total) return k_refused;
    char32_t code_point = bytes[0] & (0x7F >> total);
    for (std::size_t i = 1; i < total; ++i) code_point = (code_point << 6) | (bytes[i] & 0x3F);
    const int byte = cp437_from_unicode(code_point);
    if (byte < 0 || (byte < 0x80 && !is_data_control_byte(byte))) return k_refused;
    return resolved({static_cast<std::uint8_t>(byte), 0});
}

// ---- reading escape sequences ----

// Progress of CSI: ESC [ then parameter bytes, intermediate bytes and one final byte; '$'
// ends it too after a single number (rxvt's shifted keys), and is an intermediate byte
// elsewhere (mode reports). ESC [ [ then one byte is the linux console's F1-F5; ESC [ M then
// three bytes of 0x20 or above is an X10 mouse report.
SequenceProgress csi_progress(const std::uint8_t* bytes, std::size_t length) {
    if (length == 2) return SequenceProgress::unfinished;
    if (bytes[2] == '[') {
        if (length == 3) return SequenceProgress::unfinished;
        return is_final_byte(bytes[3]) ? SequenceProgress::complete : SequenceProgress::broken;
    }
    const std::uint8_t last = bytes[length - 1];
    if (bytes[2] == 'M') {
        if (length == 3) return SequenceProgress::unfinished;
        if (last < 0x20) return SequenceProgress::broken;
        return length == k_x10_mouse_length ? SequenceProgress::complete
                                            : SequenceProgress::unfinished;
    }
    bool intermediate_seen = false;
    bool one_number = true;
    for (std::size_t i = 2; i + 1 < length; ++i) {
        if (is_intermediate_byte(bytes[i])) intermediate_seen = true;
        if (bytes[i] < '0' || bytes[i] > '9') one_number = false;
    }
    if (last == '$' && one_number) return SequenceProgress::complete;
    if (is_parameter_byte(last)) {
        return intermediate_seen ? SequenceProgress::broken : SequenceProgress::unfinished;
    }
    if (is_intermediate_byte(last)) return SequenceProgress::unfinished;
    if (is_final_byte(last)) return SequenceProgress::complete;
    return SequenceProgress::broken;
}

// Progress of SS3: ESC O, parameter bytes (a modifier), then one final byte.
SequenceProgress ss3_progress(const std::uint8_t* bytes, std::size_t length) {
    if (length == 2) return SequenceProgress::unfinished;
    const std::uint8_t last = bytes[length - 1];
    if (is_parameter_byte(last)) return SequenceProgress::unfinished;
    if (is_final_byte(last)) return SequenceProgress::complete;
    return SequenceProgress::broken;
}

// Progress of the bytes of an escape sequence; bytes[0] is ESC.
SequenceProgress escape_progress(const std::uint8_t* bytes, std::size_t length) {
    if (length == 1) return SequenceProgress::unfinished;
    const std::uint8_t second = bytes[1];
    if (second == k_escape) {
        // ESC and a key sequence is that key with Alt; ESC and anything else is Esc first.
        if (length == 2) return SequenceProgress::unfinished;
        if (bytes[2] != '[' && bytes[2] != 'O') return SequenceProgress::escape_alone;
        return escape_progress(bytes + 1, length - 1);
    }
    if (second == '[') return csi_progress(bytes, length);
    if (second == 'O') return ss3_progress(bytes, length);
    if (may_open_string(second)) {
        if (length == 2) return SequenceProgress::unfinished;
        return bytes[2] >= 0x20 && bytes[2] <= 0x3F ? SequenceProgress::complete
                                                    : SequenceProgress::broken;
    }
    if (second >= 0x80) return utf8_progress(bytes + 1, length - 1);  // Alt with a character
    if (second < 0x20) return SequenceProgress::broken;  // Enter, Ctrl+C...: on their own
    return SequenceProgress::complete;                   // ESC and a printable byte, or DEL
}

SequenceProgress progress_of(const std::uint8_t* bytes, std::size_t length) {
    if (bytes[0] == k_escape) return escape_progress(bytes, length);
    return utf8_progress(bytes, length);
}

// ---- translating complete sequences ----

Resolution named_key_with(NamedKey name, int modifiers) {
    const std::optional<Keystroke> key = named_key_keystroke(name, modifiers);
    return key ? resolved(*key) : k_refused;
}

constexpr std::size_t k_parameter_capacity = 4;
// Larger numbers stay at this, which names no key: above the highest key number read (kitty's
// Pause, 57362) and below what an int holds.
constexpr int k_parameter_limit = 99999;
constexpr int k_parameter_default = -1;  // an empty parameter

// The numeric parameters between the introducer and the final byte.
struct SequenceParameters {
    int values[k_parameter_capacity];
    std::size_t count;
};

// Reads decimal parameters separated by ';' from bytes[0..length). Returns false when any
// other byte stands there (private markers, sub-parameters, intermediates) or there are too
// many: no key is sent so.
bool read_parameters(const std::uint8_t* bytes, std::size_t length, SequenceParameters& out) {
    out.count = 0;
    if (length == 0) return true;
    int value = k_parameter_default;
    for (std::size_t i = 0; i <= length; ++i) {
        if (i == length || bytes[i] == ';') {
            if (out.count == k_parameter_capacity) return false;
            out.values[out.count++] = value;
            value = k_parameter_default;
            continue;
        }
        if (bytes[i] < '0' || bytes[i] > '9') return false;
        const int digit = bytes[i] - '0';
        value = value == k_parameter_default ? digit : value * 10 + digit;
        if (value > k_parameter_limit) value = k_parameter_limit;
    }
    return true;
}

int parameter_or_one(int value) { return value == k_parameter_default ? 1 : value; }

// The modifier of a letter-ended key: none, the only parameter (older xterm, SS3 5 D), or the
// second after a first of 1 (CSI 1;5D). -1 for any other arrangement.
int letter_modifiers(const SequenceParameters& parameters) {
    if (parameters.count == 0) return 0;
    if (parameters.count == 1)
        return modifiers_of_parameter(parameter_or_one(parameters.values[0]));
    if (parameters.count == 2 && parameter_or_one(parameters.values[0]) == 1) {
        return modifiers_of_parameter(parameter_or_one(parameters.values[1]));
    }
    return -1;
}

Resolution csi_key(const std::uint8_t* bytes, std::size_t length) {
    if (bytes[2] == '[') {
        const std::uint8_t letter = bytes[3];
        if (letter >= 'A' && letter <= 'E') {
            return named_key_with(
                static_cast<NamedKey>(static_cast<int>(NamedKey::f1) + (letter - 'A')), 0);
        }
        return k_refused;
    }
    if (is_terminal_report(bytes, length)) return k_nothing;
    SequenceParameters parameters;
    if (!read_parameters(bytes + 2, length - 3, parameters)) return k_refused;
    const std::uint8_t final_byte = bytes[length - 1];
    const std::size_t count = parameters.count;
    if (is_parameter_report(final_byte, count)) return k_nothing;
    switch (final_byte) {
        case '~': {
            if (count == 0 || count > 2) return k_refused;
            const int number = parameters.values[0];
            if (count == 1 && (number == 200 || number == 201)) return k_nothing;  // paste markers
            const int modifiers =
                count == 2 ? modifiers_of_parameter(parameter_or_one(parameters.values[1])) : 0;
            return named_key_with(tilde_key(number), modifiers);
        }
        case '^':
        case '$':
        case '@': {
            if (count != 1) return k_refused;
            const int modifiers = final_byte == '^'   ? k_modifier_ctrl
                                  : final_byte == '$' ? k_modifier_shift
                                                      : k_modifier_ctrl | k_modifier_shift;
            return named_key_with(tilde_key(parameters.values[0]), modifiers);
        }
        case 'a':
        case 'b':
        case 'c':
        case 'd':
            if (count != 0) return k_refused;
            return named_key_with(lower_arrow_key(final_byte), k_modifier_shift);
        case 'Z': return count == 0 ? resolved(k_key_shift_tab) : k_refused;
        case 'u':
            // kitty's Ctrl+Pause, the PC's Ctrl+Break; any other key in this form is none the
            // editor uses.
            return count == 2 && parameters.values[0] == k_kitty_pause_key &&
                           parameters.values[1] == 1 + k_modifier_ctrl
                       ? resolved(k_key_break)
                       : k_refused;
        case 'I':
        case 'O': return count == 0 ? k_nothing : k_refused;  // focus in / out
        default: return named_key_with(letter_key(final_byte, '['), letter_modifiers(parameters));
    }
}

// The characters of the application keypad after SS3: j to y are * + , - . / 0-9.
constexpr char k_keypad_characters[] = "*+,-./0123456789";

Resolution ss3_key(const std::uint8_t* bytes, std::size_t length) {
    SequenceParameters parameters;
    if (!read_parameters(bytes + 2, length - 3, parameters)) return k_refused;
    const std::uint8_t final_byte = bytes[length - 1];
    if (final_byte >= 'a' && final_byte <= 'd') {
        if (parameters.count != 0) return k_refused;
        return named_key_with(lower_arrow_key(final_byte), k_modifier_ctrl);
    }
    if ((final_byte >= 'j' && final_byte <= 'y') || final_byte == 'X') {
        if (parameters.count != 0) return k_refused;
        const char typed = final_byte == 'X' ? '=' : k_keypad_characters[final_byte - 'j'];
        return resolved({static_cast<std::uint8_t>(typed), 0});
    }
    return named_key_with(letter_key(final_byte, 'O'), letter_modifiers(parameters));
}

// Alt scan codes of the letters a to z, as the rows of the PC keyboard number them.
std::uint8_t alt_letter_scan_code(std::uint8_t lower_letter) {
    constexpr struct {
        const char* letters;
        std::uint8_t first_scan_code;
    } k_rows[] = {{"qwertyuiop", 0x10}, {"asdfghjkl", 0x1E}, {"zxcvbnm", 0x2C}};
    for (const auto& row : k_rows) {
        for (std::size_t i = 0; row.letters[i] != '\0'; ++i) {
            if (static_cast<std::uint8_t>(row.letters[i]) == lower_letter) {
                return static_cast<std::uint8_t>(row.first_scan_code + i);
            }
        }
    }
    return k_key_refused.scan_code;
}

Resolution alt_key(std::uint8_t byte) {
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<std::uint8_t>(byte - 'A' + 'a');
    if (byte >= 'a' && byte <= 'z') return resolved({0, alt_letter_scan_code(byte)});
    if (byte >= '1' && byte <= '9')
        return resolved({0, static_cast<std::uint8_t>(0x78 + (byte - '1'))});
    if (byte == '0') return resolved({0, 0x81});
    return k_refused;
}

const KeyExtraSequence* find_extra(const KeyDecoder& decoder, const std::uint8_t* bytes,
                                   std::size_t length) {
    for (std::size_t i = 0; i < decoder.extra_count; ++i) {
        const KeyExtraSequence& entry = decoder.extra[i];
        if (entry.length == length && std::memcmp(entry.bytes, bytes, length) == 0) return &entry;
    }
    return nullptr;
}

Resolution complete_key(const KeyDecoder& decoder, const std::uint8_t* bytes, std::size_t length) {
    if (const KeyExtraSequence* entry = find_extra(decoder, bytes, length)) {
        return resolved(entry->key);
    }
    if (bytes[0] != k_escape) return utf8_key(bytes, length);
    const std::uint8_t second = bytes[1];
    if (second == '[') return csi_key(bytes, length);
    if (second == 'O') return ss3_key(bytes, length);
    if (second == k_escape) {
        // Alt with a key is none the editor uses; a report after an Esc leaves the Esc.
        const Resolution inner = complete_key(decoder, bytes + 1, length - 1);
        return inner.kind == ResolutionKind::key ? k_refused : resolved(k_key_escape);
    }
    if (opens_string_at_once(second) || (may_open_string(second) && length == 3)) return k_string;
    if (length == 2) return alt_key(second);
    return k_refused;  // Alt with a UTF-8 character
}

// ---- the decoder ----

void emit(KeyOutput& out, Resolution resolution) {
    if (resolution.kind != ResolutionKind::key) return;
    if (out.count >= k_key_output_capacity) return;
    out.keys[out.count++] = resolution.key;
}

// Emits the keys of a prefix that ends in no byte of its own: after the wait, or broken by
// the next byte. A lone ESC is Esc; ESC O, ESC P and ESC X are Alt with the letter; ESC ESC
// and an unfinished rest is Esc and the rest on its own; a report cut short is nothing;
// anything else is one refused key.
void emit_unfinished(KeyOutput& out, const std::uint8_t* bytes, std::size_t length) {
    if (bytes[0] != k_escape) {
        emit(out, k_refused);  // a UTF-8 character cut short
        return;
    }
    if (length == 1) {
        emit(out, resolved(k_key_escape));
        return;
    }
    if (bytes[1] == k_escape) {
        emit(out, resolved(k_key_escape));
        emit_unfinished(out, bytes + 1, length - 1);
        return;
    }
    if (length == 2 && bytes[1] == 'O') {
        emit(out, resolved(k_key_alt_o));
        return;
    }
    if (length == 2 && may_open_string(bytes[1])) {
        emit(out, alt_key(bytes[1]));
        return;
    }
    if (starts_report(bytes, length)) return;
    emit(out, k_refused);
}

void clear_pending(KeyDecoder& decoder) {
    decoder.pending_length = 0;
    decoder.phase = KeyDecoderPhase::collecting;
}

bool has_pending(const KeyDecoder& decoder) {
    return decoder.pending_length > 0 || decoder.phase != KeyDecoderPhase::collecting;
}

bool is_continuation_byte(std::uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

// Whether the pending bytes are a UTF-8 character, alone or after ESC.
bool pending_is_utf8(const KeyDecoder& decoder) {
    if (decoder.pending[0] >= 0x80) return true;
    return decoder.pending_length >= 2 && decoder.pending[1] >= 0x80;
}

void start_discarding(KeyDecoder& decoder, KeyDecoderPhase phase, std::uint64_t now_ms) {
    decoder.pending_length = 0;
    decoder.phase = phase;
    decoder.last_byte_ms = now_ms;
}

std::uint64_t waited_ms(const KeyDecoder& decoder, std::uint64_t now_ms) {
    return now_ms > decoder.last_byte_ms ? now_ms - decoder.last_byte_ms : 0;
}

std::uint64_t wait_in_force(const KeyDecoder& decoder) {
    return static_cast<std::uint64_t>(key_decoder_sequence_wait(decoder));
}

bool is_stale(const KeyDecoder& decoder, std::uint64_t now_ms) {
    return has_pending(decoder) && waited_ms(decoder, now_ms) >= wait_in_force(decoder);
}

// A prefix is resolved on its own; whatever was being swallowed simply ends (an ESC after a
// control string is most likely its terminator cut short, and is dropped with it).
void resolve_stale(KeyDecoder& decoder, KeyOutput& out) {
    if (decoder.phase == KeyDecoderPhase::collecting && decoder.pending_length > 0)
        emit_unfinished(out, decoder.pending, decoder.pending_length);
    clear_pending(decoder);
}

// The key of a byte that starts nothing longer.
Keystroke single_byte_key(std::uint8_t byte) {
    switch (byte) {
        case 0x00: return k_key_ctrl_at;
        case 0x08:
        case 0x7F: return k_key_backspace;
        case 0x09: return k_key_tab;
        case 0x0A: return k_key_line_feed;
        case 0x0D: return k_key_enter;
        default: return {byte, 0};
    }
}

// Decodes `byte` with nothing pending.
void start_with(KeyDecoder& decoder, std::uint8_t byte, std::uint64_t now_ms, KeyOutput& out) {
    if (byte == k_escape || utf8_length_of_lead(byte) != 0) {
        decoder.pending[0] = byte;
        decoder.pending_length = 1;
        decoder.last_byte_ms = now_ms;
        return;
    }
    if (byte >= 0x80) {
        emit(out, k_refused);  // a byte that starts no UTF-8 character
        start_discarding(decoder, KeyDecoderPhase::discarding_continuations, now_ms);
        return;
    }
    emit(out, resolved(single_byte_key(byte)));
}

// Holds ESC alone as the pending prefix, as if it had just come.
void pend_escape(KeyDecoder& decoder, std::uint64_t now_ms) {
    decoder.phase = KeyDecoderPhase::collecting;
    decoder.pending[0] = k_escape;
    decoder.pending_length = 1;
    decoder.last_byte_ms = now_ms;
}

// Swallows `byte` of a control string as string_step says; a string that ends whole may be
// a reply worth taking. Returns false when `byte` must be decoded.
bool discard_string(KeyDecoder& decoder, std::uint8_t byte, std::uint64_t now_ms) {
    switch (string_step(decoder.phase == KeyDecoderPhase::discarding_string_escape, byte)) {
        case StringStep::kept:
            keep_string_byte(decoder.string_head, decoder.string_head_length, byte);
            decoder.last_byte_ms = now_ms;
            return true;
        case StringStep::escape:
            decoder.phase = KeyDecoderPhase::discarding_string_escape;
            decoder.last_byte_ms = now_ms;
            return true;
        case StringStep::ended:
            if (const std::uint8_t style =
                    string_reply_cursor_style(decoder.string_head, decoder.string_head_length)) {
                decoder.reported_cursor_style = style;
            }
            clear_pending(decoder);
            return true;
        case StringStep::ended_before: clear_pending(decoder); return false;
        case StringStep::escape_before: pend_escape(decoder, decoder.last_byte_ms); return false;
    }
    return false;
}

// Swallows the rest of what was dropped or refused: of a control string its bytes and
// terminator; of an over-long sequence its parameter and intermediate bytes, then its final
// byte; of malformed UTF-8 its continuation bytes. Returns false when `byte` is not part of
// it and must be decoded anew.
bool discard(KeyDecoder& decoder, std::uint8_t byte, std::uint64_t now_ms) {
    switch (decoder.phase) {
        case KeyDecoderPhase::discarding_string:
        case KeyDecoderPhase::discarding_string_escape:
            return discard_string(decoder, byte, now_ms);
        case KeyDecoderPhase::discarding_continuations:
            if (is_continuation_byte(byte)) {
                decoder.last_byte_ms = now_ms;
                return true;
            }
            clear_pending(decoder);
            return false;
        case KeyDecoderPhase::discarding_sequence:
        case KeyDecoderPhase::collecting: break;
    }
    if (is_parameter_byte(byte) || is_intermediate_byte(byte)) {
        decoder.last_byte_ms = now_ms;
        return true;
    }
    clear_pending(decoder);
    return is_final_byte(byte);
}

// The progress of the pending bytes: a sequence the description adds is complete where it
// ends, also where the built-in reading would go on (ESC P as a function key).
SequenceProgress pending_progress(const KeyDecoder& decoder) {
    if (find_extra(decoder, decoder.pending, decoder.pending_length) != nullptr) {
        return SequenceProgress::complete;
    }
    return progress_of(decoder.pending, decoder.pending_length);
}

// Appends `byte` to a pending prefix and acts on what the prefix then is.
void append(KeyDecoder& decoder, std::uint8_t byte, std::uint64_t now_ms, KeyOutput& out) {
    decoder.pending[decoder.pending_length++] = byte;
    decoder.last_byte_ms = now_ms;
    switch (pending_progress(decoder)) {
        case SequenceProgress::complete: {
            // ESC then a byte that starts no UTF-8 character: refused, with what continues it.
            const bool bad_lead = decoder.pending[0] == k_escape && decoder.pending_length == 2 &&
                                  decoder.pending[1] >= 0x80;
            const Resolution resolution =
                complete_key(decoder, decoder.pending, decoder.pending_length);
            emit(out, resolution);
            const std::size_t completed_length = decoder.pending_length;
            clear_pending(decoder);
            if (bad_lead)
                start_discarding(decoder, KeyDecoderPhase::discarding_continuations, now_ms);
            if (resolution.kind == ResolutionKind::string) {
                // The string's bytes so far, from its introducer's letter on.
                const std::size_t from = decoder.pending[1] == k_escape ? 2 : 1;
                decoder.string_head_length = 0;
                for (std::size_t at = from; at < completed_length; ++at) {
                    keep_string_byte(decoder.string_head, decoder.string_head_length,
                                     decoder.pending[at]);
                }
                start_discarding(decoder, KeyDecoderPhase::discarding_string, now_ms);
            }
            return;
        }
        case SequenceProgress::broken: {
            const bool cut_utf8 = pending_is_utf8(decoder);
            emit_unfinished(out, decoder.pending, decoder.pending_length - 1u);
            clear_pending(decoder);
            if (cut_utf8 && is_continuation_byte(byte)) {
                start_discarding(decoder, KeyDecoderPhase::discarding_continuations, now_ms);
                return;
            }
            start_with(decoder, byte, now_ms, out);
            return;
        }
        case SequenceProgress::escape_alone:
            emit(out, resolved(k_key_escape));
            pend_escape(decoder, now_ms);
            append(decoder, byte, now_ms, out);
            return;
        case SequenceProgress::unfinished: {
            if (decoder.pending_length < k_key_sequence_capacity) return;
            // Only escape sequences grow this long (a UTF-8 character is at most 4 bytes). A
            // long report is dropped silently, after the Esc that came before it.
            const bool after_escape = decoder.pending[1] == k_escape;
            const std::uint8_t* sequence = decoder.pending + (after_escape ? 1 : 0);
            if (starts_report(sequence, decoder.pending_length - (after_escape ? 1u : 0u))) {
                if (after_escape) emit(out, resolved(k_key_escape));
            } else {
                emit(out, k_refused);
            }
            start_discarding(decoder, KeyDecoderPhase::discarding_sequence, now_ms);
            return;
        }
    }
}

}  // namespace

void key_decoder_reset(KeyDecoder& decoder) { decoder = KeyDecoder{}; }

KeySequenceAddition key_decoder_add_sequence(KeyDecoder& decoder, std::string_view bytes,
                                             Keystroke key) {
    const std::size_t length = bytes.size();
    if (length == 3 && bytes[0] == '\x1b' && bytes[1] == 'O' &&
        ((bytes[2] >= 'j' && bytes[2] <= 'y') || bytes[2] == 'X' || bytes[2] == 'M')) {
        return KeySequenceAddition::keypad;
    }
    if (length < 2 || length > k_key_sequence_capacity) return KeySequenceAddition::unusable;
    std::uint8_t copy[k_key_sequence_capacity];
    std::memcpy(copy, bytes.data(), length);
    if (copy[0] != k_escape) return KeySequenceAddition::unusable;
    for (std::size_t prefix = 1; prefix < length; ++prefix) {
        if (progress_of(copy, prefix) != SequenceProgress::unfinished) {
            return KeySequenceAddition::unusable;
        }
    }
    // ESC P and ESC X stand for keys where a description says so (they open control
    // strings only when more follows).
    const bool string_letter = length == 2 && may_open_string(copy[1]);
    if (progress_of(copy, length) != SequenceProgress::complete && !string_letter)
        return KeySequenceAddition::unusable;

    for (std::size_t i = 0; i < decoder.extra_count; ++i) {
        KeyExtraSequence& entry = decoder.extra[i];
        if (entry.length == length && std::memcmp(entry.bytes, copy, length) == 0) {
            entry.key = key;
            return KeySequenceAddition::added;
        }
    }
    if (decoder.extra_count >= k_key_extra_capacity) return KeySequenceAddition::table_full;
    KeyExtraSequence& entry = decoder.extra[decoder.extra_count++];
    std::memcpy(entry.bytes, copy, length);
    entry.length = static_cast<std::uint8_t>(length);
    entry.key = key;
    return KeySequenceAddition::added;
}

void key_decoder_feed(KeyDecoder& decoder, std::uint8_t byte, std::uint64_t now_ms,
                      KeyOutput& out) {
    if (is_stale(decoder, now_ms)) resolve_stale(decoder, out);
    if (decoder.phase != KeyDecoderPhase::collecting) {
        if (discard(decoder, byte, now_ms)) return;
    }
    if (decoder.pending_length == 0) {
        start_with(decoder, byte, now_ms, out);
        return;
    }
    append(decoder, byte, now_ms, out);
}

void key_decoder_flush_if_stale(KeyDecoder& decoder, std::uint64_t now_ms, KeyOutput& out) {
    if (is_stale(decoder, now_ms)) resolve_stale(decoder, out);
}

int key_decoder_wait_ms(const KeyDecoder& decoder, std::uint64_t now_ms) {
    if (!has_pending(decoder)) return 0;
    const std::uint64_t waited = waited_ms(decoder, now_ms);
    const std::uint64_t wait = wait_in_force(decoder);
    return waited >= wait ? 1 : static_cast<int>(wait - waited);
}

void key_decoder_set_wait(KeyDecoder& decoder, int wait_ms) {
    decoder.wait_ms = static_cast<std::uint16_t>(
        std::clamp(wait_ms, k_key_sequence_wait_min_ms, k_key_sequence_wait_max_ms));
}

int key_decoder_sequence_wait(const KeyDecoder& decoder) {
    return decoder.wait_ms == 0 ? k_key_sequence_wait_default_ms : decoder.wait_ms;
}

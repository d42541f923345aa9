// What a terminal sends that is no key: its reports (cursor position, device attributes,
// status, window and mode reports), mouse reports, and control strings (OSC, APC, PM, DCS,
// SOS), of which the reply to DECRQSS for the cursor style is taken and the rest swallowed.
//
// Holds: the telling of a report among CSI sequences, whole or cut short; the bytes that
// open a control string; the swallowing of a string byte by byte, keeping only its first
// bytes. Does not: decode keys, or hold any state (the key decoder keeps the string's head
// and what it is swallowing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// ESC [ M and three bytes of 0x20 or above: an X10 mouse report.
inline constexpr std::size_t k_x10_mouse_length = 6;

// Whether ESC and `byte` open a control string: OSC, APC and PM at once; DCS (ESC P) and
// SOS (ESC X) only when a parameter or intermediate byte follows, as in the replies
// terminals send, since ESC P alone is Alt+P.
bool opens_string_at_once(std::uint8_t byte);
bool may_open_string(std::uint8_t byte);

// Whether a complete CSI in bytes[0..length) (ESC [ ...) is a terminal's report rather than
// a key, by its form alone.
bool is_terminal_report(const std::uint8_t* bytes, std::size_t length);

// Whether a CSI of `count` plain numeric parameters and `final_byte` is a report: a cursor
// position or a mouse report in urxvt's form.
bool is_parameter_report(std::uint8_t final_byte, std::size_t count);

// Whether the bytes after ESC [ (at bytes[2] on) can only be a report, even cut short.
bool starts_report(const std::uint8_t* bytes, std::size_t length);

// Keeps `byte` of a control string in `head` as far as it has room; past that, `length`
// stays one more than the room, marking the string as longer than any reply worth taking.
void keep_string_byte(std::span<std::uint8_t> head, std::uint8_t& length, std::uint8_t byte);

// Where the string that ended whole, of which `head` holds the first `length` bytes from its
// introducer's letter on, is the reply to DECRQSS for the cursor style (P, then 1$r, the
// style's digits and " q"): the style + 1; else 0.
std::uint8_t string_reply_cursor_style(std::span<const std::uint8_t> head, std::size_t length);

// What a byte does to the control string being swallowed: any byte up to BEL or ESC \.
enum class StringStep : std::uint8_t {
    kept,           // the byte belongs to the string, which goes on
    escape,         // an ESC: a \ after it ends the string
    ended,          // the byte ended the string whole
    ended_before,   // the string ended before the byte (a control byte), to be decoded anew
    escape_before,  // ESC and a byte other than \ ended it: both are to be read anew
};

// The step `byte` takes, `after_escape` when the byte before it was the string's ESC.
StringStep string_step(bool after_escape, std::uint8_t byte);

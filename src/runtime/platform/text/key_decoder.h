// The key decoder: turns the bytes a Linux terminal sends for the keyboard into keystrokes
// as the PC keyboard delivers them (character code, scan code; character code 0 marks an
// extended key).
//
// Holds: the decoding of single bytes, UTF-8 and escape sequences, the dropping of what a
// terminal sends that is no key (its reports and control strings, mouse reports), the wait
// that tells a lone Esc from the start of a sequence, and a small table of extra sequences
// taken from the terminal's own description. Does not: read the terminal or its
// environment, keep a clock or sleep. The caller sets the wait (key_decoder_set_wait), feeds
// each byte with the time it was read and, when no byte comes, calls
// key_decoder_flush_if_stale once key_decoder_wait_ms has passed.
//
// Conventions: a sequence the decoder does not know, a malformed one, or one longer than
// k_key_sequence_capacity bytes is ONE refused key (k_key_refused), never typed as its bytes.
// The wait is measured from the last byte of the pending prefix, so a sequence split over
// several reads still decodes as long as no gap reaches the wait. Any byte stream is safe:
// buffers are bounded (a control string is swallowed, never kept) and every byte is looked
// at before it is trusted.
//
// Modifiers (the xterm parameter m, as in ESC [ 1 ; m D, means 1 + shift 1 + alt 2 +
// ctrl 4 + meta 8): on the cursor block (arrows, Home, End, Insert, Delete, PgUp, PgDn)
// Shift is ignored, as the PC reports a shifted cursor key like a plain one; Ctrl gives the
// PC's Ctrl form where one is listed below and a refused key otherwise; Alt or Meta is a
// refused key. On function keys and the keypad any modifier is a refused key.
//
// Sequences understood (ESC is 0x1B; CSI is ESC [; SS3 is ESC O; n and m are decimal):
//   0x00                         Ctrl+@                   {0, 0x03}
//   0x01-0x1A, 0x1C-0x1F         Ctrl+letter and others   {byte, 0}, except:
//     0x08 and 0x7F              Backspace                {8, 0x0E}
//     0x09                       Tab                      {9, 0x0F}
//     0x0A                       Ctrl+J / Ctrl+Enter      {10, 0x1C}
//     0x0D                       Enter                    {13, 0x1C}
//   0x20-0x7E                    printable ASCII          {byte, 0}
//   UTF-8 of 2 to 4 bytes        its code page 437 byte   {byte, 0} when that byte is 0x80
//                                or above, or a control byte the line editor enters as data
//                                (1, 4, 7, 15-17, 19-26: the glyphs of § ¶ ☺ ...); refused
//                                when there is none, or when it is the glyph of a control
//                                byte that would act as an editing key (♥ 3, ♪ 13, ← 27, ...)
//   malformed UTF-8 (a stray continuation byte, an overlong form, a surrogate, a lead byte
//                                cut short): one refused key, which takes the continuation
//                                bytes that follow it; the next other byte is read anew
//   ESC, then nothing within the wait         Esc         {27, 0x01}
//   ESC then a complete CSI or SS3 sequence (ESC ESC [ D, ESC ESC O P: Alt sent as an ESC
//                                prefix, as rxvt and PuTTY do)   refused, as any Alt key
//   ESC then a report (below)    Esc; the report is dropped
//   ESC ESC then a byte that is not [ or O: Esc; the second ESC and that byte start anew
//   ESC ESC, then nothing within the wait   Esc, Esc
//   ESC ESC [ or ESC ESC O cut short (by the wait or a byte that cannot go on): Esc, then
//                                the rest as it would be alone
//   ESC then a control byte      Esc at once; the byte is decoded on its own, so a Ctrl+C
//                                or Enter pressed straight after Esc is never lost
//   ESC a-z / A-Z                Alt+letter               {0, 0x10-0x19 QWERTYUIOP,
//                                                          0x1E-0x26 ASDFGHJKL,
//                                                          0x2C-0x32 ZXCVBNM}
//   ESC 1-9, 0                   Alt+1..9, 0              {0, 0x78-0x81}
//   ESC O, then nothing          Alt+O                    {0, 0x18}
//   ESC P / ESC X, then nothing or a byte not in 0x20-0x3F   Alt+P {0, 0x19} / Alt+X
//                                {0, 0x2D}, the byte after it decoded anew
//   ESC then any other byte, or a UTF-8 character: refused (but see the strings below)
//   CSI A / B / C / D            Up / Down / Right / Left {0, 0x48 / 0x50 / 0x4D / 0x4B}
//   SS3 A / B / C / D            the same
//   CSI H, SS3 H, CSI 1~, CSI 7~ Home                     {0, 0x47}
//   CSI F, SS3 F, CSI 4~, CSI 8~ End                      {0, 0x4F}
//   CSI 2~ / 3~                  Insert / Delete          {0, 0x52 / 0x53}
//   CSI 5~ / 6~                  PgUp / PgDn              {0, 0x49 / 0x51}
//   CSI 1;m X, CSI m X, SS3 m X (X one of A-D, H, F; older xterm and SS3 carry the modifier
//                                as the only parameter), CSI n;m ~   the key with modifier m
//   CSI n^ / CSI n$ / CSI n@     rxvt: Ctrl / Shift / Ctrl+Shift with the key of CSI n~
//   CSI a / b / c / d            rxvt Shift+Up/Down/Right/Left: the plain arrow
//   SS3 a / b / c / d            rxvt Ctrl+Up/Down/Right/Left
//     Ctrl forms: Ctrl+Left {0, 0x73}, Ctrl+Right {0, 0x74}, Ctrl+End {0, 0x75},
//     Ctrl+PgDn {0, 0x76}, Ctrl+Home {0, 0x77}, Ctrl+PgUp {0, 0x84}
//   SS3 P / Q / R / S            F1-F4                    {0, 0x3B-0x3E}
//   CSI 11~ to 15~               F1-F5                    {0, 0x3B-0x3F}
//   CSI [A to CSI [E             linux console F1-F5      {0, 0x3B-0x3F}
//   CSI 17~ to 21~               F6-F10                   {0, 0x40-0x44}
//   CSI 23~ / 24~                F11 / F12                {0, 0x85 / 0x86}
//   CSI Z                        Shift+Tab                {0, 0x0F}
//   CSI 57362;5u                 kitty's Ctrl+Pause: the break key, taken as Ctrl+C {3, 0};
//                                every other CSI ... u key is refused
//   SS3 M                        keypad Enter             {13, 0x1C}
//   SS3 j-y, SS3 X               application keypad  * + , - . / 0-9 =   {character, 0}
//   CSI 200~ / CSI 201~          bracketed paste start / end: no key, so a paste is typed
//   CSI I / CSI O                focus in / out: no key
// Taken, no key: the reply to DECRQSS for the cursor style, ESC P 1 $ r Ps SP q then BEL or
// ESC \ (Ps 0 to 6, as DECSCUSR takes it), kept in reported_cursor_style.
// Dropped silently (no key at all), as terminals send them in answer to a request or for
// the mouse, never for a key:
//   ESC ] (OSC), ESC _ (APC), ESC ^ (PM), and ESC P (DCS) / ESC X (SOS) followed by a byte of
//                                0x20-0x3F: a control string, swallowed byte by byte up to
//                                BEL or ESC \ (ESC and another byte end it and are read
//                                anew; a control byte ends it and is decoded; the wait
//                                passing with no byte of it ends it too)
//   CSI < / = / > / ? ...        private: device attributes (CSI ? 6 c, CSI > 41;380;0 c),
//                                SGR mouse (CSI < b;x;y M / m), mode reports; dropped also
//                                when cut short or over-long (the rest swallowed)
//   CSI M and 3 bytes of 0x20 or above   X10 mouse report (cut short: dropped too)
//   CSI b;x;y M                  urxvt mouse report
//   CSI row;column R             cursor position report (also xterm's old Ctrl/Shift+F3)
//   CSI ... n / CSI ... t        status and window reports
//   CSI ... $ y                  mode report
// CSI is read as ESC [, parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, then one
// final byte 0x40-0x7E; '$' after one number ends the sequence too, as rxvt's shifted keys
// do (elsewhere it is an intermediate byte). SS3 is ESC O, parameter bytes, then one final
// byte. Any other complete sequence is refused; the rest of an over-long one is swallowed
// up to its final byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/platform/platform.h"

// How long a pending prefix (a lone ESC, an unfinished sequence or UTF-8 character, a control
// string being swallowed) waits for its next byte before it is resolved on its own: the
// default, and the bounds of a wait the caller sets. A remote terminal may split a sequence
// by tens of milliseconds; 1 ms still keeps the bytes of one read together (they share one
// time), and 5 s is as long as a lone Esc may sensibly take to act.
inline constexpr int k_key_sequence_wait_default_ms = 100;
inline constexpr int k_key_sequence_wait_min_ms = 1;
inline constexpr int k_key_sequence_wait_max_ms = 5000;

// The longest sequence kept; a longer one is a refused key.
inline constexpr std::size_t k_key_sequence_capacity = 16;

// The most of a control string's first bytes kept, to know a reply worth taking.
inline constexpr std::size_t k_key_string_head_capacity = 12;

// Extra sequences the terminal's description can add.
inline constexpr std::size_t k_key_extra_capacity = 48;

// The extended key the line editor has no use for: it answers it with its refusal sound.
inline constexpr Keystroke k_key_refused = {0, 0xFF};

// Keys one call to key_decoder_feed or key_decoder_flush_if_stale appends at most.
inline constexpr std::size_t k_key_keys_per_call = 3;

// Keys the output record holds.
inline constexpr std::size_t k_key_output_capacity = 8;

// Decoded keys, appended by the decoder; the caller takes them and sets count to 0. A key
// that finds the record full is dropped, never written past its end: empty the record after
// each call and none is lost.
struct KeyOutput {
    Keystroke keys[k_key_output_capacity];
    std::size_t count;
};

// What the decoder is doing with the bytes it has not yet turned into keys.
enum class KeyDecoderPhase : std::uint8_t {
    collecting,                // `pending` holds the start of a sequence or character, or nothing
    discarding_sequence,       // an over-long sequence was refused; its rest is swallowed
    discarding_continuations,  // malformed UTF-8 was refused; continuation bytes after it
                               // belong to it and are swallowed
    discarding_string,         // a control string is swallowed up to its terminator
    discarding_string_escape,  // an ESC came in the string: \ after it ends the string
};

// A sequence added from the terminal's description.
struct KeyExtraSequence {
    std::uint8_t bytes[k_key_sequence_capacity];
    std::uint8_t length;
    Keystroke key;
};

// All the decoder's state; zero-initialised or after key_decoder_reset it holds nothing.
struct KeyDecoder {
    std::uint8_t pending[k_key_sequence_capacity];
    std::uint8_t pending_length;
    KeyDecoderPhase phase;
    std::uint64_t last_byte_ms;  // when the last byte of the pending prefix arrived
    KeyExtraSequence extra[k_key_extra_capacity];
    std::uint8_t extra_count;
    // The wait in ms, k_key_sequence_wait_min_ms to k_key_sequence_wait_max_ms; 0 (as
    // zero-initialised or after a reset): k_key_sequence_wait_default_ms.
    std::uint16_t wait_ms;
    // The first bytes of the control string being swallowed, from its introducer's letter
    // on (P for a DCS), as far as k_key_string_head_capacity holds them; one more than that
    // once it is longer.
    std::uint8_t string_head[k_key_string_head_capacity];
    std::uint8_t string_head_length;
    // The cursor style the terminal reported in answer to DECRQSS for DECSCUSR (the reply
    // ESC P 1 $ r Ps SP q ESC \): Ps + 1, so that 0 means none came. The caller reads it and
    // may set it back to 0.
    std::uint8_t reported_cursor_style;
};

// What became of a sequence offered to key_decoder_add_sequence.
enum class KeySequenceAddition : std::uint8_t {
    added,       // new, or it replaced the key of the same bytes
    unusable,    // not one whole escape sequence of the forms read above, or too long
    keypad,      // the application keypad's SS3 form of a character or Enter, which types
                 // that character whatever key the description names (vt100's kf5-kf10)
    table_full,  // k_key_extra_capacity sequences are held already
};

// Forgets pending bytes and the extra sequences; the wait is the default again.
void key_decoder_reset(KeyDecoder& decoder);

// Adds a sequence the terminal's description says a key sends (terminfo khome, kend, kich1,
// kdch1, kcub1..., kLFT5, kRIT5, kHOM5, kEND5, kNXT5, kf1..kf12); it is looked up before the
// forms above. Only escape sequences that end where the reading above ends them are taken;
// single bytes (kbs and the like) are always decoded as listed above, and so are the
// application keypad's SS3 j-y, X and M: a keypad in application mode sends them for its
// digits, signs and Enter, which some descriptions name function keys.
KeySequenceAddition key_decoder_add_sequence(KeyDecoder& decoder, std::string_view bytes,
                                             Keystroke key);

// Feeds one byte read from the terminal at `now_ms`; appends the keys it completes to `out`.
// A pending prefix that has waited the wait is resolved first.
void key_decoder_feed(KeyDecoder& decoder, std::uint8_t byte, std::uint64_t now_ms, KeyOutput& out);

// Called when no byte has arrived: a pending prefix that has waited at least the wait is
// resolved (a lone ESC is Esc, ESC O is Alt+O, a report cut short nothing, anything else
// unfinished one refused key; swallowing a control string or the rest of a refused
// sequence ends, with no key).
void key_decoder_flush_if_stale(KeyDecoder& decoder, std::uint64_t now_ms, KeyOutput& out);

// How long the caller may wait for another byte before it must call
// key_decoder_flush_if_stale: 0 only when nothing is pending, else the time left, at least 1.
int key_decoder_wait_ms(const KeyDecoder& decoder, std::uint64_t now_ms);

// Sets the wait, held to k_key_sequence_wait_min_ms .. k_key_sequence_wait_max_ms.
void key_decoder_set_wait(KeyDecoder& decoder, int wait_ms);

// The wait in force, in ms.
int key_decoder_sequence_wait(const KeyDecoder& decoder);

// The key decoder: the byte forms terminals send, whole and split over reads, Alt as an ESC
// prefix, the reports and control strings that are dropped, the wait that tells a lone Esc
// from a sequence (and its bounds), extra sequences from the terminal's description, and a
// random byte stream for robustness. Time is an input of the decoder, so nothing here waits.
#include "runtime/platform/text/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "runtime/console/line_editor.h"

namespace {

using namespace std::string_literals;
using Keys = std::vector<Keystroke>;

// The tests start well above zero because time is unsigned here: one of them asks for the wait at
// now - 1000, which would wrap round to a huge time if the clock began at 0.
constexpr std::uint64_t k_start_ms = 5000;
// The default wait in the unsigned type of the decoder's clock, so gaps can be written as k_wait
// or k_wait - 1 without mixing signs.
constexpr std::uint64_t k_wait = static_cast<std::uint64_t>(k_key_sequence_wait_default_ms);

// What the decoder gives for input that is no key the editor uses. It is a real key in the output,
// so tests count it like any other.
constexpr Keystroke k_refused = k_key_refused;
// A keystroke is {character code, scan code}. Keys with a character of their own carry both, so
// Esc is {27, 0x01} and differs from a bare byte 27.
constexpr Keystroke k_esc = {27, 0x01};
constexpr Keystroke k_backspace = {8, 0x0E};
constexpr Keystroke k_enter = {13, 0x1C};
// From here on the character code is 0 and the scan code alone names the key, as in the extended
// key codes of a PC keyboard.
constexpr Keystroke k_up = {0, 0x48};
constexpr Keystroke k_down = {0, 0x50};
constexpr Keystroke k_left = {0, 0x4B};
constexpr Keystroke k_right = {0, 0x4D};
constexpr Keystroke k_home = {0, 0x47};
constexpr Keystroke k_end = {0, 0x4F};
constexpr Keystroke k_insert = {0, 0x52};
constexpr Keystroke k_delete = {0, 0x53};
constexpr Keystroke k_page_up = {0, 0x49};
constexpr Keystroke k_page_down = {0, 0x51};
constexpr Keystroke k_ctrl_left = {0, 0x73};
constexpr Keystroke k_ctrl_right = {0, 0x74};
constexpr Keystroke k_ctrl_end = {0, 0x75};
constexpr Keystroke k_ctrl_page_down = {0, 0x76};
constexpr Keystroke k_ctrl_home = {0, 0x77};
constexpr Keystroke k_ctrl_page_up = {0, 0x84};

// Typed characters carry scan code 0, which keeps them apart from the named keys above: ch(13)
// would not equal k_enter.
constexpr Keystroke ch(char c) { return {static_cast<std::uint8_t>(c), 0}; }
// Takes an int so that codes above 0x7F, such as 0x82, can be written plainly without passing
// through a char that may be signed.
constexpr Keystroke byte_key(int byte) { return {static_cast<std::uint8_t>(byte), 0}; }
constexpr Keystroke ext(int scan) { return {0, static_cast<std::uint8_t>(scan)}; }

// Key lists are compared as this text rather than as structs, so a failed expectation shows the
// codes themselves: Esc then 'a' reads "{1B,01} {61,00} ". An empty list becomes "(none)", which
// keeps it visible in a message.
std::string describe(const Keys& keys) {
    std::string text;
    for (const Keystroke& key : keys) {
        // One item is eight characters and its terminator, so 16 bytes leave room.
        char item[16];
        std::snprintf(item, sizeof item, "{%02X,%02X} ", key.character_code, key.scan_code);
        text += item;
    }
    return text.empty() ? "(none)" : text;
}

// Makes a case's bytes readable in a failure message: "\033[A" shows as ESC[A and the two bytes of
// é as <C3><A9>. It serves messages only and takes no part in a comparison.
std::string printable(const std::string& bytes) {
    std::string text;
    // Read as unsigned char, since bytes from 0x80 up could be negative as plain char and would
    // then print as long sign-extended values.
    for (unsigned char byte : bytes) {
        if (byte == 0x1B) {
            text += "ESC";
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += static_cast<char>(byte);
        } else {
            char item[8];
            std::snprintf(item, sizeof item, "<%02X>", byte);
            text += item;
        }
    }
    return text;
}

// Moves the keys out of the decoder's output record into the list. The decoder appends behind
// out.count, so a record used for several calls has to be emptied between them.
void take(KeyOutput& out, Keys& keys) {
    keys.insert(keys.end(), out.keys, out.keys + out.count);
    // Without this the next take would deliver the same keys again.
    out.count = 0;
}

// Feeds `bytes` `step_ms` apart from `*now_ms` on, leaving `*now_ms` at the last byte.
Keys feed_all(KeyDecoder& decoder, const std::string& bytes, std::uint64_t step_ms,
              std::uint64_t* now_ms) {
    Keys keys;
    KeyOutput out = {};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The step lies between bytes, not before the first or after the last: three bytes 3 ms
        // apart from 5000 arrive at 5000, 5003 and 5006, and 5006 is left for the caller to
        // measure the wait from.
        if (i > 0) *now_ms += step_ms;
        key_decoder_feed(decoder, static_cast<std::uint8_t>(bytes[i]), *now_ms, out);
        // Emptied after each byte, so the record's capacity has to hold the keys of one call and
        // not those of a long input.
        take(out, keys);
    }
    return keys;
}

// Resolves whatever is still pending at the first moment the default wait is over, counted from
// now_ms, the time of the last byte. A decoder given another wait needs that wait instead, as
// decode_with_gap uses.
Keys flush_after_wait(KeyDecoder& decoder, std::uint64_t now_ms) {
    Keys keys;
    KeyOutput out = {};
    key_decoder_flush_if_stale(decoder, now_ms + k_wait, out);
    take(out, keys);
    return keys;
}

// The keys of `bytes` fed to a fresh decoder `step_ms` apart, then left for the wait.
Keys decode(const std::string& bytes, std::uint64_t step_ms) {
    // A value-initialised decoder is ready for use and has the default wait; no reset is needed
    // first.
    KeyDecoder decoder = {};
    std::uint64_t now = k_start_ms;
    Keys keys = feed_all(decoder, bytes, step_ms, &now);
    // Input that does not end by itself gives its keys only here: a single "\033" yields nothing
    // while fed and becomes Esc at the flush. For finished input this adds nothing.
    const Keys rest = flush_after_wait(decoder, now);
    keys.insert(keys.end(), rest.begin(), rest.end());
    return keys;
}

// The expected keys include those that come out at the final flush. The bytes are a std::string
// because one case is a NUL byte, which a C string would take for its end.
struct DecodeCase {
    std::string bytes;
    Keys keys;
};

const std::vector<DecodeCase>& decode_cases() {
    // Built once, at the first call, and shared by the tests that walk it. Some literals are split
    // because a hex escape takes in every hex digit behind it: "\x03" "cd" is three bytes, while
    // "\x03cd" would be a single escape. An octal escape stops after three digits, so "\0331" is
    // ESC and '1'.
    static const std::vector<DecodeCase> cases = {
        // Single bytes.
        {"a", {ch('a')}},
        {" ~Z", {ch(' '), ch('~'), ch('Z')}},
        {"\x7f", {k_backspace}},
        {"\x08", {k_backspace}},
        {"\r", {k_enter}},
        {"\n", {{10, 0x1C}}},
        {"\t", {{9, 0x0F}}},
        {"\0"s, {ext(0x03)}},
        {"\x01\x1a\x11\x13\x1c\x1d\x1e\x1f",
         {byte_key(1), byte_key(26), byte_key(0x11), byte_key(0x13), byte_key(0x1C), byte_key(0x1D),
          byte_key(0x1E), byte_key(0x1F)}},
        {"ab\x03"
         "cd",
         {ch('a'), ch('b'), byte_key(3), ch('c'), ch('d')}},
        // Esc and Alt.
        {"\033", {k_esc}},
        {"\033\033", {k_esc, k_esc}},
        {"\033\033x", {k_esc, ext(0x2D)}},
        {"\033\033\r", {k_esc, k_esc, k_enter}},
        {"\033\r", {k_esc, k_enter}},
        {"\033\x03", {k_esc, byte_key(3)}},
        {"\033x", {ext(0x2D)}},
        {"\033q\033p\033a\033l\033z\033m",
         {ext(0x10), ext(0x19), ext(0x1E), ext(0x26), ext(0x2C), ext(0x32)}},
        {"\033Q\033X", {ext(0x10), ext(0x2D)}},
        {"\0331\0339\0330", {ext(0x78), ext(0x80), ext(0x81)}},
        {"\033O", {ext(0x18)}},
        {"\033-", {k_refused}},
        {"\033 ", {k_refused}},
        {"\033\x7f", {k_refused}},
        {"\033[", {k_refused}},
        {"\033\xc3\xa9", {k_refused}},
        // Arrows, both forms.
        {"\033[A\033[B\033[C\033[D", {k_up, k_down, k_right, k_left}},
        {"\033OA\033OB\033OC\033OD", {k_up, k_down, k_right, k_left}},
        // Home, End, Insert, Delete, PgUp, PgDn.
        {"\033[H", {k_home}},
        {"\033OH", {k_home}},
        {"\033[1~", {k_home}},
        {"\033[7~", {k_home}},
        {"\033[F", {k_end}},
        {"\033OF", {k_end}},
        {"\033[4~", {k_end}},
        {"\033[8~", {k_end}},
        {"\033[2~\033[3~\033[5~\033[6~", {k_insert, k_delete, k_page_up, k_page_down}},
        // Ctrl forms, xterm.
        {"\033[1;5D", {k_ctrl_left}},
        {"\033[1;5C", {k_ctrl_right}},
        {"\033[1;5F", {k_ctrl_end}},
        {"\033[1;5H", {k_ctrl_home}},
        {"\033[6;5~", {k_ctrl_page_down}},
        {"\033[5;5~", {k_ctrl_page_up}},
        {"\033[5D\033[5C", {k_ctrl_left, k_ctrl_right}},
        {"\033O5D\033O5C", {k_ctrl_left, k_ctrl_right}},
        // Ctrl forms, rxvt.
        {"\033Od\033Oc", {k_ctrl_left, k_ctrl_right}},
        {"\033[7^\033[8^\033[6^\033[5^",
         {k_ctrl_home, k_ctrl_end, k_ctrl_page_down, k_ctrl_page_up}},
        // Other modifiers: Shift ignored on the cursor block; Ctrl+Shift as Ctrl; the rest
        // refused.
        {"\033[1;2D\033[2A\033[1;2H", {k_left, k_up, k_home}},
        {"\033[a\033[d", {k_up, k_left}},
        {"\033[2$\033[8$", {k_insert, k_end}},
        {"\033[1;6D\033[7@", {k_ctrl_left, k_ctrl_home}},
        {"\033[1;3D", {k_refused}},
        {"\033[1;9C", {k_refused}},
        {"\033[1;5A", {k_refused}},
        {"\033Oa", {k_refused}},
        {"\033[3;5~", {k_refused}},
        {"\033[1;17D", {k_refused}},
        {"\033[2;5D", {k_refused}},
        {"\033O2P", {k_refused}},
        {"\033[15;2~", {k_refused}},
        {"\033[1;5P", {k_refused}},
        // Function keys.
        {"\033OP\033OQ\033OR\033OS", {ext(0x3B), ext(0x3C), ext(0x3D), ext(0x3E)}},
        {"\033[11~\033[12~\033[13~\033[14~", {ext(0x3B), ext(0x3C), ext(0x3D), ext(0x3E)}},
        {"\033[[A\033[[B\033[[C\033[[D\033[[E",
         {ext(0x3B), ext(0x3C), ext(0x3D), ext(0x3E), ext(0x3F)}},
        {"\033[15~\033[17~\033[18~\033[19~\033[20~\033[21~",
         {ext(0x3F), ext(0x40), ext(0x41), ext(0x42), ext(0x43), ext(0x44)}},
        {"\033[23~\033[24~", {ext(0x85), ext(0x86)}},
        {"\033[[F", {k_refused}},
        // Keypad and Shift+Tab.
        {"\033OM", {k_enter}},
        {"\033Op\033Oy\033Oj\033Ok\033On\033OX",
         {ch('0'), ch('9'), ch('*'), ch('+'), ch('.'), ch('=')}},
        {"\033[Z", {ext(0x0F)}},
        // kitty's Ctrl+Pause is the break key; Pause alone, with another modifier, or any
        // other key in the same form is none the editor uses.
        {"\033[57362;5u", {byte_key(3)}},
        {"\033[57362u", {k_refused}},
        {"\033[57362;3u", {k_refused}},
        {"\033[97;5u", {k_refused}},
        // Unknown and malformed sequences: one refused key each, then what follows.
        {"\033[99~x", {k_refused, ch('x')}},
        {"\033[16~", {k_refused}},
        {"\033[~", {k_refused}},
        {"\033[1 q", {k_refused}},
        {"\033[1;2;3;4;5~", {k_refused}},
        {"\033[99999999999999~", {k_refused}},
        {"\033Oz", {k_refused}},
        {"\033[1 1~", {k_refused, ch('1'), ch('~')}},
        {"\033[1\033a", {k_refused, ext(0x1E)}},
        {"\033[1;\r", {k_refused, k_enter}},
        {"\033O\x01", {ext(0x18), byte_key(1)}},
        {"\033[" + std::string(40, '1') + "~a", {k_refused, ch('a')}},
        {"\033[" + std::string(40, ';') + "\r", {k_refused, k_enter}},
        // Bracketed paste and focus reports carry no key.
        {"\033[200~hi\033[201~", {ch('h'), ch('i')}},
        {"\033[I\033[O", {}},
        // Alt sent as an ESC prefix (rxvt, PuTTY): ESC and a whole key sequence is that key
        // with Alt, refused; ESC and what is no key sequence is Esc first.
        {"\033\033[D", {k_refused}},
        {"\033\033[A\033\033[3~", {k_refused, k_refused}},
        {"\033\033OP\033\033[1;5D", {k_refused, k_refused}},
        {"\033\033Oq", {k_refused}},
        {"\033\033\033[D", {k_esc, k_refused}},
        {"\033\033[", {k_esc, k_refused}},
        {"\033\033O", {k_esc, ext(0x18)}},
        {"\033\033[1\r", {k_esc, k_refused, k_enter}},
        {"\033\033[1\x03", {k_esc, k_refused, byte_key(3)}},
        {"\033\033[?6c", {k_esc}},
        {"\033\033[<0;3;4M", {k_esc}},
        {"\033\033[200~a\033[201~", {k_esc, ch('a')}},
        {"\033\033]11;rgb:0/0/0\007a", {k_esc, ch('a')}},
        {"\033\033P1$r0}\033\\a", {k_esc, ch('a')}},
        // Control strings a terminal answers with: swallowed up to BEL or ESC \, no key.
        {"\033]11;rgb:0000/0000/0000\033\\x", {ch('x')}},
        {"\033]11;rgb:0000/0000/0000\007x", {ch('x')}},
        {"\033]2;\xc3\xa9t\xc3\xa9\007x", {ch('x')}},
        {"\033]" + std::string(5000, 'z') + "\007x", {ch('x')}},
        {"\033P1$r0}\033\\x", {ch('x')}},
        {"\033P>|xterm(380)\033\\x", {ch('x')}},
        {"\033P1+r6b637531=1b4f41\033\\x", {ch('x')}},
        {"\033_Gi=1;OK\033\\x", {ch('x')}},
        {"\033^note\033\\x", {ch('x')}},
        {"\033X!text\033\\x", {ch('x')}},
        {"\033]11;rgb\033[Dx", {k_left, ch('x')}},  // cut short by a key
        {"\033]11;\x03x", {byte_key(3), ch('x')}},  // a control byte is never swallowed
        {"\033]11;\rx", {k_enter, ch('x')}},
        {"\033P", {ext(0x19)}},  // Alt+P and Alt+X where no string follows
        {"\033Pa", {ext(0x19), ch('a')}},
        {"\033X\r", {ext(0x2D), k_enter}},
        // Reports: device attributes, positions, statuses, modes, windows, the mouse.
        {"\033[?6c\033[?1;2cx", {ch('x')}},
        {"\033[>41;380;0c\033[>0;276;0cx", {ch('x')}},
        {"\033[?64;1;2;6;9;15;16;17;18;21;22;28cx", {ch('x')}},
        {"\033[12;40Rx", {ch('x')}},
        {"\033[0n\033[?997;1nx", {ch('x')}},
        {"\033[8;25;80tx", {ch('x')}},
        {"\033[?2004;1$y\033[4;2$yx", {ch('x')}},
        {"\033[<0;3;4M\033[<0;3;4m\033[<64;100;200Mx", {ch('x')}},
        {"\033[M !!\033[M\xff\xc0\x80x", {ch('x')}},
        {"\033[32;10;5Mx", {ch('x')}},
        {"\033[M \x03x", {byte_key(3), ch('x')}},
        {"\033[?6", {}},
        {"\033[M !", {}},
        // UTF-8 to code page 437.
        {"\xc3\xa9", {byte_key(0x82)}},      // é
        {"\xc3\x87", {byte_key(0x80)}},      // Ç
        {"\xc2\xbd", {byte_key(0xAB)}},      // ½
        {"\xc3\x9f", {byte_key(0xE1)}},      // ß
        {"\xc2\xa0", {byte_key(0xFF)}},      // no-break space
        {"\xe2\x94\x80", {byte_key(0xC4)}},  // ─
        {"caf\xc3\xa9!", {ch('c'), ch('a'), ch('f'), byte_key(0x82), ch('!')}},
        {"\xe2\x82\xac", {k_refused}},       // €
        {"\xf0\x9f\x98\x80", {k_refused}},   // an emoji
        {"\xe2\x86\x90", {k_refused}},       // ←, the glyph of byte 27: Esc
        {"\xe2\x99\xa5", {k_refused}},       // ♥, the glyph of byte 3: the break
        {"\xe2\x99\xaa", {k_refused}},       // ♪, the glyph of byte 13: Enter
        {"\xe2\x8c\x82", {k_refused}},       // ⌂, the glyph of byte 127: Del
        {"\xe2\x98\xba", {byte_key(0x01)}},  // ☺, the glyph of byte 1
        {"\xc2\xa7", {byte_key(0x15)}},      // §, the glyph of byte 21
        {"\xc2\xb6", {byte_key(0x14)}},      // ¶, the glyph of byte 20
        // Malformed UTF-8.
        {"\x80"
         "a",
         {k_refused, ch('a')}},
        {"\xbf\x80\x80"
         "a",
         {k_refused, ch('a')}},
        {"\xc3"
         "a",
         {k_refused, ch('a')}},
        {"\xc3", {k_refused}},
        {"\xe2\x94"
         "a",
         {k_refused, ch('a')}},
        {"\xc0\xaf"
         "a",
         {k_refused, ch('a')}},  // overlong '/'
        {"\xe0\x80\xaf"
         "a",
         {k_refused, ch('a')}},  // overlong '/'
        {"\xe0\x83\xa9"
         "a",
         {k_refused, ch('a')}},  // overlong é
        {"\xf0\x80\x83\xa9"
         "a",
         {k_refused, ch('a')}},  // overlong é
        {"\xed\xa0\x80"
         "a",
         {k_refused, ch('a')}},  // a surrogate
        {"\xf4\x90\x80\x80"
         "a",
         {k_refused, ch('a')}},  // past U+10FFFF
        {"\xff\xfe"
         "a",
         {k_refused, k_refused, ch('a')}},
        {"\xc3\xa9\xa9", {byte_key(0x82), k_refused}},
        {"\xc3\033[A", {k_refused, k_up}},
    };
    return cases;
}

TEST(KeyDecoder, DecodesEachFormWholeAndSplit) {
    // At once, a few ms apart, and with gaps just below the wait between every byte.
    for (const std::uint64_t step : {std::uint64_t{0}, std::uint64_t{3}, k_wait - 1}) {
        // With gaps of 99 ms a sequence may take far longer than one wait in all: "\033[1;5D" has
        // six bytes and spans 495 ms, yet it must still be one key. This holds only if each byte
        // starts the wait anew.
        for (const DecodeCase& c : decode_cases()) {
            EXPECT_EQ(describe(decode(c.bytes, step)), describe(c.keys))
                << printable(c.bytes) << " fed " << step << " ms apart";
        }
    }
}

// The decoder is reused across forms here, so a form that leaves state behind spoils the one after
// it, which fresh decoders per case cannot show.
TEST(KeyDecoder, FormsInOneStreamDecodeAsEachAlone) {
    // Every form that finishes on its own last byte, one after another with no pause.
    std::string stream;
    Keys expected;
    for (const DecodeCase& c : decode_cases()) {
        KeyDecoder decoder = {};
        std::uint64_t now = k_start_ms;
        // The keys returned here are ignored; this pass only finds out whether the form leaves
        // something pending.
        feed_all(decoder, c.bytes, 0, &now);
        // A wait other than 0 means the form is unfinished. A lone "\033" has to be left out,
        // since the first byte of the next form would join it: followed by 'a' it would be Alt+A
        // and no longer Esc.
        if (key_decoder_wait_ms(decoder, now) != 0) continue;
        stream += c.bytes;
        expected.insert(expected.end(), c.keys.begin(), c.keys.end());
    }
    // Guards against a filter that drops nearly all cases, with which the comparison below would
    // pass while testing next to nothing.
    ASSERT_GT(stream.size(), 200u);
    EXPECT_EQ(describe(decode(stream, 0)), describe(expected));
}

// A sequence with one pause in it, placed before its last byte. The text needs at least one byte,
// because decode_with_gap takes size() - 1 as the place to cut.
struct GapCase {
    std::string bytes;  // the last byte comes `gap_ms` after the others
    std::uint64_t gap_ms;
    Keys keys;
};

// The keys of a case fed to `decoder`, then left for the decoder's wait.
Keys decode_with_gap(KeyDecoder& decoder, const GapCase& c) {
    std::uint64_t now = k_start_ms;
    // All but the last byte arrive at the same moment, so the gap alone decides whether the last
    // one still belongs to them.
    Keys keys = feed_all(decoder, c.bytes.substr(0, c.bytes.size() - 1), 0, &now);
    now += c.gap_ms;
    // No flush is called between the two feeds. The decoder itself has to notice from the new
    // byte's time that the old prefix is stale, give that prefix's keys first and then read the
    // byte afresh.
    const Keys last = feed_all(decoder, c.bytes.substr(c.bytes.size() - 1), 0, &now);
    keys.insert(keys.end(), last.begin(), last.end());
    KeyOutput out = {};
    // Asks the decoder for its own wait, so the helper also fits decoders whose wait was changed
    // with key_decoder_set_wait.
    key_decoder_flush_if_stale(
        decoder, now + static_cast<std::uint64_t>(key_decoder_sequence_wait(decoder)), out);
    take(out, keys);
    return keys;
}

TEST(KeyDecoder, ByteAfterTheWaitStandsAlone) {
    // The wait is over when the gap equals it: "\033x" with 99 ms between is Alt+X, with 100 ms it
    // is Esc and 'x'. What a stale prefix becomes depends on its form: "\033O" turns into Alt+O
    // and "\033O5" into a refused key, while a begun control string or report vanishes without a
    // key and only the late byte is typed.
    const GapCase cases[] = {
        {"\033x", k_wait, {k_esc, ch('x')}},
        {"\033x", k_wait + 500, {k_esc, ch('x')}},
        {"\033x", k_wait - 1, {ext(0x2D)}},
        {"\033[A", k_wait, {k_refused, ch('A')}},
        {"\033[A", k_wait - 1, {k_up}},
        {"\033O5D", k_wait, {k_refused, ch('D')}},
        {"\033OA", k_wait, {ext(0x18), ch('A')}},
        {"\033\033", k_wait, {k_esc, k_esc}},
        {"\033\033x", k_wait, {k_esc, k_esc, ch('x')}},
        {"\033\033[D", k_wait, {k_esc, k_refused, ch('D')}},
        {"\033\033[D", k_wait - 1, {k_refused}},
        {"\033]11;ab", k_wait, {ch('b')}},
        {"\033]11;a\033\\", k_wait, {ch('\\')}},
        {"\033Pa", k_wait, {ext(0x19), ch('a')}},
        {"\033P1", k_wait, {ext(0x19), ch('1')}},
        {"\033[?6c", k_wait, {ch('c')}},
        {"\033[M !!", k_wait, {ch('!')}},
        {"\033[" + std::string(40, '1') + "2", k_wait, {k_refused, ch('2')}},
        {"\x80\x80", k_wait, {k_refused, k_refused}},
    };
    for (const GapCase& c : cases) {
        KeyDecoder decoder = {};
        EXPECT_EQ(describe(decode_with_gap(decoder, c)), describe(c.keys))
            << printable(c.bytes) << " gap " << c.gap_ms;
    }
}

// Follows one ESC through flushes at 5099, 5100 and 6000: nothing, then Esc, then nothing more. A
// caller may therefore flush as often as it likes without losing a key or getting it twice.
TEST(KeyDecoder, LoneEscapeIsResolvedOnlyOnceTheWaitHasPassed) {
    KeyDecoder decoder = {};
    KeyOutput out = {};
    key_decoder_feed(decoder, 0x1B, k_start_ms, out);
    EXPECT_EQ(out.count, 0u);

    // A flush that comes too early must leave the ESC pending, or a slow arrow key would fall
    // apart into Esc and typed characters.
    key_decoder_flush_if_stale(decoder, k_start_ms + k_wait - 1, out);
    EXPECT_EQ(out.count, 0u) << "flushed before the wait was over";

    key_decoder_flush_if_stale(decoder, k_start_ms + k_wait, out);
    Keys keys;
    take(out, keys);
    EXPECT_EQ(describe(keys), describe({k_esc}));

    key_decoder_flush_if_stale(decoder, k_start_ms + 10 * k_wait, out);
    EXPECT_EQ(out.count, 0u) << "the Esc came twice";
}

// The wait a caller sets holds for split sequences and for a lone Esc alike.
TEST(KeyDecoder, TheWaitSetHoldsForSplitSequencesAndALoneEscape) {
    // 1 and 5000 are the lowest and highest waits the decoder accepts. With a wait of 1 the joined
    // cases have gap 0, bytes arriving together, and a gap of 1 already separates them.
    for (const int wait : {1, 30, 100, 500, 5000}) {
        const std::uint64_t gap = static_cast<std::uint64_t>(wait);
        // Built anew in each round because the gaps follow the wait under test. Every kind of pair
        // lies on the edge: one ms below the wait joins, the wait itself splits.
        const GapCase cases[] = {
            {"\033[3~", gap - 1, {k_delete}},     {"\033[3~", gap, {k_refused, ch('~')}},
            {"\033\033[D", gap - 1, {k_refused}}, {"\033x", gap - 1, {ext(0x2D)}},
            {"\033x", gap, {k_esc, ch('x')}},
        };
        for (const GapCase& c : cases) {
            KeyDecoder decoder = {};
            key_decoder_set_wait(decoder, wait);
            EXPECT_EQ(describe(decode_with_gap(decoder, c)), describe(c.keys))
                << printable(c.bytes) << " gap " << c.gap_ms << " wait " << wait;
        }

        // The cases above let a late byte end the wait; here no byte follows, and the flush alone
        // has to respect the wait that was set.
        KeyDecoder decoder = {};
        key_decoder_set_wait(decoder, wait);
        KeyOutput out = {};
        key_decoder_feed(decoder, 0x1B, k_start_ms, out);
        // Asked at the very time of the ESC, so the whole wait remains.
        EXPECT_EQ(key_decoder_wait_ms(decoder, k_start_ms), wait);
        key_decoder_flush_if_stale(decoder, k_start_ms + gap - 1, out);
        EXPECT_EQ(out.count, 0u) << "Esc before the wait of " << wait;
        key_decoder_flush_if_stale(decoder, k_start_ms + gap, out);
        Keys keys;
        take(out, keys);
        EXPECT_EQ(describe(keys), describe({k_esc})) << "wait " << wait;
    }
}

TEST(KeyDecoder, TheWaitIsHeldToItsBounds) {
    const struct {
        int asked;
        // Requests outside 1 to 5000 are moved to the nearer bound and not rejected: -3 and 0 give
        // 1, 70000 gives 5000. At least 1 ms always remains, so a pending sequence cannot expire
        // at the moment it arrives.
        int held;
    } set_cases[] = {{-3, 1}, {0, 1}, {1, 1}, {250, 250}, {5000, 5000}, {70000, 5000}};
    for (const auto& c : set_cases) {
        KeyDecoder decoder = {};
        key_decoder_set_wait(decoder, c.asked);
        EXPECT_EQ(key_decoder_sequence_wait(decoder), c.held) << c.asked;
        // Reset forgets the wait along with the rest, so a caller with a wait of its own has to
        // set it again afterwards.
        key_decoder_reset(decoder);
        EXPECT_EQ(key_decoder_sequence_wait(decoder), k_key_sequence_wait_default_ms)
            << "a reset brings the default back";
    }
    // k_wait follows the constant, so the tests built on it do not fix its value; this line does.
    EXPECT_EQ(k_key_sequence_wait_default_ms, 100);
}

// The terminal's answer to the request for its cursor style is taken, no key, whole or split,
// ended by ST or BEL; any other answer, a style DECSCUSR lacks, or one cut short is dropped
// and keeps nothing.
TEST(KeyDecoder, TheReportedCursorStyleIsKeptAndNoKey) {
    // The style is kept plus one so that 0 can mean none, although 0 is itself a valid style: a
    // reported 0 is kept as 1 and a reported 2 as 3. The rows that keep nothing each miss one part
    // of the form, such as the blank before q, a style no higher than 6, the leading 1, the DCS
    // opening or the ending.
    const struct {
        const char* bytes;
        int kept;  // the style + 1; 0: none
    } cases[] = {
        {"\033P1$r2 q\033\\", 3},
        {"\033P1$r0 q\033\\", 1},
        {"\033P1$r6 q\a", 7},
        {"\033P1$r7 q\033\\", 0},
        {"\033P1$r12 q\033\\", 0},
        {"\033P0$r\033\\", 0},
        {"\033P1$r2q\033\\", 0},
        {"\033P1$r q\033\\", 0},
        {"\033P1$r0}\033\\", 0},
        {"\033]1$r2 q\033\\", 0},
        {"\033P1$r2 q", 0},
        {"\033P1$r2 q\033x", 0},
        {"\033P1$r0000000000000002 q\033\\", 0},
    };
    for (const auto& c : cases) {
        for (const std::uint64_t step : {0, 3}) {
            KeyDecoder decoder = {};
            std::uint64_t now = k_start_ms;
            Keys keys = feed_all(decoder, c.bytes, step, &now);
            // Ends the row that has no terminator. Its text is complete up to the q, so this is
            // where a style taken too early, before ST or BEL, would show.
            const Keys rest = flush_after_wait(decoder, now);
            keys.insert(keys.end(), rest.begin(), rest.end());
            EXPECT_EQ(decoder.reported_cursor_style, c.kept) << printable(c.bytes);
            // In the row ending in ESC x, the ESC could have begun ST, but x is no backslash. The
            // string is dropped and the two bytes count as Alt+X, scan code 0x2D; the other rows
            // give no key at all.
            const bool alt_x = std::string_view(c.bytes).ends_with("x");
            EXPECT_EQ(describe(keys), describe(alt_x ? Keys{ext(0x2D)} : Keys{}))
                << printable(c.bytes);
        }
    }
}

// A caller can use this number as the timeout of its read, so 0 has one meaning only, nothing
// pending, and a positive value says that a flush will be due.
TEST(KeyDecoder, WaitIsPositiveExactlyWhileSomethingIsPending) {
    KeyDecoder decoder = {};
    KeyOutput out = {};
    std::uint64_t now = k_start_ms;
    EXPECT_EQ(key_decoder_wait_ms(decoder, now), 0);

    // Seven bytes 1 ms apart, so the clock stands at 5006 for the ESC that follows.
    feed_all(decoder, "a\033[1;5D", 1, &now);
    EXPECT_EQ(key_decoder_wait_ms(decoder, now), 0) << "after a finished sequence";

    feed_all(decoder, "\033", 0, &now);
    EXPECT_EQ(key_decoder_wait_ms(decoder, now), k_key_sequence_wait_default_ms);
    EXPECT_EQ(key_decoder_wait_ms(decoder, now + 10), k_key_sequence_wait_default_ms - 10);
    // The wait ran out 100 ms ago, yet the answer is 1 and not 0 or less: 0 would tell the caller
    // that nothing is pending, and the key would stay stuck until another byte came.
    EXPECT_EQ(key_decoder_wait_ms(decoder, now + k_wait + 100), 1) << "stale: flush now";
    // Here the time asked about, 4006, lies before the ESC at 5006. A plain unsigned difference
    // would wrap to a huge age and make the ESC stale at once; the full wait is given instead.
    EXPECT_EQ(key_decoder_wait_ms(decoder, now - 1000), k_key_sequence_wait_default_ms)
        << "a clock that stepped back";

    // The three bytes arrive at 5006, 5011 and 5016. At 5018 the answer is 98, counted from the
    // ';' and not from the ESC.
    feed_all(decoder, "[1;", 5, &now);
    EXPECT_EQ(key_decoder_wait_ms(decoder, now + 2), k_key_sequence_wait_default_ms - 2)
        << "the wait runs from the last byte of the prefix";

    // The refused key this gives stays in out unread, as the test looks only at the wait.
    key_decoder_flush_if_stale(decoder, now + k_wait, out);
    EXPECT_EQ(key_decoder_wait_ms(decoder, now + k_wait), 0) << "after the flush";

    // Swallowing the rest of a refused over-long sequence is pending too.
    now += 1000;
    // These 32 bytes are more than the decoder can hold for one sequence, and no final byte has
    // come. It has to go on dropping, or the remaining digits would be typed as text, and that
    // state needs an end by the wait like any other.
    feed_all(decoder, "\033[" + std::string(30, '1'), 0, &now);
    EXPECT_GT(key_decoder_wait_ms(decoder, now), 0);
    key_decoder_flush_if_stale(decoder, now + k_wait, out);
    EXPECT_EQ(key_decoder_wait_ms(decoder, now + k_wait), 0);
}

TEST(KeyDecoder, AddedSequencesComeBeforeTheBuiltInForms) {
    KeyDecoder decoder = {};
    // The built-in meaning of these bytes is the left arrow; an added sequence with the same bytes
    // wins over it. Likewise "\033Oa" is refused by default and "\033y" would be Alt+Y.
    EXPECT_EQ(key_decoder_add_sequence(decoder, "\033[D", k_ctrl_home), KeySequenceAddition::added);
    EXPECT_EQ(key_decoder_add_sequence(decoder, "\033[25~", ext(0x3B)), KeySequenceAddition::added);
    EXPECT_EQ(key_decoder_add_sequence(decoder, "\033Oa", k_ctrl_page_up),
              KeySequenceAddition::added);
    EXPECT_EQ(key_decoder_add_sequence(decoder, "\033y", k_home), KeySequenceAddition::added);
    // The answer for a replacement is also added, so a caller cannot tell it from a new entry; the
    // key decoded below, 0x3C and not 0x3B, shows that the later one holds.
    EXPECT_EQ(key_decoder_add_sequence(decoder, "\033[25~", ext(0x3C)), KeySequenceAddition::added)
        << "the same bytes again replace the key";

    for (const std::uint64_t step : {std::uint64_t{0}, std::uint64_t{4}}) {
        // The same decoder serves both rounds, so the second starts at 9000, well after the first
        // ended at 5000, and the clock never runs backwards.
        std::uint64_t now = k_start_ms + 1000 * step;
        // "\033[C" and "\033x" were not added and stand among the added ones to show that the
        // built-in forms go on working beside the table.
        Keys keys = feed_all(decoder, "\033[D\033[C\033[25~\033Oa\033y\033x", step, &now);
        EXPECT_EQ(describe(keys),
                  describe({k_ctrl_home, k_right, ext(0x3C), k_ctrl_page_up, k_home, ext(0x2D)}))
            << step << " ms apart";
    }

    // The application keypad's forms type their characters, whatever key a description names
    // for them (vt100's kf5 to kf10 are its keypad's 4 to 9).
    for (const char* keypad : {"\033Ot", "\033Oy", "\033Oj", "\033OX", "\033OM"}) {
        // The answer keypad means the sequence was recognised but not entered, so that a caller
        // can tell it from an unusable one. The feed below confirms it: 0x3F does not appear, '4'
        // and Enter do.
        EXPECT_EQ(key_decoder_add_sequence(decoder, keypad, ext(0x3F)), KeySequenceAddition::keypad)
            << printable(keypad);
    }
    std::uint64_t typed_at = k_start_ms + 40000;
    EXPECT_EQ(describe(feed_all(decoder, "\033Ot\033OM", 0, &typed_at)),
              describe({ch('4'), k_enter}));

    // ESC P opens a control string only where no description names it as a key (vt52's F1).
    EXPECT_EQ(key_decoder_add_sequence(decoder, "\033P", ext(0x3B)), KeySequenceAddition::added);
    std::uint64_t at = k_start_ms + 50000;
    // Without the added entry, "\033P1" would open a control string and swallow what follows. With
    // it, ESC P is complete after two bytes, and both '1' and 'x' come through as typed
    // characters.
    EXPECT_EQ(describe(feed_all(decoder, "\033P1\033Px", 0, &at)),
              describe({ext(0x3B), ch('1'), ext(0x3B), ch('x')}));
    EXPECT_EQ(key_decoder_wait_ms(decoder, at), 0) << "ESC P of the description waits for nothing";

    key_decoder_reset(decoder);
    std::uint64_t now = k_start_ms + 100000;
    EXPECT_EQ(describe(feed_all(decoder, "\033[D", 0, &now)), describe({k_left}))
        << "reset forgets added sequences";
}

// An added sequence has to start with ESC, be complete on its last byte, hold nothing beyond that
// and fit the capacity.
TEST(KeyDecoder, AddRefusesWhatCannotBeOneSequence) {
    KeyDecoder decoder = {};
    // Among these are bytes that do not start with ESC, prefixes of longer sequences such as
    // "\033[" and "\033[1;5", and two inputs in one, such as "\033[AB". An accepted prefix could
    // match before the rest of a longer sequence arrived and so hide every key that begins with
    // it.
    const std::string unusable[] = {
        "",           "a",
        "\x7f",       "\x08",
        "\033",       "\033[",
        "\033[1;5",   "\033O",
        "\033[A\033", "\033[AB",
        "\033\033",   "\033\r",
        "\xc3\xa9",   "\033[" + std::string(14, '1') + "~",  // 17 bytes, one past the capacity
    };
    for (const std::string& bytes : unusable) {
        EXPECT_EQ(key_decoder_add_sequence(decoder, bytes, k_home), KeySequenceAddition::unusable)
            << printable(bytes);
    }
    // ESC, '[', 13 digits and '~' make 16 bytes; the entry refused above has one digit more.
    EXPECT_EQ(key_decoder_add_sequence(decoder, "\033[" + std::string(13, '1') + "~", k_home),
              KeySequenceAddition::added)
        << "a sequence of exactly the capacity";

    // Starts from the entries already held, which is one: the refused texts took no room. The
    // first filler is therefore 99 + 1, "\033[100~", the sequence replaced further down.
    for (std::size_t i = decoder.extra_count; i < k_key_extra_capacity; ++i) {
        ASSERT_EQ(key_decoder_add_sequence(decoder, "\033[" + std::to_string(99 + i) + "~", k_end),
                  KeySequenceAddition::added);
    }
    // New bytes find no room, and the answer differs from unusable because the sequence itself is
    // well formed.
    EXPECT_EQ(key_decoder_add_sequence(decoder, "\033[9000~", k_end),
              KeySequenceAddition::table_full);
    EXPECT_EQ(key_decoder_add_sequence(decoder, "\033[100~", k_home), KeySequenceAddition::added)
        << "replacing needs no room";
}

// The decoded keys as the line editor reads them, through its own table of editing keys.
TEST(KeyDecoder, KeysReachTheLineEditorAsItsEditingKeys) {
    // Checks that the two tables agree: the decoder's keystroke, looked up by editing_code_of,
    // must give the editor's code. A 0 means that the editor has no use for the key, as with F1,
    // Alt+X or a refused sequence, while é arrives as its character 0x82.
    const struct {
        std::string bytes;
        std::uint8_t editing_code;
    } cases[] = {
        {"\033[D", k_edit_cursor_left},
        {"\033OC", k_edit_cursor_right},
        {"\033[A", k_edit_up},
        {"\033OB", k_edit_down},
        {"\033[1;5D", k_edit_word_left},
        {"\033Oc", k_edit_word_right},
        {"\033[1~", k_edit_home},
        {"\033[8~", k_edit_to_end},
        {"\033[7^", k_edit_top},
        {"\033[1;5F", k_edit_erase_to_end},
        {"\033[6;5~", k_edit_enter_as_character_1},
        {"\033[2~", k_edit_switch_insert},
        {"\033[3~", k_edit_delete},
        {"\x7f", k_edit_backspace},
        {"\x08", k_edit_backspace},
        {"\t", k_edit_tab},
        {"\r", k_edit_accept},
        {"\033OM", k_edit_accept},
        {"\n", k_edit_line_feed},
        {"\033", k_edit_erase_line},
        {"\x03", k_edit_break},
        {"\033[99~", 0},
        {"\033[5;5~", 0},
        {"\033OP", 0},
        {"\033x", 0},
        {"\xc3\xa9", 0x82},
    };
    for (const auto& c : cases) {
        const Keys keys = decode(c.bytes, 0);
        // Stops the test on a wrong count, since keys[0] of an empty list would be undefined.
        ASSERT_EQ(keys.size(), 1u) << printable(c.bytes);
        EXPECT_EQ(editing_code_of(keys[0].character_code, keys[0].scan_code), c.editing_code)
            << printable(c.bytes);
    }
}

TEST(KeyDecoder, FullOutputRecordIsNeverOverrun) {
    KeyDecoder decoder = {};
    KeyOutput out = {};
    // Leaves a single free place, although the two bytes fed below produce two keys.
    out.count = k_key_output_capacity - 1;
    // Gives no key yet: it opens a two-byte UTF-8 character and stays pending until the next byte
    // shows that the character is broken.
    key_decoder_feed(decoder, 0xC3, k_start_ms, out);
    key_decoder_feed(decoder, 'a', k_start_ms, out);  // a refused key, then 'a'
    // The first key takes the last place and the second is dropped. A count above the capacity
    // would mean a write past the array and would mislead take.
    EXPECT_EQ(out.count, k_key_output_capacity);
    EXPECT_EQ(describe({out.keys[k_key_output_capacity - 1]}), describe({k_refused}));
}

// A stream weighted towards the bytes escape sequences and UTF-8 are made of.
std::uint8_t random_key_byte(std::mt19937& random) {
    // Repeated characters are weights: ESC stands four times and '[' three times, so begun
    // sequences are frequent. Evenly drawn bytes would seldom form one.
    static const std::string k_favoured = "\033\033\033\033[[[OOO0123456789;;;~~^$@ADHFPZMabcd";
    // Of ten draws, on average five take a favoured character, two a UTF-8 continuation byte, one
    // a byte from 0xC0 up and two any byte below 0x80.
    const int kind = std::uniform_int_distribution<int>(0, 9)(random);
    if (kind < 5) {
        return static_cast<std::uint8_t>(k_favoured[std::uniform_int_distribution<std::size_t>(
            0, k_favoured.size() - 1)(random)]);
    }
    // Drawn as int and then narrowed, because the standard distribution is not defined for 8-bit
    // types.
    if (kind < 7)
        return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0x80, 0xBF)(random));
    if (kind < 8)
        return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0xC0, 0xFF)(random));
    return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0x00, 0x7F)(random));
}

// Both conditions are needed: while the decoder drops the rest of a string or an over-long
// sequence it is busy by its phase, whatever pending_length says.
bool nothing_pending(const KeyDecoder& decoder) {
    return decoder.pending_length == 0 && decoder.phase == KeyDecoderPhase::collecting;
}

TEST(KeyDecoder, RandomStreamKeepsEveryInvariant) {
    // A fixed seed makes a failure repeat with the same standard library.
    std::mt19937 random(20240611);
    KeyDecoder decoder = {};
    // Sends part of the stream through the table of added sequences as well. The key is the one
    // the built-in form gives, so the result does not change.
    key_decoder_add_sequence(decoder, "\033[1;5D", k_ctrl_left);
    std::uint64_t now = k_start_ms;
    std::size_t bytes_fed = 0;
    std::size_t keys_out = 0;
    std::size_t flushes = 0;

    // A failed ASSERT leaves only this lambda, not the test, which is why the calls are wrapped in
    // ASSERT_NO_FATAL_FAILURE.
    auto check_keys = [&](const KeyOutput& out) {
        // The count is that of one call only as long as the record was empty before it, which the
        // loop below takes care of.
        ASSERT_LE(out.count, k_key_keys_per_call);
        keys_out += out.count;
        for (std::size_t i = 0; i < out.count; ++i) {
            const Keystroke key = out.keys[i];
            ASSERT_FALSE(key.character_code == 0 && key.scan_code == 0) << "an empty extended key";
            // To the editor byte 27 is the Esc key, so no other input may arrive with it. The
            // glyph ← has that byte in code page 437 and is refused for this reason.
            if (key.character_code == 0x1B) {
                ASSERT_EQ(key.scan_code, 0x01) << "ESC other than Esc";
            }
            // Below 0x20 a scan code is allowed, as Enter is {13, 0x1C}; from 0x20 up the key is
            // plain text and must have none.
            if (key.character_code >= 0x20) {
                ASSERT_EQ(key.scan_code, 0) << "a typed character";
            }
        }
    };
    auto check_state = [&]() {
        ASSERT_LE(decoder.pending_length, k_key_sequence_capacity);
        const int wait = key_decoder_wait_ms(decoder, now);
        ASSERT_GE(wait, 0);
        ASSERT_LE(wait, k_key_sequence_wait_default_ms);
        // Ties the public answer to the inner state in both directions: a wait of 0 with bytes
        // pending would leave them stuck, and a positive wait with nothing pending would wake the
        // caller for nothing.
        ASSERT_EQ(wait == 0, nothing_pending(decoder));
    };

    for (int i = 0; i < 200000; ++i) {
        const int pause = std::uniform_int_distribution<int>(0, 19)(random);
        // Pauses 0 to 15 give 0 to 3 ms and 16 to 19 give 20 to 45 ms. All lie below the wait of
        // 100, so a sequence never goes stale through these gaps; only the flush below ends one
        // early.
        now += pause < 16
                   ? static_cast<std::uint64_t>(pause % 4)
                   : static_cast<std::uint64_t>(std::uniform_int_distribution<int>(20, 45)(random));
        KeyOutput out = {};
        // One round in twenty flushes before its byte, which makes about 10000 flushes over the
        // whole loop.
        if (pause == 19) {
            // The earliest time at which a flush must work, the time a caller sleeping for exactly
            // the reported wait would wake up. With nothing pending it is now itself.
            const std::uint64_t flush_at =
                now + static_cast<std::uint64_t>(key_decoder_wait_ms(decoder, now));
            key_decoder_flush_if_stale(decoder, flush_at, out);
            ASSERT_TRUE(nothing_pending(decoder)) << "pending after a flush past the wait";
            ASSERT_NO_FATAL_FAILURE(check_keys(out));
            // The clock moves on to the flush, so the byte fed next is not older than it.
            now = flush_at;
            // The record is used again for the feed below; left as it was, its keys would be
            // checked and counted twice.
            out.count = 0;
            ++flushes;
        }
        key_decoder_feed(decoder, random_key_byte(random), now, out);
        ++bytes_fed;
        ASSERT_NO_FATAL_FAILURE(check_keys(out));
        ASSERT_NO_FATAL_FAILURE(check_state());
    }
    // Makes sure the flush branch really ran often; the bound is far below the expected number, so
    // chance cannot fail it.
    ASSERT_GT(flushes, 1000u);

    KeyOutput out = {};
    // Ends whatever the last bytes left open, so that its keys enter the count and the check below
    // starts from an idle decoder.
    key_decoder_flush_if_stale(decoder, now + k_wait, out);
    ASSERT_NO_FATAL_FAILURE(check_keys(out));
    EXPECT_TRUE(nothing_pending(decoder));
    EXPECT_LE(keys_out, bytes_fed) << "every key takes at least one byte";
    EXPECT_GT(keys_out, bytes_fed / 10) << "the stream should decode to many keys";

    // The decoder is back in step: a plain sequence and a letter decode as always.
    now += 1000;
    // The last sequence goes through the entry added at the start, which shows that the table
    // survived the stream too.
    EXPECT_EQ(describe(feed_all(decoder, "\033[Dz\033[1;5D", 1, &now)),
              describe({k_left, ch('z'), k_ctrl_left}));
}

}  // namespace

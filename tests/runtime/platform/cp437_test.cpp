// The code page 437 glyph tables.
#include "runtime/platform/text/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One glyph with both of its expected texts. The byte is an int so that a failure message prints
// it as a number rather than as a character.
struct GlyphCase {
    int byte;
    const char* utf8;
    char ascii;
};

TEST(Cp437, GlyphsInUtf8AndAscii) {
    const GlyphCase cases[] = {
        {0x00, " ", ' '},      {0x01, "\u263A", 'o'}, {0x03, "\u2665", 'v'}, {0x07, "\u2022", '.'},
        {0x0D, "\u266A", 'd'}, {0x1B, "\u2190", '<'}, {0x20, " ", ' '},      {0x41, "A", 'A'},
        {0x7E, "~", '~'},      {0x7F, "\u2302", '^'}, {0x80, "\u00C7", 'C'}, {0x9B, "\u00A2", 'c'},
        {0xB0, "\u2591", '#'}, {0xB3, "\u2502", '|'}, {0xC4, "\u2500", '-'}, {0xC9, "\u2554", '+'},
        {0xCD, "\u2550", '='}, {0xDB, "\u2588", '#'}, {0xE1, "\u00DF", 'B'}, {0xFE, "\u25A0", '#'},
        {0xFF, "\u00A0", ' '},
    };
    for (const GlyphCase& c : cases) {
        // Four bytes hold any single UTF-8 sequence. The result is cut by the returned length, so
        // no terminating zero is expected from the function: 0x41 gives 1 byte and 0xDB gives 3.
        char out[4] = {};
        const int length = cp437_to_utf8(static_cast<std::uint8_t>(c.byte), out);
        EXPECT_EQ(std::string(out, static_cast<std::size_t>(length)), c.utf8) << c.byte;
        EXPECT_EQ(cp437_ascii_stand_in(static_cast<std::uint8_t>(c.byte)), c.ascii) << c.byte;
    }
}

TEST(Cp437, EveryStandInIsPrintableAscii) {
    for (int byte = 0; byte < 256; ++byte) {
        const char c = cp437_ascii_stand_in(static_cast<std::uint8_t>(byte));
        // Both bounds are needed, because char may be signed: a byte from 0x80 up is then negative
        // and fails the first comparison, otherwise it fails the second.
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << byte;
    }
}

TEST(Cp437, UnicodeMapsBackToItsByte) {
    // Byte 0 is left out because it shows as a blank, as 0x20 does, and one character can map back
    // to only one byte. The check after the loop settles that this is 0x20.
    for (int byte = 1; byte < 256; ++byte) {
        EXPECT_EQ(cp437_from_unicode(cp437_to_unicode(static_cast<std::uint8_t>(byte))), byte);
    }
    EXPECT_EQ(cp437_from_unicode(U' '), 0x20);
    EXPECT_EQ(cp437_from_unicode(U'\u20AC'), -1);  // the euro sign has no glyph here
}

}  // namespace

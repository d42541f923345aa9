// The glyphs of the PC's character set (code page 437) for bytes 0 to 255, as Unicode, as
// UTF-8 and as a plain ASCII stand-in for terminals that cannot show UTF-8.
//
// Pure tables and lookups: no host access, used by the host terminal to draw cells and by
// whatever turns typed or stored Unicode back into PC bytes.
#pragma once

#include <cstdint>

// The glyph of `byte`; byte 0 is drawn blank and 255 as a no-break space.
char32_t cp437_to_unicode(std::uint8_t byte);

// Writes the UTF-8 form of the glyph of `byte` to `out` and returns its length (1 to 3).
int cp437_to_utf8(std::uint8_t byte, char out[4]);

// A printable ASCII character that resembles the glyph of `byte`.
char cp437_ascii_stand_in(std::uint8_t byte);

// The byte whose glyph is `code_point`, or -1 when the character set has none. The blank
// glyph of byte 0 is never chosen: a space is byte 32.
int cp437_from_unicode(char32_t code_point);

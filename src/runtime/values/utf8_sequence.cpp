// The UTF-8 sequence at the start of some bytes; see utf8_sequence.h.
#include "runtime/values/utf8_sequence.h"

// The lead byte fixes the expected length and the second byte's range; the loop then counts the
// bytes that fit, stopping at the first misfit or the end of the span.
Utf8Sequence utf8_sequence_at(std::span<const std::uint8_t> bytes) {
    const std::uint8_t lead = bytes[0];
    if (lead < 0x80) return {1, true};
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {1, false};  // a continuation byte, C0, C1 or F5-FF
    }
    std::size_t taken = 1;
    while (taken < length && taken < bytes.size()) {
        const std::uint8_t next = bytes[taken];
        // The narrowed range binds the second byte only: E0 80 80 stops with taken at 1, leaving
        // both 80s uncounted.
        if (taken == 1 ? next < low || next > high : next < 0x80 || next > 0xBF) break;
        ++taken;
    }
    // Input cut short is ill-formed too: E2 82 alone gives {2, false}.
    return {taken, taken == length};
}

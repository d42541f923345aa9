// The UTF-8 sequence that starts a run of bytes, judged as the standard judges it: one home for
// the rule, for the names the commands print and for the text whose code page is told.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct Utf8Sequence {
    // The bytes it takes: its whole length where well formed; else the maximal part of an
    // ill-formed one (the lead byte and those after it that could still have continued a
    // well-formed sequence), at least 1.
    std::size_t length;
    bool well_formed;
};

// The sequence at the start of `bytes`, which must not be empty. A byte below 80 is a
// sequence of its own; the second byte's range rules out overlong forms (E0, F0), surrogates
// (ED) and code points above U+10FFFF (F4), and every later byte is 80-BF.
Utf8Sequence utf8_sequence_at(std::span<const std::uint8_t> bytes);

// The run-time's 4-byte floating-point value, `Single`, and the operations the main routine
// does on it: making one from an integer, adding, multiplying, comparing and rounding back
// to an integer.
//
// Layout (exponent byte last):
//   byte 0  fraction bits 0-7
//   byte 1  fraction bits 8-15
//   byte 2  bit 7 the sign (1 negative), bits 0-6 fraction bits 16-22
//   byte 3  the exponent, biased by 128; 0 means the value zero whatever the other bytes hold
// For an exponent e other than 0 the value is (-1)^sign x (2^23 + fraction) x 2^(e - 152):
// a 24-bit significand with a hidden top bit, that is 0.5 <= m < 1 times 2^(e - 128). The
// magnitudes run from 2^-128 up to just below 2^127. There are no infinities, no NaNs, no
// denormals and no negative zero distinct from zero.
//
// All the arithmetic is done on the significands with integer operations: the host's float
// has another range, denormals and infinities, so it is never used here. Results are
// rounded to nearest, halfway to the even significand. A result of magnitude 2^127 or more
// raises error 6 (overflow); one below 2^-128 is zero.
#pragma once

#include <cstdint>
#include <source_location>

struct Single {
    std::uint8_t bytes[4];
};

// A Single from its four bytes, in memory order (the exponent byte last).
constexpr Single single_from_bytes(std::uint8_t byte0, std::uint8_t byte1, std::uint8_t byte2,
                                   std::uint8_t byte3) {
    return Single{{byte0, byte1, byte2, byte3}};
}

inline constexpr Single k_single_zero = single_from_bytes(0x00, 0x00, 0x00, 0x00);
inline constexpr Single k_single_one_thirty_second = single_from_bytes(0x00, 0x00, 0x00, 0x7C);
inline constexpr Single k_single_one = single_from_bytes(0x00, 0x00, 0x00, 0x81);
inline constexpr Single k_single_25000 = single_from_bytes(0x00, 0x50, 0x43, 0x8F);

enum class SingleOrder { less, equal, greater };

// The integer `n`, exactly.
Single single_from_int16(std::int16_t n,
                         std::source_location site = std::source_location::current());

// a + b. A zero operand gives the other one unchanged. When the exponents differ by more
// than 24 the result is the operand with the larger exponent, unchanged; otherwise the exact
// sum, rounded. Raises 6 when the rounded magnitude reaches 2^127.
Single add_singles(Single a, Single b, std::source_location site = std::source_location::current());

// a x b: zero when either is zero, otherwise the exact product, rounded. Raises 6 when the
// rounded magnitude reaches 2^127; a rounded magnitude below 2^-128 is zero.
Single multiply_singles(Single a, Single b,
                        std::source_location site = std::source_location::current());

// Orders a against b exactly by value; every zero equals every other zero.
SingleOrder compare_singles(Single a, Single b,
                            std::source_location site = std::source_location::current());

// x rounded to the nearest integer, halves away from zero. Raises 6 when that lies outside
// -32768..32767, i.e. unless -32768.5 < x < 32767.5.
std::int16_t round_single_to_int16(Single x,
                                   std::source_location site = std::source_location::current());

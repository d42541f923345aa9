// Test support: exact conversions between Single and the host's floating point, so that tests
// can state Singles as numbers and check the run-time's arithmetic against IEEE arithmetic.
//
// Only exact conversions: a number that no Single holds exactly is a fault in the test and
// fails it. The run-time itself never uses these (nor any host floating point).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>

#include "runtime/values/single.h"

// The value of `value`. A double holds every Single exactly.
inline double double_from_single(Single value) {
    if (value.bytes[3] == 0) return 0.0;
    const std::uint32_t significand = 0x800000u | value.bytes[0] |
                                      static_cast<std::uint32_t>(value.bytes[1]) << 8 |
                                      static_cast<std::uint32_t>(value.bytes[2] & 0x7F) << 16;
    const double magnitude = std::ldexp(static_cast<double>(significand), value.bytes[3] - 152);
    return (value.bytes[2] & 0x80) != 0 ? -magnitude : magnitude;
}

// The Single holding exactly `number`; fails the test when none does (too many significant
// bits, or outside 2^-128 .. 2^127). Zero gives the all-zero bytes.
inline Single single_of(double number) {
    if (number == 0.0) return k_single_zero;
    int exponent = 0;
    // frexp's form is the Single's own: 0.5 <= |m| < 1 times 2^exponent.
    const double fraction = std::frexp(std::fabs(number), &exponent);
    const double scaled = std::ldexp(fraction, 24);
    const int biased = exponent + 128;
    if (scaled != std::floor(scaled) || biased < 1 || biased > 255) {
        ADD_FAILURE() << "no Single holds " << std::hexfloat << number;
        return k_single_zero;
    }
    const auto significand = static_cast<std::uint32_t>(scaled);
    return single_from_bytes(
        static_cast<std::uint8_t>(significand & 0xFF),
        static_cast<std::uint8_t>((significand >> 8) & 0xFF),
        static_cast<std::uint8_t>(((significand >> 16) & 0x7F) | (number < 0 ? 0x80 : 0)),
        static_cast<std::uint8_t>(biased));
}

inline bool operator==(Single left, Single right) {
    for (int i = 0; i < 4; ++i) {
        if (left.bytes[i] != right.bytes[i]) return false;
    }
    return true;
}

// Failures show the bytes and the value: "00 00 00 81 (1)".
inline void PrintTo(Single value, std::ostream* out) {
    std::ostringstream text;
    for (int i = 0; i < 4; ++i) {
        text << std::hex << std::setw(2) << std::setfill('0') << int{value.bytes[i]}
             << (i < 3 ? " " : "");
    }
    text << " (" << std::hexfloat << double_from_single(value) << " = " << std::defaultfloat
         << std::setprecision(9) << double_from_single(value) << ")";
    *out << text.str();
}

// The Single operations; see single.h for the layout and the rounding rule.
//
// Each operation unpacks its operands into a sign, the biased exponent and the 24-bit
// significand with its hidden bit set, forms the exact result as an integer magnitude times
// a power of two, and hands that to `round_and_pack`, the one place that rounds and checks
// the range. Nothing here touches the host's floating point.
#include "runtime/values/single.h"

#include <bit>
#include <utility>

#include "runtime/core/errors.h"

namespace {

constexpr int k_significand_bits = 24;
// value = significand x 2^(exponent - k_significand_scale), significand in [2^23, 2^24).
constexpr int k_significand_scale = 152;
constexpr int k_largest_exponent = 255;
constexpr std::uint32_t k_hidden_bit = 1u << (k_significand_bits - 1);
constexpr std::uint8_t k_sign_bit = 0x80;
// Past this difference of exponents an addition leaves the larger operand as it is.
constexpr int k_widest_aligned_difference = 24;

enum class Sign { positive, negative };

// A Single other than zero, taken apart.
struct Unpacked {
    Sign sign;
    int exponent;               // 1..255
    std::uint32_t significand;  // 2^23..2^24-1
};

bool is_zero(Single value) { return value.bytes[3] == 0; }

Unpacked unpack(Single value) {
    const std::uint32_t fraction = static_cast<std::uint32_t>(value.bytes[0]) |
                                   static_cast<std::uint32_t>(value.bytes[1]) << 8 |
                                   static_cast<std::uint32_t>(value.bytes[2] & 0x7F) << 16;
    return {(value.bytes[2] & k_sign_bit) != 0 ? Sign::negative : Sign::positive, value.bytes[3],
            k_hidden_bit | fraction};
}

Single pack(Sign sign, int exponent, std::uint32_t significand) {
    const auto sign_bit = static_cast<std::uint8_t>(sign == Sign::negative ? k_sign_bit : 0);
    return single_from_bytes(static_cast<std::uint8_t>(significand & 0xFF),
                             static_cast<std::uint8_t>((significand >> 8) & 0xFF),
                             static_cast<std::uint8_t>(((significand >> 16) & 0x7F) | sign_bit),
                             static_cast<std::uint8_t>(exponent));
}

Sign opposite(Sign sign) { return sign == Sign::negative ? Sign::positive : Sign::negative; }

// The Single nearest to magnitude x 2^scale, with the given sign: the magnitude is cut to 24
// bits, to nearest, halfway to the even significand. Rounding comes first, the range check
// after it, so a value just below 2^-128 that rounds up to it is kept, and one just below
// 2^127 that rounds up to it overflows.
Single round_and_pack(Sign sign, std::uint64_t magnitude, int scale) {
    if (magnitude == 0) return k_single_zero;
    int shift = static_cast<int>(std::bit_width(magnitude)) - k_significand_bits;
    std::uint64_t significand = 0;
    if (shift > 0) {
        const std::uint64_t dropped = magnitude & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        significand = magnitude >> shift;
        if (dropped > half || (dropped == half && (significand & 1) != 0)) ++significand;
        // All ones rounded up: 2^24, one bit too wide.
        if (significand >> k_significand_bits != 0) {
            significand >>= 1;
            ++shift;
        }
    } else {
        significand = magnitude << -shift;
    }
    const int exponent = scale + shift + k_significand_scale;
    if (exponent > k_largest_exponent) raise_error(k_error_overflow);
    if (exponent < 1) return k_single_zero;
    return pack(sign, exponent, static_cast<std::uint32_t>(significand));
}

// -1, 0 or 1 for a negative value, zero, a positive value.
int sign_rank(Single value) {
    if (is_zero(value)) return 0;
    return (value.bytes[2] & k_sign_bit) != 0 ? -1 : 1;
}

SingleOrder order_of(auto left, auto right) {
    if (left < right) return SingleOrder::less;
    if (left > right) return SingleOrder::greater;
    return SingleOrder::equal;
}

}  // namespace

Single single_from_int16(std::int16_t n, std::source_location site) {
    const RuntimeCall call(site);
    const int wide = n;
    const Sign sign = wide < 0 ? Sign::negative : Sign::positive;
    // At most 2^15: always exact.
    const auto magnitude = static_cast<std::uint64_t>(wide < 0 ? -wide : wide);
    return round_and_pack(sign, magnitude, 0);
}

Single add_singles(Single a, Single b, std::source_location site) {
    const RuntimeCall call(site);
    if (is_zero(a)) return b;
    if (is_zero(b)) return a;
    Unpacked larger = unpack(a);
    Unpacked smaller = unpack(b);
    Single larger_value = a;
    if (larger.exponent < smaller.exponent) {
        std::swap(larger, smaller);
        larger_value = b;
    }
    const int difference = larger.exponent - smaller.exponent;
    if (difference > k_widest_aligned_difference) return larger_value;

    // Both on the smaller operand's scale: at most 24 + 24 bits, so the sum is exact and
    // round_and_pack sees every bit a guard or sticky bit would have kept.
    const std::uint64_t aligned_larger = std::uint64_t{larger.significand} << difference;
    const std::uint64_t aligned_smaller = smaller.significand;
    const int scale = smaller.exponent - k_significand_scale;
    if (larger.sign == smaller.sign) {
        return round_and_pack(larger.sign, aligned_larger + aligned_smaller, scale);
    }
    if (aligned_larger >= aligned_smaller) {
        return round_and_pack(larger.sign, aligned_larger - aligned_smaller, scale);
    }
    // Same exponents, the second significand the larger one.
    return round_and_pack(opposite(larger.sign), aligned_smaller - aligned_larger, scale);
}

Single multiply_singles(Single a, Single b, std::source_location site) {
    const RuntimeCall call(site);
    if (is_zero(a) || is_zero(b)) return k_single_zero;
    const Unpacked left = unpack(a);
    const Unpacked right = unpack(b);
    const Sign sign = left.sign == right.sign ? Sign::positive : Sign::negative;
    // 48 bits at most: exact.
    const std::uint64_t product = std::uint64_t{left.significand} * right.significand;
    const int scale =
        (left.exponent - k_significand_scale) + (right.exponent - k_significand_scale);
    return round_and_pack(sign, product, scale);
}

SingleOrder compare_singles(Single a, Single b, std::source_location site) {
    const RuntimeCall call(site);
    const int rank_a = sign_rank(a);
    const int rank_b = sign_rank(b);
    if (rank_a != rank_b || rank_a == 0) return order_of(rank_a, rank_b);
    const Unpacked left = unpack(a);
    const Unpacked right = unpack(b);
    // Same sign: the magnitude orders by exponent, then significand.
    const std::uint64_t magnitude_a = std::uint64_t(left.exponent) << 24 | left.significand;
    const std::uint64_t magnitude_b = std::uint64_t(right.exponent) << 24 | right.significand;
    return rank_a > 0 ? order_of(magnitude_a, magnitude_b) : order_of(magnitude_b, magnitude_a);
}

std::int16_t round_single_to_int16(Single x, std::source_location site) {
    const RuntimeCall call(site);
    if (is_zero(x)) return 0;
    const Unpacked value = unpack(x);
    // Exponent 128 holds [0.5, 1); below it the magnitude is under a half.
    constexpr int k_exponent_of_a_half = 128;
    // Exponent 145 holds [2^16, 2^17): every magnitude from there up is out of range, and
    // stopping there keeps the rounding shift below at 8 bits or more.
    constexpr int k_exponent_past_the_range = 145;
    if (value.exponent < k_exponent_of_a_half) return 0;
    if (value.exponent >= k_exponent_past_the_range) raise_error(k_error_overflow);

    // floor(|x| + 0.5), with |x| = significand / 2^shift and shift from 8 to 24.
    const int shift = k_significand_scale - value.exponent;
    const std::uint32_t rounded = (value.significand + (std::uint32_t{1} << (shift - 1))) >> shift;
    const std::uint32_t limit = value.sign == Sign::negative ? 32768 : 32767;
    if (rounded > limit) raise_error(k_error_overflow);
    const int magnitude = static_cast<int>(rounded);
    return static_cast<std::int16_t>(value.sign == Sign::negative ? -magnitude : magnitude);
}

// The Single value: the constants' layouts, conversion from and rounding to integers, the
// program's own uses (the field count and the pause), addition and multiplication checked
// bit for bit against the host's IEEE single precision, the edges of the range where the two
// formats part, the rule for far-apart exponents, and the ordering.
//
// Numbers are written as host doubles and turned into Singles by `single_of`, which fails the
// test unless the Single holds the number exactly.
#include "runtime/values/single.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/raised_errors.h"
#include "support/rule_names.h"
#include "support/single_reference.h"

namespace {

// Failures name a case by its rule rather than by its bytes.
template <typename Case>
requires requires(const Case& c) { c.rule; }
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as the case structs. The constraint limits it to types with a `rule` member, which
// leaves the printing of a plain Single alone.
void PrintTo(const Case& c, std::ostream* out) { *out << c.rule; }

// A power of two has a single significant bit, so the double is exact for the exponents used here
// and `single_of` can take it down to 2^-128.
double power_of_two(int exponent) { return std::ldexp(1.0, exponent); }

// The largest Single: 24 one bits just below 2^127.
const double k_largest = std::ldexp(16777215.0, 103);

// 2^47 - 1 = 10610063 x 13264529: two 24-bit significands whose product lies a hair below a
// power of two, so rounding it to 24 bits carries into the next exponent.
constexpr double k_carry_factor_a = 10610063.0;
// The product of the two factors is 47 one bits. Keeping the top 24 drops 23 ones, more than half
// a unit, so it rounds up to 2^47. Both factors are below 2^24 and so are exact as Singles, and
// scaling them with `ldexp` moves the same carry to either end of the range.
constexpr double k_carry_factor_b = 13264529.0;

// ---------------------------------------------------------------------------------------
// The constants.

struct ConstantCase {
    const char* rule;
    Single constant;
    double value;
};

class SingleConstants : public testing::TestWithParam<ConstantCase> {};

// Decoding and encoding are each compared with the written value. A round trip alone would pass if
// the two conversions shared the same mistake.
TEST_P(SingleConstants, DecodeToTheirValues) {
    const ConstantCase& c = GetParam();
    EXPECT_EQ(double_from_single(c.constant), c.value);
    EXPECT_EQ(single_of(c.value), c.constant);
}

INSTANTIATE_TEST_SUITE_P(
    NamedConstants, SingleConstants,
    testing::Values(ConstantCase{"one_thirty_second", k_single_one_thirty_second, 0.03125},
                    ConstantCase{"one", k_single_one, 1.0},
                    ConstantCase{"twenty_five_thousand", k_single_25000, 25000.0},
                    ConstantCase{"zero", k_single_zero, 0.0}),
    NameByRule{});

// ---------------------------------------------------------------------------------------
// From and to integers.

TEST(SingleFromInt16, IsExactOverTheWholeRange) {
    // The counter is an int because a 16-bit one could not pass 32767 and the loop would not end.
    // Sixteen-bit integers fit in a 24-bit significand, so no value of n needs rounding.
    for (int n = -32768; n <= 32767; ++n) {
        const Single made = single_from_int16(static_cast<std::int16_t>(n));
        ASSERT_EQ(made, single_of(n)) << "n = " << n;
    }
}

struct RoundCase {
    const char* rule;
    Single x;
    // The bounds apply to the rounded integer, not to x: 32767.4 lies above the largest integer
    // but rounds to 32767 and is accepted, while 32767.5 rounds to 32768 and raises.
    std::optional<std::int16_t> expected;  // nothing: raises 6
};

class RoundSingleToInt16 : public testing::TestWithParam<RoundCase> {};

TEST_P(RoundSingleToInt16, RoundsHalvesAwayFromZeroWithinRange) {
    const RoundCase& c = GetParam();
    // The result stays empty if the call raises, so an unexpected error fails both checks below
    // and cannot pass as a rounded 0.
    std::optional<std::int16_t> result;
    const std::optional<ErrorCode> raised =
        raised_code([&] { result = round_single_to_int16(c.x); });
    if (c.expected.has_value()) {
        EXPECT_EQ(raised, std::nullopt);
        EXPECT_EQ(result, c.expected);
    } else {
        EXPECT_EQ(raised, std::optional<ErrorCode>(k_error_overflow));
    }
}

INSTANTIATE_TEST_SUITE_P(
    RoundingToInt16, RoundSingleToInt16,
    testing::Values(
        RoundCase{"zero", k_single_zero, 0},
        RoundCase{"zero_with_other_bytes_set", single_from_bytes(0x12, 0x34, 0xD6, 0x00), 0},
        RoundCase{"smallest_magnitude", single_of(power_of_two(-128)), 0},
        RoundCase{"just_below_a_half", single_of(0.4999f), 0},
        RoundCase{"largest_below_a_half", single_of(0.5 - power_of_two(-25)), 0},
        RoundCase{"a_half", single_of(0.5), 1}, RoundCase{"one", k_single_one, 1},
        RoundCase{"two_and_a_half", single_of(2.5), 3},
        RoundCase{"three_and_a_half", single_of(3.5), 4},
        RoundCase{"minus_a_half", single_of(-0.5), -1},
        RoundCase{"minus_two_and_a_half", single_of(-2.5), -3},
        RoundCase{"minus_one_thirty_second", single_of(-0.03125), 0},
        RoundCase{"one_hundred_twenty_seven_thirty_seconds", single_of(127.0 / 32), 4},
        RoundCase{"one_hundred_forty_four_thirty_seconds", single_of(144.0 / 32), 5},
        RoundCase{"just_below_a_half_past_an_integer", single_of(7.5 - power_of_two(-21)), 7},
        RoundCase{"largest_integer", single_of(32767.0), 32767},
        RoundCase{"just_above_the_largest_integer", single_of(32767.4f), 32767},
        RoundCase{"largest_integer_and_a_half", single_of(32767.5), std::nullopt},
        RoundCase{"smallest_integer", single_of(-32768.0), -32768},
        RoundCase{"just_below_the_smallest_integer", single_of(-32768.4f), -32768},
        RoundCase{"smallest_integer_less_a_half", single_of(-32768.5), std::nullopt},
        RoundCase{"two_to_the_sixteen", single_of(65536.0), std::nullopt},
        RoundCase{"largest_single", single_of(k_largest), std::nullopt},
        RoundCase{"most_negative_single", single_of(-k_largest), std::nullopt}),
    NameByRule{});

// ---------------------------------------------------------------------------------------
// The program's own uses.

struct FieldCountCase {
    const char* rule;
    std::int16_t header_length;
    std::int16_t field_count;
};

class SingleFieldCount : public testing::TestWithParam<FieldCountCase> {};

// The number of fields a header of `header_length` bytes holds: (length - 34) / 32, rounded.
TEST_P(SingleFieldCount, RoundsTheHeaderLengthOverThirtyTwo) {
    const FieldCountCase& c = GetParam();
    // Subtracting 34 happens in int and is narrowed back for the conversion. Multiplying by 1/32
    // only lowers the exponent, so the quotient is exact and the one rounding is the final one:
    // 161 gives 127/32 = 3.96875 and then 4, and 178 gives 144/32 = 4.5 and then 5.
    const Single fields =
        multiply_singles(single_from_int16(static_cast<std::int16_t>(c.header_length - 34)),
                         k_single_one_thirty_second);
    EXPECT_EQ(round_single_to_int16(fields), c.field_count);
}

// A length of 18, shorter than the 34 subtracted, gives -16/32 = -0.5, which rounds away from zero
// to -1 rather than to 0. The count can therefore be negative for a short header.
INSTANTIATE_TEST_SUITE_P(HeaderLengthQuotients, SingleFieldCount,
                         testing::Values(FieldCountCase{"length_161_is_3_96875", 161, 4},
                                         FieldCountCase{"length_162_is_4", 162, 4},
                                         FieldCountCase{"length_178_is_4_5", 178, 5},
                                         FieldCountCase{"length_34_is_0", 34, 0},
                                         FieldCountCase{"length_18_is_minus_0_5", 18, -1}),
                         NameByRule{});

// -32768 has no positive counterpart in 16 bits, so a conversion that negated it at that width
// would go wrong. Divided by 32 it is exactly -1024.
TEST(SingleProgramUse, MostNegativeIntegerOverThirtyTwoIsExact) {
    EXPECT_EQ(multiply_singles(single_from_int16(-32768), k_single_one_thirty_second),
              single_of(-1024.0));
}

// The loop runs while the counter is at most 25000, equality included, so starting from 1 it takes
// 25000 additions and stops on 25001. Whole numbers of this size are exact in a Single, so the
// repeated additions build up no error.
TEST(SingleProgramUse, PauseCountsToTwentyFiveThousandAndOne) {
    Single counter = k_single_one;
    int additions = 0;
    while (compare_singles(counter, k_single_25000) != SingleOrder::greater) {
        counter = add_singles(counter, k_single_one);
        ++additions;
        // Bounds the loop: if the addition stopped advancing the counter or the comparison failed
        // to report greater, the test would otherwise hang instead of failing.
        ASSERT_LE(additions, 25000) << "the pause does not end";
    }
    EXPECT_EQ(additions, 25000);
    EXPECT_EQ(counter, single_of(25001.0));
}

// ---------------------------------------------------------------------------------------
// Agreement with IEEE single precision where both formats hold the operands and the result
// as normal numbers.

// A float with the given unbiased IEEE exponent and sign, and a fraction that is random most
// of the time and otherwise one of the patterns that make rounding carry or tie: all ones,
// all zeros, a single low bit, ones at both ends.
float random_float(std::mt19937& random, int exponent, bool negative) {
    // Keeps the 23 stored fraction bits; the leading one of a normal number is implied. Some
    // branches below draw again, so changing the order or number of draws changes every later pair
    // made from the same seed.
    std::uint32_t fraction = random() & 0x7FFFFF;
    switch (random() % 8) {
        case 0: fraction = 0x7FFFFF; break;
        case 1: fraction = 0; break;
        case 2: fraction = 1u << (random() % 23); break;
        // Flips a random choice of the low eight bits and leaves the upper fifteen as ones, which
        // puts the fraction just under the next power of two.
        case 3: fraction = 0x7FFFFF ^ (random() & 0xFF); break;
        default: break;
    }
    // The exponent must lie in -126..127 for a normal number, because biased values of 0 and 255
    // stand for zeros, denormals, infinities and NaNs. For example, exponent 0 with a zero
    // fraction and the negative flag gives 0xBF800000, which is -1.0.
    const std::uint32_t bits =
        (negative ? 0x80000000u : 0u) | static_cast<std::uint32_t>(exponent + 127) << 23 | fraction;
    return std::bit_cast<float>(bits);
}

// Both ends are included, so -64..64 takes the remainder by 129. `low` must not exceed `high`:
// with `high` one less than `low` the divisor would be zero.
int random_in(std::mt19937& random, int low, int high) {
    return low + static_cast<int>(random() % static_cast<std::uint32_t>(high - low + 1));
}

bool coin(std::mt19937& random) { return (random() & 1) != 0; }

using PairMaker = std::function<std::pair<float, float>(std::mt19937&)>;

struct PropertyCase {
    const char* rule;
    // Each operand it returns must be exact in both formats, and so must the host's result for the
    // pair, because `check` passes all three through `single_of`.
    PairMaker make_pair;
};

// Exponents kept to -60..60: every sum and product of such operands lies far inside both
// formats' normal ranges.
constexpr int k_low_exponent = -60;
// Products of such operands lie between 2^-120 and 2^122. Cancelling sums go no lower than about
// 2^-84, one unit in the last place near the bottom exponent, which is still well above 2^-128.
constexpr int k_high_exponent = 60;
constexpr int k_pairs_per_case = 100000;

// `largest_difference` must not exceed 24. The first exponent starts 24 above the low limit so
// that the second stays at -60 or higher, and beyond 24 apart the addition ignores the smaller
// operand and no longer follows IEEE.
PairMaker exponents_apart(int smallest_difference, int largest_difference,
                          std::function<bool(std::mt19937&)> opposite_signs) {
    // Captures by value because the returned function outlives this call and its parameters.
    return [=](std::mt19937& random) {
        const int exponent_a = random_in(random, k_low_exponent + 24, k_high_exponent);
        const int exponent_b =
            exponent_a - random_in(random, smallest_difference, largest_difference);
        const bool negative_a = coin(random);
        const bool negative_b = opposite_signs(random) ? !negative_a : negative_a;
        std::pair<float, float> pair{random_float(random, exponent_a, negative_a),
                                     random_float(random, exponent_b, negative_b)};
        // Without the swap the operand with the larger exponent would always come first, and the
        // path that aligns the operands the other way round would go untested.
        if (coin(random)) std::swap(pair.first, pair.second);
        return pair;
    };
}

// The second operand a few units in the last place away from minus the first: most of the
// sum cancels.
std::pair<float, float> nearly_cancelling(std::mt19937& random) {
    const float a =
        random_float(random, random_in(random, k_low_exponent, k_high_exponent), coin(random));
    const auto bits = std::bit_cast<std::uint32_t>(a);
    // Stepping the bit pattern as an integer moves to neighbouring floats, across a power of two
    // as well. A negative step wraps as unsigned and so subtracts. A step of zero gives exact
    // cancellation, where the expected sum is zero.
    const std::uint32_t near = bits + static_cast<std::uint32_t>(random_in(random, -64, 64));
    return {a, -std::bit_cast<float>(near)};
}

std::pair<float, float> any_exponents(std::mt19937& random) {
    return {random_float(random, random_in(random, k_low_exponent, k_high_exponent), coin(random)),
            random_float(random, random_in(random, k_low_exponent, k_high_exponent), coin(random))};
}

class SingleMatchesIeee : public testing::TestWithParam<PropertyCase> {
  protected:
    // Runs `ours` and `host` over the case's pairs; reports the first few disagreements.
    void check(const std::function<Single(Single, Single)>& ours,
               const std::function<float(float, float)>& host) {
        // The fixed seed gives each case the same pairs on every run, so a reported mismatch can
        // be reproduced.
        std::mt19937 random(20240611);
        int mismatches = 0;
        for (int i = 0; i < k_pairs_per_case; ++i) {
            const auto [a, b] = GetParam().make_pair(random);
            // The host function returns float, so its result is already rounded to 24 bits, and
            // widening it to double for `single_of` adds no second rounding.
            const Single expected = single_of(host(a, b));
            const Single result = ours(single_of(a), single_of(b));
            if (result == expected) continue;
            // Only the first five mismatches are printed, but all are counted for the final check.
            // Hexadecimal output shows the operands exactly, so a failing pair can be copied into
            // a case of its own.
            if (++mismatches <= 5) {
                ADD_FAILURE() << std::hexfloat << a << " and " << b << " give "
                              << testing::PrintToString(result) << ", IEEE gives "
                              << testing::PrintToString(expected);
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
};

// Separate fixtures share `check` but let sums and products be instantiated with different pair
// makers.
class SingleAdditionMatchesIeee : public SingleMatchesIeee {};
class SingleMultiplicationMatchesIeee : public SingleMatchesIeee {};

// The host rounds to nearest with ties to even by default, so agreement here holds `add_singles`
// to that rule too.
TEST_P(SingleAdditionMatchesIeee, BitForBit) {
    check([](Single a, Single b) { return add_singles(a, b); },
          [](float a, float b) { return a + b; });
}

TEST_P(SingleMultiplicationMatchesIeee, BitForBit) {
    check([](Single a, Single b) { return multiply_singles(a, b); },
          [](float a, float b) { return a * b; });
}

// These two ignore the generator and draw nothing from it. With `coin` they are the choices for
// the `opposite_signs` argument of `exponents_apart`.
bool always(std::mt19937&) { return true; }
bool never(std::mt19937&) { return false; }

// Equal exponents with the same sign carry into the next exponent, while opposite signs cancel
// leading bits and force renormalising. At 22 to 24 apart the smaller operand lies almost wholly
// below the last kept bit, so the bits shifted out decide the rounding.
INSTANTIATE_TEST_SUITE_P(
    IeeeSums, SingleAdditionMatchesIeee,
    testing::Values(PropertyCase{"same_sign_equal_exponents", exponents_apart(0, 0, never)},
                    PropertyCase{"same_sign_close_exponents", exponents_apart(0, 3, never)},
                    PropertyCase{"same_sign_up_to_24_apart", exponents_apart(0, 24, never)},
                    PropertyCase{"opposite_signs_equal_exponents", exponents_apart(0, 0, always)},
                    PropertyCase{"opposite_signs_close_exponents", exponents_apart(0, 3, always)},
                    PropertyCase{"opposite_signs_up_to_24_apart", exponents_apart(0, 24, always)},
                    PropertyCase{"opposite_signs_22_to_24_apart", exponents_apart(22, 24, always)},
                    PropertyCase{"any_signs_up_to_24_apart", exponents_apart(0, 24, coin)},
                    PropertyCase{"nearly_cancelling", nearly_cancelling}),
    NameByRule{});

// One group is enough because a product needs no alignment: the exponents simply add, and the
// rounding depends on the two significands.
INSTANTIATE_TEST_SUITE_P(IeeeProducts, SingleMultiplicationMatchesIeee,
                         testing::Values(PropertyCase{"any_operands", any_exponents}),
                         NameByRule{});

// ---------------------------------------------------------------------------------------
// Where the formats part: the top of the range (2^127 is a float but not a Single) and the
// bottom (from 2^-126 down IEEE has denormals, while here numbers stay normal down to 2^-128
// and below that are zero).

enum class Operation { add, multiply };

struct EdgeCase {
    const char* rule;
    Operation operation;
    double a;
    double b;
    std::optional<double> expected;  // nothing: raises 6
};

class SingleRangeEdges : public testing::TestWithParam<EdgeCase> {};

// The order matters at both ends. The largest Single plus 2^102 is a tie that rounds up to 2^127
// and must raise, though the exact sum is below that limit. In the other direction, a product of
// (2^47 - 1) * 2^-175 lies just under 2^-128 but rounds up to it and must be kept.
TEST_P(SingleRangeEdges, RoundFirstThenCheckTheRange) {
    const EdgeCase& c = GetParam();
    const Single a = single_of(c.a);
    const Single b = single_of(c.b);
    Single result = k_single_zero;
    const std::optional<ErrorCode> raised = raised_code([&] {
        result = c.operation == Operation::add ? add_singles(a, b) : multiply_singles(a, b);
    });
    if (c.expected.has_value()) {
        // Needed beside the value check: `result` starts as zero, so a call that raised would
        // otherwise pass the cases that expect zero.
        EXPECT_EQ(raised, std::nullopt);
        EXPECT_EQ(result, single_of(*c.expected));
    } else {
        EXPECT_EQ(raised, std::optional<ErrorCode>(k_error_overflow));
    }
}

// Too large a result raises, but too small a one quietly becomes zero. 16777215 * 2^-152 already
// fits in 24 bits, so no rounding lifts it to 2^-128 and it turns into zero. Differences follow
// the same rule: 8388612 * 2^-150 less 2^-127 leaves 2^-148, which is zero here although both
// operands are in range.
INSTANTIATE_TEST_SUITE_P(
    ExponentLimits, SingleRangeEdges,
    testing::Values(
        // The top.
        EdgeCase{"sum_reaching_2_to_127", Operation::add, power_of_two(126), power_of_two(126),
                 std::nullopt},
        EdgeCase{"sum_tying_up_to_2_to_127", Operation::add, k_largest, power_of_two(102),
                 std::nullopt},
        EdgeCase{"negative_sum_tying_down_to_minus_2_to_127", Operation::add, -k_largest,
                 -power_of_two(102), std::nullopt},
        EdgeCase{"sum_reaching_the_largest", Operation::add, std::ldexp(16777214.0, 103),
                 power_of_two(103), k_largest},
        EdgeCase{"product_reaching_2_to_127", Operation::multiply, power_of_two(63),
                 power_of_two(64), std::nullopt},
        EdgeCase{"negative_product_reaching_minus_2_to_127", Operation::multiply, -power_of_two(63),
                 power_of_two(64), std::nullopt},
        EdgeCase{"product_rounding_up_to_2_to_127", Operation::multiply,
                 std::ldexp(k_carry_factor_a, 40), std::ldexp(k_carry_factor_b, 40), std::nullopt},
        EdgeCase{"product_rounding_up_to_2_to_126", Operation::multiply,
                 std::ldexp(k_carry_factor_a, 40), std::ldexp(k_carry_factor_b, 39),
                 power_of_two(126)},
        EdgeCase{"product_just_below_2_to_127", Operation::multiply, k_largest, 1.0, k_largest},
        // The bottom.
        EdgeCase{"product_of_2_to_minus_128", Operation::multiply, power_of_two(-64),
                 power_of_two(-64), power_of_two(-128)},
        EdgeCase{"product_of_2_to_minus_129_is_zero", Operation::multiply, power_of_two(-64),
                 power_of_two(-65), 0.0},
        EdgeCase{"negative_product_below_the_range_is_zero", Operation::multiply,
                 -power_of_two(-64), power_of_two(-65), 0.0},
        EdgeCase{"product_keeps_24_bits_just_above_2_to_minus_128", Operation::multiply,
                 std::ldexp(16777215.0, -87), power_of_two(-64), std::ldexp(16777215.0, -151)},
        EdgeCase{"product_rounding_up_to_2_to_minus_128", Operation::multiply,
                 std::ldexp(k_carry_factor_a, -88), std::ldexp(k_carry_factor_b, -87),
                 power_of_two(-128)},
        EdgeCase{"product_of_24_bits_just_below_2_to_minus_128_is_zero", Operation::multiply,
                 std::ldexp(16777215.0, -88), power_of_two(-64), 0.0},
        EdgeCase{"sum_of_two_smallest", Operation::add, power_of_two(-128), power_of_two(-128),
                 power_of_two(-127)},
        EdgeCase{"difference_below_2_to_minus_128_is_zero", Operation::add,
                 std::ldexp(8388612.0, -150), -power_of_two(-127), 0.0},
        EdgeCase{"difference_of_smallest_and_one_and_a_half_smallest", Operation::add,
                 -power_of_two(-128), std::ldexp(3.0, -129), 0.0},
        EdgeCase{"difference_keeps_24_bits_near_2_to_minus_127", Operation::add,
                 std::ldexp(16777215.0, -150), -power_of_two(-128), std::ldexp(12582911.0, -150)}),
    NameByRule{});

// ---------------------------------------------------------------------------------------
// The addition's own rules: zero operands and exponents more than 24 apart.

struct AdditionCase {
    const char* rule;
    // The operands are given as Singles, not doubles as in the range cases, because zeros that
    // differ in their other bytes cannot be told apart as doubles.
    Single a;
    Single b;
    Single expected;
};

class SingleAdditionRules : public testing::TestWithParam<AdditionCase> {};

TEST_P(SingleAdditionRules, GiveTheExpectedBytes) {
    const AdditionCase& c = GetParam();
    EXPECT_EQ(add_singles(c.a, c.b), c.expected);
}

const Single k_zero_with_other_bytes = single_from_bytes(0x5A, 0xA5, 0xFF, 0x00);
// Both zeros have a zero last byte but differ in the other three, so a result shows which operand
// was handed back.
const Single k_other_zero = single_from_bytes(0x01, 0x02, 0x83, 0x00);

// With exponents 24 apart the smaller operand still counts. 1 + 2^-24 is halfway between 1 and 1 +
// 2^-23 and goes to the even 1, while starting from 1 + 2^-23 the same addend ties upwards to 1 +
// 2^-22. 3 * 2^-25 is past the halfway point and rounds up. A zero operand returns the other one
// unchanged, even when that is a zero with other bytes set, but a value and its negative give the
// plain zero constant.
INSTANTIATE_TEST_SUITE_P(
    ZerosSignsAndRounding, SingleAdditionRules,
    testing::Values(
        AdditionCase{"zero_first_gives_the_second", k_zero_with_other_bytes, single_of(-3.25),
                     single_of(-3.25)},
        AdditionCase{"zero_second_gives_the_first", single_of(1e-30f), k_zero_with_other_bytes,
                     single_of(1e-30f)},
        AdditionCase{"two_zeros_give_the_second_as_it_is", k_zero_with_other_bytes, k_other_zero,
                     k_other_zero},
        AdditionCase{"a_value_and_its_negative_give_plain_zero", single_of(-1234.5),
                     single_of(1234.5), k_single_zero},
        // 1 - (2^-25 + 2^-40) is nearer 1 - 2^-24 than 1, but 25 apart the smaller is ignored.
        AdditionCase{"exponents_25_apart_ignore_the_smaller", k_single_one,
                     single_of(-(power_of_two(-25) + power_of_two(-40))), k_single_one},
        AdditionCase{"exponents_25_apart_ignore_the_smaller_given_first",
                     single_of(-(power_of_two(-25) + power_of_two(-40))), k_single_one,
                     k_single_one},
        AdditionCase{"exponents_far_apart_ignore_the_smaller", single_of(power_of_two(100)),
                     single_of(-power_of_two(60)), single_of(power_of_two(100))},
        AdditionCase{"exponents_24_apart_round_the_exact_sum", k_single_one,
                     single_of(-(power_of_two(-24) + power_of_two(-40))),
                     single_of(1.0 - power_of_two(-24))},
        AdditionCase{"exponents_24_apart_tie_to_the_even_below", k_single_one,
                     single_of(power_of_two(-24)), k_single_one},
        AdditionCase{"exponents_24_apart_tie_to_the_even_above", single_of(1.0 + power_of_two(-23)),
                     single_of(power_of_two(-24)), single_of(1.0 + power_of_two(-22))},
        AdditionCase{"exponents_24_apart_past_the_tie_round_up", k_single_one,
                     single_of(3 * power_of_two(-25)), single_of(1.0 + power_of_two(-23))}),
    NameByRule{});

// Unlike addition, multiplication does not pass a zero operand's other bytes through, and a
// negative factor leaves no sign on the zero. The zero is tried in both positions.
TEST(SingleMultiplication, ByAZeroGivesPlainZero) {
    for (const Single zero : {k_single_zero, k_zero_with_other_bytes, k_other_zero}) {
        EXPECT_EQ(multiply_singles(zero, single_of(-7.0)), k_single_zero);
        EXPECT_EQ(multiply_singles(single_of(k_largest), zero), k_single_zero);
    }
}

// ---------------------------------------------------------------------------------------
// The ordering.

struct CompareCase {
    const char* rule;
    Single a;
    Single b;
    SingleOrder expected;
};

// Gives the answer expected when the operands are exchanged; equal falls through to the final
// return.
SingleOrder reversed(SingleOrder order) {
    switch (order) {
        case SingleOrder::less: return SingleOrder::greater;
        case SingleOrder::greater: return SingleOrder::less;
        case SingleOrder::equal: break;
    }
    return SingleOrder::equal;
}

class CompareSingles : public testing::TestWithParam<CompareCase> {};

// Comparing in both orders means each case need be listed only once, and it catches a comparison
// that looks at the sign or exponent of one operand only.
TEST_P(CompareSingles, OrdersByValueBothWays) {
    const CompareCase& c = GetParam();
    EXPECT_EQ(compare_singles(c.a, c.b), c.expected);
    EXPECT_EQ(compare_singles(c.b, c.a), reversed(c.expected));
}

// Only the top bit of the third byte, the sign, is set. With a zero last byte the value is still
// zero, so it must compare equal to the plain constant.
const Single k_negative_zero = single_from_bytes(0x00, 0x00, 0x80, 0x00);

// 2 and 2 - 2^-23 are neighbours on either side of an exponent step, and the smaller has every
// fraction bit set, so comparing fractions before exponents would fail. Likewise 1.5 has just its
// top fraction bit set while 1.5 - 2^-23 has all the lower ones, so the high bits must be weighed
// first. For two negatives the larger magnitude is the lesser value.
INSTANTIATE_TEST_SUITE_P(
    OrdersOfValues, CompareSingles,
    testing::Values(
        CompareCase{"zeros", k_single_zero, k_single_zero, SingleOrder::equal},
        CompareCase{"zero_and_negative_zero", k_single_zero, k_negative_zero, SingleOrder::equal},
        CompareCase{"zeros_with_other_bytes", k_zero_with_other_bytes, k_other_zero,
                    SingleOrder::equal},
        CompareCase{"smallest_positive_above_zero", single_of(power_of_two(-128)), k_negative_zero,
                    SingleOrder::greater},
        CompareCase{"smallest_negative_below_zero", single_of(-power_of_two(-128)),
                    k_zero_with_other_bytes, SingleOrder::less},
        CompareCase{"negative_below_positive", single_of(-k_largest), single_of(power_of_two(-128)),
                    SingleOrder::less},
        CompareCase{"minus_one_below_one", single_of(-1.0), k_single_one, SingleOrder::less},
        CompareCase{"equal_values", single_of(25000.0), k_single_25000, SingleOrder::equal},
        CompareCase{"equal_negative_values", single_of(-0.03125), single_of(-0.03125),
                    SingleOrder::equal},
        CompareCase{"larger_exponent_greater", single_of(2.0), single_of(2.0 - power_of_two(-23)),
                    SingleOrder::greater},
        CompareCase{"larger_exponent_less_when_negative", single_of(-2.0),
                    single_of(-(2.0 - power_of_two(-23))), SingleOrder::less},
        CompareCase{"larger_significand_greater", single_of(25001.0), k_single_25000,
                    SingleOrder::greater},
        CompareCase{"larger_significand_less_when_negative", single_of(-25001.0),
                    single_of(-25000.0), SingleOrder::less},
        CompareCase{"low_byte_decides", single_of(1.0 + power_of_two(-23)), k_single_one,
                    SingleOrder::greater},
        CompareCase{"top_fraction_bit_decides", single_of(1.5), single_of(1.5 - power_of_two(-23)),
                    SingleOrder::greater}),
    NameByRule{});

}  // namespace

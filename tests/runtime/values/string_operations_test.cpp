// Concatenation and the 2-byte integer encoding.
#include "runtime/values/string_operations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/values/string_space.h"
#include "support/raised_errors.h"

namespace {

// Checks string concatenation and the two-byte integer encoding against a string space set up
// afresh for each test. Operands are mostly descriptors laid over local vectors, so a vector has
// to outlive its view, while results sit in temporaries whose bytes are copied out for comparison.
// An operation uses up the temporary it reads, so contents are compared first and the live count
// afterwards.
StringValue view_of(const std::vector<std::uint8_t>& bytes) {
    return {static_cast<std::uint16_t>(bytes.size()), bytes.data()};
}

std::vector<std::uint8_t> bytes_of(const StringValue& value) {
    return std::vector<std::uint8_t>(value.bytes, value.bytes + value.length);
}

class StringOperations : public testing::Test {
  protected:
    void SetUp() override { init_string_space(); }
    // Turns a raised error into an exception; raised_code nests a second catcher, which puts this
    // one back when it ends.
    CatchRaisedErrors catching;
};

TEST_F(StringOperations, DecodesTheFirstTwoBytesLowByteFirst) {
    const struct {
        // The second byte counts 256s and the result is signed: 34 12 is 52 + 18 * 256 = 4660, and
        // 00 80 is 32768 - 65536 = -32768. The last case adds a third byte, which must not count.
        std::vector<std::uint8_t> bytes;
        int value;
    } cases[] = {
        {{0x34, 0x12}, 4660},  {{0xFF, 0xFF}, -1},      {{0x00, 0x80}, -32768},
        {{0xFF, 0x7F}, 32767}, {{0x01, 0x00, 0x7F}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(int16_from_bytes(view_of(c.bytes)), c.value);
    // A length of 256 has a zero low byte, so a length check done in 8 bits would take this string
    // for an empty one.
    std::vector<std::uint8_t> long_string(256, 0xEE);
    long_string[0] = 0x05;
    long_string[1] = 0x00;
    EXPECT_EQ(int16_from_bytes(view_of(long_string)), 5);
}

TEST_F(StringOperations, DecodingFewerThanTwoBytesIsAnIllegalFunctionCall) {
    const std::vector<std::uint8_t> one = {0x05};
    EXPECT_EQ(raised_code([&] { int16_from_bytes(view_of(one)); }), k_error_illegal_function_call);
    EXPECT_EQ(raised_code([] { int16_from_bytes(k_empty_string); }), k_error_illegal_function_call);
}

TEST_F(StringOperations, EncodesAsATwoByteTemporaryAndDecodesBack) {
    const struct {
        int value;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {4660, {0x34, 0x12}}, {-1, {0xFF, 0xFF}}, {0, {0x00, 0x00}}, {-32768, {0x00, 0x80}}};
    for (const auto& c : cases) {
        const StringValue& encoded = int16_to_bytes(static_cast<std::int16_t>(c.value));
        EXPECT_TRUE(is_temporary(encoded));
        // The bytes have to be compared before the decoding below, which releases the slot they
        // are reached through.
        EXPECT_EQ(bytes_of(encoded), c.bytes) << c.value;
        EXPECT_EQ(int16_from_bytes(encoded), c.value);
        EXPECT_EQ(live_temporaries(), 0) << "decoding releases the temporary";
    }
}

TEST_F(StringOperations, ConcatenatesTheHeaderPiecesInOrderWithTwoTemporariesAtMost) {
    const std::vector<std::uint8_t> stamp = {3, 0x7E, 1, 2};
    const std::vector<std::uint8_t> count_hi = {0, 0};
    const std::vector<std::uint8_t> header_length = {0xA2, 0};
    std::vector<std::uint8_t> tail(22);
    for (std::size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<std::uint8_t>(0x40 + i);

    // The result grows to 6, 8, 10 and then 32 bytes. Each call releases its temporary operand, so
    // step1 must not be read once step2 is made.
    const StringValue& step1 = concat_strings(view_of(stamp), int16_to_bytes(1234));
    EXPECT_EQ(live_temporaries(), 1);
    const StringValue& step2 = concat_strings(step1, view_of(count_hi));
    const StringValue& step3 = concat_strings(step2, view_of(header_length));
    const StringValue& header = concat_strings(step3, view_of(tail));
    EXPECT_EQ(live_temporaries(), 1);

    std::vector<std::uint8_t> expected = stamp;
    // 1234 is 4 * 256 + 210, stored low byte first as D2 04.
    expected.insert(expected.end(), {0xD2, 0x04});
    expected.insert(expected.end(), count_hi.begin(), count_hi.end());
    expected.insert(expected.end(), header_length.begin(), header_length.end());
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(bytes_of(header), expected);
    EXPECT_EQ(header.length, 32);
}

TEST_F(StringOperations, TwoEmptyStringsGiveTheEmptyStringWithoutASlot) {
    const StringValue& result = concat_strings(k_empty_string, k_empty_string);
    EXPECT_EQ(result.length, 0);
    EXPECT_EQ(live_temporaries(), 0);
}

TEST_F(StringOperations, ConcatenationIsLimitedTo32767Bytes) {
    const std::vector<std::uint8_t> half(16384, 'a');
    const std::vector<std::uint8_t> rest(16383, 'b');
    // 16384 + 16384 is 32768, one byte over the limit; the pair below makes exactly 32767.
    EXPECT_EQ(raised_code([&] { concat_strings(view_of(half), view_of(half)); }),
              k_error_illegal_function_call);
    EXPECT_EQ(live_temporaries(), 0);
    EXPECT_EQ(concat_strings(view_of(half), view_of(rest)).length, 32767);
}

TEST_F(StringOperations, OperandsMovedByReorganisingAreReadWhereTheyAreNow) {
    // Fill the pool so that the result can only be made after the pool is reorganised,
    // which moves the operand stored above the freed room.
    StringValue filler = k_empty_string;
    StringValue operand = k_empty_string;
    const std::vector<std::uint8_t> fill(30000, 'f');
    const std::vector<std::uint8_t> word = {'W', 'O', 'R', 'D'};
    assign_string(filler, view_of(fill));
    assign_string(operand, view_of(word));
    const std::uint8_t* before = operand.bytes;
    assign_string(filler, k_empty_string);
    const std::vector<std::uint8_t> large(32000, 'l');
    const StringValue& result = concat_strings(operand, view_of(large));
    // Proves that the pool really was reorganised during the call; otherwise the check of the text
    // would pass even if the operand's old address had been used.
    EXPECT_NE(operand.bytes, before);
    ASSERT_EQ(result.length, 32004);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.bytes), 4), "WORD");
}

}  // namespace

// Bytes as hexadecimal text: two upper-case digits a byte, high first, with nothing between
// them, as the undo files and reports hold them; and the digits read back in either case.
#include "runtime/values/hex_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(HexText, BytesAreTwoUpperCaseDigitsEachWithNoSeparator) {
    const struct {
        std::vector<std::uint8_t> bytes;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{0x00}, "00"},
        {{0x0D, 0x1A}, "0D1A"},
        {{0x7B, 0x03, 0x2E}, "7B032E"},
        {{0xAB, 0xCD, 0xEF, 0xFF}, "ABCDEFFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(hex_text(c.bytes), c.text);
    EXPECT_EQ(hex_byte(0x83), "83");
    EXPECT_EQ(hex_byte(0xF5), "F5");
}

TEST(HexText, EveryByteReadsBackFromItsDigits) {
    for (int value = 0; value < 256; ++value) {
        const std::string text = hex_byte(static_cast<std::uint8_t>(value));
        ASSERT_EQ(text.size(), 2u);
        EXPECT_EQ(hex_digit_value(text[0]) * 16 + hex_digit_value(text[1]), value) << text;
    }
}

TEST(HexText, DigitsOfEitherCaseAreReadAndNothingElse) {
    const struct {
        char character;
        int value;
    } cases[] = {
        {'0', 0},  {'9', 9},  {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15},  {'/', -1}, {':', -1},
        {'@', -1}, {'G', -1}, {'`', -1}, {'g', -1}, {' ', -1}, {'\0', -1}, {'x', -1}, {'\xC1', -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex_digit_value(c.character), c.value) << static_cast<int>(c.character);
    }
    const std::string digits = "0123456789ABCDEF";
    for (std::uint8_t nibble = 0; nibble < 16; ++nibble) {
        EXPECT_EQ(hex_digit(nibble), digits[nibble]);
    }
}

}  // namespace

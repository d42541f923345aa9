// A constant text's descriptor: its length and bytes as they are, up to the longest a 16-bit
// length holds; a longer one is a fault of the program, caught where assertions are on.
#include "runtime/values/string_value.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StringConstant, DescribesTheTextUpToTheLongestA16BitLengthHolds) {
    for (const std::size_t length :
         {std::size_t{0}, std::size_t{1}, std::size_t{32767}, std::size_t{65535}}) {
        const std::string text(length, 'x');
        const StringValue value = string_constant(text);
        EXPECT_EQ(value.length, length);
        EXPECT_EQ(static_cast<const void*>(value.bytes), static_cast<const void*>(text.data()));
    }
}

TEST(StringConstantDeathTest, ALongerTextIsRefused) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are off in this build";
#else
    const std::string text(65536, 'x');
    EXPECT_DEATH(string_constant(text), "longer than a string can be");
#endif
}

}  // namespace

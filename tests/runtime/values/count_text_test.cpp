// A count and its noun: the singular for 1 alone, and the word that agrees with the count.
#include "runtime/values/count_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(CountText, OneTakesTheSingularAndEveryOtherCountThePlural) {
    const struct {
        std::uint64_t count;
        const char* noun;
        const char* text;
        const char* verb;  // of is/are
    } cases[] = {
        {0, "byte", "0 bytes", "are"},
        {1, "byte", "1 byte", "is"},
        {2, "record", "2 records", "are"},
        {1, "whole record", "1 whole record", "is"},
        {11, "field descriptor", "11 field descriptors", "are"},
        {21, "field", "21 fields", "are"},
        {std::numeric_limits<std::uint64_t>::max(), "byte", "18446744073709551615 bytes", "are"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(count_text(c.count, c.noun), c.text);
        EXPECT_EQ(agreeing(c.count, "is", "are"), c.verb) << c.text;
    }
}

}  // namespace

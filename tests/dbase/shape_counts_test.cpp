// A shapefile's heads: the length bytes 24-27 state against the size, and the shapes an index
// of (size - 100) / 8 entries counts.
#include "dbase/shape_counts.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The words are written high byte first and count 16-bit units, so a file's length in bytes is
// twice the argument: 16050 words state 32100 bytes.
std::vector<std::uint8_t> head_stating(std::uint32_t words) {
    std::vector<std::uint8_t> head(100, 0);
    head[2] = 0x27;
    head[3] = 0x0A;  // 9994
    head[24] = static_cast<std::uint8_t>(words >> 24);
    head[25] = static_cast<std::uint8_t>(words >> 16);
    head[26] = static_cast<std::uint8_t>(words >> 8);
    head[27] = static_cast<std::uint8_t>(words);
    return head;
}

TEST(ShapeCounts, TheStatedLengthIsHeldToTheSize) {
    // The size is handed over apart from the head bytes, so the same head can be held against a
    // file of another length, as the 32000 below does.
    const std::optional<ShapeFileHead> whole = read_shape_file_head(head_stating(16050), 32100);
    ASSERT_TRUE(whole.has_value());
    EXPECT_TRUE(whole->file_code);
    EXPECT_EQ(whole->stated_length, 32100u);
    EXPECT_TRUE(whole->length_agrees);
    const std::optional<ShapeFileHead> cut = read_shape_file_head(head_stating(16050), 32000);
    ASSERT_TRUE(cut.has_value());
    EXPECT_FALSE(cut->length_agrees);
    // One byte short of the 100-byte head gives no result at all.
    EXPECT_FALSE(read_shape_file_head(head_stating(50), 99).has_value());
}

TEST(ShapeCounts, AnIndexCountsItsWholeEntries) {
    EXPECT_EQ(shape_index_count(100 + 8 * 4000), 4000u);
    EXPECT_EQ(shape_index_count(100), 0u);
    // Three bytes left over after 4000 entries give no count; the result is not rounded down to
    // 4000.
    EXPECT_FALSE(shape_index_count(100 + 8 * 4000 + 3).has_value());
    EXPECT_FALSE(shape_index_count(60).has_value());
}

}  // namespace

// The header's geometry against hand-made headers of both styles, from no field to the most
// a header is read for: where each descriptor and the end mark lie, the header lengths, the
// field count a length or an end mark gives; and the two limits, held to what the analysis
// reads and what the dialogue's 16-bit arithmetic reaches.
#include "dbase/header_geometry.h"

#include <gtest/gtest.h>

#include <string>

#include "dbase/header_rules.h"
#include "dbase/table_analysis.h"
#include "support/dbase_files.h"

namespace {

// Header lengths of each style, worked out by hand: 32 bytes, 32 a descriptor, the end mark,
// and for the older style the byte behind it.
const struct {
    std::uint32_t fields;
    std::uint32_t style_33;
    std::uint32_t style_34;
} k_headers[] = {
    {0, 33, 34},       {1, 65, 66},          {3, 129, 130},
    {128, 4129, 4130}, {1022, 32737, 32738}, {1024, 32801, 32802},
};

TEST(HeaderGeometry, TheLengthsOfBothStylesAreThoseOfHandMadeHeaders) {
    for (const auto& header : k_headers) {
        SCOPED_TRACE(std::to_string(header.fields) + " fields");
        EXPECT_EQ(style_33_header_length(header.fields), header.style_33);
        EXPECT_EQ(style_34_header_length(header.fields), header.style_34);
        EXPECT_EQ(end_mark_offset(header.fields), header.style_33 - 1);
        // Both lengths, and the end mark's offset, give back the count.
        EXPECT_EQ(descriptors_before(header.style_33), header.fields);
        EXPECT_EQ(descriptors_before(header.style_34), header.fields);
        EXPECT_EQ(descriptors_before(end_mark_offset(header.fields)), header.fields);
        // A header length of fields is one of the two styles of one field or more, no other.
        const bool has_fields = header.fields >= 1;
        EXPECT_EQ(is_header_length_of_fields(header.style_33), has_fields);
        EXPECT_EQ(is_header_length_of_fields(header.style_34), has_fields);
        EXPECT_FALSE(is_header_length_of_fields(header.style_33 - 1));
        EXPECT_FALSE(is_header_length_of_fields(header.style_34 + 1));
    }
}

TEST(HeaderGeometry, TheDescriptorsAndTheEndMarkLieWhereTheTableHoldsThem) {
    for (const auto& header : k_headers) {
        for (const std::uint32_t length : {header.style_33, header.style_34}) {
            SCOPED_TRACE(std::to_string(header.fields) + " fields, header of " +
                         std::to_string(length));
            const Bytes table =
                dbase_file(static_cast<int>(header.fields), static_cast<int>(length), 2);
            EXPECT_EQ(table[end_mark_offset(header.fields)], k_descriptors_end_mark);
            // The first descriptor and the last.
            for (const std::uint32_t k : {0u, header.fields - 1}) {
                if (header.fields == 0) break;
                const std::string name = "FIELD" + std::to_string(k + 1);
                const std::uint32_t at = descriptor_offset(k);
                EXPECT_EQ(std::string(table.begin() + at, table.begin() + at + name.size()), name);
                EXPECT_EQ(table[at + k_descriptor_type_byte], 'C');
                EXPECT_EQ(table[at + k_descriptor_length_byte], 10);
            }
            const TableFacts facts = analyze_table(table_reader_over(table));
            ASSERT_TRUE(facts.end_mark.has_value());
            EXPECT_EQ(*facts.end_mark, end_mark_offset(header.fields));
            EXPECT_EQ(facts.descriptors, header.fields);
            EXPECT_EQ(facts.records.start, length);
            EXPECT_EQ(facts.records.implied_count, 2u);
        }
    }
}

TEST(HeaderGeometry, TheHeadReadHoldsTheMostDescriptorsAndNoMore) {
    EXPECT_EQ(k_most_head_bytes, 32802u);
    // One descriptor more puts the end mark behind what is read: it is not found.
    const std::uint32_t beyond = k_most_header_descriptors + 1;
    const Bytes table =
        dbase_file(static_cast<int>(beyond), static_cast<int>(style_33_header_length(beyond)), 2);
    ASSERT_EQ(table[end_mark_offset(beyond)], k_descriptors_end_mark);
    EXPECT_FALSE(analyze_table(table_reader_over(table)).end_mark.has_value());
}

TEST(HeaderGeometry, TheMostFieldsRebuiltAreTheMostTheDialoguesArithmeticReaches) {
    // The largest rebuilt head and its first flag stay within a signed 16-bit record number.
    EXPECT_EQ(k_most_rebuilt_bytes, 32739u);
    // A header length tells its field count by the dialogue's rounding; where that passes
    // 1,022, or the length is negative as a signed 16-bit number, no template serves.
    const char* const k_not_dbase = "its header length is not that of a dBASE III file.";
    const struct {
        int fields;
        int header_length;
        const char* refusal;
    } cases[] = {
        {1022, 32737, nullptr},      // 32n + 33
        {1022, 32738, nullptr},      // 32n + 34
        {1022, 32753, nullptr},      // longer, still rounded down to 1,022
        {1022, 32754, k_not_dbase},  // rounded half up, to 1,023
        {1023, 32767, k_not_dbase},  // the longest positive one
        {1023, 32768, k_not_dbase},  // negative to the dialogue
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.fields) + " fields, header of " +
                     std::to_string(c.header_length));
        const Bytes made = dbase_file(c.fields, c.header_length, 0);
        const TemplateJudgement judged = judge_template_head(made, made.size());
        if (c.refusal == nullptr) {
            EXPECT_EQ(judged.refusal, nullptr) << judged.refusal;
            EXPECT_EQ(judged.field_count, k_most_field_count);
            EXPECT_EQ(judged.header_length, static_cast<std::uint32_t>(c.header_length));
        } else {
            ASSERT_NE(judged.refusal, nullptr);
            EXPECT_STREQ(judged.refusal, c.refusal);
        }
    }
}

}  // namespace

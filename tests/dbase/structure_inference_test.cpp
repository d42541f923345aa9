// The structure told by a table's records alone, over hand-made tables whose heads are
// zeroed: the start, the record length and each field's type, length and decimals; the
// fields of descriptors that survive in a partly damaged head; the refusals; and how little
// of a large table it reads.
#include "dbase/structure_inference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "support/dbase_files.h"
#include "support/synthetic_table.h"

namespace {

const char* const k_names[] = {"Anna Meier", "Bruno Rossi", "Carla Diaz",  "Dieter Lee",
                               "Eva Jensen", "Frank Smith", "Greta Nguyen"};
const char* const k_towns[] = {"Berlin", "New York", "Oslo", "Porto", "San Diego", "Graz"};

// The text of record `k`'s value for a field: names and towns for C, amounts for N, dates
// for D, flags for L, rising block numbers for M; now and then an empty one. Every fifth
// amount fills its field, so that the blanks before the others do not hide where it starts.
std::string value_of(const FieldSpec& field, int k) {
    char text[64] = {};
    const bool empty = k % 7 == 3;
    switch (field.type) {
        case 'C': {
            // Five bytes hold a postal code: digits in every byte, from a leading zero on,
            // as no number is written.
            if (field.length == 5) {
                return empty ? std::string(5, ' ') : "0" + std::to_string(1000 + k * 7919 % 8999);
            }
            const std::string value = field.length > 8 ? k_names[k % 7] : k_towns[k % 6];
            return (empty ? std::string() : value.substr(0, static_cast<std::size_t>(field.length)))
                .append(static_cast<std::size_t>(field.length), ' ')
                .substr(0, static_cast<std::size_t>(field.length));
        }
        case 'N':
            std::snprintf(text, sizeof text, "%*.*f", field.length, field.decimals,
                          (k * 37 % 500) + (k % 4) * 0.25);
            if (k % 5 == 0) {
                std::fill_n(text, field.length, '7');
                text[0] = '-';
                if (field.decimals > 0) text[field.length - field.decimals - 1] = '.';
            }
            return empty ? std::string(static_cast<std::size_t>(field.length), ' ') : text;
        case 'D':
            std::snprintf(text, sizeof text, "%04d%02d%02d", 1950 + k * 3 % 60, 1 + k % 12,
                          1 + k * 5 % 28);
            return empty ? std::string(8, ' ') : text;
        case 'L': return empty ? " " : std::string(1, "TFYN"[k % 4]);
        default: std::snprintf(text, sizeof text, "%10d", 1 + 2 * k); return text;
    }
}

// A table of `fields` and `records` records in the header style `header_length` - 32n
// (33 or 34), with its head zeroed through the end mark.
Bytes zeroed_table(const std::vector<FieldSpec>& fields, int records, int style = 33) {
    Bytes bytes = dbase_file_of(fields, 0);
    bytes.pop_back();  // the 1A of an empty table
    if (style == 34) {
        bytes.push_back(0);
        put_word(bytes, 8, static_cast<int>(bytes.size()));
    }
    for (int k = 0; k < records; ++k) {
        bytes.push_back(k % 9 == 5 ? '*' : ' ');
        for (const FieldSpec& field : fields) {
            const std::string value = value_of(field, k);
            bytes.insert(bytes.end(), value.begin(), value.end());
        }
    }
    bytes.push_back(0x1A);
    std::fill(bytes.begin(), bytes.begin() + 32 * static_cast<std::ptrdiff_t>(fields.size()) + 33,
              0);
    return bytes;
}

std::string full_field_text(const FieldFacts& field) {
    return field.name + " " + field.type + "(" + std::to_string(field.length) + "," +
           std::to_string(field.decimals) + ")";
}

std::vector<std::string> fields_text(const InferredStructure& structure) {
    std::vector<std::string> texts;
    for (const InferredField& field : structure.fields)
        texts.push_back(full_field_text(field.field));
    return texts;
}

std::vector<std::string> expected_text(const std::vector<FieldSpec>& fields) {
    std::vector<std::string> texts;
    for (std::size_t at = 0; at < fields.size(); ++at) {
        texts.push_back(full_field_text({"FIELD" + std::to_string(at + 1), fields[at].type,
                                         static_cast<std::uint8_t>(fields[at].length),
                                         static_cast<std::uint8_t>(fields[at].decimals), true}));
    }
    return texts;
}

struct StructureCase {
    const char* what;
    std::vector<FieldSpec> fields;
    int records;
    int style;
};

void PrintTo(const StructureCase& c, std::ostream* out) { *out << c.what; }

class ZeroedHead : public testing::TestWithParam<StructureCase> {};

// A memo file of this many blocks lies beside the tables, so that rising block numbers are
// memo fields.
constexpr std::uint64_t k_memo_file_blocks = 1000;

TEST_P(ZeroedHead, TheRecordsTellTheFieldsAndTheStart) {
    const StructureCase& c = GetParam();
    const Bytes bytes = zeroed_table(c.fields, c.records, c.style);
    const InferredStructure structure =
        infer_structure(table_reader_over(bytes), k_memo_file_blocks);
    ASSERT_EQ(structure.refusal, "");
    const auto n = static_cast<std::uint64_t>(c.fields.size());
    EXPECT_EQ(structure.start, 32 * n + static_cast<std::uint64_t>(c.style));
    EXPECT_EQ(structure.rule, c.style == 33 ? RecordsStart::style_33 : RecordsStart::style_34);
    EXPECT_EQ(structure.count, static_cast<std::uint64_t>(c.records));
    EXPECT_EQ(fields_text(structure), expected_text(c.fields));
    EXPECT_EQ(structure.surviving_descriptors, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    HeadsOfZeros, ZeroedHead,
    testing::Values(
        StructureCase{"every_type",
                      {{"N", 'C', 20, 0},
                       {"A", 'N', 8, 2},
                       {"B", 'D', 8, 0},
                       {"O", 'L', 1, 0},
                       {"M", 'M', 10, 0}},
                      40,
                      33},
        StructureCase{
            "older_style", {{"T", 'C', 12, 0}, {"A", 'N', 6, 0}, {"B", 'D', 8, 0}}, 30, 34},
        StructureCase{
            "dates_side_by_side", {{"B", 'D', 8, 0}, {"H", 'D', 8, 0}, {"N", 'C', 15, 0}}, 25, 33},
        StructureCase{
            "number_behind_text", {{"T", 'C', 7, 0}, {"A", 'N', 9, 3}, {"O", 'L', 1, 0}}, 50, 33},
        // Digits behind digits are no cut through one number where a column of dates
        // ends and a code of digits starts.
        StructureCase{
            "code_behind_date", {{"B", 'D', 8, 0}, {"Z", 'C', 5, 0}, {"T", 'C', 12, 0}}, 40, 33},
        // A column of flags followed by capitals is a field of its own, not a name's start.
        StructureCase{
            "flag_before_a_name", {{"O", 'L', 1, 0}, {"N", 'C', 20, 0}, {"A", 'N', 6, 0}}, 40, 33}),
    [](const testing::TestParamInfo<StructureCase>& param) { return param.param.what; });

// A table of `fields` fields whose records are `rows` (each without its deletion flag), behind
// a zeroed head.
Bytes table_of_rows(std::size_t fields, const std::vector<std::string>& rows) {
    Bytes bytes(32 * fields + 33, 0);
    for (const std::string& row : rows) {
        bytes.push_back(' ');
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    bytes.push_back(0x1A);
    return bytes;
}

std::string padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

// Names and numbers of up to nine digits; one record, far behind the rows whose columns are
// judged, holds the one number with a minus that fills its field.
std::vector<std::string> a_rare_minus() {
    std::vector<std::string> rows;
    for (int k = 0; k < 600; ++k) {
        char number[16];
        std::snprintf(number, sizeof number, "%10d",
                      k == 450     ? -123456789
                      : k % 2 == 0 ? 100000000 + k
                                   : 900000000 - k);
        rows.push_back(padded(k_names[k % 7], 12) + number);
    }
    return rows;
}

// Names, then numbers of `width` bytes with `decimals` (nulls written as shapefile writers
// write them, `width` asterisks, in every third record), then flags.
std::vector<std::string> numbers_with_null_stars(int width, int decimals) {
    std::vector<std::string> rows;
    for (int k = 0; k < 60; ++k) {
        char number[64];
        std::snprintf(number, sizeof number, "%*.*f", width, decimals, k * 1.75 - 20);
        rows.push_back(padded(k_names[k % 7], 14) +
                       (k % 3 == 1 ? std::string(static_cast<std::size_t>(width), '*') : number) +
                       "TF"[k % 2]);
    }
    return rows;
}

// Dates, a third of them the zeros shapefile writers write for no date, behind a code.
std::vector<std::string> dates_with_zero_nulls() {
    std::vector<std::string> rows;
    for (int k = 0; k < 60; ++k) {
        char date[16];
        std::snprintf(date, sizeof date, "%04d%02d%02d", 1960 + k, 1 + k % 12, 1 + k % 28);
        rows.push_back(padded(k_towns[k % 6], 10) + (k % 3 == 0 ? "00000000" : date) +
                       padded(k_names[k % 7], 12));
    }
    return rows;
}

// Two reals as ArcView writes them, with an exponent and no blank between them, then a town.
std::vector<std::string> reals_with_exponents() {
    std::vector<std::string> rows;
    for (int k = 0; k < 60; ++k) {
        char reals[64];
        std::snprintf(reals, sizeof reals, "%12.6E%12.6E", (k + 1) * 0.0137, (k % 9 + 1) * 1.7e5);
        rows.push_back(reals + padded(k_towns[k % 6], 10));
    }
    return rows;
}

// Names and the reals GDAL and R write, N(24,15): wider than dBASE III's numbers.
std::vector<std::string> wide_reals() {
    std::vector<std::string> rows;
    for (int k = 0; k < 60; ++k) {
        char reals[64];
        std::snprintf(reals, sizeof reals, "%24.15f%24.15f", (k * 7919 % 1000) * 1.25, k * -0.125);
        rows.push_back(padded(k_names[k % 7], 20) + reals);
    }
    return rows;
}

// Numbers that fill their field, then towns right-aligned in theirs, then flags.
std::vector<std::string> right_aligned_text() {
    std::vector<std::string> rows;
    for (int k = 0; k < 60; ++k) {
        char row[64];
        std::snprintf(row, sizeof row, "%6d%14s%c", 100000 + k * 7, k_towns[k % 6], "TF"[k % 2]);
        rows.push_back(row);
    }
    return rows;
}

// Codes, short notes and towns in records of 70 bytes, whose 35th byte is always blank, so
// that records of 35 bytes fit the file's size and flags too.
std::vector<std::string> blanks_where_half_records_start() {
    const char* const notes[] = {"paid", "call back", "see notes", "open", "sent late"};
    std::vector<std::string> rows;
    for (int k = 0; k < 80; ++k) {
        rows.push_back(padded("GA" + std::to_string(1000 + k * 37), 9) + padded(notes[k % 5], 55) +
                       padded(k_towns[k % 6], 5));
    }
    return rows;
}

// Codes that fill their field, with towns right behind them, and then numbers.
std::vector<std::string> codes_abutting_towns() {
    std::vector<std::string> rows;
    for (int k = 0; k < 120; ++k) {
        rows.push_back("KF" + std::to_string(100 + k * 13 % 900) + padded(k_towns[k % 6], 10) +
                       value_of({"A", 'N', 12, 0}, k) + padded(k_names[k % 7], 12));
    }
    return rows;
}

// Names cut to the five bytes of their field, with postal codes right behind them.
std::vector<std::string> codes_abutting_names() {
    std::vector<std::string> rows;
    for (int k = 0; k < 120; ++k) {
        rows.push_back(padded(k_names[k % 7], 5) + padded(std::to_string(20000 + k * 347), 7) +
                       padded(k_towns[k % 6], 10) + value_of({"A", 'N', 6, 0}, k));
    }
    return rows;
}

struct RowsCase {
    const char* what;
    std::size_t fields;
    std::vector<std::string> rows;
    std::vector<std::string> expected;
};

void PrintTo(const RowsCase& c, std::ostream* out) { *out << c.what; }

class RecordsAlone : public testing::TestWithParam<RowsCase> {};

TEST_P(RecordsAlone, TheRecordsTellTheFields) {
    const RowsCase& c = GetParam();
    const InferredStructure structure =
        infer_structure(table_reader_over(table_of_rows(c.fields, c.rows)));
    ASSERT_EQ(structure.refusal, "");
    EXPECT_EQ(structure.record_length, 1 + c.rows.front().size());
    EXPECT_EQ(structure.count, c.rows.size());
    EXPECT_EQ(fields_text(structure), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    FieldsFromColumns, RecordsAlone,
    testing::Values(RowsCase{"a_minus_beyond_the_judged_rows_widens_its_number",
                             2,
                             a_rare_minus(),
                             {"FIELD1 C(12,0)", "FIELD2 N(10,0)"}},
                    RowsCase{"a_shorter_length_of_blank_flags_gives_way_to_the_records_own",
                             3,
                             blanks_where_half_records_start(),
                             {"FIELD1 C(9,0)", "FIELD2 C(55,0)", "FIELD3 C(5,0)"}},
                    RowsCase{
                        "a_town_right_behind_a_full_code_is_a_field_of_its_own",
                        4,
                        codes_abutting_towns(),
                        {"FIELD1 C(5,0)", "FIELD2 C(10,0)", "FIELD3 N(12,0)", "FIELD4 C(12,0)"}},
                    RowsCase{"digits_right_behind_a_word_start_a_field",
                             4,
                             codes_abutting_names(),
                             {"FIELD1 C(5,0)", "FIELD2 C(7,0)", "FIELD3 C(10,0)", "FIELD4 N(6,0)"}},
                    RowsCase{"asterisks_are_a_null_number",
                             3,
                             numbers_with_null_stars(7, 2),
                             {"FIELD1 C(14,0)", "FIELD2 N(7,2)", "FIELD3 L(1,0)"}},
                    RowsCase{"asterisks_are_a_null_whole_number",
                             3,
                             numbers_with_null_stars(5, 0),
                             {"FIELD1 C(14,0)", "FIELD2 N(5,0)", "FIELD3 L(1,0)"}},
                    RowsCase{"zeros_are_a_null_date",
                             3,
                             dates_with_zero_nulls(),
                             {"FIELD1 C(10,0)", "FIELD2 D(8,0)", "FIELD3 C(12,0)"}},
                    RowsCase{"reals_with_exponents_are_numbers",
                             3,
                             reals_with_exponents(),
                             {"FIELD1 N(12,6)", "FIELD2 N(12,6)", "FIELD3 C(10,0)"}},
                    RowsCase{"reals_wider_than_dbase_three_writes_are_numbers",
                             3,
                             wide_reals(),
                             {"FIELD1 C(20,0)", "FIELD2 N(24,15)", "FIELD3 N(24,15)"}}),
    [](const testing::TestParamInfo<RowsCase>& param) { return param.param.what; });

TEST(StructureInference, ABlockOfZerosOverTheHeadAndTheFirstRecordsKeepsTheirStart) {
    // 512 zero bytes, as a copy in blocks writes them, over a head of 161 bytes and the
    // first ten records of 38.
    const std::vector<FieldSpec> fields = {
        {"N", 'C', 20, 0}, {"A", 'N', 8, 2}, {"B", 'D', 8, 0}, {"O", 'L', 1, 0}};
    for (const int style : {33, 34}) {
        Bytes bytes = zeroed_table(fields, 60, style);
        std::fill_n(bytes.begin(), 512, 0);
        const InferredStructure structure = infer_structure(table_reader_over(bytes));
        ASSERT_EQ(structure.refusal, "") << style;
        EXPECT_EQ(structure.start, static_cast<std::uint64_t>(32 * 4 + style)) << style;
        EXPECT_EQ(structure.count, 60u) << style;
        EXPECT_EQ(fields_text(structure), expected_text(fields)) << style;
    }
}

TEST(StructureInference, SurvivingDescriptorsGiveTheirFieldsAndNames) {
    const std::vector<FieldSpec> fields = {
        {"NAME", 'C', 20, 0}, {"AMOUNT", 'N', 8, 2}, {"BORN", 'D', 8, 0}};
    const Bytes sound = dbase_file_of(fields, 0);
    Bytes bytes = zeroed_table(fields, 30);
    // The header and the first descriptor are lost; the two others and the end mark survive.
    std::copy(sound.begin() + 64, sound.end() - 1, bytes.begin() + 64);
    const InferredStructure structure = infer_structure(table_reader_over(bytes));
    ASSERT_EQ(structure.refusal, "");
    EXPECT_EQ(structure.surviving_descriptors, 2u);
    EXPECT_EQ(fields_text(structure),
              (std::vector<std::string>{"FIELD1 C(20,0)", "AMOUNT N(8,2)", "BORN D(8,0)"}));
    EXPECT_TRUE(structure.fields[1].sure);
    EXPECT_EQ(structure.fields[1].why, "sure: its descriptor survives");
}

TEST(StructureInference, ADateFieldIsSureAndSaysHowManyValuesAreDates) {
    const Bytes bytes = zeroed_table({{"T", 'C', 12, 0}, {"B", 'D', 8, 0}}, 14);
    const InferredStructure structure = infer_structure(table_reader_over(bytes));
    ASSERT_EQ(structure.fields.size(), 2u);
    EXPECT_TRUE(structure.fields[1].sure);
    EXPECT_EQ(structure.fields[1].why, "sure: 12 of 14 values are dates, 2 blank");
}

TEST(StructureInference, AFieldBlankInEveryRecordIsUnsure) {
    Bytes bytes = zeroed_table({{"B", 'D', 8, 0}, {"A", 'N', 5, 0}}, 10);
    for (std::size_t k = 0; k < 10; ++k) {
        std::fill_n(bytes.begin() + 97 + 14 * static_cast<std::ptrdiff_t>(k) + 9, 5, ' ');
    }
    const InferredStructure structure = infer_structure(table_reader_over(bytes));
    ASSERT_EQ(structure.fields.size(), 2u);
    EXPECT_FALSE(structure.fields[1].sure);
    EXPECT_EQ(structure.fields[1].why,
              "unsure: all 10 values are blank, so neither its type nor its length is told");
}

struct RefusalCase {
    const char* what;
    Bytes bytes;
    const char* refusal;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.what; }

class Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, SaysWhyNoStructureIsTold) {
    const InferredStructure structure = infer_structure(table_reader_over(GetParam().bytes));
    EXPECT_EQ(structure.refusal, GetParam().refusal);
    EXPECT_EQ(structure.rule, RecordsStart::not_found);
    EXPECT_TRUE(structure.fields.empty());
}

// Bytes no record length fits: no blank or * where any period's flags would stand.
Bytes no_flags() {
    Bytes bytes(97, 0);
    for (int at = 0; at < 300; ++at) bytes.push_back(static_cast<std::uint8_t>('a' + at % 26));
    return bytes;
}

// `records` records of digits alone, behind a zeroed head: no shorter period has blank flags.
Bytes few_records(int records) {
    Bytes bytes = dbase_file_of({{"A", 'C', 12, 0}, {"B", 'C', 5, 0}}, records);
    std::fill_n(bytes.begin(), 97, 0);
    return bytes;
}

// Records of 300 bytes behind a zeroed head of 200 descriptors: more fields than a template
// holds, so no split is tried.

INSTANTIATE_TEST_SUITE_P(
    InferenceRefusals, Refusal,
    testing::Values(
        RefusalCase{"two_records", few_records(2),
                    "at most 2 records fit the file's size; at least 3 are needed to tell "
                    "their period from chance."},
        RefusalCase{"one_record", few_records(1),
                    "at most 1 record fits the file's size; at least 3 are needed to tell "
                    "their period from chance."},
        RefusalCase{"an_empty_file", Bytes{},
                    "no record length fits the file's size with a blank or * deletion flag at "
                    "the start of every record, so the records' period is not found."},
        RefusalCase{"no_period", no_flags(),
                    "no record length fits the file's size with a blank or * deletion flag at "
                    "the start of every record, so the records' period is not found."}),
    [](const testing::TestParamInfo<RefusalCase>& param) { return param.param.what; });

TEST(StructureInference, TextRightAlignedInItsFieldIsSure) {
    // Its values start with blanks, as text cut at the wrong place would, but each ends in
    // its field's last byte.
    const InferredStructure structure =
        infer_structure(table_reader_over(table_of_rows(3, right_aligned_text())));
    ASSERT_EQ(structure.refusal, "");
    EXPECT_EQ(fields_text(structure),
              (std::vector<std::string>{"FIELD1 N(6,0)", "FIELD2 C(14,0)", "FIELD3 L(1,0)"}));
    ASSERT_EQ(structure.fields.size(), 3u);
    EXPECT_TRUE(structure.fields[1].sure) << structure.fields[1].why;
}

TEST(StructureInference, FieldsWhoseDigitsAbutAreUnsure) {
    // Numbers that fill their field with a code of digits right behind them: the boundary
    // reads as well a digit away. A date behind digits is told by its length.
    std::vector<std::string> rows;
    for (int k = 0; k < 40; ++k) {
        char row[64];
        std::snprintf(row, sizeof row, "%6d0%04d%04d%02d%02d%-9s", 100000 + k * 37, k * 91 % 9999,
                      1950 + k, 1 + k % 12, 1 + k % 28, k_towns[k % 6]);
        rows.push_back(row);
    }
    const InferredStructure structure = infer_structure(table_reader_over(table_of_rows(4, rows)));
    ASSERT_EQ(structure.refusal, "");
    ASSERT_EQ(structure.fields.size(), 4u);
    for (const std::size_t k : {0, 1}) {
        EXPECT_FALSE(structure.fields[k].sure) << k;
        EXPECT_EQ(structure.fields[k].doubt, InferredDoubt::digits_abut) << k;
    }
    EXPECT_EQ(structure.fields[2].field.type, 'D');
    EXPECT_TRUE(structure.fields[2].sure) << structure.fields[2].why;
}

TEST(StructureInference, ANumberWiderThanTheFieldsInFrontOfAnotherLeavesItsPlace) {
    // A code, a number under 10 whose start lies in the blanks behind it, and a wider number
    // of the same decimals whose edges the values tell: the first cannot take the second's
    // width, as it would reach in front of the record. Where its start lies no value tells.
    std::vector<std::string> rows;
    for (int k = 0; k < 30; ++k) {
        char row[64];
        std::snprintf(row, sizeof row, "%c%5.2f%20.2f", "ABC"[k % 3], k * 0.25, 1e15 + k * 7.5);
        rows.push_back(row);
    }
    const InferredStructure structure = infer_structure(table_reader_over(table_of_rows(3, rows)));
    ASSERT_EQ(structure.refusal, "");
    EXPECT_EQ(fields_text(structure),
              (std::vector<std::string>{"FIELD1 C(2,0)", "FIELD2 N(4,2)", "FIELD3 N(20,2)"}));
}

TEST(StructureInference, MoreFieldsThanDbaseThreeHoldsAreTold) {
    // 200 columns of flags, as a shapefile writer makes tables of more than 128 fields.
    std::vector<std::string> rows;
    for (int k = 0; k < 30; ++k) {
        std::string row;
        for (int at = 0; at < 200; ++at) row += "TFYN"[(k * 7 + at * (at % 5 + 1)) % 4];
        rows.push_back(row);
    }
    const InferredStructure structure =
        infer_structure(table_reader_over(table_of_rows(200, rows)));
    ASSERT_EQ(structure.refusal, "");
    ASSERT_EQ(structure.fields.size(), 200u);
    for (const InferredField& field : structure.fields) EXPECT_EQ(field.field.type, 'L');
}

// Whole numbers in front of a town, written by `number_of(k)` into 9 columns: whether the
// number field is sure.
struct DigitsCase {
    const char* what;
    int (*number_of)(int k);
    bool sure;
};

void PrintTo(const DigitsCase& c, std::ostream* out) { *out << c.what; }

class NumberDigits : public testing::TestWithParam<DigitsCase> {};

TEST_P(NumberDigits, AreSureOnlyWhereTheirStartsTellAnEdge) {
    std::vector<std::string> rows;
    for (int k = 0; k < 40; ++k) {
        char number[16];
        std::snprintf(number, sizeof number, "%9d", GetParam().number_of(k));
        rows.push_back(number + padded(k_towns[k % 6], 10));
    }
    const InferredStructure structure = infer_structure(table_reader_over(table_of_rows(2, rows)));
    ASSERT_EQ(structure.refusal, "");
    EXPECT_EQ(fields_text(structure),
              (std::vector<std::string>{"FIELD1 N(9,0)", "FIELD2 C(10,0)"}));
    ASSERT_EQ(structure.fields.size(), 2u);
    EXPECT_EQ(structure.fields[0].sure, GetParam().sure) << structure.fields[0].why;
    if (!GetParam().sure) {
        EXPECT_EQ(structure.fields[0].doubt, InferredDoubt::digits_alike);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ThreeFieldsOrOne, NumberDigits,
    testing::Values(
        // A year and a code of digits behind it (1991 and 37009), as one field of 9 digits.
        DigitsCase{"a_year_and_a_code", [](int k) { return (1950 + k) * 100000 + 37001 + 2 * k; },
                   false},
        // Two digits each: a blank field of digits in front would read alike.
        DigitsCase{"two_digits_each", [](int k) { return 70 + k % 9; }, false},
        DigitsCase{"amounts_of_one_to_six_digits", [](int k) { return k * k * k * 37 % 999983; },
                   true},
        DigitsCase{"one_digit_each", [](int k) { return k % 10; }, true}),
    [](const testing::TestParamInfo<DigitsCase>& param) { return param.param.what; });

// Rising numbers of 10 bytes, a memo file of `memo_blocks` blocks beside the table or none.
struct MemoCase {
    const char* what;
    std::uint64_t memo_blocks;
    char type;
};

void PrintTo(const MemoCase& c, std::ostream* out) { *out << c.what; }

class RisingNumbers : public testing::TestWithParam<MemoCase> {};

TEST_P(RisingNumbers, AreMemoFieldsOnlyWhereTheMemoFileHoldsTheirBlocks) {
    // Block numbers 1, 3, 5 and so on to 79, behind a name.
    const Bytes bytes = zeroed_table({{"T", 'C', 12, 0}, {"M", 'M', 10, 0}}, 40);
    const InferredStructure structure =
        infer_structure(table_reader_over(bytes), GetParam().memo_blocks);
    ASSERT_EQ(structure.fields.size(), 2u);
    // As a number it may take fewer of the blanks in front of its digits: no value tells.
    EXPECT_EQ(structure.fields[1].field.type, GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(MemoFileBeside, RisingNumbers,
                         testing::Values(MemoCase{"no_memo_file", 0, 'N'},
                                         MemoCase{"a_memo_file_too_short_for_the_blocks", 79, 'N'},
                                         MemoCase{"a_memo_file_that_holds_every_block", 80, 'M'}),
                         [](const testing::TestParamInfo<MemoCase>& param) {
                             return param.param.what;
                         });

TEST(StructureInference, ALargeTableIsReadOnlyAsFarAsTheLimit) {
    // A gibibyte of 41-byte records (a name, an amount, a date, a flag) behind a zeroed head.
    const std::vector<FieldSpec> fields = {
        {"N", 'C', 21, 0}, {"A", 'N', 10, 2}, {"B", 'D', 8, 0}, {"O", 'L', 1, 0}};
    const Bytes sample = zeroed_table(fields, 100);
    const std::uint64_t size = (std::uint64_t{1} << 30) / 41 * 41 + 161 + 1;
    // The hundred records of `sample` over and over, and the 1A as the last byte.
    const auto byte_at = [&](std::uint64_t offset) -> std::uint8_t {
        if (offset < 161) return 0;
        return offset == size - 1 ? 0x1A : sample[161 + (offset - 161) % 4100];
    };
    std::uint64_t bytes_read = 0;
    const TableReader table = synthetic_table(size, byte_at, &bytes_read);
    const InferredStructure structure = infer_structure(table);
    EXPECT_EQ(structure.count, (size - 162) / 41);
    EXPECT_EQ(fields_text(structure), expected_text(fields));
    EXPECT_LE(bytes_read, k_most_inference_bytes);
}

}  // namespace

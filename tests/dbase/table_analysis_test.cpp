// The diagnosis of a table's bytes, over hand-made dBASE III files: what it finds for each
// kind of damage, where the records start, the count the size implies, the first records
// when zero bytes overwrote them, a template whose fields are not the table's, and how
// little of a large table it reads.
#include "dbase/table_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dbase/header_rules.h"
#include "support/dbase_files.h"
#include "support/synthetic_table.h"

namespace {

// The sentences of findings, for comparing with the words a user sees.
std::vector<std::string> messages(const std::vector<Finding>& findings) {
    // The order of the findings is kept, so a comparison with an expected list checks the order of
    // the sentences as well as their words.
    std::vector<std::string> sentences;
    for (const Finding& finding : findings) sentences.push_back(finding.message);
    return sentences;
}

// One way to damage a fresh table, and what the analysis must then say. The two flags are separate
// because a table can have a problem while its header is still sound: a zeroed count or a cut last
// record needs no other layout, so `sound` is false and `header_sound` true.
struct DamageCase {
    const char* rule;
    std::function<void(Bytes&)> damage;
    bool sound;
    bool header_sound;
    RecordsStart rule_found;
    std::uint64_t start;
    std::uint64_t implied_count;
    // The bytes left of a last record that is not whole. Taking 5 bytes off the 449-byte table
    // leaves 444; 444 - 161 = 283 bytes hold 6 whole records (246 bytes) and 37 bytes of a
    // seventh.
    std::uint32_t cut_bytes;
};

// Four fields of 10 bytes, 7 records, a header of 32n + 33 = 161 bytes.
TEST(TableAnalysis, EachKindOfDamageIsFoundAndTheRecordsStillLocated) {
    // The table is 161 + 7 x 41 + 1 = 449 bytes long, with descriptors at 32, 64, 96 and 128 and
    // the end mark at 160. The word at byte 6 is the upper half of the count, so writing 1 there
    // makes it 65536 + 7 = 65543. Whatever part of the header is lost, the start must still come
    // out as 161, which shows that no single header value decides it.
    const DamageCase cases[] = {
        {"a sound table", [](Bytes&) {}, true, true, RecordsStart::style_33, 161, 7, 0},
        {"the count zeroed", [](Bytes& b) { put_word(b, 4, 0); }, false, true,
         RecordsStart::style_33, 161, 7, 0},
        {"a count above 65,535", [](Bytes& b) { put_word(b, 6, 1); }, false, true,
         RecordsStart::style_33, 161, 7, 0},
        {"the first 32 bytes zeroed", [](Bytes& b) { std::fill_n(b.begin(), 32, 0); }, false, false,
         RecordsStart::style_33, 161, 7, 0},
        {"a descriptor zeroed", [](Bytes& b) { std::fill_n(b.begin() + 64, 32, 0); }, false, false,
         RecordsStart::style_33, 161, 7, 0},
        // Lost where the header length puts it, before descriptors that take the record length.
        {"the end mark lost", [](Bytes& b) { b[160] = 0; }, false, false, RecordsStart::style_33,
         161, 7, 0},
        {"the end mark a blank", [](Bytes& b) { b[160] = ' '; }, false, false,
         RecordsStart::style_33, 161, 7, 0},
        {"the header length wrong", [](Bytes& b) { put_word(b, 8, 162); }, false, false,
         RecordsStart::style_33, 161, 7, 0},
        {"the record length wrong", [](Bytes& b) { put_word(b, 10, 40); }, false, false,
         RecordsStart::style_33, 161, 7, 0},
        {"the last record cut", [](Bytes& b) { b.resize(b.size() - 5); }, false, true,
         RecordsStart::style_33, 161, 6, 37},
        {"no end-of-file byte", [](Bytes& b) { b.pop_back(); }, true, true, RecordsStart::style_33,
         161, 7, 0},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.rule);
        // Built anew for each case, as the damage is done in place and would otherwise add up.
        Bytes table = dbase_file(4, 161, 7);
        c.damage(table);
        const TableFacts facts = analyze_table(table_reader_over(table));
        // Only problems decide this; what the analysis merely notes does not make a table unsound
        // here.
        EXPECT_EQ(facts.problems.empty(), c.sound);
        EXPECT_EQ(facts.header_sound, c.header_sound);
        EXPECT_EQ(facts.records.rule, c.rule_found);
        EXPECT_EQ(facts.records.start, c.start);
        EXPECT_EQ(facts.records.implied_count, c.implied_count);
        EXPECT_EQ(facts.records.cut_bytes, c.cut_bytes);
    }
}

// The stored values are reported even where they disagree with the file: the count stays 131075
// although three records follow, and the year stays the raw byte 126 with no century added.
TEST(TableAnalysis, ReadsTheHeaderAsStored) {
    Bytes table = dbase_file(4, 162, 3, 0x83);
    // Only the upper word is written; the lower word still holds the 3 of the three records, which
    // gives 131075.
    put_word(table, 6, 2);  // a count of 2 x 65536 + 3
    const TableFacts facts = analyze_table(table_reader_over(table));
    EXPECT_EQ(facts.version, 0x83);
    EXPECT_EQ(facts.year_byte, 126);
    EXPECT_EQ(facts.month, 12);
    EXPECT_EQ(facts.day, 22);
    EXPECT_EQ(facts.count, 2u * 65536 + 3);
    EXPECT_EQ(facts.header_length, 162);
    EXPECT_EQ(facts.record_length, 41);
    ASSERT_EQ(facts.fields.size(), 4u);
    EXPECT_EQ(facts.fields[0].name, "FIELD1");
    EXPECT_EQ(facts.fields[0].type, 'C');
    // The mark stands at 32 + 4 x 32 = 160 in both styles. A header length of 162 leaves one more
    // byte between the mark and the first record, and that byte is what separates style_34 from
    // style_33.
    EXPECT_EQ(facts.end_mark, 160u);
    EXPECT_EQ(facts.records.rule, RecordsStart::style_34);
    EXPECT_EQ(facts.records.start, 162u);
}

TEST(TableAnalysis, TheRecordsOfBothHeaderStylesAreTold) {
    for (const int header_length : {161, 162}) {
        // No records is the hardest count: the 1A is then the only thing behind the header, at
        // byte 161 or 162, and must not be taken for a deletion flag.
        for (const int records : {0, 1, 5}) {
            SCOPED_TRACE(std::to_string(header_length) + " bytes, " + std::to_string(records) +
                         " records");
            Bytes table = dbase_file(4, header_length, records);
            // Without this the stored length would give the answer away; now the style has to
            // follow from the bytes behind the end mark and from the file's size.
            put_word(table, 8, 0);  // the header length lost
            const TableFacts facts = analyze_table(table_reader_over(table));
            EXPECT_EQ(facts.records.start, static_cast<std::uint64_t>(header_length));
            EXPECT_EQ(facts.records.implied_count, static_cast<std::uint64_t>(records));
            EXPECT_TRUE(facts.records.end_of_file_byte);
        }
    }
}

TEST(TableAnalysis, TheEndMarkIsFoundBehindAsManyDescriptorsAsAHeaderHolds) {
    // Up to 1,024 descriptors: the head read holds them, their end mark and the byte behind.
    for (const int fields : {1, 1023, 1024}) {
        SCOPED_TRACE(std::to_string(fields) + " fields");
        const Bytes table = dbase_file(fields, 32 * fields + 33, 3);
        const TableFacts facts = analyze_table(table_reader_over(table));
        // Stops the test here when no mark is found, as the next line dereferences the optional.
        ASSERT_TRUE(facts.end_mark.has_value());
        // The mark follows the 32-byte header block and n descriptors of 32 bytes: for 1,024
        // fields that is byte 32 x 1024 + 32 = 32800.
        EXPECT_EQ(*facts.end_mark, 32u * static_cast<std::uint64_t>(fields) + 32);
        EXPECT_EQ(facts.descriptors, static_cast<std::uint32_t>(fields));
        EXPECT_EQ(facts.fields.size(), static_cast<std::size_t>(fields));
        EXPECT_EQ(facts.records.rule, RecordsStart::style_33);
        EXPECT_EQ(facts.records.implied_count, 3u);
        EXPECT_TRUE(facts.header_sound);
        // The streamed message is evaluated only when the expectation fails, which is when
        // `problems` has an element; front() is therefore not called on an empty vector.
        EXPECT_TRUE(facts.problems.empty()) << facts.problems.front().message;
    }
}

TEST(TableAnalysis, AFileShorterThanAHeaderHasOneProblem) {
    // Twenty bytes cannot hold the 32-byte header block. The blanks would pass as deletion flags,
    // yet no start may be made up from them, and the short file is told as one problem, not as one
    // for each header part it lacks.
    const TableFacts facts = analyze_table(table_reader_over(Bytes(20, ' ')));
    EXPECT_FALSE(facts.has_header);
    EXPECT_EQ(facts.problems.size(), 1u);
    EXPECT_EQ(facts.records.rule, RecordsStart::not_found);
}

TEST(TableAnalysis, ATemplateOfTheOtherStyleFindsTheTablesRecords) {
    // Each table style is tried under each template style. The start must follow the table in all
    // four, and `matches` says only whether the template happens to have the same style.
    const struct {
        int table_header;
        int template_header;
        bool matches;
    } cases[] = {{161, 161, true}, {161, 162, false}, {162, 161, false}, {162, 162, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.table_header) + " under " +
                     std::to_string(c.template_header));
        const Bytes table = dbase_file(4, c.table_header, 9);
        // The template gives its field count, its header length and its record length: four fields
        // of 10 bytes and the deletion flag make 41.
        const TemplateFit fit = fit_template(table_reader_over(table), 4, c.template_header, 41);
        EXPECT_EQ(fit.records.start, static_cast<std::uint64_t>(c.table_header));
        EXPECT_EQ(fit.records.implied_count, 9u);
        EXPECT_EQ(fit.style_matches, c.matches);
        // The rebuilt header says where this table's records start, whatever the template's.
        EXPECT_EQ(header_length_for_records(fit, static_cast<std::uint32_t>(c.template_header)),
                  static_cast<std::uint64_t>(c.table_header));
    }
    // Twelve fields over four: the flags fall inside the records and fit no style.
    const Bytes table = dbase_file(4, 161, 9);
    // A template of twelve such fields has a header of 32 x 12 + 33 = 417 bytes and records of 12
    // x 10 + 1 = 121.
    EXPECT_EQ(fit_template(table_reader_over(table), 12, 417, 121).records.rule,
              RecordsStart::not_found);
}

TEST(TableAnalysis, AReaderOverBytesReadsZeroBehindTheirEnd) {
    const Bytes bytes = {1, 2, 3};
    const TableReader reader = table_reader_over(bytes);
    EXPECT_EQ(reader.size, 3u);
    // The cases cover a read that ends with the bytes, one that runs over their end, one that
    // starts just at it and one far behind it.
    const struct {
        std::uint64_t offset;
        Bytes read;
    } cases[] = {{0, {1, 2, 3}}, {1, {2, 3, 0, 0}}, {3, {0, 0}}, {1000, {0}}};
    for (const auto& c : cases) {
        // Filled with EE first, so that a zero found afterwards was written by the reader and was
        // not simply left in the buffer.
        Bytes into(c.read.size(), 0xEE);
        reader.read(c.offset, into);
        EXPECT_EQ(into, c.read) << "at " << c.offset;
    }
}

// Zeros from `from` to `to` (not included).
std::function<void(Bytes&)> zeros(std::size_t from, std::size_t to) {
    // The bounds are captured by value because the returned function runs after this call has
    // ended. The table it is given must be at least `to` bytes long, as nothing is checked.
    return [from, to](Bytes& b) {
        std::fill(b.begin() + static_cast<std::ptrdiff_t>(from),
                  b.begin() + static_cast<std::ptrdiff_t>(to), 0);
    };
}

// `last` has two jobs: whether it holds a value says if a run is expected at all, and the value is
// a record number counted from 1.
struct ZeroedCase {
    const char* rule;
    std::function<void(Bytes&)> damage;
    std::optional<std::uint64_t> last;  // the last zeroed record; none for no run
};

// Four fields of 10 bytes, 3000 records of 41 bytes from byte 161.
TEST(TableAnalysis, TheRecordsThatZeroBytesOverwroteAreTold) {
    constexpr std::size_t start = 161;
    constexpr std::size_t length = 41;
    // A run counts only from record 1 on, with its flag zero or blank; a * there shows a flag that
    // was kept, so no run is told. A record the zeros touch only in part counts too, so the last
    // number is rounded up: 100000 bytes give (100000 + 40) / 41 = 2440. One wiped flag whose
    // record still has its data is no run, but a wiped flag right behind three zeroed records
    // extends the run to record 4.
    const ZeroedCase cases[] = {
        {"a sound table", [](Bytes&) {}, std::nullopt},
        {"the first flag alone wiped", zeros(start, start + 1), std::nullopt},
        {"zeros that start behind record 1", zeros(start + length + 1, start + 3 * length),
         std::nullopt},
        {"a deleted first record before zeros",
         [](Bytes& b) { zeros(start, start + 3 * length)(b), b[start] = '*'; }, std::nullopt},
        {"record 1 partly", zeros(start, start + 5), 1},
        {"record 1 whole", zeros(start, start + length), 1},
        {"records 1 to 3, ending with the last byte of record 3", zeros(start, start + 3 * length),
         3},
        {"the flag of record 4 as well", zeros(start, start + 3 * length + 1), 4},
        {"a blank first flag before the zeros, as a repair leaves it",
         [](Bytes& b) { zeros(start, start + 3 * length)(b), b[start] = ' '; }, 3},
        {"a run read in many pieces", zeros(start, start + 100000), (100000 + length - 1) / length},
        {"all records but the last", zeros(start, start + 2999 * length), 2999},
    };
    for (const ZeroedCase& c : cases) {
        SCOPED_TRACE(c.rule);
        Bytes table = dbase_file(4, start, 3000);
        c.damage(table);
        const TableFacts facts = analyze_table(table_reader_over(table));
        // The header is intact in each case, so zeros in the records must not move the start; the
        // record numbers below would mean nothing from another start.
        ASSERT_EQ(facts.records.start, start);
        ASSERT_EQ(facts.zeroed_records.has_value(), c.last.has_value());
        // Cases without a run end here, before the optional is dereferenced.
        if (!c.last) continue;
        EXPECT_EQ(facts.zeroed_records->first, 1u);
        EXPECT_EQ(facts.zeroed_records->last, *c.last);
        // Data follows the zeros within what is read, so the last record is exact and not a lower
        // bound.
        EXPECT_EQ(facts.zeroed_records->end, ZeroRunEnd::seen);
        EXPECT_TRUE(facts.header_sound) << "the header needs no repair for it";
        // The sentence is looked for in last place, which leaves room for other problems in front
        // of it. Code that adds problems must keep this order.
        EXPECT_EQ(facts.problems.back(), zeroed_records_problem(*facts.zeroed_records));
    }
}

TEST(TableAnalysis, TheZeroedRecordsAreOneSentence) {
    // The three wordings are one record, a range, and a range whose end was not reached, where "at
    // least" marks the number as a lower bound.
    const struct {
        ZeroedRecords zeroed;
        const char* problem;
    } cases[] = {
        {{1, 1, ZeroRunEnd::seen},
         "record 1 holds zero bytes where its data was: restore it from a copy."},
        {{1, 11, ZeroRunEnd::seen},
         "records 1 to 11 hold zero bytes where their data was: restore them from a copy."},
        {{1, 25576, ZeroRunEnd::past_the_read_limit},
         "records 1 to at least 25576 hold zero bytes where their data was: restore them from a "
         "copy."},
    };
    for (const auto& c : cases) EXPECT_EQ(zeroed_records_problem(c.zeroed).message, c.problem);
}

// `dd if=/dev/zero bs=512 count=1 conv=notrunc` over a table of a 161-byte header and records
// of 41 bytes: the header is gone, and the zeros reach 351 bytes into the records.
TEST(TableAnalysis, TheFirst512BytesZeroedLeaveNineRecordsForTheTemplateToTell) {
    const Bytes sound = dbase_file(4, 161, 20);
    const Bytes table = damaged(sound, Bytes(512, 0));
    const TableFacts facts = analyze_table(table_reader_over(table));
    // The descriptors are gone, so the table alone cannot tell its record length. The template
    // supplies the 41 bytes, and the flags that are left then confirm the start.
    EXPECT_EQ(facts.records.rule, RecordsStart::not_found);
    EXPECT_FALSE(facts.zeroed_records) << "no layout of its own to count them in";
    // Both template styles must lead to 161, as the start is taken from the table. Its first flag
    // behind the zeros is that of record 10, at 161 + 9 x 41 = 530; record 9's, at 489, was
    // overwritten.
    for (const int template_header : {161, 162}) {
        SCOPED_TRACE(template_header);
        const TemplateFit fit = fit_template(table_reader_over(table), 4, template_header, 41);
        ASSERT_EQ(fit.records.start, 161u);
        ASSERT_TRUE(fit.zeroed_records);
        EXPECT_EQ(fit.zeroed_records->last, 9u);  // 351 bytes: 8 records and some of a ninth
    }
    // Once a repair has put the header back and blanked the first flag, the table's own
    // layout tells the same records.
    Bytes repaired = table;
    // Only the header's 161 bytes come back; the 351 zero bytes behind it stay, as no template or
    // header can restore data.
    std::copy_n(sound.begin(), 161, repaired.begin());
    // A blank here makes record 1 look like a live record, so the run has to be recognised from
    // the zeros behind the flag.
    repaired[161] = ' ';
    const TableFacts after = analyze_table(table_reader_over(repaired));
    ASSERT_TRUE(after.zeroed_records);
    EXPECT_EQ(after.zeroed_records->last, 9u);
    // The whole list is compared: the flags of records 2 to 9 are still zero, but they must not
    // raise a second problem beside this one.
    EXPECT_EQ(messages(after.problems),
              std::vector<std::string>{"records 1 to 9 hold zero bytes where their data was: "
                                       "restore them from a copy."});
}

// Five fields of each kind a table holds; the template changes them one way at a time.
const std::vector<FieldSpec> k_table_fields = {{"ID", 'N', 4, 0},
                                               {"NAME", 'C', 20, 0},
                                               {"AMOUNT", 'N', 10, 2},
                                               {"BORN", 'D', 8, 0},
                                               {"ACTIVE", 'L', 1, 0}};

// `change` edits the template's fields while the table stays as it is, so in each sentence the
// table's side is the original and the template's side the edited one.
struct FieldsCase {
    const char* rule;
    std::function<void(std::vector<FieldSpec>&)> change;
    std::vector<std::string> differences;
};

TEST(TableAnalysis, ATemplateOfOtherFieldsIsToldWhereItDiffers) {
    using Fields = std::vector<FieldSpec>;
    // A different number of fields is told first, then only the first field that differs: the case
    // with two changed lengths names field 2 and not field 3, and the swapped pair names field 1
    // alone. Several cases keep the record length at 1 + 4 + 20 + 10 + 8 + 1 = 44, for example 22
    // + 8 in place of 20 + 10, so that comparing record lengths would not notice them.
    const FieldsCase cases[] = {
        {"the same fields", [](Fields&) {}, {}},
        {"one field fewer",
         [](Fields& f) { f.pop_back(); },
         {"the table has 5 fields, the template 4.",
          "field 5 is ACTIVE L in the table but not in the template."}},
        {"one field more",
         [](Fields& f) {
             // The expected text shows no length for a memo, as for dates and flags; C fields show
             // their length, and N fields their length and decimals.
             f.push_back({"NOTE", 'M', 10, 0});
         },
         {"the table has 5 fields, the template 6.",
          "field 6 is NOTE M in the template but not in the table."}},
        {"a field fewer and another changed before it",
         [](Fields& f) { f.pop_back(), f[1].length = 30; },
         {"the table has 5 fields, the template 4.",
          "field 2 is NAME C(20) in the table but NAME C(30) in the template."}},
        {"a shorter length",
         [](Fields& f) { f[2].length = 8; },
         {"field 3 is AMOUNT N(10,2) in the table but AMOUNT N(8,2) in the template."}},
        {"other decimals at the same record length",
         [](Fields& f) { f[2].decimals = 4; },
         {"field 3 is AMOUNT N(10,2) in the table but AMOUNT N(10,4) in the template."}},
        {"two lengths that add up to the same record length",
         [](Fields& f) { f[1].length = 22, f[2].length = 8; },
         {"field 2 is NAME C(20) in the table but NAME C(22) in the template."}},
        {"another type of the same length",
         [](Fields& f) {
             // Both types take 8 bytes, so each later field stays where it was and only the type
             // tells the two apart.
             f[3] = {"BORN", 'C', 8, 0};
         },
         {"field 4 is BORN D in the table but BORN C(8) in the template."}},
        {"another name",
         [](Fields& f) { f[2].name = "TOTAL"; },
         {"field 3 is AMOUNT N(10,2) in the table but TOTAL N(10,2) in the template."}},
        {"two fields in the other order",
         [](Fields& f) { std::swap(f[0], f[1]); },
         {"field 1 is ID N(4,0) in the table but NAME C(20) in the template."}},
        {"a descriptor the template holds damaged",
         [](Fields& f) { f[4].type = 'X'; },
         {"the template's field descriptors are not all sound, so its fields cannot be held "
          "against the table's."}},
    };
    const Bytes table = dbase_file_of(k_table_fields, 3);
    const TableFacts facts = analyze_table(table_reader_over(table));
    // The table's own fields must be readable before they can be compared; without them the list
    // of differences is empty, and the empty case would pass for no reason.
    ASSERT_TRUE(facts.fields_record_length);
    for (const FieldsCase& c : cases) {
        SCOPED_TRACE(c.rule);
        // A copy for each case, so that one change does not carry over into the next.
        Fields fields = k_table_fields;
        c.change(fields);
        // The template needs no records, as only its descriptors are compared.
        const Bytes template_file = dbase_file_of(fields, 0);
        EXPECT_EQ(
            messages(field_differences(facts, analyze_table(table_reader_over(template_file)))),
            c.differences);
    }
}

TEST(TableAnalysis, ATableWhoseDescriptorsAreDamagedTakesItsFieldsFromTheTemplate) {
    // One field of 43 bytes and the flag make records of 44 bytes, just as long as the table's, so
    // the record length cannot tell the two apart.
    const std::vector<FieldSpec> other = {{"CODE", 'C', 43, 0}};
    const Bytes template_file = dbase_file_of(other, 0);
    const TableFacts template_facts = analyze_table(table_reader_over(template_file));
    // The five descriptors fill bytes 32 to 191. The second case wipes a single byte, the type of
    // the second descriptor at offset 11 within it, to show that one unsound descriptor is enough
    // to leave the table's fields untold.
    const struct {
        const char* rule;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"the descriptors zeroed", zeros(32, 192)},
        {"a descriptor's type lost", [](Bytes& b) { b[32 + 32 + 11] = 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        Bytes table = dbase_file_of(k_table_fields, 3);
        c.damage(table);
        const TableFacts facts = analyze_table(table_reader_over(table));
        EXPECT_FALSE(facts.fields_record_length);
        // An empty list here means that nothing can be held against the template, not that the
        // fields agree.
        EXPECT_TRUE(field_differences(facts, template_facts).empty());
    }
    // Damage elsewhere in the header leaves the descriptors to speak for the fields.
    Bytes table = dbase_file_of(k_table_fields, 3);
    // Neither the version byte nor the stored record length belongs to a descriptor, so the five
    // fields can still be read and compared.
    table[0] = 0x99;
    put_word(table, 10, 7);
    // One sentence for the counts, five fields against one, and one for field 1, where the two
    // first differ.
    EXPECT_EQ(field_differences(analyze_table(table_reader_over(table)), template_facts).size(),
              2u);
}

TEST(TableAnalysis, ALargeTableIsJudgedFromAFewBytes) {
    // A gibibyte of records of 41 bytes behind a sound header; only its head is real.
    const Bytes head = dbase_file(4, 161, 0);
    // Rounded down to whole records, then the header and the 1A added: 1073741824 / 41 gives
    // 26188824 records, with no cut one at the end.
    const std::uint64_t size = (std::uint64_t{1} << 30) / 41 * 41 + 161 + 1;
    std::uint64_t bytes_read = 0;
    // The bytes are worked out from their offset when they are asked for, and `bytes_read` adds up
    // what the analysis takes. The function refers to `head` and `size`, which must outlive the
    // reader.
    const TableReader table = synthetic_table(
        size,
        [&](std::uint64_t byte) -> std::uint8_t {
            // The last byte is tested before the flags because it lies a whole number of records
            // behind byte 161; in the other order it would come out as a blank flag.
            return byte < 161               ? head[byte]
                   : byte == size - 1       ? 0x1A
                   : (byte - 161) % 41 == 0 ? ' '
                                            : 'x';
        },
        &bytes_read);
    const TableFacts facts = analyze_table(table);
    // The head was made for a table of no records, so this count can come only from the file's
    // size.
    EXPECT_EQ(facts.records.implied_count, (size - 162) / 41);
    EXPECT_LE(bytes_read, 300u * 1024);
}

TEST(TableAnalysis, ALargeTableWhoseFirstRecordsAreZeroedIsReadOnlyAsFarAsTheLimit) {
    // A gibibyte of records of 41 bytes whose first 2 MiB are zero bytes behind a blank flag.
    const Bytes head = dbase_file(4, 161, 0);
    const std::uint64_t size = (std::uint64_t{1} << 30) / 41 * 41 + 161 + 1;
    // Two mebibytes of zeros are more than the reading allowed below, so the end of the run lies
    // beyond what may be read.
    const std::uint64_t zeros_end = 161 + (std::uint64_t{2} << 20);
    std::uint64_t bytes_read = 0;
    const TableReader table = synthetic_table(
        size,
        [&](std::uint64_t byte) -> std::uint8_t {
            // The order of the tests matters: the blank flag at 161 lies within the zeroed range
            // and has to be picked out before it, and the zeros must win over the flags of the
            // records they cover.
            return byte < 161               ? head[byte]
                   : byte == 161            ? ' '
                   : byte < zeros_end       ? 0
                   : byte == size - 1       ? 0x1A
                   : (byte - 161) % 41 == 0 ? ' '
                                            : 'x';
        },
        &bytes_read);
    const TableFacts facts = analyze_table(table);
    ASSERT_TRUE(facts.zeroed_records);
    EXPECT_EQ(facts.zeroed_records->end, ZeroRunEnd::past_the_read_limit);
    // The least it can be is what was read; never more records than the zeros cover.
    EXPECT_GE(facts.zeroed_records->last, 1000u);
    // The division rounds down, 2097152 / 41 = 51150, so the number told may not even include the
    // record the zeros cover only in part.
    EXPECT_LE(facts.zeroed_records->last, (zeros_end - 161) / 41);
    EXPECT_TRUE(facts.problems.back().message.starts_with("records 1 to at least "));
    // The allowance is the 300 KiB of an ordinary analysis, 1 MiB for following the zeros and 64
    // KiB more: 1421312 bytes, well under the 2 MiB run.
    EXPECT_LE(bytes_read, 300u * 1024 + (1u << 20) + 64u * 1024);
}

}  // namespace

namespace {

// What stands behind the last record that counts, and how the end was recognised. In these cases
// `bytes_behind` and `cut_bytes` are not both set: leftover bytes are either a cut record or
// something behind the records.
struct RecordsEndCase {
    const char* rule;
    std::function<void(Bytes&)> change;
    std::uint64_t count;
    RecordsEnd end;
    // Counted without the 1A that ends the records: 90 blanks added behind it give 90, not 91.
    std::uint64_t bytes_behind;
    std::uint32_t cut_bytes;
    const char* code;  // the table's one finding, problem or note; none for a plain sound table
};

// Appends `count` copies of `byte`.
std::function<void(Bytes&)> append(std::size_t count, std::uint8_t byte) {
    // Both values are captured by copy, as the function is called only after this one has
    // returned.
    return [count, byte](Bytes& b) { b.insert(b.end(), count, byte); };
}

// Pads the table with `byte` to the next 512-byte boundary, its own 1A first taken off or not.
std::function<void(Bytes&)> padded(std::uint8_t byte, bool keep_end_byte) {
    return [byte, keep_end_byte](Bytes& b) {
        // Takes off whatever byte is last, so the table must still end with its 1A when this runs.
        if (!keep_end_byte) b.pop_back();
        // Rounds the size up to a multiple of 512: 448 and 449 both become 512, while a size that
        // is already a multiple stays as it is.
        b.resize((b.size() + 511) / 512 * 512, byte);
    };
}

// Looks for the code and not the sentence, so the wording of a message can change without breaking
// these cases.
bool has_finding(const std::vector<Finding>& findings, const std::string& code) {
    return std::any_of(findings.begin(), findings.end(),
                       [&code](const Finding& finding) { return finding.code == code; });
}

// Four fields of 10 bytes, 7 records of 41 bytes from byte 161, then a 1A: byte 448.
TEST(TableAnalysis, TheRecordsEndAtA1AOrBehindTheLastRecordWhoseFlagIsSound) {
    constexpr std::size_t records_end = 161 + 7 * 41;
    const auto drop_end_byte = [](Bytes& b) { b.pop_back(); };
    // A 1A does not always end the records. Over the flag of record 6, with a sound record 7
    // behind it, all 7 still count; once record 7's flag is junk too, the records end after 5, and
    // the 449 - 367 = 82 bytes behind that 1A are the rest of record 6, record 7 and the old end
    // byte. For the cut record behind a 1A, the 1A replaces the flag at byte 407, and 444 - 408 =
    // 36 bytes remain.
    const RecordsEndCase cases[] = {
        {"a sound table", [](Bytes&) {}, 7, RecordsEnd::end_byte, 0, 0, nullptr},
        {"no end byte", drop_end_byte, 7, RecordsEnd::file_end, 0, 0, nullptr},
        {"100 bytes of junk and no end byte",
         [drop_end_byte](Bytes& b) { drop_end_byte(b), append(100, 0x9C)(b); }, 7,
         RecordsEnd::bytes_behind, 100, 0, "bytes_behind_records"},
        {"text behind the end byte, blanks where flags would be", append(90, ' '), 7,
         RecordsEnd::end_byte, 90, 0, "bytes_behind_end_byte"},
        {"zeros padding to 512 bytes, no end byte", padded(0, false), 7, RecordsEnd::bytes_behind,
         512 - records_end, 0, "bytes_behind_records"},
        {"zeros padding to 512 bytes behind the end byte", padded(0, true), 7, RecordsEnd::end_byte,
         512 - records_end - 1, 0, "bytes_behind_end_byte"},
        {"1A padding to 512 bytes", padded(0x1A, true), 7, RecordsEnd::end_byte,
         512 - records_end - 1, 0, "bytes_behind_end_byte"},
        // Whole records with sound flags go on behind it: the 1A is damage on a flag.
        {"a 1A over a flag inside the records, more records behind it",
         [](Bytes& b) { b[161 + 5 * 41] = 0x1A; }, 7, RecordsEnd::end_byte, 0, 0,
         "deletion_flags_invalid"},
        {"a 1A over a flag inside the records, junk behind it",
         [](Bytes& b) { b[161 + 5 * 41] = 0x1A, b[161 + 6 * 41] = 0x9C; }, 5, RecordsEnd::end_byte,
         2 * 41, 0, "count_mismatch"},
        {"the last record cut, no end byte", [](Bytes& b) { b.resize(b.size() - 5); }, 6,
         RecordsEnd::cut_record, 0, 37, "last_record_cut"},
        {"the last record cut, then an end byte",
         [](Bytes& b) { b.resize(b.size() - 5), b.push_back(0x1A); }, 6, RecordsEnd::cut_record, 0,
         37, "last_record_cut"},
        {"a cut record behind a 1A, as a repair leaves it",
         [](Bytes& b) { b.resize(b.size() - 5), b[161 + 6 * 41] = 0x1A; }, 6, RecordsEnd::end_byte,
         36, 0, "bytes_behind_end_byte"},
    };
    for (const RecordsEndCase& c : cases) {
        SCOPED_TRACE(c.rule);
        Bytes table = dbase_file(4, 161, 7);
        c.change(table);
        const TableFacts facts = analyze_table(table_reader_over(table));
        EXPECT_EQ(facts.records.rule, RecordsStart::style_33);
        EXPECT_EQ(facts.records.implied_count, c.count);
        EXPECT_EQ(facts.records.end, c.end);
        EXPECT_EQ(facts.records.bytes_behind, c.bytes_behind);
        EXPECT_EQ(facts.records.cut_bytes, c.cut_bytes);
        const std::size_t findings = facts.problems.size() + facts.notes.size();
        // A null code has to be dealt with first, because has_finding would build a std::string
        // from it.
        if (c.code == nullptr) {
            EXPECT_EQ(findings, 0u);
        } else {
            // Either list will do: a case gives the code it expects, not whether it is a problem
            // or a note.
            EXPECT_TRUE(has_finding(facts.problems, c.code) || has_finding(facts.notes, c.code))
                << c.code;
        }
        // A repair writes a 1A just where the junk or the cut record begins.
        EXPECT_EQ(records_need_end_byte(facts.records),
                  c.end == RecordsEnd::cut_record || c.end == RecordsEnd::bytes_behind);
        // The offset where the whole records stop, before any 1A: with the last record cut it is
        // 161 + 6 x 41 = 407, the first byte of the incomplete record.
        EXPECT_EQ(records_end_offset(facts.records), 161 + c.count * 41);
    }
}

// A table of one record whose head and only flag were zeroed: the size fits one record
// exactly, but zeros alone prove no layout, unless a count says as much, or a 1A ends the
// record just where the file ends (under the other style it would fall inside the record).
TEST(TableAnalysis, ACountThatFillsTheFileExactlyLetsZeroFlagsStand) {
    // With one record and no 1A the file is 161 + 41 = 202 bytes long. A count of 1 fills it
    // exactly, a count of 2 would need 243 bytes, and a count of 0 leaves 41 bytes unexplained, so
    // only 1 backs the zero flag. No count given is not the same as a count of 0, hence the
    // optional.
    const struct {
        const char* rule;
        bool end_byte;
        std::optional<std::uint32_t> given;
        bool found;
    } cases[] = {
        {"no end byte, no count given", false, std::nullopt, false},
        {"no end byte, the count 1", false, 1, true},
        {"no end byte, the count 2", false, 2, false},
        {"no end byte, the count 0", false, 0, false},
        {"the end byte, no count given", true, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        Bytes table = dbase_file(4, 161, 1);
        if (!c.end_byte) table.pop_back();
        // The 162 bytes are the header and the flag of the one record; its 40 data bytes stay.
        std::fill_n(table.begin(), 162, 0);
        const TemplateFit fit = fit_template(table_reader_over(table), 4, 161, 41, c.given);
        EXPECT_EQ(fit.records.rule != RecordsStart::not_found, c.found);
        if (c.found) {
            EXPECT_EQ(fit.records.start, 161u);
            EXPECT_EQ(fit.records.implied_count, 1u);
        }
    }
    // A header whose own count fills the file is the same evidence; the zero flag of a record
    // that holds data is named.
    Bytes table = dbase_file(4, 161, 1);
    // Only the flag is wiped here, so the header still states the count 1.
    table[161] = 0;
    const TableFacts facts = analyze_table(table_reader_over(table));
    EXPECT_EQ(facts.records.rule, RecordsStart::style_33);
    // As the record keeps its data, this is reported as a bad flag and not as a zeroed record.
    EXPECT_EQ(
        messages(facts.problems),
        std::vector<std::string>{"record 1 has a deletion flag that is neither a blank nor *: "
                                 "`repair --mend-flags` sets it to a blank."});
}

// A table of the version `version` with three fields, one of type `type` and length
// `length`, and 4 records; a Visual FoxPro one keeps its 263 bytes behind the end mark.
Bytes family_table(std::uint8_t version, char type, int length) {
    const bool visual_foxpro = version >= 0x30 && version <= 0x32;
    // Three fields give 32 x 3 + 33 = 129 bytes, and 129 + 263 = 392 for Visual FoxPro.
    const int header_length = 32 * 3 + 33 + (visual_foxpro ? 263 : 0);
    Bytes table =
        dbase_file_of({{"NAME", 'C', 10, 0}, {"ID", type, length, 0}, {"AMOUNT", 'N', 8, 2}}, 4);
    table[0] = version;
    // Byte 129 is the first behind the end mark at 128, so the block goes in front of the records
    // and moves them all back by 263. The header length written next has to include it, or it
    // would point into the block.
    if (visual_foxpro) table.insert(table.begin() + 129, 263, 0);
    put_word(table, 8, header_length);
    return table;
}

// The version byte names the kind only where the layout bears it out: 04 over dBASE III's layout
// yields no kind. The same integer field is merely not judged in a Visual FoxPro table but counts
// as damage in a dBASE III one.
TEST(TableAnalysis, EachMemberOfTheFamilyIsNamedAndJudgedByItsOwnLayout) {
    const struct {
        const char* rule;
        std::uint8_t version;
        char type;
        std::optional<TableKind> kind;
        bool judged;
        RecordsStart start_rule;
        const char* code;  // its one finding; none for a plain sound table
    } cases[] = {
        {"dBASE III", 0x03, 'C', TableKind::dbase3, true, RecordsStart::style_33, nullptr},
        {"dBASE III with memo", 0x83, 'C', TableKind::dbase3, true, RecordsStart::style_33,
         nullptr},
        {"FoxBASE", 0xFB, 'C', TableKind::foxbase, true, RecordsStart::style_33, nullptr},
        {"FoxPro with memo", 0xF5, 'C', TableKind::foxpro, true, RecordsStart::style_33, nullptr},
        {"dBASE IV", 0x8B, 'C', TableKind::dbase4, true, RecordsStart::style_33, nullptr},
        {"Visual FoxPro", 0x30, 'C', TableKind::visual_foxpro, true, RecordsStart::visual_foxpro,
         nullptr},
        {"Visual FoxPro with an integer field", 0x30, 'I', TableKind::visual_foxpro, true,
         RecordsStart::visual_foxpro, "types_not_judged"},
        {"a dBASE 7 version byte over dBASE III's layout: a damaged byte", 0x04, 'C', std::nullopt,
         true, RecordsStart::style_33, "version_damaged"},
        {"a damaged version byte: a damaged dBASE III table", 0x00, 'C', std::nullopt, true,
         RecordsStart::style_33, "version_unknown"},
        {"an integer field in a dBASE III table: a damaged descriptor", 0x03, 'I',
         TableKind::dbase3, true, RecordsStart::style_33, "descriptors_damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // The middle field is 4 bytes long in each case, the size of an integer field, so the
        // cases differ only in version and type.
        const Bytes table = family_table(c.version, c.type, 4);
        const TableFacts facts = analyze_table(table_reader_over(table));
        EXPECT_EQ(facts.kind, c.kind);
        EXPECT_EQ(facts.descriptors_read, c.judged);
        EXPECT_EQ(facts.records.rule, c.start_rule);
        if (c.start_rule != RecordsStart::not_found) {
            EXPECT_EQ(facts.records.implied_count, 4u);
        }
        if (c.code == nullptr) {
            // If this fails, the first finding is printed from whichever list has one; the
            // expression is not evaluated when both are empty.
            EXPECT_TRUE(facts.problems.empty() && facts.notes.empty())
                << (facts.problems.empty() ? facts.notes : facts.problems).front().message;
        } else {
            EXPECT_TRUE(has_finding(facts.problems, c.code) || has_finding(facts.notes, c.code))
                << c.code;
        }
    }
    // dBASE 7's own layout, 48-byte descriptors behind a 68-byte block, is named, not judged.
    const TableFacts dbase7 = analyze_table(table_reader_over(dbase7_table(4)));
    // The kind is still given although the descriptors were not read, and a note tells the user
    // why nothing else is judged.
    EXPECT_EQ(dbase7.kind, TableKind::dbase7);
    EXPECT_FALSE(dbase7.descriptors_read);
    EXPECT_TRUE(has_finding(dbase7.notes, "kind_not_judged"));
    // The version is written in hexadecimal, so the byte 0x30 reads 30 and not 48.
    EXPECT_EQ(table_kind_text(TableKind::visual_foxpro, 0x30),
              "a Visual FoxPro table (version 30)");
}

TEST(TableAnalysis, ATemplateRebuildsOnlyATableOfItsOwnKind) {
    // A memo variant counts as the same kind, so 83 may rebuild 03. A table whose version byte is
    // lost has no kind to disagree with and takes the FoxPro template, but a template that is
    // itself of no known kind, Visual FoxPro or dBASE 7 is refused even there.
    const struct {
        const char* rule;
        std::uint8_t table_version;
        std::uint8_t template_version;
        bool refused;
    } cases[] = {
        {"dBASE III over dBASE III", 0x03, 0x03, false},
        {"dBASE III with memo over dBASE III", 0x03, 0x83, false},
        {"dBASE IV over dBASE III", 0x03, 0x8B, true},
        {"any member over a damaged version byte", 0x00, 0xF5, false},
        {"a template of no member's version", 0x00, 0x00, true},
        {"a Visual FoxPro template", 0x00, 0x30, true},
        {"a dBASE 7 template", 0x04, 0x04, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const TableFacts facts =
            analyze_table(table_reader_over(family_table(c.table_version, 'C', 4)));
        // Only the template's version byte is passed; its fields and header length play no part in
        // this decision.
        const std::optional<Finding> refusal = template_kind_refusal(facts, c.template_version);
        EXPECT_EQ(refusal.has_value(), c.refused);
        if (refusal) {
            EXPECT_EQ(refusal->code, "template_kind_differs");
        }
    }
}

}  // namespace

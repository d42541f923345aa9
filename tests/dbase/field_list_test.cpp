// The list of fields the template command takes: what each valid list makes, the item and
// the rule of each list that breaks one, the same rules over a table's own descriptors, and
// the list written back and read again.
#include "dbase/field_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds parse_field_list, field_list_text and field_list_refusal to lists and fields written out
// by hand. A list goes in as text and comes back as a FieldListReading, which is compared either
// with the expected fields or with the refusal's item, item text, rule and reason. field_list_text
// turns fields back into text, so a whole list can be compared in one line and read again. Lists
// too long to write out are built: repeated joins numbered C fields of length 254 and gives the
// last one the length passed in last, if there is one.
std::string repeated(const std::string& item, int times, const std::string& last = "") {
    std::string list;
    for (int at = 0; at < times; ++at) {
        // The separator goes before each item but the first, so the list does not end in ';'. The
        // condition groups as (last.empty() || at + 1 < times): with times 16 and last "189", F0
        // to F14 get 254 and F15 gets 189.
        list += (list.empty() ? "" : "; ") + item + std::to_string(at) + " C(" +
                (last.empty() || at + 1 < times ? "254" : last) + ")";
    }
    return list;
}

// A list that must be accepted and the fields it must make. They are compared by position, so
// fields follows the order of the items.
struct ValidCase {
    std::string list;
    std::vector<FieldFacts> fields;
};

TEST(FieldList, ValidListsMakeTheirFields) {
    const ValidCase cases[] = {
        {"NAME C(20); AGE N(3,0); BORN D; OK L; NOTES M",
         {{"NAME", 'C', 20, 0, true},
          {"AGE", 'N', 3, 0, true},
          {"BORN", 'D', 8, 0, true},
          {"OK", 'L', 1, 0, true},
          {"NOTES", 'M', 10, 0, true}}},
        // Names upper-cased, types in either case.
        {"name c(20); Amount n(10,2)", {{"NAME", 'C', 20, 0, true}, {"AMOUNT", 'N', 10, 2, true}}},
        // Blanks around items, between name and type, and inside the parentheses.
        {"  A  C ( 2 ) ;\tB\tN( 5 , 2 )  ", {{"A", 'C', 2, 0, true}, {"B", 'N', 5, 2, true}}},
        // One ';' may end the list.
        {"A C(1);", {{"A", 'C', 1, 0, true}}},
        {"A C(1) ;  ", {{"A", 'C', 1, 0, true}}},
        // N's decimals: 0 when left out, up to the length less 2; N(1) takes only 0.
        {"A N(1); B N(1,0); C N(19,17); D N(3)",
         {{"A", 'N', 1, 0, true},
          {"B", 'N', 1, 0, true},
          {"C", 'N', 19, 17, true},
          {"D", 'N', 3, 0, true}}},
        // Leading zeros are the same number.
        {"A C(020)", {{"A", 'C', 20, 0, true}}},
        // The longest name, digits and '_' behind the first letter, the widest C.
        {"ABCDEFGHIJ C(254); A_1 L", {{"ABCDEFGHIJ", 'C', 254, 0, true}, {"A_1", 'L', 1, 0, true}}},
    };
    for (const ValidCase& c : cases) {
        SCOPED_TRACE(c.list);
        const FieldListReading reading = parse_field_list(c.list);
        // The reason is streamed only when the assertion fails, and then refusal holds a value, so
        // an empty optional is not dereferenced.
        ASSERT_FALSE(reading.refusal) << reading.refusal->reason;
        // The whole text is compared first, to show all the fields of a failing list together. The
        // checks by member that follow do not depend on field_list_text, so a slip there that
        // alters both sides alike cannot hide a wrong field.
        EXPECT_EQ(field_list_text(reading.fields), field_list_text(c.fields));
        // Both vectors are indexed with one counter below, so unequal sizes must end the test here
        // rather than read past the shorter one.
        ASSERT_EQ(reading.fields.size(), c.fields.size());
        for (std::size_t at = 0; at < c.fields.size(); ++at) {
            EXPECT_EQ(reading.fields[at].name, c.fields[at].name);
            EXPECT_EQ(reading.fields[at].type, c.fields[at].type);
            EXPECT_EQ(reading.fields[at].length, c.fields[at].length);
            EXPECT_EQ(reading.fields[at].decimals, c.fields[at].decimals);
        }
    }
}

TEST(FieldList, TheLimitsThemselvesAreAllowed) {
    // 1022 fields (the most a rebuilt header holds, and more than dBASE III's 128, as
    // shapefile writers make), a number as wide as GDAL's reals and wider, and a record of
    // exactly 4000 bytes: 1 + 15 x 254 + 189.
    std::string most_fields;
    // Each L field takes 1 byte, so the record is 1 + 1022 = 1023 bytes, far below 4000, and the
    // number of fields is the one limit reached. The ';' behind the last item is the single one a
    // list may end with.
    for (int at = 0; at < 1022; ++at) most_fields += "F" + std::to_string(at) + " L;";
    // A refused list comes back without fields, so this count also shows that there was no
    // refusal.
    EXPECT_EQ(parse_field_list(most_fields).fields.size(), 1022u);
    // The second case has the most decimals its length allows, 254 - 2 = 252. Both are spelled as
    // field_list_text spells them, which lets the input serve as the expected text.
    for (const char* wide : {"X N(24,15)", "X N(254,252)"}) {
        const FieldListReading reading = parse_field_list(wide);
        ASSERT_FALSE(reading.refusal) << wide;
        EXPECT_EQ(field_list_text(reading.fields), wide);
    }
    const FieldListReading longest = parse_field_list(repeated("F", 16, "189"));
    ASSERT_FALSE(longest.refusal) << longest.refusal->reason;
    EXPECT_EQ(longest.fields.back().length, 189);
}

// A list that must be refused. item counts from 1, even for an empty list, and item_text is the
// item as typed, without the blanks around it: "age L" keeps its lower case although it clashes
// with AGE.
struct InvalidCase {
    std::string list;
    std::size_t item;
    std::string item_text;
    FieldListRule rule;
};

TEST(FieldList, AListThatBreaksARuleNamesTheItemAndTheRule) {
    using enum FieldListRule;
    std::string too_many;
    // Names count from 0 and items from 1, so the first item over the limit, number 1023, is
    // F1022. The record would be 1 + 1023 = 1024 bytes, so its length is not what gets the list
    // refused.
    for (int at = 0; at < 1023; ++at) too_many += "F" + std::to_string(at) + " L; ";
    // Several cases fix where one rule ends and the next begins. A type is one character, so
    // CHAR(10) breaks the form and is not an unknown type, while X(1) has the right form and fails
    // on its type.
    const InvalidCase cases[] = {
        {"", 1, "", no_fields},
        {" \t ", 1, "", no_fields},
        {";", 1, "", no_fields},
        {"A C(1);;B C(2)", 2, "", item_empty},
        {"A C(1); ; B C(2)", 2, "", item_empty},
        {"; A C(1)", 1, "", item_empty},
        {"A C(1);;", 2, "", item_empty},  // only one ';' may end the list
        {"A", 1, "A", item_form},
        {"AC(1)", 1, "AC(1)", item_form},
        {"A C(1", 1, "A C(1", item_form},
        {"A C()", 1, "A C()", item_form},
        {"A C(1,)", 1, "A C(1,)", item_form},
        {"A C(1,2,3)", 1, "A C(1,2,3)", item_form},
        {"A C(-1)", 1, "A C(-1)", item_form},
        {"A C(1)x", 1, "A C(1)x", item_form},
        {"A C 1", 1, "A C 1", item_form},
        {"A CHAR(10)", 1, "A CHAR(10)", item_form},
        {"A C(1); 1A C(1)", 2, "1A C(1)", name_form},
        {"_A C(1)", 1, "_A C(1)", name_form},
        {"ABCDEFGHIJK C(1)", 1, "ABCDEFGHIJK C(1)", name_form},
        {"A-B C(1)", 1, "A-B C(1)", name_form},
        {"\xc3\x84 C(1)", 1, "\xc3\x84 C(1)", name_form},
        {"AGE N(3,0); NAME C(9); age L", 3, "age L", name_repeated},
        {"A X(1)", 1, "A X(1)", type_unknown},
        {"A F(5,2)", 1, "A F(5,2)", type_unknown},
        {"A I", 1, "A I", type_unknown},
        {"A C", 1, "A C", character_length},
        {"A C(0)", 1, "A C(0)", character_length},
        {"A C(255)", 1, "A C(255)", character_length},
        // Too large for any count of bits: never wraps round to a length allowed.
        {"A C(4294967297)", 1, "A C(4294967297)", character_length},
        {"A C(10,0)", 1, "A C(10,0)", character_decimals},
        {"A N", 1, "A N", numeric_length},
        {"A N(0)", 1, "A N(0)", numeric_length},
        {"NAME C(20); AGE N(255)", 2, "AGE N(255)", numeric_length},
        {"A N(300,2)", 1, "A N(300,2)", numeric_length},
        {"A N(1,1)", 1, "A N(1,1)", numeric_decimals},
        {"A N(2,1)", 1, "A N(2,1)", numeric_decimals},
        {"A N(5,4)", 1, "A N(5,4)", numeric_decimals},
        {"A N(19,18)", 1, "A N(19,18)", numeric_decimals},
        {"A D(8)", 1, "A D(8)", length_fixed},
        {"A L(1)", 1, "A L(1)", length_fixed},
        {"A M(10)", 1, "A M(10)", length_fixed},
        {too_many, 1023, "F1022 L", too_many_fields},
        // 1 + 15 x 254 + 190 = 4001.
        {repeated("F", 16, "190"), 16, "F15 C(190)", record_too_long},
    };
    for (const InvalidCase& c : cases) {
        SCOPED_TRACE(c.list);
        const FieldListReading reading = parse_field_list(c.list);
        ASSERT_TRUE(reading.refusal);
        // A refusal gives back no part of the list: in "A C(1); 1A C(1)" the first item is valid,
        // and still no field is returned.
        EXPECT_TRUE(reading.fields.empty());
        EXPECT_EQ(reading.refusal->item, c.item);
        EXPECT_EQ(reading.refusal->item_text, c.item_text);
        // Rules are compared through their codes, so this check tells two rules apart only if
        // their codes differ.
        EXPECT_EQ(field_list_rule_code(reading.refusal->rule), field_list_rule_code(c.rule));
        EXPECT_FALSE(reading.refusal->reason.empty());
    }
}

TEST(FieldList, TheReasonSaysTheRule) {
    // Reasons are compared word for word, so a change of wording has to be made here too. For
    // N(5,4) the most decimals are 5 - 2 = 3; for N(2,1) they are 0, and the range is worded as "0
    // only". The repeated name is reported as A, though item 3 writes a.
    const std::pair<const char*, const char*> cases[] = {
        {"AGE N(255)", "N takes a length from 1 to 254."},
        {"A C(300)", "C takes a length from 1 to 254."},
        {"A N(5,4)", "N takes decimals from 0 to its length less 2 (0 to 3 for a length of 5)."},
        {"A N(2,1)", "N takes decimals from 0 to its length less 2 (0 only for a length of 2)."},
        {"A D(8)", "D takes no length: it is always 8 bytes, written D alone."},
        {"A C(1); B L; a M", "a name is given only once: A is item 1 too."},
    };
    for (const auto& [list, reason] : cases) {
        const FieldListReading reading = parse_field_list(list);
        ASSERT_TRUE(reading.refusal) << list;
        EXPECT_EQ(reading.refusal->reason, reason);
    }
}

// Fields as a table's descriptors give them, with no list typed by anyone. Where item is none the
// loop stops before item_text and rule, so their values in such a case are not compared.
struct DescriptorCase {
    const char* what;
    std::vector<FieldFacts> fields;
    std::optional<std::size_t> item;  // none: they can make a table
    std::string item_text;
    FieldListRule rule;
};

TEST(FieldList, ATablesOwnFieldsAreHeldToTheSameRules) {
    using enum FieldListRule;
    // A valid first field. It makes the faulty one item 2, which shows that the position is
    // counted, and gives "Name" something to clash with.
    const FieldFacts name = {"NAME", 'C', 20, 0, true};
    // With no typed text to quote, item_text is made from the facts: N shows its decimals even
    // when 0, and a D of length 4 shows it, where one of 8 is written D alone. _NULLFLAGS is
    // expected to fail on its name, although its type '0' is none of the five used in valid lists.
    const DescriptorCase cases[] = {
        {"sound dBASE III fields",
         {name, {"AMOUNT", 'N', 10, 2, true}, {"BORN", 'D', 8, 0, true}},
         std::nullopt,
         "",
         no_fields},
        {"lower-case names, taken as they stand",
         {{"name", 'C', 5, 0, true}},
         std::nullopt,
         "",
         no_fields},
        {"no fields", {}, 1, "", no_fields},
        {"a Visual FoxPro integer", {name, {"ID", 'I', 4, 0, false}}, 2, "ID I(4)", type_unknown},
        {"a FoxPro float", {{"RATE", 'F', 8, 3, true}}, 1, "RATE F(8,3)", type_unknown},
        {"a system field",
         {name, {"_NULLFLAGS", '0', 1, 0, false}},
         2,
         "_NULLFLAGS 0(1)",
         name_form},
        {"two names alike but for case",
         {name, {"Name", 'L', 1, 0, true}},
         2,
         "Name L",
         name_repeated},
        {"a date of another length", {{"STAMP", 'D', 4, 0, false}}, 1, "STAMP D(4)", length_fixed},
        {"a numeric field of 255", {{"BIG", 'N', 255, 0, true}}, 1, "BIG N(255,0)", numeric_length},
        {"a character field of 255",
         {{"WIDE", 'C', 255, 0, false}},
         1,
         "WIDE C(255)",
         character_length},
    };
    for (const DescriptorCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<FieldListRefusal> refusal = field_list_refusal(c.fields);
        // Once both sides agree on whether there is a refusal, a refusal present means c.item is
        // present too, so it can be dereferenced below.
        ASSERT_EQ(refusal.has_value(), c.item.has_value());
        if (!refusal) continue;
        EXPECT_EQ(refusal->item, *c.item);
        EXPECT_EQ(refusal->item_text, c.item_text);
        EXPECT_EQ(field_list_rule_code(refusal->rule), field_list_rule_code(c.rule));
    }
}

TEST(FieldList, TheTextWrittenReadsBackAsTheSameFields) {
    const std::vector<FieldFacts> fields = {
        {"NAME", 'C', 20, 0, true},  {"AGE", 'N', 3, 0, true},  {"RATE", 'N', 19, 17, true},
        {"ONE", 'N', 1, 0, true},    {"BORN", 'D', 8, 0, true}, {"OK", 'L', 1, 0, true},
        {"NOTES", 'M', 10, 0, true}, {"W", 'C', 254, 0, true},
    };
    // The expected text fixes the written form: "; " between items and none at the end, N with its
    // decimals even when 0, and D, L and M without a length.
    const std::string text = field_list_text(fields);
    EXPECT_EQ(text,
              "NAME C(20); AGE N(3,0); RATE N(19,17); ONE N(1,0); BORN D; OK L; NOTES M; W C(254)");
    const FieldListReading reading = parse_field_list(text);
    ASSERT_FALSE(reading.refusal) << reading.refusal->reason;
    EXPECT_EQ(field_list_text(reading.fields), field_list_text(fields));
    // And again from what it read: the list is a fixed point.
    EXPECT_EQ(field_list_text(reading.fields), text);
    // Every length of C and N, each with its most decimals, reads back as written.
    for (unsigned length = 1; length <= 254; ++length) {
        std::vector<FieldFacts> one = {{"C", 'C', static_cast<std::uint8_t>(length), 0, true}};
        if (length <= 19) {
            // Decimals are length - 2 where that is not negative: 19 gives 17, 2 gives 0. Length 1
            // needs the guard, as 1 - 2 wraps round in unsigned arithmetic. From length 20 on, the
            // list holds the C field alone.
            one.push_back({"N", 'N', static_cast<std::uint8_t>(length),
                           static_cast<std::uint8_t>(length >= 2 ? length - 2 : 0), true});
        }
        const FieldListReading again = parse_field_list(field_list_text(one));
        ASSERT_FALSE(again.refusal) << field_list_text(one);
        EXPECT_EQ(field_list_text(again.fields), field_list_text(one));
    }
}

}  // namespace

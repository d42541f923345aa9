// The string space: temporaries and their 15 slots, assignment without copying, freeing,
// reorganising a fragmented pool, and buffer blocks carved from its top.
#include "runtime/values/string_space.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/raised_errors.h"

namespace {

// Exercises the string space through its public calls, measuring each effect as a change in the
// free byte count, the live temporaries or the address of a string's bytes. Each test starts from
// an empty pool. Strings enter as temporaries, pass to variables by assignment, and go back to the
// pool when the variable is given the empty string. The later tests share a pool with alternate
// blocks freed, and check that the surviving strings keep their contents when blocks are moved, a
// request fails or a buffer is reserved.
std::string text_of(const StringValue& value) {
    return std::string(reinterpret_cast<const char*>(value.bytes), value.length);
}

// Callers pass a std::string that dies at the end of the statement and still read the result
// later, so these tests rely on make_temporary copying the bytes into the pool. The length is cast
// to 16 bits, so a text must not exceed 65535 bytes.
const StringValue& temporary_of(const std::string& text) {
    return make_temporary(static_cast<std::uint16_t>(text.size()),
                          reinterpret_cast<const std::uint8_t*>(text.data()));
}

class StringSpace : public testing::Test {
  protected:
    void SetUp() override { init_string_space(); }
    CatchRaisedErrors catching;
};

TEST_F(StringSpace, StartsAsOneFreeBlockOfTheWholeRoom) {
    EXPECT_EQ(string_space_free_bytes(), k_string_space_size);
    EXPECT_EQ(live_temporaries(), 0);
}

TEST_F(StringSpace, AStringCostsItsBytesRoundedToEvenPlusTwo) {
    // An odd length is rounded up before the two header bytes are added: 3 becomes 4 + 2 = 6, and
    // 255 becomes 256 + 2 = 258.
    const struct {
        std::size_t length;
        std::size_t cost;
    } cases[] = {{1, 4}, {2, 4}, {3, 6}, {32, 34}, {255, 258}};
    for (const auto& c : cases) {
        init_string_space();
        const StringValue& temporary = temporary_of(std::string(c.length, 'a'));
        EXPECT_EQ(k_string_space_size - string_space_free_bytes(), c.cost) << c.length;
        release_temporary(temporary);
        EXPECT_EQ(string_space_free_bytes(), k_string_space_size) << c.length;
    }
}

TEST_F(StringSpace, FifteenTemporariesLiveAndASixteenthIsTooComplex) {
    for (int i = 0; i < 14; ++i) temporary_of("x");
    // The fifteenth is made under raised_code to show that the last slot can still be used, so the
    // limit falls exactly on the sixteenth.
    EXPECT_EQ(raised_code([] { temporary_of("15th"); }), std::nullopt);
    EXPECT_EQ(live_temporaries(), 15);
    EXPECT_EQ(raised_code([] { temporary_of("16th"); }), k_error_string_formula_too_complex);
}

TEST_F(StringSpace, TheEmptyStringTakesNoSlotAndNoRoom) {
    // With all the slots taken, an empty string that needed one would raise an error here.
    for (int i = 0; i < 15; ++i) temporary_of("x");
    const StringValue& empty = make_temporary(0, nullptr);
    EXPECT_EQ(empty.length, 0);
    EXPECT_FALSE(is_temporary(empty));
    EXPECT_EQ(live_temporaries(), 15);
}

TEST_F(StringSpace, RaisingAnErrorReleasesEveryTemporary) {
    temporary_of("one");
    temporary_of("two");
    // The test handler leaves by throwing, so the release cannot depend on code that would run
    // after the handler returns.
    EXPECT_EQ(raised_code([] { raise_error(k_error_overflow); }), k_error_overflow);
    EXPECT_EQ(live_temporaries(), 0);
    EXPECT_EQ(string_space_free_bytes(), k_string_space_size);
}

TEST_F(StringSpace, AssigningATemporaryHandsItsBlockOverWithoutCopying) {
    StringValue variable = k_empty_string;
    const StringValue& temporary = temporary_of("DAMAGED.DBF");
    // The address is noted first because the assignment gives up the temporary's slot.
    const std::uint8_t* bytes = temporary.bytes;
    assign_string(variable, temporary);
    EXPECT_EQ(variable.bytes, bytes);
    EXPECT_EQ(text_of(variable), "DAMAGED.DBF");
    EXPECT_EQ(live_temporaries(), 0);
    // 11 bytes round up to 12, plus 2 for the header; a copy that left the old block behind would
    // show 28.
    EXPECT_EQ(k_string_space_size - string_space_free_bytes(), 14u);
}

TEST_F(StringSpace, AssigningAnythingElseCopiesAndFreesThePreviousValue) {
    StringValue first = k_empty_string;
    StringValue second = k_empty_string;
    const std::string constant = "CONSTANT";
    const StringValue constant_value = {8, reinterpret_cast<const std::uint8_t*>(constant.data())};
    assign_string(first, constant_value);
    EXPECT_NE(first.bytes, constant_value.bytes);
    EXPECT_TRUE(is_in_string_space(first.bytes));
    assign_string(second, first);
    EXPECT_NE(second.bytes, first.bytes);
    EXPECT_EQ(text_of(second), "CONSTANT");
    EXPECT_EQ(live_temporaries(), 0);
    // Each variable owns its own block of 8 + 2 bytes, so clearing the first below leaves 10 in
    // use.
    EXPECT_EQ(k_string_space_size - string_space_free_bytes(), 20u);
    assign_string(first, k_empty_string);
    EXPECT_EQ(first.length, 0);
    EXPECT_EQ(k_string_space_size - string_space_free_bytes(), 10u);
    assign_string(second, second);  // a string assigned to itself keeps its contents
    EXPECT_EQ(text_of(second), "CONSTANT");
    EXPECT_EQ(k_string_space_size - string_space_free_bytes(), 10u);
}

// Fills the pool with string variables of 998 bytes (1,000 with the header) and frees every
// other one, so the free room is many blocks of which none exceeds 998 bytes.
struct FragmentedPool {
    // Reorganising the pool updates these descriptors where they stand, so the vector must not be
    // resized while they hold strings.
    std::vector<StringValue> variables;
    // Room taken by the strings left in place, headers included.
    std::size_t kept_bytes = 0;
};

void fragment_pool(FragmentedPool& pool) {
    const std::size_t count = k_string_space_size / 1000;
    pool.variables.assign(count, k_empty_string);
    for (std::size_t i = 0; i < count; ++i) {
        // Each block is handed over from its temporary, so one slot at a time is enough.
        // Neighbouring strings get different letters, which makes a block moved to the wrong place
        // show up.
        assign_string(pool.variables[i],
                      temporary_of(std::string(998, static_cast<char>('A' + i % 26))));
    }
    for (std::size_t i = 0; i < count; i += 2) assign_string(pool.variables[i], k_empty_string);
    // The odd indexes survive, and count / 2 is their number whether count is even or odd: of 5
    // variables, 1 and 3 remain.
    pool.kept_bytes = (count / 2) * 1000;
}

void expect_kept_contents(const FragmentedPool& pool) {
    // Starts at 1 because fragment_pool cleared the even indexes. The text is read through the
    // current descriptors, so a block that moved without its descriptor being updated fails here.
    for (std::size_t i = 1; i < pool.variables.size(); i += 2) {
        EXPECT_EQ(text_of(pool.variables[i]), std::string(998, static_cast<char>('A' + i % 26)))
            << "variable " << i;
    }
}

TEST_F(StringSpace, MoreStringVariablesThanTheTableHoldsAreOutOfStringSpace) {
    std::vector<StringValue> variables(200, k_empty_string);
    std::size_t assigned = 0;
    const std::optional<ErrorCode> raised = raised_code([&] {
        for (StringValue& variable : variables) {
            // A one-byte string costs 4 bytes, so all 200 would need only 800; it is the number of
            // variables that runs out, not the room.
            assign_string(variable, temporary_of("v"));
            ++assigned;
        }
    });
    EXPECT_EQ(raised, k_error_out_of_string_space);
    // Only a lower bound is checked, so the table's exact size can change without breaking the
    // test.
    EXPECT_GE(assigned, 100u);
    for (std::size_t i = 0; i < assigned; ++i) EXPECT_EQ(text_of(variables[i]), "v");
    EXPECT_EQ(live_temporaries(), 0);
}

TEST_F(StringSpace, AFragmentedPoolIsReorganisedToServeALargeRequest) {
    FragmentedPool pool;
    fragment_pool(pool);
    const std::size_t free_room = string_space_free_bytes();
    ASSERT_EQ(free_room, k_string_space_size - pool.kept_bytes);
    // Larger than any free block, but no more than the free room less one header.
    const std::size_t request = free_room - 2;
    // Keeps the request within the longest string allowed, so that the test is about room and not
    // about length.
    ASSERT_LT(request, k_max_string_length + 1u);
    const StringValue& big = temporary_of(std::string(request, 'z'));
    EXPECT_EQ(big.length, request);
    EXPECT_EQ(string_space_free_bytes(), 0u);
    expect_kept_contents(pool);
    EXPECT_EQ(text_of(big), std::string(request, 'z'));
}

TEST_F(StringSpace, FreeRoomBelowTheRequestPlusTwoIsOutOfStringSpace) {
    FragmentedPool pool;
    fragment_pool(pool);
    // With 16000 bytes free, for example, 15999 rounds up to 16000 and the header makes 16002, two
    // too many.
    const std::size_t request = string_space_free_bytes() - 1;  // rounds up to the free room
    EXPECT_EQ(raised_code([request] { temporary_of(std::string(request, 'z')); }),
              k_error_out_of_string_space);
    expect_kept_contents(pool);
}

TEST_F(StringSpace, ABufferBlockComesFromTheTopForGood) {
    FragmentedPool pool;
    fragment_pool(pool);
    const std::size_t free_before = string_space_free_bytes();
    // The free room drops by 222 and not 224: a buffer block carries no two-byte header.
    std::uint8_t* block = reserve_buffer_block(221);  // rounded up to 222
    EXPECT_FALSE(is_in_string_space(block));
    EXPECT_EQ(string_space_free_bytes(), free_before - 222);
    expect_kept_contents(pool);
    block[0] = 1;
    // Index 221 is the last of the 222 bytes, the one added by rounding. Writing both ends would
    // spoil a neighbouring string if the block overlapped the pool.
    block[221] = 2;  // the whole block is the caller's
    expect_kept_contents(pool);
    // Releasing every string does not give the reserved room back.
    for (StringValue& variable : pool.variables) assign_string(variable, k_empty_string);
    EXPECT_EQ(string_space_free_bytes(), k_string_space_size - 222);
}

TEST_F(StringSpace, ABufferBlockLargerThanTheFreeRoomIsOutOfMemory) {
    // Two bytes of the free room cannot be reserved. The refused request comes first, and the
    // second succeeds only if that refusal took nothing.
    const std::size_t room = string_space_free_bytes() - 2;
    EXPECT_EQ(raised_code([room] { reserve_buffer_block(room + 2); }), k_error_out_of_memory);
    EXPECT_EQ(raised_code([room] { reserve_buffer_block(room); }), std::nullopt);
    // Two bytes are left, and a one-byte string needs four.
    EXPECT_EQ(raised_code([] { temporary_of("x"); }), k_error_out_of_string_space);
}

}  // namespace

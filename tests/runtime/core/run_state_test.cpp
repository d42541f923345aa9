// The break: recorded by the handler, taken once, and silencing a tone as it is taken.
#include "runtime/core/run_state.h"

#include <gtest/gtest.h>

#include "support/memory_console.h"

namespace {

TEST(Break, IsTakenOnceAfterOnePress) {
    start_memory_console();
    EXPECT_FALSE(take_break());
    break_interrupt();
    EXPECT_EQ(g_run.break_pending.load(), k_break_pressed);
    EXPECT_TRUE(take_break());
    EXPECT_FALSE(take_break());
}

TEST(Break, TwoPressesBeforeATakeCountOnce) {
    start_memory_console();
    break_interrupt();
    break_interrupt();
    EXPECT_TRUE(take_break());
    EXPECT_FALSE(take_break());
}

// The handler only records: the tone is silenced in the main flow, where the break is taken.
TEST(Break, SilencesASoundingToneWhenTaken) {
    start_memory_console();
    g_platform->start_tone(800, 220);
    ASSERT_TRUE(g_platform->tone_sounding());
    break_interrupt();
    EXPECT_TRUE(g_platform->tone_sounding()) << "the handler called a platform service";
    EXPECT_EQ(g_run.break_pending.load(), k_break_pressed);
    EXPECT_TRUE(take_break());
    EXPECT_FALSE(g_platform->tone_sounding());
}

TEST(Break, TakingNoBreakLeavesTheToneSounding) {
    start_memory_console();
    g_platform->start_tone(800, 220);
    EXPECT_FALSE(take_break());
    EXPECT_TRUE(g_platform->tone_sounding());
}

}  // namespace

// The break: recorded by the handler, taken once, and silencing a tone.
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

TEST(Break, SilencesASoundingTone) {
    start_memory_console();
    g_platform->start_tone(800, 220);
    ASSERT_TRUE(g_platform->tone_sounding());
    break_interrupt();
    EXPECT_FALSE(g_platform->tone_sounding());
}

}  // namespace

// The tone routine; see tone.h.
#include "runtime/console/tone.h"

#include "runtime/core/run_state.h"
#include "runtime/platform/platform.h"

namespace {
// How often a waiting tone routine looks at the clock again.
constexpr int k_tone_poll_ms = 5;
}  // namespace

void play_tone(int frequency_hz, int duration_ms) {
    while (g_platform->tone_sounding()) g_platform->sleep_ms(k_tone_poll_ms);
    if (take_break()) abandon_after_break();
    g_platform->start_tone(frequency_hz, duration_ms);
}

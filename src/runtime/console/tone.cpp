// The tone routine; see tone.h.
#include "runtime/console/tone.h"

#include "runtime/core/run_state.h"
#include "runtime/platform/platform.h"

namespace {
// How often a waiting tone routine looks at the clock again.
constexpr int k_tone_poll_ms = 5;
}  // namespace

void play_tone(int frequency_hz, int duration_ms) {
    // The sleep ends early at a signal, so a break ends the wait within one step.
    while (g_platform->tone_sounding() && g_run.break_pending.load() == 0) {
        g_platform->sleep_ms(k_tone_poll_ms);
    }
    if (take_break()) abandon_after_break();
    g_platform->start_tone(frequency_hz, duration_ms);
}

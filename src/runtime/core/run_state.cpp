// The run's record and the break; see run_state.h.
#include "runtime/core/run_state.h"

#include "runtime/platform/platform.h"

RunState g_run = {};
void (*g_break_action)() = nullptr;

void run_state_reset() {
    g_run.break_pending.store(0);
    g_run.termination_status = k_status_normal_end;
    g_run.main_routine_address = 0;
}

void break_interrupt() { g_run.break_pending.store(k_break_pressed); }

bool take_break() {
    if (g_run.break_pending.exchange(0) == 0) return false;
    g_platform->stop_tone();
    return true;
}

void abandon_after_break() {
    g_break_action();
    // An action that returns would let the interrupted wait go on as if no break had come.
    __builtin_trap();
}

// The run's record and the break; see run_state.h.
#include "runtime/core/run_state.h"

#include "runtime/platform/platform.h"

RunState g_run = {};

void run_state_reset() {
    g_run.break_pending.store(0);
    g_run.termination_status = k_status_normal_end;
    g_run.round_conversions = false;
    g_run.main_stack_level = nullptr;
    g_run.start_display_mode = 0;
    g_run.main_routine_address = 0;
}

void break_interrupt() {
    g_platform->stop_tone();
    g_run.break_pending.store(k_break_pressed);
}

bool take_break() { return g_run.break_pending.exchange(0) != 0; }

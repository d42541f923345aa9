// The host terminal's modes, the stop and the continue, the signals acted on and the sleep;
// see host_terminal_mode.cpp.
#pragma once

#include "runtime/platform/host/host_terminal_state.h"

enum class TermiosRestore { drain_output, at_once };

// Raw mode from the modes the terminal had at the open, keys typed ahead kept.
void terminal_enter_raw_mode();
// The modes the terminal had at the open.
void terminal_restore_modes(TermiosRestore when);
// What the signal handlers recorded since the last operation, acted on.
void terminal_notice_events();
// The clock's sleep, with the terminal's signals acted on while it lasts.
void terminal_sleep_ms(int milliseconds);

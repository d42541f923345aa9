// The host terminal's output buffer, its write() and the crash restore; see
// host_terminal_output.cpp.
#pragma once

#include <string_view>

#include "runtime/platform/host/host_terminal_state.h"

// The strings the crash restore writes, copied out of the control strings at the open, and
// the modes it puts back.
void terminal_prepare_crash_strings();
// Runs inside a crash signal's handler (async-signal-safe): what is pending, then the
// terminal's own look and modes.
void terminal_restore_after_crash();

// Forgets what was composed and not written.
void terminal_drop_output();
// The terminal went away for good: nothing more is written to it.
void terminal_mark_gone();
// What the end owes the terminal: the default shape, and rmkx.
void terminal_set_shape_owed(bool owed);
void terminal_set_keypad_owed(bool owed);

// Hands every byte composed so far to the terminal.
void terminal_write_output();
// Adds a whole control string or glyph to what is composed.
void terminal_put(std::string_view bytes);
// Puts `bytes` ahead of everything composed so far.
void terminal_put_first(std::string_view bytes);

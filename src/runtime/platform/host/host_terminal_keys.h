// The host terminal's keys: the queue of decoded keystrokes and the waits for them; see
// host_terminal_keys.cpp.
#pragma once

#include "runtime/platform/host/host_terminal_state.h"
#include "runtime/platform/text/terminfo_entry.h"

// Waits up to `timeout_ms` (-1: without end) for a byte from the terminal or a signal, and
// takes in what came.
void terminal_wait(int timeout_ms);
// Takes in every byte the terminal holds now, as far as the queue has room, without waiting.
void terminal_take_typed_bytes();
// Whether the caller may take a key now: any key, or while keys are held only a Ctrl+C.
bool terminal_key_for_caller();
// The next keystroke of the queue; character 3 when it is empty (the terminal is gone).
Keystroke terminal_next_keystroke();
// The key strings the type's description names, taught to the decoder.
void terminal_add_described_keys(TerminalType type, const TerminfoEntry& entry);

// Signals of the host: the break (SIGINT, SIGTERM), a lost terminal (SIGHUP), a resized
// terminal (SIGWINCH), and a last-moment restore of the terminal's modes on a crash.
//
// Handlers only record what happened and wake the main flow through a pipe; the main flow
// acts on it.
#pragma once

void host_signals_install_break_handler(void (*handler)());
void host_signals_remove_break_handler();

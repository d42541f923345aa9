// Signals of the host: the break (SIGINT, SIGTERM), a lost terminal (SIGHUP), a resized
// terminal (SIGWINCH), job control (SIGTSTP, SIGCONT), and a last-moment restore of the
// terminal's modes on a crash.
//
// Handlers only record what happened (lock-free atomics) and write one byte to a self-pipe
// whose read end the host terminal polls beside the terminal itself, so a signal ends any
// wait at once and none is lost between a check and the wait. The main flow acts on what
// was recorded. Nothing here draws or reads keys.
//
// Two groups of handlers with their own lifetimes:
// - the break handler (SIGINT, SIGTERM), installed and removed by the run-time;
// - the terminal watch (SIGHUP, SIGWINCH, SIGTSTP, SIGCONT and the ending signals: every
//   other one whose default action ends the process, the crashes SIGSEGV, SIGBUS, SIGFPE,
//   SIGILL and SIGABRT among them), started by the host terminal when it takes the terminal
//   and ended when it gives it back. A SIGTSTP, or an ending signal, that was ignored when
//   the watch began stays ignored: whoever started the program wanted it so.
// Removing either group restores the dispositions that were in force before it, with one
// exception: where every ending signal had its default action, their handlers stay, and with
// the terminal given back each one ends the process by that default action, as before.
#pragma once

// `handler` runs at each SIGINT or SIGTERM (asynchronously: it may only record the break);
// the wait of the host terminal ends too, so the main flow acts on it at once.
void host_signals_install_break_handler(void (*handler)());
void host_signals_remove_break_handler();

// --- Used by the host terminal only --------------------------------------------------------

// Installs the handlers of SIGHUP, SIGWINCH, SIGTSTP, SIGCONT and the ending signals. An
// ending signal calls `crash_restore` (which must be async-signal-safe), then ends the
// process with the signal's default action.
void host_signals_watch_terminal(void (*crash_restore)());
void host_signals_unwatch_terminal();

// The read end of the self-pipe (-1 before any handler was installed); readable after a
// signal. host_signals_drain_wake empties it; do that before looking at what was recorded.
int host_signals_wake_fd();
void host_signals_drain_wake();

// Whether the terminal was resized since the last call (the record is cleared).
bool host_signals_take_resize();
// Whether SIGHUP has come: the terminal is gone for good.
bool host_signals_hangup_seen();
// Whether SIGTSTP (a request to stop) or SIGCONT (the process was continued) has come since
// the last call of each (the record is cleared).
bool host_signals_take_suspend();
bool host_signals_take_continue();
// Stops the process as SIGTSTP's default action would and returns once it is continued.
// Returns at once when the system refuses the stop (a process group that no shell could
// continue: the kernel then drops the signal).
void host_signals_stop_process();

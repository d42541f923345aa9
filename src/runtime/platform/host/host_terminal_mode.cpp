// The host terminal's modes and its life beside the signals: raw mode and its restore, the
// hand-over at a stop and the retaking at the continue, what the signal handlers recorded
// acted on, and the sleep.
//
// Holds: the termios modes the terminal is driven in, the stop (SIGTSTP) and the continue
// (SIGCONT), the hang-up and the resize acted on in the main flow, and the clock's sleep with
// all of these acted on while it lasts.
// Does not: handle a signal (host_signals records them), or draw (host_terminal_screen does,
// when asked here).
//
// A stop (SIGTSTP) gives the terminal back as the end does (its modes, the cursor shown in
// the terminal's own shape at the start of the row below the text) before the process
// stops; the continue takes it again and draws it anew. Keys typed before a stop stay the
// program's, and at the end the keys typed but not read are discarded: the shell reads
// none of them.
#include "runtime/platform/host/host_terminal_mode.h"

#include <poll.h>
#include <termios.h>

#include <cstdint>

#include "runtime/platform/host/host_clock.h"
#include "runtime/platform/host/host_signals.h"
#include "runtime/platform/host/host_terminal_keys.h"
#include "runtime/platform/host/host_terminal_output.h"
#include "runtime/platform/host/host_terminal_screen.h"

namespace {

// Takes the terminal again after a stop, or after a continue that came without one (the
// shell may have changed the modes and the screen meanwhile): raw mode, the size as it is
// now, and everything drawn anew.
void terminal_take_back() {
    host_signals_take_continue();
    if (!terminal_usable()) return;
    terminal_enter_raw_mode();
    terminal_update_size();
    host_signals_take_resize();
    g_terminal.shown_visibility = CursorVisibility::unknown;
    g_terminal.shown_form = CursorForm::unknown;
    g_terminal.whole_window_scrolls = false;
    terminal_forget_position();
    if (g_terminal.width == 0) return;  // no display mode yet: nothing is drawn
    terminal_draw_window();
    terminal_append_keypad_transmit();
}

// Gives the terminal back as the end does, stops, and takes it again once continued.
void terminal_suspend() {
    terminal_take_typed_bytes();
    if (terminal_usable()) {
        terminal_place_below_text();
        terminal_append_given_back();
    }
    // What was drawn and not yet written goes with it.
    terminal_write_output();
    terminal_restore_modes(g_terminal.output.gone.load() ? TermiosRestore::at_once
                                                         : TermiosRestore::drain_output);
    // What did not fit in the queue is dropped rather than left to the shell.
    tcflush(g_terminal.fd, TCIFLUSH);
    host_signals_stop_process();
    terminal_take_back();
}

// What the signal handlers recorded since the last operation: a hang-up ends all output; a

}  // namespace

void terminal_enter_raw_mode() {
    termios raw = g_terminal.original_modes;
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW, not TCSAFLUSH: keys typed ahead of the start stay to be read.
    tcsetattr(g_terminal.fd, TCSANOW, &raw);
}

void terminal_restore_modes(TermiosRestore when) {
    tcsetattr(g_terminal.fd, when == TermiosRestore::drain_output ? TCSADRAIN : TCSANOW,
              &g_terminal.original_modes);
}

// stop request gives the terminal back and stops; a continue takes it again; a resize draws
// the grid again, or the notice.
void terminal_notice_events() {
    if (!g_terminal.open || g_terminal.output.gone.load()) return;
    if (host_signals_hangup_seen()) {
        terminal_mark_gone();
        return;
    }
    if (host_signals_take_suspend()) {
        terminal_suspend();
    } else if (host_signals_take_continue()) {
        terminal_take_back();
    }
    if (!host_signals_take_resize()) return;
    terminal_update_size();
    if (g_terminal.width == 0) return;
    terminal_draw_window();
}

// The clock's sleep; every signal ends a wait within it, and is acted on.
void terminal_sleep_ms(int milliseconds) {
    if (milliseconds <= 0) return;
    if (!g_terminal.open) {
        host_sleep_ms(milliseconds);
        return;
    }
    const std::uint64_t end_ms = host_clock_ms() + static_cast<std::uint64_t>(milliseconds);
    for (;;) {
        terminal_notice_events();
        const std::uint64_t now_ms = host_clock_ms();
        if (now_ms >= end_ms) return;
        terminal_send();
        // Keys wait in the terminal meanwhile; only a signal ends the wait early.
        pollfd wake = {host_signals_wake_fd(), POLLIN, 0};
        if (poll(&wake, 1, static_cast<int>(end_ms - now_ms)) > 0 && (wake.revents & POLLIN) != 0) {
            host_signals_drain_wake();
        }
    }
}

// The host terminal: the user's terminal (/dev/tty) as the 25-row character screen and as
// the keyboard.
//
// Holds: the one record of the host terminal, the open (the checks of the window and of the
// type, the strings, glyphs and keys loaded, raw mode, the crash restore armed) and the close
// (the terminal given back, unread keys dropped), and the entry points of the platform, each
// acting first on what the signals recorded and then handing on to the file of its concept:
//   host_terminal_strings      the control strings of the terminfo entry, and the glyphs
//   host_terminal_output       the output buffer, its write(), the crash restore
//   host_terminal_screen       the cursor, the grid, scrolling, the notice of a small window
//   host_terminal_keys         the key queue and the waits for input
//   host_terminal_mode         raw mode, the stop and the continue, the signals, the sleep
//   host_terminal_diagnostics  the lines to stderr
// Does not: use the curses screen manager, or switch to the alternate screen: the screen
// stays exactly as the program left it.
//
// Output is composed in one buffer and written only at a wait, at the end, at a stop, when
// much is pending and from the crash handler; what happens between two waits reaches the
// terminal in one write().
#include "runtime/platform/host/host_terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "runtime/platform/host/host_signals.h"
#include "runtime/platform/host/host_terminal_keys.h"
#include "runtime/platform/host/host_terminal_mode.h"
#include "runtime/platform/host/host_terminal_output.h"
#include "runtime/platform/host/host_terminal_screen.h"
#include "runtime/platform/host/host_terminal_state.h"
#include "runtime/platform/host/host_terminal_strings.h"
#include "runtime/platform/host/host_terminfo.h"
#include "runtime/platform/text/key_decoder.h"
#include "runtime/platform/text/terminfo_entry.h"

TerminalState g_terminal = {};

namespace {

DisplayOpening terminal_refuse(int fd, const char* text) {
    if (fd >= 0) close(fd);
    std::snprintf(g_terminal.refusal, sizeof g_terminal.refusal, "%s", text);
    return {0, g_terminal.refusal};
}

}  // namespace

DisplayOpening host_terminal_open() {
    if (g_terminal.open) return {g_terminal.terminal_cols >= k_grid_columns ? 80 : 40, nullptr};
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return terminal_refuse(fd, "hdrmend: needs a terminal (/dev/tty could not be opened)");
    g_terminal.fd = fd;
    int rows = 0;
    int cols = 0;
    if (!terminal_read_size(&rows, &cols) || rows == 0 || cols == 0) {
        return terminal_refuse(fd,
                               "hdrmend: needs a terminal of at least 40 columns and 24 rows "
                               "(this one reports no size)");
    }
    if (cols < k_narrow_width || rows < k_least_rows) {
        char text[sizeof g_terminal.refusal];
        std::snprintf(text, sizeof text,
                      "hdrmend: needs a terminal of at least 40 columns and 24 rows "
                      "(this one has %d x %d)",
                      cols, rows);
        return terminal_refuse(fd, text);
    }
    if (tcgetattr(fd, &g_terminal.original_modes) != 0) {
        return terminal_refuse(fd, "hdrmend: needs a terminal (/dev/tty has no terminal modes)");
    }

    const char* type_name = std::getenv("TERM");
    host_terminfo_find(type_name, g_terminal.description);
    const TerminfoEntry& entry = g_terminal.description.entry;
    const TerminalType type = entry.usable && !terminfo_flag(entry, TerminfoFlag::gn) &&
                                      !terminfo_flag(entry, TerminfoFlag::hc)
                                  ? TerminalType::known
                                  : TerminalType::unknown;
    if (type == TerminalType::known &&
        terminfo_string(entry, TerminfoString::cup).presence != TerminfoPresence::present) {
        char text[sizeof g_terminal.refusal];
        std::snprintf(text, sizeof text,
                      "hdrmend: needs a terminal that can place the cursor (TERM=%.40s cannot): "
                      "set TERM to your terminal's type",
                      type_name);
        return terminal_refuse(fd, text);
    }
    g_terminal.strings = terminal_load_strings(type, entry, type_name);
    terminal_prepare_ascii_glyphs();
    terminal_prepare_crash_strings();

    g_terminal.terminal_rows = rows;
    g_terminal.terminal_cols = cols;
    g_terminal.width = 0;
    g_terminal.cursor_row = 0;
    g_terminal.cursor_col = 0;
    // The terminal shows its own cursor until it is told otherwise.
    g_terminal.look = CursorLook::own;
    g_terminal.shown_visibility = CursorVisibility::unknown;
    g_terminal.shown_form = CursorForm::terminals_own;
    terminal_set_shape_owed(false);
    g_terminal.keypad_wanted = false;
    terminal_set_keypad_owed(false);
    g_terminal.shape_requested = false;
    g_terminal.notice_shown = false;
    g_terminal.notice_rows = 0;
    terminal_forget_position();
    g_terminal.whole_window_scrolls = false;
    terminal_know_rows_blank(false);
    terminal_drop_output();
    g_terminal.key_head = 0;
    g_terminal.key_count = 0;
    // The rest of a key sequence is waited for the decoder's fixed wait: the program has no
    // settings, so no variable of the environment changes how keys are read.
    key_decoder_reset(g_terminal.decoder);
    terminal_add_described_keys(type, entry);
    for (auto& row : g_terminal.grid) {
        for (Cell& cell : row) cell = {k_blank, k_plain_attribute};
    }

    terminal_enter_raw_mode();
    g_terminal.open = true;
    g_terminal.output.gone.store(false);
    g_terminal.output.device_fd.store(fd);
    g_terminal.output.crash_fd.store(fd);
    host_signals_watch_terminal(terminal_restore_after_crash);
    return {cols >= k_grid_columns ? 80 : 40, nullptr};
}

void host_terminal_set_mode(int width) {
    if (!g_terminal.open) return;
    terminal_notice_events();
    g_terminal.width = width >= k_grid_columns ? k_grid_columns : k_narrow_width;
    for (auto& row : g_terminal.grid) {
        for (Cell& cell : row) cell = {k_blank, k_plain_attribute};
    }
    g_terminal.cursor_row = 0;
    g_terminal.cursor_col = 0;
    if (!terminal_usable()) return;
    if (terminal_window_fits()) {
        g_terminal.notice_shown = false;
        terminal_append_clear();
    } else {
        terminal_draw_notice();
    }
    g_terminal.keypad_wanted = true;
    terminal_append_keypad_transmit();
    // Asked once, not waited for: the answer comes among the keys, and the end gives that
    // style back.
    if (!g_terminal.shape_requested) terminal_put(g_terminal.strings.shape_request);
    g_terminal.shape_requested = true;
    terminal_send_if_large();
}

void host_terminal_close() {
    if (!g_terminal.open) return;
    if (host_signals_hangup_seen()) terminal_mark_gone();
    const bool gone = g_terminal.output.gone.load();
    if (!gone) {
        if (g_terminal.notice_shown) {
            // The run is over: what it left on its screen replaces the notice, as far as the
            // window holds it.
            terminal_redraw();
            g_terminal.notice_shown = false;
        }
        if (terminal_inside(g_terminal.cursor_row, g_terminal.cursor_col)) {
            terminal_place(g_terminal.cursor_row, g_terminal.cursor_col);
        } else {
            terminal_place_below_text();
        }
        terminal_append_given_back();
        terminal_write_output();
    }
    terminal_drop_output();
    terminal_set_shape_owed(false);
    terminal_set_keypad_owed(false);
    g_terminal.keypad_wanted = false;
    g_terminal.look = CursorLook::own;
    g_terminal.output.device_fd.store(-1);
    g_terminal.output.crash_fd.store(-1);
    host_signals_unwatch_terminal();
    terminal_restore_modes(g_terminal.output.gone.load() ? TermiosRestore::at_once
                                                         : TermiosRestore::drain_output);
    // Keys typed but never read (during the closing pause, say) would be read by the shell
    // and run there.
    tcflush(g_terminal.fd, TCIFLUSH);
    close(g_terminal.fd);
    g_terminal.fd = -1;
    g_terminal.open = false;
}

bool host_terminal_lost() { return g_terminal.output.gone.load() || host_signals_hangup_seen(); }

void host_terminal_write_cell(int row, int column, std::uint8_t byte, std::uint8_t attribute) {
    if (!g_terminal.open) return;
    terminal_notice_events();
    if (!terminal_in_grid(row, column)) return;
    g_terminal.grid[row][column] = {byte, attribute};
    if (!terminal_shows_grid() || !terminal_inside(row, column)) return;
    terminal_draw_cell(row, column);
    terminal_send_if_large();
}

// The cursor's place and look change the model alone; what the signals recorded is acted on
// by the next operation that draws or waits, before anything of them is sent.
void host_terminal_set_cursor_position(int row, int column) {
    if (!g_terminal.open) return;
    const int last_column = (g_terminal.width > 0 ? g_terminal.width : k_grid_columns) - 1;
    // The terminal's cursor follows when the output is written.
    g_terminal.cursor_row = std::clamp(row, 0, k_screen_rows - 1);
    g_terminal.cursor_col = std::clamp(column, 0, last_column);
}

void host_terminal_show_cursor(int start_line, int end_line) {
    (void)end_line;  // the terminal offers shapes, not scan lines: the top line decides
    if (!g_terminal.open) return;
    g_terminal.look = start_line <= 4 ? CursorLook::insert : CursorLook::normal;
}

void host_terminal_hide_cursor() {
    if (!g_terminal.open) return;
    g_terminal.look = CursorLook::hidden;
}

void host_terminal_scroll_up(int top_row, int bottom_row, int line_count,
                             std::uint8_t fill_attribute) {
    if (!g_terminal.open || g_terminal.width == 0) return;
    terminal_notice_events();
    terminal_scroll_grid(top_row, bottom_row, line_count, fill_attribute);
}

bool host_terminal_key_waiting() {
    if (!g_terminal.open) return false;
    terminal_notice_events();
    if (terminal_key_for_caller()) return true;
    terminal_wait(0);
    terminal_notice_events();
    return terminal_key_for_caller();
}

Keystroke host_terminal_read_key() {
    if (!g_terminal.open) return {k_break_character, 0};
    for (;;) {
        terminal_notice_events();
        if (terminal_key_for_caller()) return terminal_next_keystroke();
        terminal_send();
        terminal_wait(-1);
    }
}

void host_terminal_wait_for_input(int timeout_ms) {
    if (!g_terminal.open) return;
    terminal_notice_events();
    if (terminal_key_for_caller()) return;
    terminal_send();
    terminal_wait(timeout_ms < 0 ? 0 : timeout_ms);
    terminal_notice_events();
}

void host_terminal_sleep_ms(int milliseconds) { terminal_sleep_ms(milliseconds); }

void host_terminal_bell() {
    if (!g_terminal.open) return;
    terminal_notice_events();
    if (!terminal_usable()) return;
    terminal_put(g_terminal.strings.bel);
    terminal_send_if_large();
}

int host_terminal_device() { return g_terminal.output.device_fd.load(); }

unsigned long host_terminal_write_calls() { return g_terminal.write_calls; }

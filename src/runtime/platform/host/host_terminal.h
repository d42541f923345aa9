// The user's terminal as the character screen and the keyboard.
//
// The terminal is opened as /dev/tty, never through the standard streams, and driven with
// terminfo control strings only (no curses screen manager, no alternate screen). The
// 25-row grid occupies the terminal's top 25 rows, or 24 where the window has no more (row
// 25 is never written by output); a model of it is kept so that the screen can be drawn
// again after a resize or a stop. Rows and columns count from 0.
//
// Output is composed in one buffer and written when the program is about to wait (for a key,
// for input, or in the sleep), when the terminal is given back (the end, a stop, a crash) and
// when much is pending: what happens between two waits reaches the terminal in one write(),
// and the cursor's visibility, shape and place are sent only as they stand at that write.
// What the user sees at each wait is what unbuffered output would show. Once the terminal is
// gone (hung up, or a read or write fails for good) all output is dropped and the keyboard
// delivers character 3, as after a break. While the window is smaller than the
// display width by 24 rows, a notice stands in the grid's place and keys wait (but Ctrl+C).
//
// Waits: read_key waits for a key only (a resize is drawn while it waits); a break ends
// wait_for_input at once, so a caller that must notice a break waits with wait_for_input
// and takes keys when key_waiting says so. Every wait, the sleep included, acts on a resize
// and on a stop request (SIGTSTP) as soon as it comes.
#pragma once

#include <cstdint>

#include "runtime/platform/host/host_terminal_diagnostics.h"
#include "runtime/platform/platform.h"

DisplayOpening host_terminal_open();
void host_terminal_set_mode(int width);
void host_terminal_close();
// Whether the terminal went away for good since it was opened.
bool host_terminal_lost();
void host_terminal_write_cell(int row, int column, std::uint8_t byte, std::uint8_t attribute);
void host_terminal_set_cursor_position(int row, int column);
void host_terminal_show_cursor(int start_line, int end_line);
void host_terminal_hide_cursor();
void host_terminal_scroll_up(int top_row, int bottom_row, int line_count,
                             std::uint8_t fill_attribute);
bool host_terminal_key_waiting();
Keystroke host_terminal_read_key();
void host_terminal_wait_for_input(int timeout_ms);
// The clock's sleep, with the terminal's signals acted on while it lasts.
void host_terminal_sleep_ms(int milliseconds);
// One ring of the terminal's bell (dropped when the terminal is gone).
void host_terminal_bell();
// The open terminal's file descriptor, -1 when none is open or it is gone; for the ioctls of
// the sound services on a Linux virtual console.
int host_terminal_device();
// How many write() calls the terminal's output took since the program started, for the tests
// that hold the output to one write per wait.
unsigned long host_terminal_write_calls();

// A program run in a pseudo-terminal and its screen read back through libvterm.
//
// The program is started with forkpty at a chosen size and environment; every byte it
// writes to the terminal is kept and fed to a libvterm instance of the same size, so that
// tests can look at rows, cells and the cursor as a user would see them, and count the
// bytes that were needed. Nothing here judges the output; the tests do.
//
// As a job (PtyScreenOptions::job), the program runs the way a shell with job control runs
// it: a stand-in for the shell leads the terminal's session and waits, and the program has a
// process group of its own in the terminal's foreground, so that it can be stopped
// (SIGTSTP) and continued. When the program has ended, the stand-in reads what is left in
// the terminal's input, as the shell would.
//
// Conventions: rows and columns count from 0; every wait is bounded (k_pty_wait_ms by
// default) and ends early when the program has exited and all its output is read; a
// PtyScreen must stay where it is while the program runs (libvterm keeps its address), and
// pty_screen_stop must be called when done (it kills a program still running).
#pragma once

#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr int k_pty_wait_ms = 10000;

// Whether the program gets the pty as its controlling terminal (so /dev/tty opens).
enum class TerminalLink { controlling, none };

// Whether the program leads the pty's session itself, or runs as a job under a stand-in
// for the shell.
enum class Session { program_leads, job };

struct PtyScreenOptions {
    std::vector<std::string> arguments;  // [0] is the program's path
    int columns = 80;
    int rows = 25;
    std::string term = "xterm-256color";  // empty: TERM unset
    std::string lang = "C.UTF-8";         // empty: LANG unset
    std::string lc_all;                   // empty: LC_ALL unset
    // More variables, name and value, set for the program; ESCDELAY is unset unless it is
    // one of them, so that the caller's own does not reach the program.
    std::vector<std::pair<std::string, std::string>> environment;
    // Empty: the stream is the pty; else the stream is this file (created, truncated).
    std::string stdin_path;
    std::string stdout_path;
    std::string stderr_path;
    // Standard descriptors (0, 1, 2) closed just before the exec, after the paths above.
    std::vector<int> closed_descriptors;
    TerminalLink link = TerminalLink::controlling;
    Session session = Session::program_leads;
    // Empty: the test's own; else the program starts in this folder (files it opens are here).
    std::string working_directory;
    // Bytes the terminal showed before the program started (fed to the emulator only), so a
    // test can see what the program clears.
    std::string shown_before;
    // Whether the emulator's answers to the program's requests (a report of the cursor's
    // style, say) are sent back to the program, as a terminal sends them.
    bool answers_requests = false;
};

struct PtyCursor {
    int row;
    int column;
    bool visible;
    int shape;  // VTERM_PROP_CURSORSHAPE_*
};

struct PtyScreen {
    int master_fd = -1;
    pid_t child = -1;           // the process forkpty made: the program, or the stand-in of a job
    pid_t program = -1;         // the program itself, for signals
    int job_report_fd = -1;     // a job's stand-in reports through this pipe
    std::string left_in_input;  // a job's: what the terminal's input held after the program
    bool exited = false;
    bool output_ended = false;  // all the program's output is read (or the master closed)
    int exit_code = -1;         // the exit status, or -1 when ended by a signal
    int exit_signal = 0;        // the signal that ended it, or 0
    VTerm* vterm = nullptr;
    VTermScreen* screen = nullptr;
    std::string received;  // every byte the program wrote to the terminal, in order
    bool cursor_visible = true;
    int cursor_shape = VTERM_PROP_CURSORSHAPE_BLOCK;
    bool cursor_blink = true;
    bool answers_requests = false;
    int bells = 0;
};

// Starts the program; false when the pty or the process could not be made.
bool pty_screen_start(PtyScreen& screen, const PtyScreenOptions& options);

// Sends bytes as typed keys.
void pty_screen_type(PtyScreen& screen, std::string_view bytes);

// Shows bytes on the emulated screen as if another program (the shell, while this one is
// stopped) had written them to the terminal; the program does not see them.
void pty_screen_show_other_output(PtyScreen& screen, std::string_view bytes);

// Whether the program is stopped (job control) now.
bool pty_screen_program_stopped(const PtyScreen& screen);

// Changes the terminal's size as a terminal window would: the program gets SIGWINCH.
void pty_screen_resize(PtyScreen& screen, int columns, int rows);

// Reads output until `holds` is true of the screen; false when the time ran out or the
// program ended without it becoming true.
bool pty_screen_wait_until(PtyScreen& screen, const std::function<bool(const PtyScreen&)>& holds,
                           int timeout_ms = k_pty_wait_ms);

// Reads output until the program has exited and its output is read; false on time-out.
bool pty_screen_wait_exit(PtyScreen& screen, int timeout_ms = k_pty_wait_ms);

// Closes our side of the pty, as a terminal window that is closed: the program's terminal
// is hung up.
void pty_screen_close_master(PtyScreen& screen);

// Kills the program if it still runs, reaps it and frees everything. Safe to call twice.
void pty_screen_stop(PtyScreen& screen);

// The glyph in a cell (U+0020 for an empty one).
char32_t pty_screen_cell(const PtyScreen& screen, int row, int column);
// A row as code points, every column.
std::u32string pty_screen_row_code_points(const PtyScreen& screen, int row);
// A row as UTF-8, trailing blanks removed.
std::string pty_screen_row_text(const PtyScreen& screen, int row);
// Every row as UTF-8, trailing blanks removed.
std::vector<std::string> pty_screen_all_rows(const PtyScreen& screen);
// Whether the screen shows exactly `rows` from the top, and blank rows below them.
bool pty_screen_shows_only(const PtyScreen& screen, const std::vector<std::string>& rows);
PtyCursor pty_screen_cursor(const PtyScreen& screen);

// The emulator's modes that change what keys send, as the program has set them.
struct PtyKeyModes {
    bool cursor_keys_application;  // DECCKM (\e[?1h): the arrows send SS3 forms
    bool keypad_application;       // DECKPAM (\e=): the keypad sends SS3 forms
};

// Asks the emulator what it would send for an arrow and a keypad key; what it held to send
// before is dropped (the program never reads the emulator's replies).
PtyKeyModes pty_screen_key_modes(const PtyScreen& screen);
int pty_screen_rows(const PtyScreen& screen);
int pty_screen_columns(const PtyScreen& screen);

// The terminal modes of the program's side of the pty, as they are now; false when they
// cannot be read.
bool pty_screen_terminal_modes(const PtyScreen& screen, termios* modes);

// The whole content of a file (empty when it cannot be read).
std::string pty_screen_read_file(const std::string& path);

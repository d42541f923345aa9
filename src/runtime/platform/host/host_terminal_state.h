// The host terminal's one record, shared by the files of the host terminal and by no one else.
//
// Holds: the constants of the grid and the key queue, the cursor's looks, the control strings
// the terminal is driven with, the model of the grid, and the output buffer with what the
// crash handler reads of it. Nothing here acts: the operations on the record are in
// host_terminal_strings (the capabilities and the glyphs), host_terminal_output (the buffer
// and the crash restore), host_terminal_screen (the cursor, the grid, scrolling, the notice),
// host_terminal_keys (the key queue and the waits), host_terminal_mode (raw mode, the stop and
// the continue, the sleep) and host_terminal (the entry points that wire them).
//
// Conventions: rows and columns count from 0; k_unknown stands for a place that is not known.
// The fields of TerminalOutput are fixed before the crash handler is armed, or atomic, as the
// handler runs asynchronously.
#pragma once

#include <termios.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/platform/host/host_terminfo.h"
#include "runtime/platform/platform.h"
#include "runtime/platform/text/key_decoder.h"
#include "runtime/platform/text/terminfo_parameters.h"

inline constexpr int k_grid_columns = 80;  // the widest display mode
inline constexpr int k_narrow_width = 40;
// The rows of text; the window needs no more, as row 25 is never written by output.
inline constexpr int k_least_rows = 24;
inline constexpr std::uint8_t k_blank = 32;
inline constexpr std::uint8_t k_plain_attribute = 7;
inline constexpr std::uint8_t k_break_character = 3;
inline constexpr int k_key_queue_size = 256;
inline constexpr int k_unknown = -1;
inline constexpr std::size_t k_output_capacity = 16384;

// The cursor the model wants: what show_cursor and hide_cursor asked for last, or the
// terminal's own cursor, untouched, before either was asked for.
enum class CursorLook { own, hidden, normal, insert };
// What the terminal's cursor shows now, as far as it is known.
enum class CursorVisibility { unknown, hidden, shown };
enum class CursorForm { unknown, terminals_own, underline, block };
// How the terminal can tell the two cursors apart: shapes set with Ss (or the shape
// sequence), the visibility strings cnorm and cvvis, or not at all.
enum class ShapeStrings { set_shape, visibility, none };
// Whether $TERM named a usable entry of a type that is not generic nor a printing terminal.
enum class TerminalType { known, unknown };

// Every control string the terminal is driven with, copied out of terminfo (or the
// fall-back) at open, padding removed. Parameterised ones are kept as templates.
struct ControlStrings {
    std::string clear, sgr0, el, ed, ind, cr, civis, cnorm, cvvis, bel;
    std::string smkx, rmkx;     // empty: the terminal has no keypad transmit mode
    std::string shape_reset;    // where shapes are set: the user's own shape, as far as known
    std::string shape_request;  // where shapes are set: the request for the cursor style
    std::string cup_template, csr_template, ss_template;  // empty: use the ANSI form
    TerminfoStaticVariables template_variables;           // kept from one expansion to the next
    ShapeStrings shapes;
};

struct Glyph {
    char bytes[4];
    int length;  // 1 to 4
};

struct Cell {
    std::uint8_t byte;
    std::uint8_t attribute;
};

// The bytes composed since the last write, whole control strings and glyphs only, and what
// the crash handler needs beside them: it writes what is published and not yet written.
// Release stores and acquire loads are all it needs to see whole pieces, whichever thread it
// runs on, and they cost no more than plain moves: there is a store for every glyph.
struct TerminalOutput {
    char bytes[k_output_capacity];
    std::atomic<std::size_t> length{0};   // published
    std::atomic<std::size_t> written{0};  // of those, taken by the terminal already
    std::atomic<bool> gone{false};        // the terminal went away: all output is dropped
    std::atomic<int> device_fd{-1};       // -1 once the terminal is gone: nothing is written
    std::atomic<int> crash_fd{-1};        // the terminal while it is open, for its modes
    std::atomic<bool> crash_shape_changed{false};
    std::atomic<bool> crash_keypad_set{false};
    char crash_plain[96];   // sgr0 + cnorm
    char crash_shape[96];   // the default shape
    char crash_keypad[96];  // rmkx
    std::size_t crash_plain_length;
    std::size_t crash_shape_length;
    std::size_t crash_keypad_length;
    termios crash_modes;  // the modes the terminal had before the open
};
static_assert(std::atomic<std::size_t>::is_always_lock_free);

struct TerminalState {
    bool open;
    int fd;
    termios original_modes;
    ControlStrings strings;
    Glyph glyphs[256];
    bool glyphs_of_locale;  // all 256 glyphs set for the locale; else only printable ASCII
    int terminal_rows, terminal_cols;  // the terminal's size now
    int width;                         // the display mode's width; 0 before a mode is set
    Cell grid[k_screen_rows][k_grid_columns];
    int cursor_row, cursor_col;  // where the model's cursor is
    CursorLook look;             // the cursor the model wants
    CursorVisibility shown_visibility;
    CursorForm shown_form;
    bool shape_owed;                        // a shape was set: the default shape is owed
    bool keypad_wanted;                     // keypad transmit mode, once the screen is set up
    bool shape_requested;                   // the cursor style was asked for
    bool keypad_owed;                       // smkx was sent and rmkx is owed
    bool notice_shown;                      // the window is too small: the notice stands
    int notice_rows;                        // the rows the notice takes
    int physical_row, physical_col;         // the terminal's own cursor, k_unknown when not known
    bool whole_window_scrolls;              // the scroll region is known to be the whole window
    bool blank_rows[k_screen_rows];         // the terminal is known to show only blanks there
    Keystroke key_queue[k_key_queue_size];  // decoded, waiting to be read
    int key_head, key_count;
    KeyDecoder decoder;
    unsigned long write_calls;  // write() calls made on the terminal since the start
    TerminalOutput output;
    // The terminal type's entry while the terminal is opened; what is used is copied out.
    HostTerminfoEntry description;
    char refusal[160];  // the open's refusal, as DisplayOpening points to it
};

// Defined in host_terminal.cpp.
extern TerminalState g_terminal;

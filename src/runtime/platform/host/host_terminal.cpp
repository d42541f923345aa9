// The host terminal: the user's terminal (/dev/tty) as the 25-row character screen and as
// the keyboard.
//
// Holds: the raw mode of the terminal and its restore (also on a crash), the model of the
// grid (byte and attribute per cell, the cursor), the drawing of cells with as few bytes
// as the terminal allows, scrolling, cursor shapes, the redraw after a resize, the notice
// shown instead of the grid while the window is too small for it, the hand-over of the
// terminal at a stop (SIGTSTP) and its retaking at the continue, the queue of decoded
// keystrokes and the waits for input, and the notice of a terminal that is gone.
// Does not: decode the key bytes itself (key_decoder.h does, fed with each byte and the
// time it came, taught the entry's own key strings by terminfo_keys.h, its wait set from
// ESCDELAY, in ms, as ncurses programs take it), use the
// curses screen manager, or switch to the alternate screen: the screen stays exactly as
// the program left it.
//
// Control strings come from the terminfo entry of $TERM, read here (host_terminfo.h finds
// it as ncurses would, terminfo_entry.h reads it, terminfo_parameters.h expands cup, csr and
// Ss as tparm does), with these capabilities, each with a plain ANSI/VT100 fall-back for an
// unknown terminal type or a type that lacks it:
//   clear  "\e[H\e[2J"     cup  "\e[%d;%dH"     csr  "\e[%d;%dr"     ind  "\n"
//   cr     "\r"            el   "\e[K"          ed   "\e[J"          sgr0 "\e[m"
//   bel    "\a"            civis "\e[?25l"       cnorm "\e[?25h"
// and, with no fall-back, smkx and rmkx: keypad transmit mode, set once the screen is set up
// and reset wherever the terminal is given back (the end, a stop, the crash restore), so that
// the keys send the strings the entry lists for them (st sends others without it).
// Cursor shapes: the normal cursor is an underline and the taller cursor of insert mode a
// block, set with the extended capability Ss (with 4 and with 2). A type whose entry lacks
// Ss but which is one of k_shape_sequence_types, and an unknown type, get the cursor-shape
// sequence "\e[4 q" and "\e[2 q" instead. Where shapes were set, the end gives the user's
// own shape back with the default shape "\e[0 q" (not Se, which some entries define as a
// block). Another type shows the insert cursor with cvvis and the normal one with cnorm, and
// one with neither keeps one cursor. Padding ($<..>) is dropped from every string before it
// is expanded: the terminals this runs on need no delays. A type is unknown when it has no
// usable entry, and also, as setupterm refuses them, when its entry is that of a generic
// type (gn) or a printing terminal (hc). A known type whose entry has no cup cannot place the
// cursor: it is refused at the open.
//
// The window: the grid needs the display mode's width and the 24 rows of text; row 25,
// which output never writes, is drawn only where the window has it. While the window is
// narrower or shorter than that, only a notice is drawn, every operation changes the model
// alone, and keys wait in the queue (a Ctrl+C among them is handed on at once, so that the
// break still ends the run); once the window is large enough the grid is drawn again from
// the model and the keys go on.
//
// A stop (SIGTSTP) gives the terminal back as the end does (its modes, the cursor shown in
// the terminal's own shape at the start of the row below the text) before the process
// stops; the continue takes it again and draws it anew. Keys typed before a stop stay the
// program's, and at the end the keys typed but not read are discarded: the shell reads
// none of them.
//
// Output: the operations compose their bytes in one fixed buffer, and write() is called only
// when the program is about to wait (read_key, wait_for_input, the sleep), at the end and at
// a stop, when the buffer holds much, and from the crash handler (which writes what is
// pending, then restores). The cursor is not drawn by the operations: at each write its
// place, visibility and shape are brought to what the model wants, sending only what differs
// from what the terminal shows, a hide ahead of the bytes and a show after them. So an echo
// at the line's end is its glyph alone, and the first screen one write.
//
// Conventions: rows and columns count from 0; the physical cursor is tracked so that a
// cursor move is sent only when the next character does not go where the terminal's cursor
// already is (after the terminal's last column it is unknown: the wrap is pending); a move
// to the start of a row a little further down is cr and line feeds (ind) where they cost
// less than cup, for which the scroll region is set to the whole window at the first clear
// and again where it may have changed. Attribute 7 is the only one in use and is drawn as
// plain text. Output post-processing is off: every byte sent is a control string or a
// glyph, and "\n" (ind) only moves down.
#include "runtime/platform/host/host_terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/platform/host/host_clock.h"
#include "runtime/platform/host/host_signals.h"
#include "runtime/platform/host/host_terminfo.h"
#include "runtime/platform/text/cp437.h"
#include "runtime/platform/text/key_decoder.h"
#include "runtime/platform/text/terminfo_entry.h"
#include "runtime/platform/text/terminfo_keys.h"
#include "runtime/platform/text/terminfo_parameters.h"

namespace {

constexpr int k_grid_columns = 80;  // the widest display mode
constexpr int k_narrow_width = 40;
// The rows of text; the window needs no more, as row 25 is never written by output.
constexpr int k_least_rows = 24;
constexpr std::uint8_t k_blank = 32;
constexpr std::uint8_t k_plain_attribute = 7;
constexpr std::uint8_t k_break_character = 3;
constexpr int k_key_queue_size = 256;
constexpr int k_unknown = -1;

// The cursor the model wants: what show_cursor and hide_cursor asked for last, or the
// terminal's own cursor, untouched, before either was asked for.
enum class CursorLook { own, hidden, normal, insert };
// What the terminal's cursor shows now, as far as it is known.
enum class CursorVisibility { unknown, hidden, shown };
enum class CursorForm { unknown, terminals_own, underline, block };
// How the terminal can tell the two cursors apart: shapes set with Ss (or the shape
// sequence), the visibility strings cnorm and cvvis, or not at all.
enum class ShapeStrings { set_shape, visibility, none };
enum class TerminalType { known, unknown };
enum class TermiosRestore { drain_output, at_once };

// The default cursor shape: the one the user set for the terminal.
constexpr const char* k_default_shape = "\x1b[0 q";

// Terminal types whose entries may lack Ss though the terminals take the cursor-shape
// sequence "\e[n q": a type is one of them when its name is one of these, or starts with
// one followed by '-' or '.' (xterm-kitty, rxvt-unicode-256color, screen.xterm-256color).
// vte, gnome and xfce are the VTE-based terminals' types.
constexpr std::string_view k_shape_sequence_types[] = {
    "xterm", "kitty", "rxvt-unicode", "mlterm", "konsole", "foot",   "alacritty", "vte",
    "gnome", "xfce",  "st",           "stterm", "tmux",    "screen", "putty"};

// Every control string the terminal is driven with, copied out of terminfo (or the
// fall-back) at open, padding removed. Parameterised ones are kept as templates.
struct ControlStrings {
    std::string clear, sgr0, el, ed, ind, cr, civis, cnorm, cvvis, bel;
    std::string smkx, rmkx;   // empty: the terminal has no keypad transmit mode
    std::string shape_reset;  // where shapes are set: the default shape
    std::string cup_template, csr_template, ss_template;  // empty: use the ANSI form
    TerminfoStaticVariables template_variables;           // kept from one expansion to the next
    ShapeStrings shapes;
};

struct Glyph {
    char bytes[4];
    int length;
};

struct Cell {
    std::uint8_t byte;
    std::uint8_t attribute;
};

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
};

TerminalState g_terminal = {};
// The terminal type's entry while the terminal is opened; what is used is copied out.
HostTerminfoEntry g_description;

// Shared with the crash handler, which runs asynchronously: fixed before it is armed, or
// atomic.
std::atomic<bool> g_gone{false};
std::atomic<int> g_device_fd{-1};  // -1 once the terminal is gone: nothing is written
std::atomic<int> g_crash_fd{-1};   // the terminal while it is open, for its modes
std::atomic<bool> g_crash_shape_changed{false};
std::atomic<bool> g_crash_keypad_set{false};
// The bytes composed since the last write, whole control strings and glyphs only: the crash
// handler writes what is published and not yet written. Release stores and acquire loads are
// all it needs to see whole pieces, whichever thread it runs on, and they cost no more than
// plain moves: there is a store for every glyph.
constexpr std::size_t k_output_capacity = 16384;
char g_output[k_output_capacity];
std::atomic<std::size_t> g_output_length{0};   // published
std::atomic<std::size_t> g_output_written{0};  // of those, taken by the terminal already
static_assert(std::atomic<std::size_t>::is_always_lock_free);
char g_crash_plain[96];   // sgr0 + cnorm
char g_crash_shape[96];   // the default shape
char g_crash_keypad[96];  // rmkx
std::size_t g_crash_plain_length = 0;
std::size_t g_crash_shape_length = 0;
std::size_t g_crash_keypad_length = 0;
termios g_crash_modes;

char g_refusal[160];

// --- Control strings -------------------------------------------------------------------

// Whether a known type's description holds the capability; an unknown type's holds none.
bool terminal_described(TerminalType type, const TerminfoValue& value) {
    return type == TerminalType::known && value.presence == TerminfoPresence::present;
}

std::string terminal_capability(TerminalType type, const TerminfoValue& value,
                                const char* fall_back) {
    return terminal_described(type, value) ? terminfo_strip_padding(value.text) : fall_back;
}

// The capability as a template to expand, or empty when the ANSI form is to be used.
std::string terminal_template(TerminalType type, const TerminfoValue& value) {
    return terminal_described(type, value) ? std::string(value.text) : std::string();
}

// Whether the type's name is one of k_shape_sequence_types or starts with one of them.
bool terminal_takes_shape_sequence(const char* type_name) {
    if (type_name == nullptr) return false;
    const std::string_view name = type_name;
    for (const std::string_view family : k_shape_sequence_types) {
        if (name.substr(0, family.size()) != family) continue;
        if (name.size() == family.size() || name[family.size()] == '-' ||
            name[family.size()] == '.') {
            return true;
        }
    }
    return false;
}

ControlStrings terminal_load_strings(TerminalType type, const TerminfoEntry& entry,
                                     const char* type_name) {
    const auto standard = [&](TerminfoString capability) {
        return terminfo_string(entry, capability);
    };
    ControlStrings strings = {};
    strings.clear = terminal_capability(type, standard(TerminfoString::clear), "\x1b[H\x1b[2J");
    strings.sgr0 = terminal_capability(type, standard(TerminfoString::sgr0), "\x1b[m");
    strings.el = terminal_capability(type, standard(TerminfoString::el), "\x1b[K");
    strings.ed = terminal_capability(type, standard(TerminfoString::ed), "\x1b[J");
    strings.ind = terminal_capability(type, standard(TerminfoString::ind), "\n");
    strings.cr = terminal_capability(type, standard(TerminfoString::cr), "\r");
    strings.civis = terminal_capability(type, standard(TerminfoString::civis), "\x1b[?25l");
    strings.cnorm = terminal_capability(type, standard(TerminfoString::cnorm), "\x1b[?25h");
    strings.bel = terminal_capability(type, standard(TerminfoString::bel), "\a");
    strings.cvvis = terminal_capability(type, standard(TerminfoString::cvvis), "");
    strings.smkx = terminal_capability(type, standard(TerminfoString::smkx), "");
    strings.rmkx = terminal_capability(type, standard(TerminfoString::rmkx), "");
    strings.cup_template = terminal_template(type, standard(TerminfoString::cup));
    strings.csr_template = terminal_template(type, standard(TerminfoString::csr));
    strings.ss_template = terminal_template(type, terminfo_extended_string(entry, "Ss"));
    const bool shapes_taken = type == TerminalType::unknown || !strings.ss_template.empty() ||
                              terminal_takes_shape_sequence(type_name);
    strings.shapes = shapes_taken             ? ShapeStrings::set_shape
                     : !strings.cvvis.empty() ? ShapeStrings::visibility
                                              : ShapeStrings::none;
    strings.shape_reset = shapes_taken ? k_default_shape : "";
    return strings;
}

std::string terminal_expand(const std::string& pattern, int first, int second) {
    return terminfo_output(pattern, {{first, second}}, g_terminal.strings.template_variables);
}

// A control string with two 0-based parameters: the terminal's own template, or the ANSI
// form "ESC [ first+1 ; second+1 final".
std::string terminal_with_two_parameters(const std::string& pattern, char ansi_final, int first,
                                         int second) {
    if (!pattern.empty()) return terminal_expand(pattern, first, second);
    char text[32];
    std::snprintf(text, sizeof text, "\x1b[%d;%d%c", first + 1, second + 1, ansi_final);
    return text;
}

std::string terminal_cup(int row, int column) {
    return terminal_with_two_parameters(g_terminal.strings.cup_template, 'H', row, column);
}

std::string terminal_csr(int top_row, int bottom_row) {
    return terminal_with_two_parameters(g_terminal.strings.csr_template, 'r', top_row, bottom_row);
}

// Ss (or the shape sequence) with the steady underline (4) or the steady block (2).
std::string terminal_shape(CursorForm form) {
    const int shape = form == CursorForm::block ? 2 : 4;
    if (!g_terminal.strings.ss_template.empty()) {
        return terminal_expand(g_terminal.strings.ss_template, shape, 0);
    }
    return "\x1b[" + std::to_string(shape) + " q";
}

bool terminal_printable_ascii(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

// Printable ASCII is its own glyph in UTF-8 and in the stand-ins alike, and all the first
// screen holds: the locale is consulted only for another glyph, or once a wait has found
// nothing to do, so that loading it delays neither the first prompt nor, on a busy
// processor, the terminal that is to show it.
void terminal_prepare_ascii_glyphs() {
    for (int byte = 0x20; byte <= 0x7E; ++byte) {
        g_terminal.glyphs[byte] = {{static_cast<char>(byte)}, 1};
    }
    g_terminal.glyphs_of_locale = false;
}

void terminal_prepare_glyphs() {
    // The locale is consulted, not put in force: the program's own locale stays as it is.
    bool utf8 = false;
    const locale_t user_locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (user_locale != static_cast<locale_t>(0)) {
        const char* codeset = nl_langinfo_l(CODESET, user_locale);
        utf8 = codeset != nullptr &&
               (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
        freelocale(user_locale);
    }
    for (int byte = 0; byte < 256; ++byte) {
        Glyph& glyph = g_terminal.glyphs[byte];
        if (utf8) {
            glyph.length = cp437_to_utf8(static_cast<std::uint8_t>(byte), glyph.bytes);
        } else {
            glyph.bytes[0] = cp437_ascii_stand_in(static_cast<std::uint8_t>(byte));
            glyph.length = 1;
        }
    }
    g_terminal.glyphs_of_locale = true;
}

void terminal_prepare_crash_strings() {
    const ControlStrings& s = g_terminal.strings;
    const auto keep = [](const std::string& text, char* place, std::size_t room) {
        const std::size_t length = std::min(text.size(), room);
        std::memcpy(place, text.data(), length);
        return length;
    };
    g_crash_plain_length = keep(s.sgr0 + s.cnorm, g_crash_plain, sizeof g_crash_plain);
    g_crash_shape_length = keep(s.shape_reset, g_crash_shape, sizeof g_crash_shape);
    g_crash_keypad_length = keep(s.rmkx, g_crash_keypad, sizeof g_crash_keypad);
    g_crash_modes = g_terminal.original_modes;
}

// Runs inside a crash signal's handler: prepared bytes, write(), tcsetattr() and tcflush()
// only. What was composed and not yet written goes first, so that the screen shows all the
// program drew before it failed.
void terminal_restore_after_crash() {
    const int fd = g_crash_fd.load();
    if (fd < 0) return;
    if (!g_gone.load()) {
        const std::size_t length = g_output_length.load(std::memory_order_acquire);
        const std::size_t written_before = g_output_written.load(std::memory_order_acquire);
        if (written_before < length) {
            [[maybe_unused]] const ssize_t pending =
                write(fd, g_output + written_before, length - written_before);
        }
        [[maybe_unused]] ssize_t written = write(fd, g_crash_plain, g_crash_plain_length);
        if (g_crash_shape_changed.load()) {
            written = write(fd, g_crash_shape, g_crash_shape_length);
        }
        if (g_crash_keypad_set.load()) {
            written = write(fd, g_crash_keypad, g_crash_keypad_length);
        }
    }
    tcsetattr(fd, TCSANOW, &g_crash_modes);
    tcflush(fd, TCIFLUSH);
}

// --- Output ----------------------------------------------------------------------------

// The length goes first: the crash handler writes nothing while it is below what was written.
void terminal_drop_output() {
    g_output_length.store(0, std::memory_order_release);
    g_output_written.store(0, std::memory_order_release);
}

void terminal_mark_gone() {
    g_gone.store(true);
    g_device_fd.store(-1);
    terminal_drop_output();
}

void terminal_set_shape_owed(bool owed) {
    g_terminal.shape_owed = owed;
    g_crash_shape_changed.store(owed);
}

void terminal_set_keypad_owed(bool owed) {
    g_terminal.keypad_owed = owed;
    g_crash_keypad_set.store(owed);
}

// Hands every byte composed so far to the terminal in one write() (more only when the
// terminal takes them in parts).
void terminal_write_output() {
    const std::size_t length = g_output_length.load(std::memory_order_acquire);
    if (g_gone.load() || !g_terminal.open) {
        terminal_drop_output();
        return;
    }
    std::size_t done = g_output_written.load(std::memory_order_acquire);
    while (done < length) {
        const ssize_t written = write(g_terminal.fd, g_output + done, length - done);
        ++g_terminal.write_calls;
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            g_output_written.store(done, std::memory_order_release);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            pollfd wait_out = {g_terminal.fd, POLLOUT, 0};
            poll(&wait_out, 1, 100);
        } else {
            terminal_mark_gone();
            return;
        }
    }
    terminal_drop_output();
}

// Adds whole control strings or glyphs to the output; each is published at once for the
// crash handler.
void terminal_put(std::string_view bytes) {
    std::size_t length = g_output_length.load(std::memory_order_acquire);
    if (bytes.size() > k_output_capacity - length) {
        // One operation composes far less than the buffer holds; this only guards it.
        terminal_write_output();
        length = g_output_length.load(std::memory_order_acquire);
        if (bytes.size() > k_output_capacity - length) return;
    }
    std::memcpy(g_output + length, bytes.data(), bytes.size());
    g_output_length.store(length + bytes.size(), std::memory_order_release);
}

// Puts `bytes` ahead of everything composed so far (the hidden cursor's string, so that what
// follows is drawn with no cursor moving along it).
void terminal_put_first(std::string_view bytes) {
    const std::size_t length = g_output_length.load(std::memory_order_acquire);
    if (bytes.size() > k_output_capacity - length) {
        terminal_write_output();
        terminal_put(bytes);
        return;
    }
    // Unpublished while the bytes move: a crash meanwhile writes nothing rather than a mix.
    g_output_length.store(0, std::memory_order_release);
    std::memmove(g_output + bytes.size(), g_output, length);
    std::memcpy(g_output, bytes.data(), bytes.size());
    g_output_length.store(length + bytes.size(), std::memory_order_release);
}

bool terminal_inside(int row, int column) {
    return row >= 0 && row < g_terminal.terminal_rows && column >= 0 &&
           column < g_terminal.terminal_cols;
}

// Moves the terminal's cursor with the fewest bytes: cup, or to the start of a row a few rows
// down cr and line feeds (ind), which cost one byte each where cup costs six or more. A line
// feed scrolls at the bottom of the scroll region, so it is used only while that region is
// known to be the whole window, and never from its last row.
void terminal_place(int row, int column) {
    constexpr int k_most_line_feeds = 4;
    if (g_terminal.physical_row == row && g_terminal.physical_col == column) return;
    const std::string cup = terminal_cup(row, column);
    const int rows_down = row - g_terminal.physical_row;
    const bool by_line_feeds = g_terminal.whole_window_scrolls && column == 0 &&
                               g_terminal.physical_row != k_unknown && rows_down >= 0 &&
                               rows_down <= k_most_line_feeds;
    const ControlStrings& s = g_terminal.strings;
    const std::size_t feeds_length = (g_terminal.physical_col != 0 ? s.cr.size() : 0) +
                                     static_cast<std::size_t>(rows_down) * s.ind.size();
    if (by_line_feeds && feeds_length < cup.size()) {
        if (g_terminal.physical_col != 0) terminal_put(s.cr);
        for (int feed = 0; feed < rows_down; ++feed) terminal_put(s.ind);
    } else {
        terminal_put(cup);
    }
    g_terminal.physical_row = row;
    g_terminal.physical_col = column;
}

void terminal_forget_position() {
    g_terminal.physical_row = k_unknown;
    g_terminal.physical_col = k_unknown;
}

bool terminal_cell_blank(const Cell& cell) { return cell.byte == k_blank || cell.byte == 0; }

void terminal_know_rows_blank(bool blank) {
    for (bool& row_blank : g_terminal.blank_rows) row_blank = blank;
}

// Draws the glyph of the model's cell; the caller knows the cell lies on the terminal.
void terminal_draw_cell(int row, int column) {
    terminal_place(row, column);
    const Cell& cell = g_terminal.grid[row][column];
    if (!g_terminal.glyphs_of_locale && !terminal_printable_ascii(cell.byte)) {
        terminal_prepare_glyphs();
    }
    const Glyph& glyph = g_terminal.glyphs[cell.byte];
    terminal_put({glyph.bytes, static_cast<std::size_t>(glyph.length)});
    if (!terminal_cell_blank(cell)) g_terminal.blank_rows[row] = false;
    if (column + 1 >= g_terminal.terminal_cols) {
        terminal_forget_position();
    } else {
        g_terminal.physical_col = column + 1;
    }
}

// Brings the terminal's cursor to the shown look the model wants, after what was composed,
// sending only what differs from what the terminal shows.
void terminal_show_look() {
    const ControlStrings& s = g_terminal.strings;
    const CursorForm form =
        g_terminal.look == CursorLook::insert ? CursorForm::block : CursorForm::underline;
    const bool hidden = g_terminal.shown_visibility != CursorVisibility::shown;
    switch (s.shapes) {
        case ShapeStrings::set_shape:
            if (hidden) terminal_put(s.cnorm);
            if (g_terminal.shown_form != form) {
                terminal_put(terminal_shape(form));
                terminal_set_shape_owed(true);
            }
            break;
        case ShapeStrings::visibility:
            if (hidden || g_terminal.shown_form != form) {
                terminal_put(form == CursorForm::block ? s.cvvis : s.cnorm);
            }
            break;
        case ShapeStrings::none:
            if (hidden) terminal_put(s.cnorm);
            break;
    }
    g_terminal.shown_visibility = CursorVisibility::shown;
    g_terminal.shown_form = form;
}

bool terminal_usable() { return g_terminal.open && !g_gone.load(); }

// Whether the grid is on the terminal, so that a change of the model is drawn there.
bool terminal_shows_grid() { return terminal_usable() && !g_terminal.notice_shown; }

// Makes what the terminal will show once the composed bytes are written agree with the
// model's cursor: a hidden cursor is hidden ahead of them, a shown one is put in its place and
// given its look after them. Between two writes only the model changes, so a hide and a show
// with nothing written between them cost nothing. The terminal's own cursor, before the
// program asked for any, is only put in its place.
void terminal_settle_cursor() {
    if (g_terminal.width == 0) return;  // nothing is drawn before a display mode
    if (g_terminal.look == CursorLook::hidden) {
        if (g_terminal.shown_visibility != CursorVisibility::hidden) {
            terminal_put_first(g_terminal.strings.civis);
            g_terminal.shown_visibility = CursorVisibility::hidden;
        }
        return;
    }
    if (terminal_inside(g_terminal.cursor_row, g_terminal.cursor_col)) {
        terminal_place(g_terminal.cursor_row, g_terminal.cursor_col);
    }
    if (g_terminal.look != CursorLook::own) terminal_show_look();
}

// The program is about to wait (or has composed a lot): the terminal is brought to what the
// model holds, cursor included, in one write.
void terminal_send() {
    if (terminal_shows_grid()) terminal_settle_cursor();
    terminal_write_output();
}

// At the end of an operation: what was composed goes out once there is much of it, so that a
// long stretch of output without a wait still reaches the terminal in large pieces.
void terminal_send_if_large() {
    constexpr std::size_t k_large_output = 4096;
    if (g_output_length.load(std::memory_order_acquire) >= k_large_output) terminal_send();
}

// Keypad transmit mode on, where the program wants it and the terminal has it.
void terminal_append_keypad_transmit() {
    if (!g_terminal.keypad_wanted || g_terminal.keypad_owed || g_terminal.strings.smkx.empty()) {
        return;
    }
    terminal_put(g_terminal.strings.smkx);
    terminal_set_keypad_owed(true);
}

// The terminal as the end and a stop leave it: the cursor shown in the terminal's own shape,
// and the keys sending what they send to the shell.
void terminal_append_given_back() {
    terminal_put(g_terminal.strings.cnorm);
    if (g_terminal.shape_owed) terminal_put(g_terminal.strings.shape_reset);
    terminal_set_shape_owed(false);
    g_terminal.shown_visibility = CursorVisibility::shown;
    g_terminal.shown_form = CursorForm::terminals_own;
    if (g_terminal.keypad_owed) terminal_put(g_terminal.strings.rmkx);
    terminal_set_keypad_owed(false);
}

// Draws the row's non-blank cells on a row the caller has blanked. A short gap of blanks
// between them is written out, as that costs fewer bytes than a cursor move.
void terminal_draw_row_cells(int row) {
    constexpr int k_longest_written_gap = 4;
    const int last_column = std::min(g_terminal.width, g_terminal.terminal_cols);
    int gap_start = k_unknown;
    for (int column = 0; column < last_column; ++column) {
        if (terminal_cell_blank(g_terminal.grid[row][column])) {
            if (gap_start == k_unknown) gap_start = column;
            continue;
        }
        const bool at_gap = g_terminal.physical_row == row && g_terminal.physical_col == gap_start;
        if (gap_start != k_unknown && at_gap && column - gap_start <= k_longest_written_gap) {
            for (int blank = gap_start; blank < column; ++blank) terminal_draw_cell(row, blank);
        }
        gap_start = k_unknown;
        terminal_draw_cell(row, column);
    }
}

// Blanks the terminal; clear homes its cursor. Where the scroll region is not known (at the
// start, after a resize or a stop) it is made the whole window first, so that line feeds may
// move the cursor down.
void terminal_append_clear() {
    if (!g_terminal.whole_window_scrolls && g_terminal.terminal_rows > 0) {
        terminal_put(terminal_csr(0, g_terminal.terminal_rows - 1));
        g_terminal.whole_window_scrolls = true;
    }
    terminal_put(g_terminal.strings.clear);
    terminal_put(g_terminal.strings.sgr0);
    g_terminal.physical_row = 0;
    g_terminal.physical_col = 0;
    terminal_know_rows_blank(true);
}

// The whole grid again from the model: what fits on the terminal as it is now.
void terminal_redraw() {
    terminal_append_clear();
    const int last_row = std::min(k_screen_rows, g_terminal.terminal_rows);
    for (int row = 0; row < last_row; ++row) terminal_draw_row_cells(row);
}

// Whether the window holds the grid's width and its rows of text.
bool terminal_window_fits() {
    return g_terminal.width == 0 || (g_terminal.terminal_cols >= g_terminal.width &&
                                     g_terminal.terminal_rows >= k_least_rows);
}

// The notice of a window too small, its words wrapped to the window's width, from the top;
// the cursor is hidden, as no question can be answered until the window grows.
void terminal_draw_notice() {
    char text[96];
    std::snprintf(text, sizeof text,
                  "HDRMEND needs %d x %d: enlarge the window, or press Ctrl+C to end.",
                  g_terminal.width, k_least_rows);
    terminal_append_clear();
    if (g_terminal.shown_visibility != CursorVisibility::hidden) {
        terminal_put(g_terminal.strings.civis);
        g_terminal.shown_visibility = CursorVisibility::hidden;
    }
    const int room_per_row = g_terminal.terminal_cols;
    const std::string_view notice = text;
    std::size_t start = 0;
    int row = 0;
    while (room_per_row > 0 && row < g_terminal.terminal_rows) {
        while (start < notice.size() && notice[start] == ' ') ++start;
        if (start >= notice.size()) break;
        const std::size_t room = static_cast<std::size_t>(room_per_row);
        std::size_t end = notice.size();
        std::size_t next = end;
        if (end - start > room) {
            const std::size_t space = notice.rfind(' ', start + room);
            end = space != std::string_view::npos && space > start ? space : start + room;
            next = end;
        }
        terminal_place(row, 0);
        terminal_put(notice.substr(start, end - start));
        if (end - start >= room) {
            terminal_forget_position();
        } else {
            g_terminal.physical_col = static_cast<int>(end - start);
        }
        start = next;
        ++row;
    }
    g_terminal.notice_rows = row;
    g_terminal.notice_shown = true;
}

// After the window changed (or was taken again): the grid when the window holds it (its
// cursor as the model wants it once written), else the notice.
void terminal_draw_window() {
    if (terminal_window_fits()) {
        g_terminal.notice_shown = false;
        terminal_redraw();
    } else {
        terminal_draw_notice();
    }
}

// Puts the terminal's cursor at the start of the row below what the terminal shows (the
// notice, or the grid as far as the window holds it), so that what the shell writes next
// has a row of its own; below the window's last row the terminal scrolls up one.
void terminal_place_below_text() {
    if (g_terminal.terminal_rows <= 0) return;
    int text_rows = 0;
    if (g_terminal.notice_shown) {
        text_rows = g_terminal.notice_rows;
    } else {
        const int shown_rows = std::min(k_screen_rows, g_terminal.terminal_rows);
        const int shown_columns = std::min(g_terminal.width, g_terminal.terminal_cols);
        for (int row = 0; row < shown_rows; ++row) {
            for (int column = 0; column < shown_columns; ++column) {
                if (!terminal_cell_blank(g_terminal.grid[row][column])) text_rows = row + 1;
            }
        }
    }
    if (text_rows < g_terminal.terminal_rows) {
        terminal_place(text_rows, 0);
        return;
    }
    terminal_place(g_terminal.terminal_rows - 1, 0);
    terminal_put(g_terminal.strings.ind);
    terminal_know_rows_blank(false);  // the terminal scrolled: the rows are not known now
}

bool terminal_read_size(int* rows, int* cols) {
    winsize size = {};
    if (ioctl(g_terminal.fd, TIOCGWINSZ, &size) != 0) return false;
    *rows = size.ws_row;
    *cols = size.ws_col;
    return true;
}

void terminal_update_size() {
    int rows = 0;
    int cols = 0;
    if (terminal_read_size(&rows, &cols)) {
        // A terminal may reset its scroll region when its rows change.
        if (rows != g_terminal.terminal_rows) g_terminal.whole_window_scrolls = false;
        g_terminal.terminal_rows = rows;
        g_terminal.terminal_cols = cols;
    }
}

// --- Keyboard bytes --------------------------------------------------------------------

void terminal_queue_keys(KeyOutput& decoded) {
    for (std::size_t i = 0; i < decoded.count; ++i) {
        const int tail = (g_terminal.key_head + g_terminal.key_count) % k_key_queue_size;
        g_terminal.key_queue[tail] = decoded.keys[i];
        ++g_terminal.key_count;
    }
    decoded.count = 0;
}

Keystroke terminal_queue_pop() {
    const Keystroke key = g_terminal.key_queue[g_terminal.key_head];
    g_terminal.key_head = (g_terminal.key_head + 1) % k_key_queue_size;
    --g_terminal.key_count;
    return key;
}

// How many bytes surely fit in the queue, however they decode.
int terminal_queue_room() {
    return (k_key_queue_size - g_terminal.key_count) / static_cast<int>(k_key_keys_per_call);
}

// Decodes the bytes the terminal holds into the queue (as many as surely fit; the rest wait
// in the terminal's buffer). The caller has seen the descriptor readable, so read() does not
// block.
void terminal_read_bytes() {
    const int room = terminal_queue_room();
    if (room <= 0) return;
    std::uint8_t bytes[k_key_queue_size];
    const ssize_t got = read(g_terminal.fd, bytes, static_cast<std::size_t>(room));
    if (got > 0) {
        KeyOutput decoded = {};
        const std::uint64_t now = host_clock_ms();
        for (ssize_t i = 0; i < got; ++i) {
            key_decoder_feed(g_terminal.decoder, bytes[i], now, decoded);
            terminal_queue_keys(decoded);
        }
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        terminal_mark_gone();
    }
}

// Waits up to `timeout_ms` (-1: without end) for a byte from the terminal or a signal;
// takes in what came. While the start of a key sequence waits for the rest of it, the wait
// is cut short so that a lone Esc becomes a key in its turn.
void terminal_wait(int timeout_ms) {
    const int sequence_wait = key_decoder_wait_ms(g_terminal.decoder, host_clock_ms());
    if (sequence_wait > 0 && (timeout_ms < 0 || sequence_wait < timeout_ms)) {
        timeout_ms = sequence_wait;
    }
    // A full queue (keys held while the window is too small) leaves the bytes in the
    // terminal's buffer, and the wait to signals: a readable terminal would end it at once.
    const int keyboard = terminal_queue_room() > 0 ? g_terminal.fd : -1;
    pollfd watched[2] = {{keyboard, POLLIN, 0}, {host_signals_wake_fd(), POLLIN, 0}};
    const int count = watched[1].fd >= 0 ? 2 : 1;
    const int ready = poll(watched, static_cast<nfds_t>(count), timeout_ms);
    if (ready == 0 && timeout_ms != 0 && !g_terminal.glyphs_of_locale) terminal_prepare_glyphs();
    if (ready > 0) {
        if (count == 2 && (watched[1].revents & POLLIN) != 0) host_signals_drain_wake();
        if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) terminal_read_bytes();
        if ((watched[0].revents & POLLNVAL) != 0) terminal_mark_gone();
    }
    KeyOutput decoded = {};
    key_decoder_flush_if_stale(g_terminal.decoder, host_clock_ms(), decoded);
    terminal_queue_keys(decoded);
}

// Takes in every byte the terminal holds now, as far as the queue has room, without
// waiting.
void terminal_take_typed_bytes() {
    while (!g_gone.load() && terminal_queue_room() > 0) {
        pollfd typed = {g_terminal.fd, POLLIN, 0};
        if (poll(&typed, 1, 0) <= 0 || (typed.revents & POLLIN) == 0) return;
        terminal_read_bytes();
    }
}

bool terminal_key_ready() { return g_terminal.key_count > 0 || g_gone.load(); }

// Whether a Ctrl+C waits among the held keys. The keys before it are dropped: the break
// ends the run, so they would never be handled.
bool terminal_break_key_waiting() {
    for (int i = 0; i < g_terminal.key_count; ++i) {
        const int at = (g_terminal.key_head + i) % k_key_queue_size;
        if (g_terminal.key_queue[at].character_code != k_break_character) continue;
        g_terminal.key_head = at;
        g_terminal.key_count -= i;
        return true;
    }
    return false;
}

Keystroke terminal_next_keystroke() {
    if (g_terminal.key_count == 0) return {k_break_character, 0};
    return terminal_queue_pop();
}

// The key strings the terminal's description names, which the decoder checks before its
// own forms (TERM may be right where the common forms are not).
void terminal_add_described_keys(TerminalType type, const TerminfoEntry& entry) {
    if (type == TerminalType::known) terminfo_add_keys(entry, g_terminal.decoder);
}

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

DisplayOpening terminal_refuse(int fd, const char* text) {
    if (fd >= 0) close(fd);
    std::snprintf(g_refusal, sizeof g_refusal, "%s", text);
    return {0, g_refusal};
}

bool terminal_in_grid(int row, int column) {
    return row >= 0 && row < k_screen_rows && column >= 0 && column < g_terminal.width;
}

// Whether typed keys wait unhandled: the notice stands (once the terminal is gone, its
// break characters are delivered whatever the window).
bool terminal_keys_held() { return terminal_usable() && g_terminal.notice_shown; }

// Whether the caller may take a key now: any key, or while keys are held only a Ctrl+C.
bool terminal_key_for_caller() {
    return terminal_keys_held() ? terminal_break_key_waiting() : terminal_key_ready();
}

// --- Stop and continue -----------------------------------------------------------------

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
    terminal_restore_modes(g_gone.load() ? TermiosRestore::at_once : TermiosRestore::drain_output);
    // What did not fit in the queue is dropped rather than left to the shell.
    tcflush(g_terminal.fd, TCIFLUSH);
    host_signals_stop_process();
    terminal_take_back();
}

// What the signal handlers recorded since the last operation: a hang-up ends all output; a
// stop request gives the terminal back and stops; a continue takes it again; a resize draws
// the grid again, or the notice.
void terminal_notice_events() {
    if (!g_terminal.open || g_gone.load()) return;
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
        char text[sizeof g_refusal];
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
    host_terminfo_find(type_name, g_description);
    const TerminfoEntry& entry = g_description.entry;
    const TerminalType type = entry.usable && !terminfo_flag(entry, TerminfoFlag::gn) &&
                                      !terminfo_flag(entry, TerminfoFlag::hc)
                                  ? TerminalType::known
                                  : TerminalType::unknown;
    if (type == TerminalType::known &&
        terminfo_string(entry, TerminfoString::cup).presence != TerminfoPresence::present) {
        char text[sizeof g_refusal];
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
    g_terminal.notice_shown = false;
    g_terminal.notice_rows = 0;
    terminal_forget_position();
    g_terminal.whole_window_scrolls = false;
    terminal_know_rows_blank(false);
    terminal_drop_output();
    g_terminal.key_head = 0;
    g_terminal.key_count = 0;
    key_decoder_reset(g_terminal.decoder);
    // How long the rest of a key sequence is waited for, as ncurses programs read it.
    const char* escape_delay = std::getenv("ESCDELAY");
    key_decoder_set_wait(g_terminal.decoder,
                         key_decoder_wait_of_text(escape_delay != nullptr ? escape_delay : ""));
    terminal_add_described_keys(type, entry);
    for (auto& row : g_terminal.grid) {
        for (Cell& cell : row) cell = {k_blank, k_plain_attribute};
    }

    terminal_enter_raw_mode();
    g_terminal.open = true;
    g_gone.store(false);
    g_device_fd.store(fd);
    g_crash_fd.store(fd);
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
    terminal_send_if_large();
}

void host_terminal_close() {
    if (!g_terminal.open) return;
    if (host_signals_hangup_seen()) terminal_mark_gone();
    const bool gone = g_gone.load();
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
    g_device_fd.store(-1);
    g_crash_fd.store(-1);
    host_signals_unwatch_terminal();
    terminal_restore_modes(g_gone.load() ? TermiosRestore::at_once : TermiosRestore::drain_output);
    // Keys typed but never read (during the closing pause, say) would be read by the shell
    // and run there.
    tcflush(g_terminal.fd, TCIFLUSH);
    close(g_terminal.fd);
    g_terminal.fd = -1;
    g_terminal.open = false;
}

bool host_terminal_lost() { return g_gone.load() || host_signals_hangup_seen(); }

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
    top_row = std::max(top_row, 0);
    bottom_row = std::min(bottom_row, k_screen_rows - 1);
    if (top_row > bottom_row) return;
    const int window_rows = bottom_row - top_row + 1;
    const bool blank_all = line_count <= 0 || line_count >= window_rows;
    const int moved = blank_all ? 0 : line_count;

    for (int row = top_row; row <= bottom_row; ++row) {
        for (int column = 0; column < k_grid_columns; ++column) {
            g_terminal.grid[row][column] = row + moved <= bottom_row && !blank_all
                                               ? g_terminal.grid[row + moved][column]
                                               : Cell{k_blank, fill_attribute};
        }
    }
    if (!terminal_shows_grid()) return;

    // The grid holds the window's width here; only its last row may lie below the window.
    // Rows the terminal already shows blank are not blanked again.
    const ControlStrings& s = g_terminal.strings;
    bool(&blank_rows)[k_screen_rows] = g_terminal.blank_rows;
    const int last_row = std::min(bottom_row, g_terminal.terminal_rows - 1);
    if (blank_all && top_row == 0 && bottom_row == k_screen_rows - 1) {
        if (std::find(blank_rows, blank_rows + last_row + 1, false) != blank_rows + last_row + 1) {
            terminal_place(0, 0);
            terminal_put(s.ed);
            terminal_know_rows_blank(true);
        }
    } else if (blank_all) {
        for (int row = top_row; row <= last_row; ++row) {
            if (blank_rows[row]) continue;
            terminal_place(row, 0);
            terminal_put(s.el);
            blank_rows[row] = true;
        }
    } else if (last_row < bottom_row) {
        // The window's scroll region would move the wrong rows: the rows on the terminal
        // are drawn again.
        for (int row = top_row; row <= last_row; ++row) {
            terminal_place(row, 0);
            terminal_put(s.el);
            blank_rows[row] = true;
            terminal_draw_row_cells(row);
        }
    } else {
        terminal_put(terminal_csr(top_row, bottom_row));
        terminal_put(terminal_cup(bottom_row, 0));
        for (int i = 0; i < moved; ++i) terminal_put(s.ind);
        terminal_put(terminal_csr(0, g_terminal.terminal_rows - 1));
        g_terminal.whole_window_scrolls = true;
        // Setting the region moves the cursor on many terminals.
        terminal_forget_position();
        for (int row = top_row; row <= bottom_row; ++row) {
            blank_rows[row] = row + moved <= bottom_row ? blank_rows[row + moved] : true;
        }
    }
    terminal_send_if_large();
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

void host_terminal_sleep_ms(int milliseconds) {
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

void host_terminal_bell() {
    if (!g_terminal.open) return;
    terminal_notice_events();
    if (!terminal_usable()) return;
    terminal_put(g_terminal.strings.bel);
    terminal_send_if_large();
}

int host_terminal_device() { return g_device_fd.load(); }

unsigned long host_terminal_write_calls() { return g_terminal.write_calls; }

void host_write_diagnostic(const char* text) {
    // The line may go to the same terminal: what the screen owes it goes first.
    if (g_terminal.open) terminal_send();
    std::string line = text;
    // With the terminal raw its output is not post-processed: a bare newline would not
    // return the carriage.
    line += g_terminal.open && isatty(STDERR_FILENO) ? "\r\n" : "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t written = write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (!(written < 0 && errno == EINTR)) {
            break;
        }
    }
}

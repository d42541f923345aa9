// The host terminal end to end: the terminal driver runs scripted operations in a pty and
// the tests look at the bytes it sent, the screen libvterm shows, the keys it read and the
// terminal modes it left.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/pty_screen.h"
#include "e2e/terminal_modes.h"

namespace {

// The grid the driver draws has 25 rows whatever the height of the window. In a window of 24 rows,
// row 24 lives in the model alone, so expected screens must be cut to the window, as labelled_grid
// does.
constexpr int k_screen_rows_in_test = 25;

// Control strings of xterm-256color as its terminfo entry has them.
constexpr const char* k_xterm_clear = "\x1b[H\x1b[2J";
// Selects the ASCII character set as well as plain attributes, so both halves must stay in this
// order for the byte comparisons.
constexpr const char* k_xterm_sgr0 = "\x1b(B\x1b[m";
constexpr const char* k_xterm_civis = "\x1b[?25l";
// Stops the blinking and then shows the cursor. Closing sends it even if the cursor is already
// visible, which is why it can stand twice in an expected string.
constexpr const char* k_xterm_cnorm = "\x1b[?12l\x1b[?25h";
constexpr const char* k_xterm_underline = "\x1b[4 q";  // Ss with 4
constexpr const char* k_xterm_block = "\x1b[2 q";      // Ss with 2
// Has the same bytes as k_xterm_block, so a comparison cannot tell them apart. The two names
// record why the sequence is expected: a block asked for by "show", or the shape handed back at
// the end.
constexpr const char* k_xterm_se = "\x1b[2 q";  // Se: the shape given back where no answer came
// The request for the terminal's cursor style (DECRQSS for DECSCUSR), where shapes are set.
constexpr const char* k_shape_request = "\x1bP$q q\x1b\\";
// Sent once at the start and undone by k_xterm_rmkx at the end. A terminal left in this mode would
// send the shell other sequences for its arrow and keypad keys.
constexpr const char* k_xterm_smkx = "\x1b[?1h\x1b=";  // keypad transmit mode on
constexpr const char* k_xterm_rmkx = "\x1b[?1l\x1b>";  // and off

// Puts the driver's path first and then one argument per operation, in the order the driver runs
// them. It takes an initializer list, so a test whose operations sit in a vector calls it with the
// leading ones and inserts the rest into the result.
std::vector<std::string> driver_arguments(std::initializer_list<std::string> operations) {
    std::vector<std::string> arguments = {TERMINAL_DRIVER};
    arguments.insert(arguments.end(), operations.begin(), operations.end());
    return arguments;
}

// Joins the parts with nothing between them. How an expected string is split into parts is for the
// reader alone: "a", "\r" and "a\r" compare the same.
std::string cat(std::initializer_list<std::string> parts) {
    std::string all;
    for (const std::string& part : parts) all += part;
    return all;
}

// Shows control bytes readably in failure messages.
std::string visible_bytes(const std::string& bytes) {
    std::string shown;
    // The loop variable is unsigned on purpose: with a signed char, the bytes of a UTF-8 glyph
    // would be negative, pass the test for values below 0x20 and be shown as control characters.
    for (const unsigned char c : bytes) {
        // Tested ahead of the general control range, which holds 0x1b too and would show it as ^[.
        if (c == 0x1b) {
            shown += "\\e";
        } else if (c < 0x20) {
            // Caret notation: byte 3 plus 64 is 67, so it shows as ^C, and a line feed, 10 plus
            // 64, shows as ^J.
            shown += "^" + std::string(1, static_cast<char>(c + 64));
        } else {
            shown.push_back(static_cast<char>(c));
        }
    }
    return shown;
}

// Whether the terminal was cleared after byte `since` and `text` was sent after that.
bool redrawn_since(const PtyScreen& screen, std::size_t since, const std::string& text) {
    // The text is searched for from the clear onwards, not from `since`. Text that stayed on the
    // screen looks the same as text drawn again, so the screen alone could not prove a redraw. The
    // clear looked for is xterm's, which ties this helper to runs with that terminal type.
    const std::size_t clear = screen.received.find(k_xterm_clear, since);
    return clear != std::string::npos && screen.received.find(text, clear) != std::string::npos;
}

// The whole row must match. Leading blanks count, so text drawn at column 4 is expected as "
// TOO", while a blank row is expected as an empty string.
bool row_is(const PtyScreen& screen, int row, const std::string& text) {
    return pty_screen_row_text(screen, row) == text;
}

// Gives each test a scratch folder and one pty screen. A test builds its options with driver(),
// runs them with start(), waits for text that proves the driver has got far enough, acts on the
// terminal, and then compares the screen, the bytes received and the report. What the driver
// reports goes to a file, so it never mixes with the bytes it draws.
class HostTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, not a pointer to a literal, because mkdtemp puts the folder's real
        // name over the X's in place.
        char pattern[] = "/tmp/host_terminal_e2e_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // Copied after mkdtemp has filled in the name; before that it would be the bare pattern.
        scratch = pattern;
    }

    void TearDown() override {
        // The driver is stopped before its folder is removed, since its stdout and in some tests
        // its stderr are files in there. The stop-and-continue test also relies on this line: it
        // returns while its driver is still in a long sleep.
        pty_screen_stop(screen);
        std::filesystem::remove_all(scratch);
    }

    // Options that run the driver with its reports in a file of the scratch folder.
    PtyScreenOptions driver(std::initializer_list<std::string> operations) {
        // Columns, rows, terminal type and locale keep their defaults here, and a test overrides
        // what it needs before start().
        PtyScreenOptions options;
        options.arguments = driver_arguments(operations);
        // Keeps the driver's report lines off the terminal, so that screen.received can be
        // compared byte for byte and the report can still be read after the terminal is gone.
        options.stdout_path = report_path();
        return options;
    }

    void start(const PtyScreenOptions& options) { ASSERT_TRUE(pty_screen_start(screen, options)); }

    std::string report_path() const { return scratch + "/report.txt"; }
    // Reads the file afresh on each call, so a test can poll it while the driver is still running.
    std::string report() const { return pty_screen_read_file(report_path()); }

    // Rows count from 0, as in the driver's operations. The row printed on failure is read after
    // the wait has given up, so it shows what stood there at that moment.
    void wait_for_row(int row, const std::string& text) {
        ASSERT_TRUE(
            pty_screen_wait_until(screen, [&](const PtyScreen& s) { return row_is(s, row, text); }))
            << "row " << row << " is \"" << pty_screen_row_text(screen, row) << "\"";
    }

    // The open refused with `line` on stderr: status 1, nothing sent, the modes untouched.
    void expect_refused(const std::string& stderr_path, const std::string& line) {
        // The exit code is meaningful once the program has ended, so callers run
        // pty_screen_wait_exit first.
        EXPECT_EQ(screen.exit_code, 1);
        // The whole of stderr is compared, with the newline added here; a second message would
        // fail the test.
        EXPECT_EQ(pty_screen_read_file(stderr_path), line + "\n");
        // Even one mode or cursor sequence counts as a failure: a refusal has to come before the
        // first byte is sent, or there would be something on the terminal to undo.
        EXPECT_EQ(screen.received, "") << "a refused start wrote to the terminal";
        termios modes = {};
        ASSERT_TRUE(pty_screen_terminal_modes(screen, &modes));
        expect_cooked(modes);
    }

    // For runs that must end by themselves with status 0. Tests that crash the driver or expect a
    // refusal call pty_screen_wait_exit directly, as their signal or status differs. The report is
    // complete once this returns, because the driver can add nothing more.
    void expect_clean_exit() {
        ASSERT_TRUE(pty_screen_wait_exit(screen));
        EXPECT_EQ(screen.exit_signal, 0);
        EXPECT_EQ(screen.exit_code, 0);
    }

    std::string scratch;
    PtyScreen screen;
};

// --- Exactly what is sent -------------------------------------------------------------------

struct OutputCase {
    // Becomes part of the test's name, so it must be unique in its table and hold letters, digits
    // and underscores only.
    const char* name;
    const char* term;
    // Positions count from 0 here and from 1 in the terminal's sequences: "text:3:5:abcdefghij" is
    // expected as ESC [4;6H followed by the letters. The bottom row of a scroll is part of its
    // window, so "scroll:0:23:1" sets the region 1;24.
    std::vector<std::string> operations;  // run after "open"; "close" follows
    // Includes what the start and the close send. Closing first moves the cursor to where the
    // model has it, so a run that never sets it ends with ESC [1;1H, a shorter move such as a
    // carriage return, or no move if it is there already.
    std::string expected;                 // every byte sent to the terminal
    // Stands last with a default, so that a case gives it only when it differs; the two cases
    // about a 24-row window do.
    int rows = k_screen_rows_in_test;     // the window's, 80 columns wide
};

// What "open", "mode:80", "hide" and a wait send on xterm-256color: the hidden cursor ahead of
// the scroll region made the whole window, the clear, the plain attributes and keypad
// transmit mode, and the request for the cursor style.
std::string xterm_start(int rows = k_screen_rows_in_test) {
    // The region follows the window, not the grid: 1;25 by default and 1;24 for 24 rows. The clear
    // leaves the cursor at the top left, and the cases build on that: text at row 4, column 0 is
    // reached with four line feeds and no cursor move.
    return cat({k_xterm_civis, "\x1b[1;" + std::to_string(rows) + "r", k_xterm_clear, k_xterm_sgr0,
                k_xterm_smkx, k_shape_request});
}

// Operations between two waits ("wait:0") reach the terminal together at the second; the
// cursor is drawn only as it stands there.
const OutputCase k_output_cases[] = {
    {"run_of_cells_costs_one_move_and_the_next_row_two_bytes",
     "xterm-256color",
     {"mode:80", "hide", "wait:0", "text:3:5:abcdefghij", "text:4:0:xyz", "text:4:3:uvw"},
     cat({xterm_start(), "\x1b[4;6Habcdefghij\r\nxyzuvw", "\x1b[1;1H", k_xterm_cnorm,
          k_xterm_rmkx})},
    {"rows_a_little_further_down_are_reached_by_line_feeds",
     "xterm-256color",
     {"mode:80", "hide", "wait:0", "text:4:0:a", "text:6:0:b", "text:11:0:c"},
     cat({xterm_start(), "\n\n\n\na\r\n\nb\x1b[12;1Hc", "\x1b[1;1H", k_xterm_cnorm, k_xterm_rmkx})},
    {"last_column_leaves_position_unknown",
     "xterm-256color",
     {"mode:80", "hide", "wait:0", "text:5:78:ab", "text:6:0:c"},
     cat({xterm_start(), "\x1b[6;79Hab\x1b[7;1Hc", "\x1b[1;1H", k_xterm_cnorm, k_xterm_rmkx})},
    {"narrow_mode_drops_cells_beyond_its_width",
     "xterm-256color",
     {"mode:40", "hide", "wait:0", "text:0:38:abc", "text:1:0:d"},
     cat({xterm_start(), "\x1b[1;39Hab\r\nd", "\x1b[1;1H", k_xterm_cnorm, k_xterm_rmkx})},
    {"hidden_cursor_moves_only_at_close",
     "xterm-256color",
     {"mode:80", "hide", "wait:0", "cursor:2:2", "wait:0", "cursor:7:7"},
     cat({xterm_start(), "\x1b[8;8H", k_xterm_cnorm, k_xterm_rmkx})},
    {"hidden_cursor_moves_when_shown",
     "xterm-256color",
     {"mode:80", "hide", "wait:0", "cursor:7:7", "show:6:7", "wait:0", "hide", "wait:0"},
     cat({xterm_start(), "\x1b[8;8H", k_xterm_cnorm, k_xterm_underline, k_xterm_civis,
          k_xterm_cnorm, k_xterm_se, k_xterm_rmkx})},
    {"hide_and_show_between_two_writes_send_nothing",
     "xterm-256color",
     {"mode:80", "hide", "wait:0", "show:6:7", "wait:0", "hide", "show:0:7", "show:6:7", "wait:0"},
     cat({xterm_start(), k_xterm_cnorm, k_xterm_underline, k_xterm_cnorm, k_xterm_se,
          k_xterm_rmkx})},
    {"shown_cursor_returns_once_per_write",
     "xterm-256color",
     {"mode:80", "hide", "wait:0", "show:6:7", "wait:0", "text:1:1:ab", "text:2:0:c", "wait:0"},
     cat({xterm_start(), k_xterm_cnorm, k_xterm_underline, "\x1b[2;2Hab\r\nc\x1b[1;1H",
          k_xterm_cnorm, k_xterm_se, k_xterm_rmkx})},
    {"hiding_goes_ahead_of_what_is_drawn",
     "xterm-256color",
     {"mode:80", "hide", "wait:0", "show:6:7", "wait:0", "hide", "text:0:0:ab", "wait:0"},
     cat({xterm_start(), k_xterm_cnorm, k_xterm_underline, k_xterm_civis, "ab", "\r", k_xterm_cnorm,
          k_xterm_se, k_xterm_rmkx})},
    {"insert_shape_then_normal_shape",
     "xterm-256color",
     {"mode:80", "hide", "wait:0", "show:0:7", "wait:0", "show:6:7", "wait:0"},
     cat({xterm_start(), k_xterm_cnorm, k_xterm_block, k_xterm_underline, k_xterm_cnorm, k_xterm_se,
          k_xterm_rmkx})},
    {"shape_kept_while_hidden",
     "xterm-256color",
     {"mode:80", "hide", "wait:0", "show:6:7", "wait:0", "hide", "wait:0", "show:6:7", "wait:0",
      "show:0:7", "wait:0", "hide", "wait:0", "show:0:7", "wait:0"},
     cat({xterm_start(), k_xterm_cnorm, k_xterm_underline, k_xterm_civis, k_xterm_cnorm,
          k_xterm_block, k_xterm_civis, k_xterm_cnorm, k_xterm_cnorm, k_xterm_se, k_xterm_rmkx})},
    {"close_resets_the_insert_shape",
     "xterm-256color",
     {"mode:80", "hide", "wait:0", "show:4:7", "wait:0"},
     cat({xterm_start(), k_xterm_cnorm, k_xterm_block, k_xterm_cnorm, k_xterm_se, k_xterm_rmkx})},
    {"scroll_uses_the_scroll_region",
     "xterm-256color",
     {"mode:80", "hide", "wait:0", "scroll:0:23:1"},
     cat({xterm_start(), "\x1b[1;24r\x1b[24;1H\n\x1b[1;25r", "\x1b[1;1H", k_xterm_cnorm,
          k_xterm_rmkx})},
    {"scroll_by_two_rows_of_a_window",
     "xterm-256color",
     {"mode:80", "hide", "wait:0", "scroll:5:10:2"},
     cat({xterm_start(), "\x1b[6;11r\x1b[11;1H\n\n\x1b[1;25r", "\x1b[1;1H", k_xterm_cnorm,
          k_xterm_rmkx})},
    {"blanking_the_grid_erases_to_the_end",
     "xterm-256color",
     {"mode:80", "hide", "wait:0", "text:2:0:x", "scroll:0:24:0"},
     cat({xterm_start(), "\n\nx", "\x1b[1;1H\x1b[J", k_xterm_cnorm, k_xterm_rmkx})},
    {"blanking_a_window_erases_the_rows_that_are_not_blank",
     "xterm-256color",
     {"mode:80", "hide", "wait:0", "text:3:0:p", "text:4:0:q", "scroll:3:4:0", "text:4:0:r",
      "scroll:3:4:9"},
     cat({xterm_start(), "\n\n\np\r\nq", "\x1b[4;1H\x1b[K\n\x1b[K", "r", "\r\x1b[K", "\x1b[1;1H",
          k_xterm_cnorm, k_xterm_rmkx})},
    {"blank_rows_are_not_blanked_again",
     "xterm-256color",
     {"mode:80", "hide", "wait:0", "scroll:0:24:0", "scroll:3:4:0", "text:6:0:z", "scroll:5:6:1",
      "scroll:5:5:0"},
     cat({xterm_start(), "\x1b[7;1Hz", "\x1b[6;7r\x1b[7;1H\n\x1b[1;25r", "\x1b[6;1H\x1b[K",
          "\x1b[1;1H", k_xterm_cnorm, k_xterm_rmkx})},
    {"linux_console_uses_the_very_visible_cursor",
     "linux",
     {"mode:80", "hide", "wait:0", "show:0:7", "wait:0", "show:6:7", "wait:0"},
     cat({"\x1b[?25l\x1b[?1c", "\x1b[1;25r\x1b[H\x1b[J\x1b[m\x0f", "\x1b[?25h\x1b[?8c",
          "\x1b[?25h\x1b[?0c", "\x1b[?25h\x1b[?0c"})},
    {"padding_is_dropped_and_missing_strings_fall_back",
     "vt100",
     {"mode:80", "hide", "wait:0", "text:0:2:a"},
     cat({"\x1b[?25l", "\x1b[1;25r\x1b[H\x1b[J\x1b[m\x0f", "\x1b[?1h\x1b=", "\x1b[1;3Ha",
          "\r\x1b[?25h", "\x1b[?1l\x1b>"})},
    {"unknown_terminal_gets_ansi_sequences",
     "hdrmend-no-such-terminal",
     {"mode:80", "hide", "wait:0", "show:0:7", "wait:0", "text:0:0:a", "wait:0", "scroll:0:23:1",
      "wait:0", "show:6:7", "wait:0"},
     cat({"\x1b[?25l", "\x1b[1;25r\x1b[H\x1b[2J\x1b[m", k_shape_request, "\x1b[?25h\x1b[2 q", "a\r",
          "\x1b[1;24r\x1b[24;1H\n\x1b[1;25r\x1b[1;1H", "\x1b[4 q", "\x1b[?25h\x1b[0 q"})},
    {"type_without_ss_that_takes_the_shape_sequence",
     "xterm-kitty",
     {"mode:80", "hide", "wait:0", "show:0:7", "wait:0", "show:6:7", "wait:0"},
     cat({"\x1b[?25l", "\x1b[1;25r\x1b[H\x1b[2J\x1b(B\x1b[m", "\x1b[?1h", k_shape_request,
          "\x1b[?12h\x1b[?25h\x1b[2 q", "\x1b[4 q", "\x1b[?12h\x1b[?25h\x1b[0 q", "\x1b[?1l"})},
    {"shape_sequence_rather_than_cvvis_where_the_type_takes_it",
     "screen",
     {"mode:80", "hide", "wait:0", "show:0:7", "wait:0", "show:6:7", "wait:0"},
     cat({"\x1b[?25l", "\x1b[1;25r\x1b[H\x1b[J\x1b[m\x0f", "\x1b[?1h\x1b=", k_shape_request,
          "\x1b[34h\x1b[?25h\x1b[2 q", "\x1b[4 q", "\x1b[34h\x1b[?25h\x1b[0 q\x1b[?1l\x1b>"})},
    {"type_with_neither_keeps_one_cursor",
     "vt220",
     {"mode:80", "hide", "wait:0", "show:0:7", "wait:0", "show:6:7", "wait:0"},
     cat({"\x1b[?25l", "\x1b[1;25r\x1b[H\x1b[J\x1b[m\x1b(B", "\x1b[?25h", "\x1b[?25h"})},
    {"window_of_24_rows_scrolls_its_24_rows",
     "xterm-256color",
     {"mode:80", "hide", "wait:0", "scroll:0:23:1"},
     cat({xterm_start(24), "\x1b[1;24r\x1b[24;1H\n\x1b[1;24r", "\x1b[1;1H", k_xterm_cnorm,
          k_xterm_rmkx}),
     24},
    {"row_25_stays_in_the_model_on_24_rows",
     "xterm-256color",
     {"mode:80", "hide", "wait:0", "text:24:0:x", "scroll:24:24:0", "text:23:0:y", "scroll:0:24:0"},
     cat({xterm_start(24), "\x1b[24;1Hy", "\x1b[1;1H\x1b[J", k_xterm_cnorm, k_xterm_rmkx}),
     24},
};

// GoogleTest finds this overload through the type's namespace and prints the case by name. Without
// it a failure would show the struct as raw bytes.
void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

// Joins the shared fixture with one row of the case table, which the test body reads through
// GetParam().
class HostTerminalOutput : public HostTerminal, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(HostTerminalOutput, SendsExactlyTheseBytes) {
    const OutputCase& c = GetParam();
    // Called with no operations for the sake of the report path; the arguments are put together
    // below because the case keeps its operations in a vector.
    PtyScreenOptions options = driver({});
    options.arguments = driver_arguments({"open"});
    options.arguments.insert(options.arguments.end(), c.operations.begin(), c.operations.end());
    // Added here and not in the table, so every expected string must end with what closing sends.
    options.arguments.push_back("close");
    options.term = c.term;
    options.rows = c.rows;
    start(options);
    // The bytes are compared after the exit, as the closing sequences are among them.
    expect_clean_exit();
    // Both sides go through visible_bytes, so a mismatch prints as readable text and does not act
    // on the terminal the tests run in.
    EXPECT_EQ(visible_bytes(screen.received), visible_bytes(c.expected));
}

INSTANTIATE_TEST_SUITE_P(ComposedOutput, HostTerminalOutput, ::testing::ValuesIn(k_output_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- How many writes -----------------------------------------------------------------------

struct WriteCountCase {
    const char* name;
    // "writes" reports the number of writes so far, not since the last report: two reports with
    // nothing new between them give "writes 1" twice.
    std::vector<std::string> operations;  // run after "open"; each "writes" reports the count
    // The test puts the "opened 80" line in front, and each line in here needs its own newline.
    std::string report;                   // what follows "opened 80"
};

// Eight rows of 80 letters drawn eight times over after a wait, then another wait: 5,120 glyphs
// and their row moves, more than the 4 KiB at which output goes out without a wait, less than
// twice that.
std::vector<std::string> rows_drawn_over_and_over() {
    // The wait sends what opening has to say as write number 1, so that the counts after it belong
    // to the rows alone.
    std::vector<std::string> operations = {"mode:80", "hide", "wait:0"};
    for (int round = 0; round < 8; ++round) {
        for (int row = 0; row < 8; ++row) {
            // The letter moves on by one with each round, so no cell keeps its glyph from one
            // round to the next. Row 0 is drawn with a, then b, up to h; row 7 starts at h and
            // ends at o.
            operations.push_back("text:" + std::to_string(row) + ":0:" +
                                 std::string(80, static_cast<char>('a' + (row + round) % 26)));
        }
    }
    // Expected to report 2: the first wait, and one piece sent when the held output passed the
    // limit.
    operations.push_back("writes");
    operations.push_back("wait:0");
    // Expected to report 3: the wait before it sends what was left after the large piece.
    operations.push_back("writes");
    return operations;
}

// The opening sequences are held back like the rest, which is why the first case can report 0
// after "open", "mode" and "hide". The cases with "wait:0" report one write for the opening and
// the drawing together.
const WriteCountCase k_write_count_cases[] = {
    {"operations_alone_write_nothing",
     {"mode:80", "hide", "text:0:0:abc", "cursor:5:5", "show:6:7", "scroll:0:23:1", "hide",
      "writes"},
     "writes 0\n"},
    {"a_wait_writes_what_came_before_it_once",
     {"mode:80", "hide", "text:0:0:abc", "show:6:7", "wait:0", "writes"},
     "writes 1\n"},
    {"the_sleep_is_a_wait_too", {"mode:80", "text:0:0:abc", "sleep:1", "writes"}, "writes 1\n"},
    {"a_wait_after_nothing_new_writes_nothing",
     {"mode:80", "wait:0", "writes", "wait:0", "sleep:1", "writes"},
     "writes 1\nwrites 1\n"},
    {"a_hide_and_a_show_between_waits_write_nothing",
     {"mode:80", "show:6:7", "wait:0", "hide", "show:6:7", "wait:0", "writes"},
     "writes 1\n"},
    {"much_output_without_a_wait_goes_out_in_large_pieces", rows_drawn_over_and_over(),
     "writes 2\nwrites 3\n"},
    {"the_end_writes_once", {"mode:80", "text:0:0:abc", "close", "writes"}, "writes 1\n"},
};

void PrintTo(const WriteCountCase& c, std::ostream* out) { *out << c.name; }

class HostTerminalWrites : public HostTerminal,
                           public ::testing::WithParamInterface<WriteCountCase> {};

TEST_P(HostTerminalWrites, OutputIsWrittenOnlyAtWaitsTheEndAndInLargePieces) {
    const WriteCountCase& c = GetParam();
    PtyScreenOptions options = driver({});
    // No "close" is added, unlike in the output cases: closing writes too, so the case that counts
    // that write carries its own "close" ahead of "writes".
    options.arguments = driver_arguments({"open"});
    options.arguments.insert(options.arguments.end(), c.operations.begin(), c.operations.end());
    start(options);
    expect_clean_exit();
    // The first line comes from "open" and gives the width chosen; the default window gives 80.
    EXPECT_EQ(report(), "opened 80\n" + c.report);
}

INSTANTIATE_TEST_SUITE_P(WriteCounts, HostTerminalWrites, ::testing::ValuesIn(k_write_count_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- Glyphs ---------------------------------------------------------------------------------

struct GlyphCase {
    std::uint8_t byte;
    // Expected where the locale is a working UTF-8 one.
    char32_t unicode;
    char32_t ascii;
};

// Takes in bytes that a terminal would obey or drop if they were sent raw: 0, 1, 3 and 127 must
// show as glyphs or a blank. Bytes 0 and 255 look alike on the screen, but in UTF-8 the first is a
// space and the second a no-break space.
constexpr GlyphCase k_glyph_cases[] = {
    {0, U' ', U' '},        {1, U'\u263A', U'o'},   {3, U'\u2665', U'v'},   {65, U'A', U'A'},
    {127, U'\u2302', U'^'}, {130, U'\u00E9', U'e'}, {176, U'\u2591', U'#'}, {196, U'\u2500', U'-'},
    {219, U'\u2588', U'#'}, {255, U'\u00A0', U' '},
};

struct LocaleCase {
    const char* name;
    const char* lang;
    // Says which glyph column is expected, not what the locale's name claims: the case whose name
    // ends in UTF-8 but which is not installed has false here and must get the ASCII glyphs.
    bool utf8;
};

void PrintTo(const LocaleCase& c, std::ostream* out) { *out << c.name; }

class HostTerminalGlyphs : public HostTerminal, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(HostTerminalGlyphs, BytesShowTheirCodePage437Glyphs) {
    PtyScreenOptions options = driver({});
    options.arguments = driver_arguments({"open", "mode:80", "hide"});
    // Places the cases side by side on row 2, the first at column 0. The second loop starts again
    // from 0 and goes through the table in the same order, which is what pairs a cell with its
    // case.
    int column = 0;
    for (const GlyphCase& g : k_glyph_cases) {
        options.arguments.push_back("cell:2:" + std::to_string(column++) + ":" +
                                    std::to_string(g.byte));
    }
    options.arguments.push_back("close");
    options.lang = GetParam().lang;
    start(options);
    expect_clean_exit();
    column = 0;
    for (const GlyphCase& g : k_glyph_cases) {
        SCOPED_TRACE("byte " + std::to_string(g.byte));
        // Compared as plain numbers, so that a failure prints two code points.
        EXPECT_EQ(static_cast<std::uint32_t>(pty_screen_cell(screen, 2, column++)),
                  static_cast<std::uint32_t>(GetParam().utf8 ? g.unicode : g.ascii));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Locales, HostTerminalGlyphs,
    ::testing::Values(LocaleCase{"utf8", "C.UTF-8", true}, LocaleCase{"ascii", "C", false},
                      LocaleCase{"utf8_locale_not_installed", "xx_NOWHERE.UTF-8", false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// --- Scrolling on the screen ----------------------------------------------------------------

struct ScrollCase {
    const char* name;
    // Written as scroll:top:bottom:count with both rows included. For "scroll:5:10:2", rows 7 to
    // 10 move up to 5 to 8, rows 9 and 10 become blank, and rows 4 and 11 stay. A count of 0
    // blanks the whole window.
    const char* operation;
    // A selection is enough: the rows at both ends of the window, the freed ones, and the
    // neighbours outside it that must not move.
    std::vector<std::pair<int, std::string>> rows;  // row -> its text afterwards
};

// Pads the number to two digits, giving "row 07" and "row 10", so that labels have the same length
// and one drawn over another leaves nothing behind.
std::string row_label(int row) {
    return "row " + std::string(row < 10 ? "0" : "") + std::to_string(row);
}

const ScrollCase k_scroll_cases[] = {
    {"rows_0_to_23_by_one",
     "scroll:0:23:1",
     {{0, "row 01"}, {22, "row 23"}, {23, ""}, {24, "row 24"}}},
    {"window_by_two",
     "scroll:5:10:2",
     {{4, "row 04"}, {5, "row 07"}, {8, "row 10"}, {9, ""}, {10, ""}, {11, "row 11"}}},
    {"whole_grid_blanked", "scroll:0:24:0", {{0, ""}, {12, ""}, {24, ""}}},
};

void PrintTo(const ScrollCase& c, std::ostream* out) { *out << c.name; }

class HostTerminalScroll : public HostTerminal, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(HostTerminalScroll, RowsMoveAndFreedRowsAreBlank) {
    PtyScreenOptions options = driver({});
    options.arguments = driver_arguments({"open", "mode:80", "hide"});
    // Fills the whole grid first, so that after the scroll the text of a row tells which row it
    // came from.
    for (int row = 0; row < k_screen_rows_in_test; ++row) {
        options.arguments.push_back("text:" + std::to_string(row) + ":0:" + row_label(row));
    }
    options.arguments.push_back(GetParam().operation);
    options.arguments.push_back("close");
    start(options);
    expect_clean_exit();
    // Only the rows listed in the case are looked at.
    for (const auto& [row, text] : GetParam().rows) {
        EXPECT_EQ(pty_screen_row_text(screen, row), text) << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(ScrollRegions, HostTerminalScroll, ::testing::ValuesIn(k_scroll_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- Resize ---------------------------------------------------------------------------------

// Row `row` of a grid of `width` columns with its number at both ends.
std::string labelled_row(int row, int width) {
    const std::string number = (row < 10 ? "0" : "") + std::to_string(row);
    // The two labels take three cells each, so a width of 80 leaves 74 blanks between them. The
    // width must be at least 6: a smaller one would turn negative and become a huge count in the
    // cast. The label at the right end shows that the row was drawn to its full width.
    return "r" + number + std::string(static_cast<std::size_t>(width - 6), ' ') + "e" + number;
}

// The rows a window of this height can show: 24 rows give r00 to r23, and a window taller than the
// grid still gives 25.
std::vector<std::string> labelled_grid(int width, int rows) {
    std::vector<std::string> grid;
    for (int row = 0; row < std::min(rows, k_screen_rows_in_test); ++row) {
        grid.push_back(labelled_row(row, width));
    }
    return grid;
}

// Takes 66 cells and so fits on one row at 79 columns. The size named is the one the display mode
// needs, so the 40-column case expects "40 x 24" instead.
const char* const k_notice_80 =
    "HDRMEND needs 80 x 24: enlarge the window, or press Ctrl+C to end.";

struct ResizeCase {
    const char* name;
    // Decides when the window is too small: it needs this many columns and 24 rows.
    int width;                        // the display mode
    int columns, rows;                // the window at the start, and again at the end
    int small_columns, small_rows;    // the window in between
    // Where the text wraps depends on the columns of the small window. At 30 columns the first
    // row, up to "enlarge", fills exactly 30 cells.
    std::vector<std::string> notice;  // its rows; empty: the window still holds the grid
};

// Sizes on both sides of the limits: 79 columns or 23 rows are too few for 80 x 24, while 24 rows
// are enough. The last case loses 20 columns that the 40-column grid did not use, so no notice may
// appear.
const ResizeCase k_resize_cases[] = {
    {"narrower_than_80", 80, 80, 25, 79, 25, {k_notice_80}},
    {"shorter_than_24", 80, 80, 25, 80, 23, {k_notice_80}},
    {"words_wrapped_at_30_by_20",
     80,
     80,
     25,
     30,
     20,
     {"HDRMEND needs 80 x 24: enlarge", "the window, or press Ctrl+C to", "end."}},
    {"narrower_than_40",
     40,
     40,
     25,
     39,
     25,
     {"HDRMEND needs 40 x 24: enlarge the", "window, or press Ctrl+C to end."}},
    {"24_rows_hold_the_grid", 80, 80, 25, 80, 24, {}},
    {"40_columns_of_a_wider_window", 40, 60, 25, 40, 24, {}},
};

void PrintTo(const ResizeCase& c, std::ostream* out) { *out << c.name; }

class HostTerminalResize : public HostTerminal, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(HostTerminalResize, TooSmallShowsTheNoticeAndGrowingBackShowsTheGridExactly) {
    const ResizeCase& c = GetParam();
    PtyScreenOptions options = driver({});
    options.arguments = driver_arguments({"open", "mode:" + std::to_string(c.width), "hide"});
    for (int row = 0; row < k_screen_rows_in_test; ++row) {
        options.arguments.push_back("text:" + std::to_string(row) +
                                    ":0:" + labelled_row(row, c.width));
    }
    // The middle of the grid, 40 or 20, which is inside the small windows that still hold the
    // grid, so the cursor can be checked there as well.
    const int cursor_column = c.width / 2;
    options.arguments.push_back("cursor:12:" + std::to_string(cursor_column));
    // "key" keeps the driver waiting with the grid on display while the window changes size; the
    // "x" typed at the end lets it go on to "close".
    for (const char* operation : {"show:6:7", "key", "close"}) {
        options.arguments.push_back(operation);
    }
    options.columns = c.columns;
    options.rows = c.rows;
    start(options);
    // The position, visibility and underline shape must be right together, since a redraw that
    // left the cursor at the end of the last row drawn would still show the right text.
    const auto cursor_back = [&](const PtyScreen& s) {
        const PtyCursor cursor = pty_screen_cursor(s);
        return cursor.visible && cursor.row == 12 && cursor.column == cursor_column &&
               cursor.shape == VTERM_PROP_CURSORSHAPE_UNDERLINE;
    };
    // The first drawing has to be complete before the byte count is taken below, or the rest of it
    // would pass for output caused by the resize.
    ASSERT_TRUE(pty_screen_wait_until(screen, [&](const PtyScreen& s) {
        return cursor_back(s) && pty_screen_shows_only(s, labelled_grid(c.width, c.rows));
    })) << "the grid was not drawn";

    // Splits what was received: the bytes from here on are the answer to the smaller window.
    const std::size_t before_shrink = screen.received.size();
    pty_screen_resize(screen, c.small_columns, c.small_rows);
    if (c.notice.empty()) {
        ASSERT_TRUE(pty_screen_wait_until(screen, [&](const PtyScreen& s) {
            // The rows on the screen could match without a redraw, so the clear and a new r00 are
            // looked for among the bytes sent since the resize.
            return redrawn_since(s, before_shrink, "r00") && cursor_back(s) &&
                   pty_screen_shows_only(s, labelled_grid(c.width, c.small_rows));
        })) << "the grid was not drawn again";
    } else {
        ASSERT_TRUE(pty_screen_wait_until(screen, [&](const PtyScreen& s) {
            // The cursor has to be hidden while the notice stands in place of the grid.
            return pty_screen_shows_only(s, c.notice) && !pty_screen_cursor(s).visible;
        })) << "no notice";
    }
    const std::string redraw = screen.received.substr(before_shrink);
    // Looks at the bytes because the final screen could hide the mistake: a move to a row below
    // the window ends on its last row, where a later drawing may cover it.
    if (c.small_rows < k_screen_rows_in_test) {
        EXPECT_EQ(redraw.find("r24"), std::string::npos) << "drew a row the window has not";
    }
    if (!c.notice.empty()) {
        // A grid drawn first and then replaced by the notice would leave the right screen, so the
        // bytes are searched too.
        EXPECT_EQ(redraw.find("r00"), std::string::npos) << "drew the grid";
    }

    pty_screen_resize(screen, c.columns, c.rows);
    // The cursor is part of the condition, since the notice had hidden it.
    ASSERT_TRUE(pty_screen_wait_until(screen, [&](const PtyScreen& s) {
        return cursor_back(s) && pty_screen_shows_only(s, labelled_grid(c.width, c.rows));
    })) << "the grid did not come back";
    pty_screen_type(screen, "x");
    expect_clean_exit();
}

INSTANTIATE_TEST_SUITE_P(ResizeSteps, HostTerminalResize, ::testing::ValuesIn(k_resize_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(HostTerminal, OutputWhileTooSmallGoesIntoTheModelAndAppearsWhenItGrows) {
    PtyScreenOptions options = driver({});
    // With "break" and "waitbreak" the driver stops until a signal comes, which lets the test
    // choose the moment at which the later operations run.
    options.arguments = driver_arguments({"open", "mode:80", "hide", "break"});
    for (int row = 0; row < k_screen_rows_in_test; ++row) {
        options.arguments.push_back("text:" + std::to_string(row) + ":0:" + row_label(row));
    }
    // "say:done" puts a line into the report after the scroll and the text. The report is the one
    // place to learn that they have run, as the screen must not change. "key" then keeps the
    // driver open until the window has grown.
    for (const char* operation :
         {"waitbreak", "scroll:0:23:1", "text:23:0:AFTER", "say:done", "key", "close"}) {
        options.arguments.push_back(operation);
    }
    start(options);
    // The last row is waited for, so that the whole grid is drawn before the window shrinks.
    wait_for_row(24, row_label(24));
    pty_screen_resize(screen, 30, 20);
    wait_for_row(0, "HDRMEND needs 80 x 24: enlarge");
    // Taken with the notice up; while the driver scrolls and writes into the model, this count
    // must not grow.
    const std::size_t before_output = screen.received.size();

    // The break lets the driver go on while the window is still too small.
    ASSERT_EQ(kill(screen.child, SIGINT), 0);
    // Polls the report, not the screen. "break 1" shows that the signal arrived once, and "done"
    // that the driver has passed the scroll and the text.
    ASSERT_TRUE(pty_screen_wait_until(
        screen, [&](const PtyScreen&) { return report() == "opened 80\nbreak 1\ndone\n"; }));
    EXPECT_EQ(screen.received.size(), before_output) << "drew while the window was too small";

    pty_screen_resize(screen, 80, 25);
    // This text was written while the notice was up, so it can come only from the model.
    wait_for_row(23, "AFTER");
    // The scroll covered rows 0 to 23 and moved them up by one: row 0 now holds label 1, row 22
    // label 23, and row 23 was freed for AFTER. Row 24 lies outside the scroll and keeps its own
    // label.
    EXPECT_EQ(pty_screen_row_text(screen, 0), row_label(1));
    EXPECT_EQ(pty_screen_row_text(screen, 22), row_label(23));
    EXPECT_EQ(pty_screen_row_text(screen, 24), row_label(24));
    pty_screen_type(screen, "x");
    expect_clean_exit();
}

struct HeldKeysCase {
    const char* name;
    const char* typed;    // while the window is too small
    // False where the key must be delivered with the window still too small.
    bool grow;            // the window is made large enough again afterwards
    // "keys:2" reads two keys and reports them on one line, "key" reads a single one.
    const char* reading;  // the driver's operation
    // One report line without its newline; the test adds that and the "opened 80" line before it.
    const char* report;
};

// The two cases show opposite orders. Ordinary keys wait for the window and come as typed, 97
// before 98. Ctrl+C is typed last but read first, so that the user can end the program as the
// notice says.
const HeldKeysCase k_held_keys_cases[] = {
    {"wait_for_the_window_then_come_in_order", "ab", true, "keys:2", "key 97 98"},
    {"ctrl_c_goes_ahead_of_them", "ab\x03", false, "key", "key 3"},
};

void PrintTo(const HeldKeysCase& c, std::ostream* out) { *out << c.name; }

class HostTerminalHeldKeys : public HostTerminal,
                             public ::testing::WithParamInterface<HeldKeysCase> {};

TEST_P(HostTerminalHeldKeys, KeysTypedWhileTooSmallWait) {
    const HeldKeysCase& c = GetParam();
    start(driver({"open", "mode:80", "hide", "text:0:0:READY", c.reading, "close"}));
    // Seeing READY means that the driver has opened the terminal and drawn, so the resize meets a
    // running program.
    wait_for_row(0, "READY");
    pty_screen_resize(screen, 30, 20);
    // The keys are typed after the notice is up; sent earlier, they might be read as ordinary
    // input before the window had shrunk.
    wait_for_row(0, "HDRMEND needs 80 x 24: enlarge");
    pty_screen_type(screen, c.typed);
    if (c.grow) {
        pty_screen_resize(screen, 80, 25);
        wait_for_row(0, "READY");
    }
    // In the case that does not grow the window, a driver that held back Ctrl+C as well would not
    // end, and the wait here would fail.
    expect_clean_exit();
    EXPECT_EQ(report(), std::string("opened 80\n") + c.report + "\n");
}

INSTANTIATE_TEST_SUITE_P(KeysHeldWhileSmall, HostTerminalHeldKeys,
                         ::testing::ValuesIn(k_held_keys_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- Keyboard -------------------------------------------------------------------------------

TEST_F(HostTerminal, ControlKeysArriveAsBytesInTypedOrder) {
    // The keys are typed while the driver sleeps: they wait in the terminal's buffer.
    start(driver({"open", "mode:80", "hide", "text:0:0:READY", "sleep:300", "keys:9", "close"}));
    wait_for_row(0, "READY");
    // The literal is split after \x03 because b is a hexadecimal digit and would otherwise become
    // part of the escape. In ordinary terminal modes, several of these bytes would interrupt,
    // suspend, stop or restart output, or quit, and the carriage return would arrive as a line
    // feed.
    pty_screen_type(screen,
                    "a\x03"
                    "b\x1a\x13\x11\x1c\r\n");
    expect_clean_exit();
    // Nine keys for "keys:9", with Ctrl+C as byte 3 in second place: in a large enough window it
    // keeps its turn. The separate 13 and 10 show that carriage return and line feed are not
    // folded into one.
    EXPECT_EQ(report(), "opened 80\nkey 97 3 98 26 19 17 28 13 10\n");
}

TEST_F(HostTerminal, WaitForInputEndsWhenAKeyIsTyped) {
    start(driver({"open", "mode:80", "hide", "text:0:0:READY", "waitkey", "key", "close"}));
    wait_for_row(0, "READY");
    pty_screen_type(screen, "q");
    expect_clean_exit();
    // "ready" comes from the wait and 113 is the letter q: the wait must leave the key unread for
    // the operation after it.
    EXPECT_EQ(report(), "opened 80\nready\nkey 113\n");
}

class HostTerminalBreak : public HostTerminal, public ::testing::WithParamInterface<int> {};

TEST_P(HostTerminalBreak, SignalCallsTheBreakHandlerAndEndsTheWait) {
    start(driver({"open", "mode:80", "hide", "break", "text:0:0:READY", "waitbreak", "close"}));
    wait_for_row(0, "READY");
    // Sent once READY is on the screen. "break" stands ahead of that text in the arguments, so the
    // signal cannot come before it has run.
    ASSERT_EQ(kill(screen.child, GetParam()), 0);
    expect_clean_exit();
    // Together with the clean exit this shows that the signal was handled: left to its default
    // action, either signal would have ended the driver.
    EXPECT_EQ(report(), "opened 80\nbreak 1\n");
}

INSTANTIATE_TEST_SUITE_P(BreakSignals, HostTerminalBreak, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& param_info) {
                             // The names stand in for the signal numbers. With two values in the
                             // list, what is not SIGINT is SIGTERM; a third signal would need a
                             // name of its own here.
                             return param_info.param == SIGINT ? "interrupt" : "terminate";
                         });

// --- A terminal that goes away ----------------------------------------------------------------

TEST_F(HostTerminal, LostTerminalDeliversBreakCharacterAndEndsWithoutHanging) {
    start(driver(
        {"open", "mode:80", "hide", "text:0:0:READY", "key", "text:1:0:AFTER", "key", "close"}));
    wait_for_row(0, "READY");
    // The driver is waiting in its first "key" or about to, so the loss has to end that read.
    pty_screen_close_master(screen);
    expect_clean_exit();
    // Both reads give 3, the byte of Ctrl+C: the loss is reported again on each later read and
    // does not block. The drawing between them has nowhere to go and must not fail the run, which
    // still ends with status 0.
    EXPECT_EQ(report(), "opened 80\nkey 3\nkey 3\n");
}

// --- Terminal modes -------------------------------------------------------------------------

class HostTerminalModes : public HostTerminal, public ::testing::WithParamInterface<const char*> {};

// The parameter is the driver's last operation, so the same checks cover an ordinary close and a
// crash.
TEST_P(HostTerminalModes, RawWhileOpenAndRestoredAtTheEnd) {
    start(driver({"open", "mode:80", "hide", "text:0:0:READY", "key", GetParam()}));
    wait_for_row(0, "READY");
    termios modes = {};
    // Read while the driver waits in "key"; READY on the screen shows that it has already set the
    // modes up.
    ASSERT_TRUE(pty_screen_terminal_modes(screen, &modes));
    expect_raw(modes);
    EXPECT_FALSE(pty_screen_cursor(screen).visible);

    pty_screen_type(screen, "x");
    // Waits for the end without asking for status 0, since the crash ends with a signal.
    ASSERT_TRUE(pty_screen_wait_exit(screen));
    ASSERT_TRUE(pty_screen_terminal_modes(screen, &modes));
    expect_cooked(modes);
    EXPECT_TRUE(pty_screen_cursor(screen).visible);
}

INSTANTIATE_TEST_SUITE_P(RunEndings, HostTerminalModes, ::testing::Values("close", "crash"),
                         [](const auto& param_info) { return std::string(param_info.param); });

TEST_F(HostTerminal, CrashEndsWithItsOwnSignal) {
    start(driver({"open", "mode:80", "crash"}));
    ASSERT_TRUE(pty_screen_wait_exit(screen));
    // The handler that gives the terminal back must let the signal take its course afterwards, so
    // that the parent sees an abort and not an ordinary exit status.
    EXPECT_EQ(screen.exit_signal, SIGABRT);
}

TEST_F(HostTerminal, CrashStillWritesWhatWasDrawnSinceTheLastWait) {
    start(driver({"open", "mode:80", "hide", "wait:0", "text:0:0:DRAWN", "text:3:4:TOO", "writes",
                  "crash"}));
    ASSERT_TRUE(pty_screen_wait_exit(screen));
    EXPECT_EQ(screen.exit_signal, SIGABRT);
    // The one write is that of "wait:0". It proves that the two texts were still held back at this
    // point, so their appearance on the screen is the work of the crash handling.
    EXPECT_EQ(report(), "opened 80\nwrites 1\n") << "drawn before the crash, not written";
    EXPECT_EQ(pty_screen_row_text(screen, 0), "DRAWN");
    // Four blanks, because the text was drawn at column 4.
    EXPECT_EQ(pty_screen_row_text(screen, 3), "    TOO");
    EXPECT_TRUE(pty_screen_cursor(screen).visible);
    termios modes = {};
    ASSERT_TRUE(pty_screen_terminal_modes(screen, &modes));
    expect_cooked(modes);
}

struct CrashCase {
    const char* name;
    std::vector<std::string> operations;  // after "open", "mode:80", "hide", "wait:0"
    // Compared with the end of what was received, so it has to hold the full closing sequence and
    // nothing from the drawing before it.
    std::string last_bytes;               // what the crash restore sends
};

// A crash also sends the plain attributes, which an ordinary close does not. The shape is given
// back only if one was set: the first case shows no cursor and expects no Se, the second sets the
// block and expects it between cnorm and rmkx.
const CrashCase k_crash_cases[] = {
    {"keys_given_back", {}, cat({k_xterm_sgr0, k_xterm_cnorm, k_xterm_rmkx})},
    {"and_the_users_own_shape",
     {"show:0:7", "wait:0"},
     cat({k_xterm_sgr0, k_xterm_cnorm, k_xterm_se, k_xterm_rmkx})},
};

void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.name; }

class HostTerminalCrash : public HostTerminal, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(HostTerminalCrash, RestoreGivesTheTerminalBack) {
    const CrashCase& c = GetParam();
    PtyScreenOptions options = driver({"open", "mode:80", "hide", "wait:0"});
    options.arguments.insert(options.arguments.end(), c.operations.begin(), c.operations.end());
    options.arguments.push_back("crash");
    start(options);
    ASSERT_TRUE(pty_screen_wait_exit(screen));
    EXPECT_EQ(screen.exit_signal, SIGABRT);
    EXPECT_TRUE(screen.received.ends_with(c.last_bytes)) << visible_bytes(screen.received);
}

INSTANTIATE_TEST_SUITE_P(CrashRestores, HostTerminalCrash, ::testing::ValuesIn(k_crash_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- Stop and continue ------------------------------------------------------------------------

bool modes_raw(const PtyScreen& screen) {
    termios modes = {};
    // A cleared ICANON is enough to tell that the program has the terminal, which suits a
    // condition that is polled; expect_raw is the assertion for the modes. If the modes cannot be
    // read the answer is false, and a wait goes on.
    return pty_screen_terminal_modes(screen, &modes) && (modes.c_lflag & ICANON) == 0;
}

TEST_F(HostTerminal, StopDuringASleepGivesTheTerminalBackAtOnceAndTheContinueTakesItAgain) {
    // The sleep is far longer than the test is meant to take, so the stop and the continue both
    // have to act in the middle of it.
    PtyScreenOptions options =
        driver({"open", "mode:80", "hide", "text:0:0:READY", "show:6:7", "sleep:600000", "close"});
    // The signals below go to screen.program, where the other tests use screen.child. SIGTSTP does
    // not stop a process whose process group is orphaned, so the session matters for this test.
    options.session = Session::job;
    start(options);
    // Makes a condition for a visible cursor at column 0 of the given row. Row and shape are
    // captured by value, as the returned lambda outlives this call.
    const auto shown_at = [](int row, int shape) {
        return [row, shape](const PtyScreen& s) {
            const PtyCursor cursor = pty_screen_cursor(s);
            return cursor.visible && cursor.row == row && cursor.column == 0 &&
                   cursor.shape == shape;
        };
    };
    ASSERT_TRUE(pty_screen_wait_until(screen, shown_at(0, VTERM_PROP_CURSORSHAPE_UNDERLINE)));

    ASSERT_EQ(kill(screen.program, SIGTSTP), 0);
    // Waited for, since the driver first has to leave its sleep and give the terminal back before
    // it stops.
    ASSERT_TRUE(pty_screen_wait_until(screen, pty_screen_program_stopped))
        << "the sleep went on instead of stopping";
    // Row 1 is the line under READY, where a shell can print its prompt without writing over the
    // text. The block is the shape that Se gives back.
    ASSERT_TRUE(pty_screen_wait_until(screen, shown_at(1, VTERM_PROP_CURSORSHAPE_BLOCK)))
        << "the cursor is not shown in the terminal's own shape below the text";
    termios modes = {};
    ASSERT_TRUE(pty_screen_terminal_modes(screen, &modes));
    expect_cooked(modes);

    // Plays the part of the shell: the screen is wiped and a prompt takes the top row, so READY
    // can come back only if the program draws it again.
    pty_screen_show_other_output(screen, "\x1b[H\x1b[2J$ fg\r\n");
    // Taken after the shell's output, which holds the same clear sequence as the program's, so
    // that it cannot be mistaken for the program's redraw.
    const std::size_t before_continue = screen.received.size();
    ASSERT_EQ(kill(screen.program, SIGCONT), 0);
    // The conditions are polled together because the modes, the text and the cursor come back one
    // after another.
    ASSERT_TRUE(pty_screen_wait_until(screen, [&](const PtyScreen& s) {
        return modes_raw(s) && redrawn_since(s, before_continue, "READY") &&
               row_is(s, 0, "READY") && shown_at(0, VTERM_PROP_CURSORSHAPE_UNDERLINE)(s);
    })) << "the terminal was not taken again";
    EXPECT_FALSE(pty_screen_program_stopped(screen));
}

// --- Opening --------------------------------------------------------------------------------

struct SizeCase {
    int columns;
    int rows;
    // The display width picked for the window: 40 for 40 to 79 columns and 80 from there on, so 79
    // x 30 gives 40 and 132 x 50 gives 80. Fewer than 40 columns or 24 rows are refused.
    int width;  // 0: refused
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.columns << 'x' << c.rows; }

class HostTerminalOpening : public HostTerminal, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(HostTerminalOpening, SizeDecidesTheWidthOrARefusal) {
    const SizeCase& c = GetParam();
    PtyScreenOptions options = driver({"open", "close"});
    options.columns = c.columns;
    options.rows = c.rows;
    // Kept in a file of its own, so that the refusal can be compared exactly and stays out of the
    // bytes the terminal received.
    options.stderr_path = scratch + "/stderr.txt";
    start(options);
    // A plain wait, as a refusal ends with status 1.
    ASSERT_TRUE(pty_screen_wait_exit(screen));
    if (c.width == 0) {
        expect_refused(
            options.stderr_path,
            "hdrmend: needs a terminal of at least 40 columns and 24 rows (this one has " +
                std::to_string(c.columns) + " x " + std::to_string(c.rows) + ")");
    } else {
        EXPECT_EQ(screen.exit_code, 0);
        EXPECT_EQ(report(), "opened " + std::to_string(c.width) + "\n");
        // An accepted start must be silent on stderr.
        EXPECT_EQ(pty_screen_read_file(options.stderr_path), "");
    }
}

INSTANTIATE_TEST_SUITE_P(OpeningSizes, HostTerminalOpening,
                         ::testing::Values(SizeCase{30, 20, 0}, SizeCase{39, 25, 0},
                                           SizeCase{39, 24, 0}, SizeCase{40, 23, 0},
                                           SizeCase{80, 23, 0}, SizeCase{40, 24, 40},
                                           SizeCase{40, 25, 40}, SizeCase{79, 30, 40},
                                           SizeCase{80, 24, 80}, SizeCase{80, 25, 80},
                                           SizeCase{132, 50, 80}),
                         [](const auto& param_info) {
                             // Sizes are unique in the list, so they serve as names, such as
                             // 39x25.
                             return std::to_string(param_info.param.columns) + "x" +
                                    std::to_string(param_info.param.rows);
                         });

struct TypeCase {
    const char* term;
    // Depends on the entry and not on how capable the type is: a type with no entry is accepted,
    // as the ANSI sequences are used for it.
    bool refused;  // its entry cannot place the cursor
};

void PrintTo(const TypeCase& c, std::ostream* out) { *out << c.term; }

class HostTerminalType : public HostTerminal, public ::testing::WithParamInterface<TypeCase> {};

// A type with no entry at all gets the ANSI sequences; one whose entry has no cup is refused.
TEST_P(HostTerminalType, WithoutCursorPlacingIsRefused) {
    const TypeCase& c = GetParam();
    PtyScreenOptions options = driver({"open", "close"});
    options.term = c.term;
    options.stderr_path = scratch + "/stderr.txt";
    start(options);
    ASSERT_TRUE(pty_screen_wait_exit(screen));
    if (c.refused) {
        // The message repeats the value of TERM, so that the user sees which setting to change.
        expect_refused(options.stderr_path,
                       "hdrmend: needs a terminal that can place the cursor (TERM=" +
                           std::string(c.term) + " cannot): set TERM to your terminal's type");
    } else {
        EXPECT_EQ(screen.exit_code, 0);
        EXPECT_EQ(report(), "opened 80\n");
        EXPECT_EQ(pty_screen_read_file(options.stderr_path), "");
    }
}

INSTANTIATE_TEST_SUITE_P(TypesWithoutCursorPlacing, HostTerminalType,
                         ::testing::Values(TypeCase{"dumb", true}, TypeCase{"adm3", true},
                                           TypeCase{"9term", true},
                                           TypeCase{"hdrmend-no-such-terminal", false},
                                           TypeCase{"vt52", false},
                                           TypeCase{"xterm-256color", false}),
                         [](const auto& param_info) {
                             std::string name = param_info.param.term;
                             // Test names may not hold hyphens: "xterm-256color" becomes
                             // "xterm_256color".
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST_F(HostTerminal, NoTerminalIsRefused) {
    PtyScreenOptions options = driver({"open", "close"});
    options.link = TerminalLink::none;
    options.stderr_path = scratch + "/stderr.txt";
    start(options);
    ASSERT_TRUE(pty_screen_wait_exit(screen));
    // Checked by hand and not through expect_refused, which also looks at the terminal's modes;
    // this run has no terminal to ask.
    EXPECT_EQ(screen.exit_code, 1);
    EXPECT_EQ(pty_screen_read_file(options.stderr_path),
              "hdrmend: needs a terminal (/dev/tty could not be opened)\n");
}

TEST_F(HostTerminal, StandardStreamsAreNotTheScreen) {
    PtyScreenOptions options = driver({"open", "mode:80", "hide", "text:0:0:HELLO", "close"});
    // With stdin, stdout and stderr all pointed elsewhere, the text can reach the screen only if
    // the driver opens the terminal itself.
    options.stdin_path = "/dev/null";
    options.stderr_path = scratch + "/stderr.txt";
    start(options);
    expect_clean_exit();
    EXPECT_EQ(pty_screen_row_text(screen, 0), "HELLO");
    // Shows the other direction as well: nothing drawn on the screen has leaked into stdout, nor,
    // by the next line, into stderr.
    EXPECT_EQ(report(), "opened 80\n");
    EXPECT_EQ(pty_screen_read_file(options.stderr_path), "");
}

// --- Sound ----------------------------------------------------------------------------------

TEST_F(HostTerminal, TonesRingTheBellAndStopOnRequest) {
    // A tone is given as frequency and duration, and 0 as the frequency makes a rest. The first
    // tone is long, so it can fall silent only through "stoptone". The rest is long too, yet the
    // last "sounding" gives 0: the short tone has taken its place and run out during the sleep.
    start(driver({"open", "mode:80", "hide", "tone:440:60000", "sounding", "stoptone", "sounding",
                  "tone:0:60000", "sounding", "tone:880:1", "sleep:20", "sounding", "close"}));
    expect_clean_exit();
    // The four answers in order: the first tone, after the stop, during the rest, which counts as
    // sounding although it is silent, and after the short tone has ended.
    EXPECT_EQ(report(), "opened 80\nsounding 1\nsounding 0\nsounding 1\nsounding 0\n");
    // The tones at 440 and 880 ring once each, however long they last.
    EXPECT_EQ(screen.bells, 2) << "one ring per sounding tone, none for a rest";
}

}  // namespace

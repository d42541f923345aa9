// The host terminal end to end: the terminal driver runs scripted operations in a pty and
// the tests look at the bytes it sent, the screen libvterm shows, the keys it read and the
// terminal modes it left.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>

#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/pty_screen.h"

namespace {

constexpr int k_screen_rows_in_test = 25;

// Control strings of xterm-256color as its terminfo entry has them.
constexpr const char* k_xterm_clear = "\x1b[H\x1b[2J";
constexpr const char* k_xterm_sgr0 = "\x1b(B\x1b[m";
constexpr const char* k_xterm_civis = "\x1b[?25l";
constexpr const char* k_xterm_cnorm = "\x1b[?12l\x1b[?25h";
constexpr const char* k_xterm_block = "\x1b[2 q";  // Ss with 2; Se is the same string

std::vector<std::string> driver_arguments(std::initializer_list<std::string> operations) {
    std::vector<std::string> arguments = {TERMINAL_DRIVER};
    arguments.insert(arguments.end(), operations.begin(), operations.end());
    return arguments;
}

std::string cat(std::initializer_list<std::string> parts) {
    std::string all;
    for (const std::string& part : parts) all += part;
    return all;
}

// Shows control bytes readably in failure messages.
std::string visible_bytes(const std::string& bytes) {
    std::string shown;
    for (const unsigned char c : bytes) {
        if (c == 0x1b) {
            shown += "\\e";
        } else if (c < 0x20) {
            shown += "^" + std::string(1, static_cast<char>(c + 64));
        } else {
            shown.push_back(static_cast<char>(c));
        }
    }
    return shown;
}

// Whether the terminal was cleared after byte `since` and `text` was sent after that.
bool redrawn_since(const PtyScreen& screen, std::size_t since, const std::string& text) {
    const std::size_t clear = screen.received.find(k_xterm_clear, since);
    return clear != std::string::npos && screen.received.find(text, clear) != std::string::npos;
}

bool row_is(const PtyScreen& screen, int row, const std::string& text) {
    return pty_screen_row_text(screen, row) == text;
}

class HostTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/host_terminal_e2e_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
    }

    void TearDown() override {
        pty_screen_stop(screen);
        std::filesystem::remove_all(scratch);
    }

    // Options that run the driver with its reports in a file of the scratch folder.
    PtyScreenOptions driver(std::initializer_list<std::string> operations) {
        PtyScreenOptions options;
        options.arguments = driver_arguments(operations);
        options.stdout_path = report_path();
        return options;
    }

    void start(const PtyScreenOptions& options) { ASSERT_TRUE(pty_screen_start(screen, options)); }

    std::string report_path() const { return scratch + "/report.txt"; }
    std::string report() const { return pty_screen_read_file(report_path()); }

    void wait_for_row(int row, const std::string& text) {
        ASSERT_TRUE(
            pty_screen_wait_until(screen, [&](const PtyScreen& s) { return row_is(s, row, text); }))
            << "row " << row << " is \"" << pty_screen_row_text(screen, row) << "\"";
    }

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
    const char* name;
    const char* term;
    std::vector<std::string> operations;  // run after "open"; "close" follows
    std::string expected;                 // every byte sent to the terminal
};

// open, mode:80 and hide on xterm-256color.
const std::string k_xterm_start = cat({k_xterm_clear, k_xterm_sgr0, k_xterm_civis});

const OutputCase k_output_cases[] = {
    {"run_of_cells_costs_one_move",
     "xterm-256color",
     {"mode:80", "hide", "text:3:5:abcdefghij", "text:4:0:xyz", "text:4:3:uvw"},
     cat({k_xterm_start, "\x1b[4;6Habcdefghij\x1b[5;1Hxyzuvw", "\x1b[1;1H", k_xterm_cnorm})},
    {"last_column_leaves_position_unknown",
     "xterm-256color",
     {"mode:80", "hide", "text:5:78:ab", "text:6:0:c"},
     cat({k_xterm_start, "\x1b[6;79Hab\x1b[7;1Hc", "\x1b[1;1H", k_xterm_cnorm})},
    {"narrow_mode_drops_cells_beyond_its_width",
     "xterm-256color",
     {"mode:40", "hide", "text:0:38:abc", "text:1:0:d"},
     cat({k_xterm_start, "\x1b[1;39Hab\x1b[2;1Hd", "\x1b[1;1H", k_xterm_cnorm})},
    {"hidden_cursor_moves_only_at_close",
     "xterm-256color",
     {"mode:80", "hide", "cursor:2:2", "cursor:7:7"},
     cat({k_xterm_start, "\x1b[8;8H", k_xterm_cnorm})},
    {"hidden_cursor_moves_when_shown",
     "xterm-256color",
     {"mode:80", "hide", "cursor:7:7", "show:6:7", "hide"},
     cat({k_xterm_start, "\x1b[8;8H", k_xterm_cnorm, k_xterm_civis, k_xterm_cnorm})},
    {"shown_cursor_returns_after_a_write",
     "xterm-256color",
     {"mode:80", "hide", "show:6:7", "text:1:1:ab"},
     cat({k_xterm_start, k_xterm_cnorm, "\x1b[2;2Ha\x1b[1;1H\x1b[2;3Hb\x1b[1;1H", k_xterm_cnorm})},
    {"insert_shape_then_normal_shape",
     "xterm-256color",
     {"mode:80", "hide", "show:0:7", "show:6:7"},
     cat({k_xterm_start, k_xterm_cnorm, k_xterm_block, k_xterm_cnorm, k_xterm_block,
          k_xterm_cnorm})},
    {"close_resets_the_insert_shape",
     "xterm-256color",
     {"mode:80", "hide", "show:4:7"},
     cat({k_xterm_start, k_xterm_cnorm, k_xterm_block, k_xterm_cnorm, k_xterm_block})},
    {"scroll_uses_the_scroll_region",
     "xterm-256color",
     {"mode:80", "hide", "scroll:0:23:1"},
     cat({k_xterm_start, "\x1b[1;24r\x1b[24;1H\n\x1b[1;25r", "\x1b[1;1H", k_xterm_cnorm})},
    {"scroll_by_two_rows_of_a_window",
     "xterm-256color",
     {"mode:80", "hide", "scroll:5:10:2"},
     cat({k_xterm_start, "\x1b[6;11r\x1b[11;1H\n\n\x1b[1;25r", "\x1b[1;1H", k_xterm_cnorm})},
    {"blanking_the_grid_erases_to_the_end",
     "xterm-256color",
     {"mode:80", "hide", "text:2:0:x", "scroll:0:24:0"},
     cat({k_xterm_start, "\x1b[3;1Hx", "\x1b[1;1H\x1b[J", k_xterm_cnorm})},
    {"blanking_a_window_erases_its_rows",
     "xterm-256color",
     {"mode:80", "hide", "scroll:3:4:0", "scroll:3:4:9"},
     cat({k_xterm_start, "\x1b[4;1H\x1b[K\x1b[5;1H\x1b[K", "\x1b[4;1H\x1b[K\x1b[5;1H\x1b[K",
          "\x1b[1;1H", k_xterm_cnorm})},
    {"linux_console_uses_the_very_visible_cursor",
     "linux",
     {"mode:80", "hide", "show:0:7", "show:6:7"},
     cat({"\x1b[H\x1b[J\x1b[m\x0f", "\x1b[?25l\x1b[?1c", "\x1b[?25h\x1b[?8c", "\x1b[?25h\x1b[?0c",
          "\x1b[?25h\x1b[?0c"})},
    {"padding_is_dropped_and_missing_strings_fall_back",
     "vt100",
     {"mode:80", "hide", "text:0:2:a"},
     cat({"\x1b[H\x1b[J\x1b[m\x0f", "\x1b[?25l", "\x1b[1;3Ha", "\x1b[1;1H\x1b[?25h"})},
    {"unknown_terminal_gets_ansi_sequences",
     "hdrmend-no-such-terminal",
     {"mode:80", "hide", "show:0:7", "text:0:0:a", "scroll:0:23:1"},
     cat({"\x1b[H\x1b[2J\x1b[m", "\x1b[?25l", "\x1b[?25h\x1b[2 q", "a\x1b[1;1H",
          "\x1b[1;24r\x1b[24;1H\n\x1b[1;25r\x1b[1;1H", "\x1b[?25h\x1b[0 q"})},
};

void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

class HostTerminalOutput : public HostTerminal, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(HostTerminalOutput, SendsExactlyTheseBytes) {
    const OutputCase& c = GetParam();
    PtyScreenOptions options = driver({});
    options.arguments = driver_arguments({"open"});
    options.arguments.insert(options.arguments.end(), c.operations.begin(), c.operations.end());
    options.arguments.push_back("close");
    options.term = c.term;
    start(options);
    expect_clean_exit();
    EXPECT_EQ(visible_bytes(screen.received), visible_bytes(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, HostTerminalOutput, ::testing::ValuesIn(k_output_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- Glyphs ---------------------------------------------------------------------------------

struct GlyphCase {
    std::uint8_t byte;
    char32_t unicode;
    char32_t ascii;
};

constexpr GlyphCase k_glyph_cases[] = {
    {0, U' ', U' '},        {1, U'\u263A', U'o'},   {3, U'\u2665', U'v'},   {65, U'A', U'A'},
    {127, U'\u2302', U'^'}, {130, U'\u00E9', U'e'}, {176, U'\u2591', U'#'}, {196, U'\u2500', U'-'},
    {219, U'\u2588', U'#'}, {255, U'\u00A0', U' '},
};

struct LocaleCase {
    const char* name;
    const char* lang;
    bool utf8;
};

void PrintTo(const LocaleCase& c, std::ostream* out) { *out << c.name; }

class HostTerminalGlyphs : public HostTerminal, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(HostTerminalGlyphs, BytesShowTheirCodePage437Glyphs) {
    PtyScreenOptions options = driver({});
    options.arguments = driver_arguments({"open", "mode:80", "hide"});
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
        EXPECT_EQ(static_cast<std::uint32_t>(pty_screen_cell(screen, 2, column++)),
                  static_cast<std::uint32_t>(GetParam().utf8 ? g.unicode : g.ascii));
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, HostTerminalGlyphs,
                         ::testing::Values(LocaleCase{"utf8", "C.UTF-8", true},
                                           LocaleCase{"ascii", "C", false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- Scrolling on the screen ----------------------------------------------------------------

struct ScrollCase {
    const char* name;
    const char* operation;
    std::vector<std::pair<int, std::string>> rows;  // row -> its text afterwards
};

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
    for (int row = 0; row < k_screen_rows_in_test; ++row) {
        options.arguments.push_back("text:" + std::to_string(row) + ":0:" + row_label(row));
    }
    options.arguments.push_back(GetParam().operation);
    options.arguments.push_back("close");
    start(options);
    expect_clean_exit();
    for (const auto& [row, text] : GetParam().rows) {
        EXPECT_EQ(pty_screen_row_text(screen, row), text) << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, HostTerminalScroll, ::testing::ValuesIn(k_scroll_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- Resize ---------------------------------------------------------------------------------

TEST_F(HostTerminal, ResizeDrawsWhatFitsAndGrowingBackShowsEverything) {
    PtyScreenOptions options = driver({});
    options.arguments = driver_arguments({"open", "mode:80", "hide"});
    for (int row = 0; row < k_screen_rows_in_test; ++row) {
        const std::string number = (row < 10 ? "0" : "") + std::to_string(row);
        options.arguments.push_back("text:" + std::to_string(row) + ":0:r" + number);
        options.arguments.push_back("text:" + std::to_string(row) + ":77:e" + number);
    }
    for (const char* operation : {"cursor:12:40", "show:6:7", "key", "close"}) {
        options.arguments.push_back(operation);
    }
    start(options);
    ASSERT_TRUE(pty_screen_wait_until(screen, [](const PtyScreen& s) {
        return pty_screen_cursor(s).visible && row_is(s, 24, "r24" + std::string(74, ' ') + "e24");
    }));

    const std::size_t before_shrink = screen.received.size();
    pty_screen_resize(screen, 30, 20);
    ASSERT_TRUE(pty_screen_wait_until(
        screen, [&](const PtyScreen& s) { return redrawn_since(s, before_shrink, "r19"); }));
    const std::string redraw = screen.received.substr(before_shrink);
    EXPECT_EQ(redraw.find("r20"), std::string::npos) << "drew a row the terminal has not";
    EXPECT_EQ(redraw.find("e00"), std::string::npos) << "drew a column the terminal has not";

    pty_screen_resize(screen, 80, 25);
    ASSERT_TRUE(pty_screen_wait_until(screen, [](const PtyScreen& s) {
        const PtyCursor cursor = pty_screen_cursor(s);
        return cursor.row == 12 && cursor.column == 40 &&
               row_is(s, 24, "r24" + std::string(74, ' ') + "e24");
    }));
    for (int row = 0; row < k_screen_rows_in_test; ++row) {
        const std::string number = (row < 10 ? "0" : "") + std::to_string(row);
        EXPECT_EQ(pty_screen_row_text(screen, row),
                  "r" + number + std::string(74, ' ') + "e" + number);
    }
    EXPECT_TRUE(pty_screen_cursor(screen).visible);
    pty_screen_type(screen, "x");
    expect_clean_exit();
}

TEST_F(HostTerminal, ScrollWhileShrunkKeepsTheModel) {
    PtyScreenOptions options = driver({});
    options.arguments = driver_arguments({"open", "mode:80", "hide"});
    for (int row = 0; row < k_screen_rows_in_test; ++row) {
        options.arguments.push_back("text:" + std::to_string(row) + ":0:" + row_label(row));
    }
    for (const char* operation : {"key", "scroll:0:23:1", "key", "close"}) {
        options.arguments.push_back(operation);
    }
    start(options);
    wait_for_row(24, row_label(24));
    const std::size_t before_shrink = screen.received.size();
    pty_screen_resize(screen, 30, 20);
    ASSERT_TRUE(pty_screen_wait_until(screen, [&](const PtyScreen& s) {
        return redrawn_since(s, before_shrink, row_label(19));
    }));

    pty_screen_type(screen, "x");
    wait_for_row(0, row_label(1));
    EXPECT_EQ(pty_screen_row_text(screen, 19), row_label(20));

    pty_screen_resize(screen, 80, 25);
    wait_for_row(22, row_label(23));
    EXPECT_EQ(pty_screen_row_text(screen, 23), "");
    EXPECT_EQ(pty_screen_row_text(screen, 24), row_label(24));
    pty_screen_type(screen, "x");
    expect_clean_exit();
}

// --- Keyboard -------------------------------------------------------------------------------

TEST_F(HostTerminal, ControlKeysArriveAsBytesInTypedOrder) {
    // The keys are typed while the driver sleeps: they wait in the terminal's buffer.
    start(driver({"open", "mode:80", "hide", "text:0:0:READY", "sleep:300", "keys:9", "close"}));
    wait_for_row(0, "READY");
    pty_screen_type(screen,
                    "a\x03"
                    "b\x1a\x13\x11\x1c\r\n");
    expect_clean_exit();
    EXPECT_EQ(report(), "opened 80\nkey 97 3 98 26 19 17 28 13 10\n");
}

TEST_F(HostTerminal, WaitForInputEndsWhenAKeyIsTyped) {
    start(driver({"open", "mode:80", "hide", "text:0:0:READY", "waitkey", "key", "close"}));
    wait_for_row(0, "READY");
    pty_screen_type(screen, "q");
    expect_clean_exit();
    EXPECT_EQ(report(), "opened 80\nready\nkey 113\n");
}

class HostTerminalBreak : public HostTerminal, public ::testing::WithParamInterface<int> {};

TEST_P(HostTerminalBreak, SignalCallsTheBreakHandlerAndEndsTheWait) {
    start(driver({"open", "mode:80", "hide", "break", "text:0:0:READY", "waitbreak", "close"}));
    wait_for_row(0, "READY");
    ASSERT_EQ(kill(screen.child, GetParam()), 0);
    expect_clean_exit();
    EXPECT_EQ(report(), "opened 80\nbreak 1\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, HostTerminalBreak, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& param_info) {
                             return param_info.param == SIGINT ? "interrupt" : "terminate";
                         });

// --- A terminal that goes away ----------------------------------------------------------------

TEST_F(HostTerminal, LostTerminalDeliversBreakCharacterAndEndsWithoutHanging) {
    start(driver(
        {"open", "mode:80", "hide", "text:0:0:READY", "key", "text:1:0:AFTER", "key", "close"}));
    wait_for_row(0, "READY");
    pty_screen_close_master(screen);
    expect_clean_exit();
    EXPECT_EQ(report(), "opened 80\nkey 3\nkey 3\n");
}

// --- Terminal modes -------------------------------------------------------------------------

void expect_cooked(const termios& modes) {
    EXPECT_NE(modes.c_lflag & ICANON, 0u);
    EXPECT_NE(modes.c_lflag & ECHO, 0u);
    EXPECT_NE(modes.c_lflag & ISIG, 0u);
    EXPECT_NE(modes.c_iflag & ICRNL, 0u);
    EXPECT_NE(modes.c_oflag & OPOST, 0u);
}

class HostTerminalModes : public HostTerminal, public ::testing::WithParamInterface<const char*> {};

TEST_P(HostTerminalModes, RawWhileOpenAndRestoredAtTheEnd) {
    start(driver({"open", "mode:80", "hide", "text:0:0:READY", "key", GetParam()}));
    wait_for_row(0, "READY");
    termios modes = {};
    ASSERT_TRUE(pty_screen_terminal_modes(screen, &modes));
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(modes.c_iflag & (IXON | ICRNL | INLCR | IGNCR), 0u);
    EXPECT_FALSE(pty_screen_cursor(screen).visible);

    pty_screen_type(screen, "x");
    ASSERT_TRUE(pty_screen_wait_exit(screen));
    ASSERT_TRUE(pty_screen_terminal_modes(screen, &modes));
    expect_cooked(modes);
    EXPECT_TRUE(pty_screen_cursor(screen).visible);
}

INSTANTIATE_TEST_SUITE_P(Endings, HostTerminalModes, ::testing::Values("close", "crash"),
                         [](const auto& param_info) { return std::string(param_info.param); });

TEST_F(HostTerminal, CrashEndsWithItsOwnSignal) {
    start(driver({"open", "mode:80", "crash"}));
    ASSERT_TRUE(pty_screen_wait_exit(screen));
    EXPECT_EQ(screen.exit_signal, SIGABRT);
}

// --- Opening --------------------------------------------------------------------------------

struct SizeCase {
    int columns;
    int rows;
    int width;  // 0: refused
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.columns << 'x' << c.rows; }

class HostTerminalOpening : public HostTerminal, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(HostTerminalOpening, SizeDecidesTheWidthOrARefusal) {
    const SizeCase& c = GetParam();
    PtyScreenOptions options = driver({"open", "close"});
    options.columns = c.columns;
    options.rows = c.rows;
    options.stderr_path = scratch + "/stderr.txt";
    start(options);
    ASSERT_TRUE(pty_screen_wait_exit(screen));
    if (c.width == 0) {
        EXPECT_EQ(screen.exit_code, 1);
        EXPECT_EQ(pty_screen_read_file(options.stderr_path),
                  "hdrmend: needs a terminal of at least 40 columns and 25 rows (this one has " +
                      std::to_string(c.columns) + " x " + std::to_string(c.rows) + ")\n");
        EXPECT_EQ(screen.received, "") << "a refused start wrote to the terminal";
        termios modes = {};
        ASSERT_TRUE(pty_screen_terminal_modes(screen, &modes));
        expect_cooked(modes);
    } else {
        EXPECT_EQ(screen.exit_code, 0);
        EXPECT_EQ(report(), "opened " + std::to_string(c.width) + "\n");
        EXPECT_EQ(pty_screen_read_file(options.stderr_path), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, HostTerminalOpening,
                         ::testing::Values(SizeCase{30, 20, 0}, SizeCase{39, 25, 0},
                                           SizeCase{40, 24, 0}, SizeCase{40, 25, 40},
                                           SizeCase{79, 30, 40}, SizeCase{80, 25, 80},
                                           SizeCase{132, 50, 80}),
                         [](const auto& param_info) {
                             return std::to_string(param_info.param.columns) + "x" +
                                    std::to_string(param_info.param.rows);
                         });

TEST_F(HostTerminal, NoTerminalIsRefused) {
    PtyScreenOptions options = driver({"open", "close"});
    options.link = TerminalLink::none;
    options.stderr_path = scratch + "/stderr.txt";
    start(options);
    ASSERT_TRUE(pty_screen_wait_exit(screen));
    EXPECT_EQ(screen.exit_code, 1);
    EXPECT_EQ(pty_screen_read_file(options.stderr_path),
              "hdrmend: needs a terminal (/dev/tty could not be opened)\n");
}

TEST_F(HostTerminal, StandardStreamsAreNotTheScreen) {
    PtyScreenOptions options = driver({"open", "mode:80", "hide", "text:0:0:HELLO", "close"});
    options.stdin_path = "/dev/null";
    options.stderr_path = scratch + "/stderr.txt";
    start(options);
    expect_clean_exit();
    EXPECT_EQ(pty_screen_row_text(screen, 0), "HELLO");
    EXPECT_EQ(report(), "opened 80\n");
    EXPECT_EQ(pty_screen_read_file(options.stderr_path), "");
}

// --- Sound ----------------------------------------------------------------------------------

TEST_F(HostTerminal, TonesRingTheBellAndStopOnRequest) {
    start(driver({"open", "mode:80", "hide", "tone:440:60000", "sounding", "stoptone", "sounding",
                  "tone:0:60000", "sounding", "tone:880:1", "sleep:20", "sounding", "close"}));
    expect_clean_exit();
    EXPECT_EQ(report(), "opened 80\nsounding 1\nsounding 0\nsounding 1\nsounding 0\n");
    EXPECT_EQ(screen.bells, 2) << "one ring per sounding tone, none for a rest";
}

}  // namespace

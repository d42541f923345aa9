// Terminals x keys: the real binary at its first question, fed the bytes each terminal sends
// for a key (whole, or split by a gap as a slow link splits it) or in answer to a request,
// and what the line and the tones show afterwards.
//
// Each case starts from the line "ABC" with the cursor on the B, then types the case's
// pieces and a last X. The X shows what the case did: overwriting at the cursor, it lands
// on the B when nothing moved ("AXC"), after the A when Del took the B ("AX"), alone when
// Esc erased the line ("X"). A reply that is dropped must also leave no trace in the output:
// the bytes the program sends from the case on are those of the X typed alone.
//
// To add a row: the terminal's TERM, what the user pressed or the terminal answered, the
// bytes in pieces, and what the line and the tones must be.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e/binary_run.h"
#include "e2e/pty_screen.h"

namespace {

// Whether the case's bytes must change nothing the program sends.
enum class Trace { any, none };

struct TerminalKeyCase {
    const char* name;
    const char* terminal;             // TERM
    std::vector<std::string> pieces;  // typed one after another, gap_ms apart, then the X
    int gap_ms;
    const char* escape_delay;  // ESCDELAY, which must change nothing; empty: unset
    const char* line;          // the answer's text once the X is typed
    int bells;                 // the tones the case gives (a refused key gives two)
    Trace trace;
};

void PrintTo(const TerminalKeyCase& c, std::ostream* out) { *out << c.name; }

// What one run shows once the X is typed after the pieces.
struct KeyRunResult {
    bool reached;      // the question with "ABC" and the line with the X were both seen
    std::string line;  // the answer's text
    int bells;         // tones after "ABC" was shown
    std::string sent;  // the program's bytes from the pieces on
};

class TerminalKeys : public BinaryRun, public ::testing::WithParamInterface<TerminalKeyCase> {
  protected:
    KeyRunResult run(const TerminalKeyCase& c, const std::vector<std::string>& pieces) {
        PtyScreenOptions options = program();
        options.term = c.terminal;
        if (*c.escape_delay != '\0') options.environment = {{"ESCDELAY", c.escape_delay}};
        PtyScreen run_screen;
        KeyRunResult result = {false, "", 0, ""};
        if (!pty_screen_start(run_screen, options)) return result;
        const std::string question = k_first_question;
        const auto on_the_b = [&](const PtyScreen& s) {
            const int row = row_starting_with(s, question);
            const PtyCursor cursor = pty_screen_cursor(s);
            return row >= 0 && pty_screen_row_text(s, row) == question + " ABC" &&
                   cursor.row == row && cursor.column == static_cast<int>(question.size()) + 2;
        };
        if (!pty_screen_wait_until(run_screen, [&](const PtyScreen& s) {
                return row_starting_with(s, question) >= 0;
            })) {
            pty_screen_stop(run_screen);
            return result;
        }
        pty_screen_type(run_screen, "ABC\x1b[D\x1b[D");
        if (!pty_screen_wait_until(run_screen, on_the_b)) {
            pty_screen_stop(run_screen);
            return result;
        }
        const int bells_before = run_screen.bells;
        const std::size_t sent_before = run_screen.received.size();
        for (const std::string& piece : pieces) {
            pty_screen_type(run_screen, piece);
            if (c.gap_ms > 0) usleep(static_cast<useconds_t>(c.gap_ms) * 1000);
        }
        pty_screen_type(run_screen, "X");
        const std::string wanted = question + " " + c.line;
        result.reached = pty_screen_wait_until(run_screen, [&](const PtyScreen& s) {
            const int row = row_starting_with(s, question);
            return row >= 0 && pty_screen_row_text(s, row) == wanted;
        });
        const int row = row_starting_with(run_screen, question);
        const std::string text = row >= 0 ? pty_screen_row_text(run_screen, row) : "";
        result.line = text.size() > question.size() ? text.substr(question.size() + 1) : "";
        result.bells = run_screen.bells - bells_before;
        result.sent = run_screen.received.substr(sent_before);
        pty_screen_stop(run_screen);
        return result;
    }
};

TEST_P(TerminalKeys, ActAsTheKeyOrLeaveNoTrace) {
    const TerminalKeyCase& c = GetParam();
    const KeyRunResult result = run(c, c.pieces);
    EXPECT_TRUE(result.reached) << "the line shows \"" << result.line << "\"";
    EXPECT_EQ(result.line, c.line);
    EXPECT_EQ(result.bells, c.bells);
    if (c.trace == Trace::none) {
        const KeyRunResult alone = run(c, {});
        ASSERT_TRUE(alone.reached);
        EXPECT_EQ(result.sent, alone.sent) << "the program answered what it dropped";
    }
}

// Alt sent as an ESC prefix, with each terminal's own key bytes.
const TerminalKeyCase k_alt_cases[] = {
    {"rxvt_alt_left", "rxvt-unicode-256color", {"\x1b\x1b[D"}, 0, "", "AXC", 2, Trace::any},
    {"rxvt_alt_f1", "rxvt-unicode-256color", {"\x1b\x1b[11~"}, 0, "", "AXC", 2, Trace::any},
    {"rxvt_alt_del", "rxvt-unicode-256color", {"\x1b\x1b[3~"}, 0, "", "AXC", 2, Trace::any},
    {"putty_alt_left", "putty", {"\x1b\x1b[D"}, 0, "", "AXC", 2, Trace::any},
    {"putty_alt_left_keypad_mode", "putty", {"\x1b\x1bOD"}, 0, "", "AXC", 2, Trace::any},
    {"putty_alt_f1", "putty", {"\x1b\x1b[11~"}, 0, "", "AXC", 2, Trace::any},
    {"xterm_escape_then_alt_letter", "xterm-256color", {"\x1b\x1bq"}, 0, "", "X", 2, Trace::any},
};

// Keys split by a gap, as a remote link splits them; the wait is 100 ms.
const TerminalKeyCase k_split_cases[] = {
    {"xterm_del_split_by_60ms", "xterm-256color", {"\x1b[3", "~"}, 60, "", "AX", 0, Trace::any},
    {"rxvt_alt_left_split_by_60ms",
     "rxvt-unicode-256color",
     {"\x1b", "\x1b[D"},
     60,
     "",
     "AXC",
     2,
     Trace::any},
    // ESCDELAY, which ncurses programs read, changes nothing: the wait stays 100 ms.
    {"xterm_del_split_by_150ms_escdelay_1000_ignored",
     "xterm-256color",
     {"\x1b[3", "~"},
     150,
     "1000",
     "A~X",
     2,
     Trace::any},
    {"xterm_del_split_by_60ms_escdelay_10_ignored",
     "xterm-256color",
     {"\x1b[3", "~"},
     60,
     "10",
     "AX",
     0,
     Trace::any},
    {"xterm_lone_esc", "xterm-256color", {"\x1b"}, 150, "", "X", 0, Trace::any},
};

// Replies and reports, dropped without a tone, a character or a redraw.
const TerminalKeyCase k_reply_cases[] = {
    {"xterm_colour_reply_st",
     "xterm-256color",
     {"\x1b]11;rgb:0000/0000/0000\x1b\\"},
     0,
     "",
     "AXC",
     0,
     Trace::none},
    {"xterm_colour_reply_bel",
     "xterm-256color",
     {"\x1b]11;rgb:0000/0000/0000\x07"},
     0,
     "",
     "AXC",
     0,
     Trace::none},
    {"xterm_dcs_status_reply",
     "xterm-256color",
     {"\x1bP1$r0}\x1b\\"},
     0,
     "",
     "AXC",
     0,
     Trace::none},
    {"xterm_dcs_version_reply",
     "xterm-256color",
     {"\x1bP>|xterm(380)\x1b\\"},
     0,
     "",
     "AXC",
     0,
     Trace::none},
    {"xterm_device_attributes",
     "xterm-256color",
     {"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c\x1b[>41;380;0c"},
     0,
     "",
     "AXC",
     0,
     Trace::none},
    {"xterm_cursor_position_report",
     "xterm-256color",
     {"\x1b[5;40R"},
     0,
     "",
     "AXC",
     0,
     Trace::none},
    {"xterm_x10_mouse", "xterm-256color", {"\x1b[M !!\x1b[M#!!"}, 0, "", "AXC", 0, Trace::none},
    {"xterm_sgr_mouse",
     "xterm-256color",
     {"\x1b[<0;3;4M\x1b[<0;3;4m"},
     0,
     "",
     "AXC",
     0,
     Trace::none},
    {"rxvt_urxvt_mouse", "rxvt-unicode-256color", {"\x1b[32;3;4M"}, 0, "", "AXC", 0, Trace::none},
    // st under TERM=linux answers the cursor-look string with its own.
    {"st_as_linux_cursor_look_answer", "linux", {"\x1b[?6c"}, 0, "", "AXC", 0, Trace::none},
    {"xterm_colour_reply_split_by_60ms",
     "xterm-256color",
     {"\x1b]11;rgb:00", "00/0000/0000\x1b\\"},
     60,
     "",
     "AXC",
     0,
     Trace::any},
};

std::string case_name(const ::testing::TestParamInfo<TerminalKeyCase>& param_info) {
    return param_info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Alt, TerminalKeys, ::testing::ValuesIn(k_alt_cases), case_name);
INSTANTIATE_TEST_SUITE_P(Split, TerminalKeys, ::testing::ValuesIn(k_split_cases), case_name);
INSTANTIATE_TEST_SUITE_P(Replies, TerminalKeys, ::testing::ValuesIn(k_reply_cases), case_name);

}  // namespace

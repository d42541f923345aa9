// The repair dialogue in the real binary, through a pty: the break key and Ctrl+C at a
// question, keys typed ahead while the banner is printed, editing keys as a terminal sends
// them, Ctrl+Z as a character, and the cursor's shapes.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "e2e/binary_run.h"
#include "e2e/pty_screen.h"

namespace {

class Dialogue : public BinaryRun {
  protected:
    void start() { BinaryRun::start(program()); }
};

TEST_F(Dialogue, CtrlCAtTheFirstQuestionShowsBreakAndEndsWithStatus3) {
    start();
    wait_for_row(k_first_question);
    pty_screen_type(screen, "DAMAGED");
    wait_for_row(std::string(k_first_question) + " DAMAGED");
    pty_screen_type(screen, "\x03");
    expect_break_after(std::string(k_first_question) + " DAMAGED");
}

TEST_F(Dialogue, TheBreakSignalAtTheSecondQuestionEndsTheSameWay) {
    start();
    wait_for_row(k_first_question);
    pty_screen_type(screen, "OLD.DBF\r");
    wait_for_row(k_second_question);
    ASSERT_EQ(kill(screen.child, SIGINT), 0);
    expect_break_after(k_second_question);
}

// With the terminal gone, nobody sees how the run ended: one line on stderr says it, and
// whether a file was written before.
struct LostTerminalCase {
    const char* rule;
    bool after_the_repair;
    int status;
    const char* line;
};

void PrintTo(const LostTerminalCase& c, std::ostream* out) { *out << c.rule; }

class LostTerminal : public Dialogue, public ::testing::WithParamInterface<LostTerminalCase> {};

TEST_P(LostTerminal, IsToldOnStderr) {
    const LostTerminalCase& c = GetParam();
    PtyScreenOptions options = program();
    options.stderr_path = folder.path + "/stderr.txt";
    BinaryRun::start(options);
    wait_for_row(k_first_question);
    if (c.after_the_repair) {
        pty_screen_type(screen, "OLD.DBF\rNEW.DBF\r2\r");
        wait_for_row("FINISHED!");
    }
    pty_screen_close_master(screen);
    ASSERT_TRUE(pty_screen_wait_exit(screen));
    EXPECT_EQ(screen.exit_code, c.status);
    const Bytes said = read_file(folder, "stderr.txt");
    EXPECT_EQ(std::string(said.begin(), said.end()), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    LossMoments, LostTerminal,
    ::testing::Values(
        LostTerminalCase{"at_the_first_question", false, 3,
                         "hdrmend: the terminal was lost; the run ended with nothing written.\n"},
        LostTerminalCase{"during_the_closing_pause", true, 0,
                         "hdrmend: the terminal was lost; the run still ended normally.\n"}),
    [](const ::testing::TestParamInfo<LostTerminalCase>& param_info) {
        return std::string(param_info.param.rule);
    });

TEST_F(Dialogue, KeysTypedDuringTheBannerAreReadInOrderAndCtrlCActsInItsTurn) {
    start();
    // Once the screen is cleared the terminal is the program's; the keys may arrive before
    // the first question is shown.
    wait_for_row("                                   HDRMEND");
    pty_screen_type(screen, "OLD.DBF\r\x03");
    expect_break_after(k_second_question);
    EXPECT_GE(row_starting_with(screen, std::string(k_first_question) + " OLD.DBF"), 0);
}

TEST_F(Dialogue, TheClosingLineIsShownDuringThePause) {
    start();
    wait_for_row(k_first_question);
    pty_screen_type(screen, "OLD.DBF\rNEW.DBF\r");
    wait_for_row(k_count_question);
    pty_screen_type(screen, "3\r");
    wait_for_row("FINISHED! Damaged file OLD.DBF repaired and saved as NEW.DBF.");
    EXPECT_FALSE(screen.exited) << "the closing line must stay while the pause runs";
    ASSERT_TRUE(pty_screen_wait_exit(screen));
    EXPECT_EQ(screen.exit_code, 0);
    EXPECT_EQ(row_starting_with(screen, "FINISHED!"), -1) << "the screen is cleared at the end";
}

TEST_F(Dialogue, EditingKeysWorkAsTheTerminalSendsThem) {
    write_repairable_pair(folder, "ABCD");
    start();
    wait_for_row(k_first_question);
    // Left arrow, then Insert, in xterm's forms; Home is refused with two tones (bells here).
    pty_screen_type(screen, "ABD\x1b[D\x1b[2~C\x1b[H\r");
    wait_for_row(k_second_question);
    EXPECT_EQ(screen.bells, 2);
    // A lone Esc erases the line once no more of a sequence follows it.
    pty_screen_type(screen, "XYZ");
    wait_for_row(std::string(k_second_question) + " XYZ");
    pty_screen_type(screen, "\x1b");
    ASSERT_TRUE(pty_screen_wait_until(screen, [](const PtyScreen& s) {
        const int row = row_starting_with(s, k_second_question);
        return row >= 0 && pty_screen_row_text(s, row) == k_second_question;
    })) << "Esc did not erase the line";
    pty_screen_type(screen, "NEW.DBF\r");
    wait_for_row(k_count_question);
    pty_screen_type(screen, "3\r");
    wait_for_row("FINISHED! Damaged file ABCD repaired and saved as NEW.DBF.");
    ASSERT_TRUE(pty_screen_wait_exit(screen));
    EXPECT_EQ(screen.exit_code, 0);
}

TEST_F(Dialogue, CtrlZAtAQuestionIsACharacter) {
    start();
    wait_for_row(k_first_question);
    pty_screen_type(screen,
                    "A\x1a"
                    "B");
    // Byte 26 shows its glyph, an arrow to the right.
    wait_for_row(std::string(k_first_question) + " A\u2192B");
    EXPECT_FALSE(pty_screen_program_stopped(screen));
    pty_screen_type(screen, "\x03");
    expect_break_after(std::string(k_first_question) + " A\u2192B");
}

class DialogueCursorShape : public Dialogue, public ::testing::WithParamInterface<const char*> {};

TEST_P(DialogueCursorShape, UnderlineAtAQuestionABlockInInsertModeAndTheTerminalsOwnAtTheEnd) {
    PtyScreenOptions options = program();
    options.term = GetParam();
    BinaryRun::start(options);
    const auto shown_as = [](int shape) {
        return [shape](const PtyScreen& s) {
            const PtyCursor cursor = pty_screen_cursor(s);
            return cursor.visible && cursor.shape == shape;
        };
    };
    wait_for_row(k_first_question);
    wait_for(shown_as(VTERM_PROP_CURSORSHAPE_UNDERLINE), "an underline at the question");
    pty_screen_type(screen, "\x1b[2~");
    wait_for(shown_as(VTERM_PROP_CURSORSHAPE_BLOCK), "a block after Ins");
    pty_screen_type(screen, "OLD.DBF\r");
    wait_for_row(k_second_question);
    wait_for(shown_as(VTERM_PROP_CURSORSHAPE_UNDERLINE), "an underline after Enter");
    pty_screen_type(screen, "\x03");
    expect_break_after(k_second_question);
    // This terminal answers no request for its cursor style, so the user's own shape is given
    // back with Se where the entry has it (a steady block in xterm's, st's), else with the
    // default shape, a block in libvterm; never left as the last shape set.
    EXPECT_EQ(pty_screen_cursor(screen).shape, VTERM_PROP_CURSORSHAPE_BLOCK);
    const bool has_se = std::string_view(GetParam()).starts_with("xterm-256") ||
                        std::string_view(GetParam()).starts_with("st-");
    const std::size_t reset = screen.received.rfind(has_se ? "\x1b[2" : "\x1b[0 q");
    ASSERT_NE(reset, std::string::npos);
    for (const char* shape : {"\x1b[2 q", "\x1b[4 q"}) {
        const std::size_t last = screen.received.rfind(shape);
        EXPECT_TRUE(last == std::string::npos || last <= reset) << "ends with " << shape;
    }
}

// The last cursor-shape sequence in `sent`, ESC [ digit SP q; empty when there is none.
std::string last_shape_sent(const std::string& sent) {
    for (std::size_t at = sent.rfind(" q"); at != std::string::npos && at >= 3;
         at = sent.rfind(" q", at - 1)) {
        if (sent.compare(at - 3, 2, "\x1b[") == 0 && sent[at - 1] >= '0' && sent[at - 1] <= '9') {
            return sent.substr(at - 3, 5);
        }
        if (at == 0) break;
    }
    return "";
}

// A terminal that answers the request for its cursor style (libvterm here, as xterm, urxvt and
// mlterm do) gets the style it had before the program back at the end, whatever its entry's
// Se says: a steady cursor stays steady, a blinking one blinks, and its shape is kept.
TEST_F(Dialogue, TheCursorStyleTheTerminalReportsIsGivenBackAtTheEnd) {
    const struct {
        const char* style;  // set before the program starts
        int shape;
        bool blink;
    } styles[] = {
        {"2", VTERM_PROP_CURSORSHAPE_BLOCK, false},
        {"1", VTERM_PROP_CURSORSHAPE_BLOCK, true},
        {"4", VTERM_PROP_CURSORSHAPE_UNDERLINE, false},
        {"5", VTERM_PROP_CURSORSHAPE_BAR_LEFT, true},
        {"6", VTERM_PROP_CURSORSHAPE_BAR_LEFT, false},
    };
    for (const char* term : {"xterm-256color", "xterm-kitty", "rxvt-unicode-256color", "mlterm"}) {
        for (const auto& style : styles) {
            SCOPED_TRACE(std::string(term) + ", style " + style.style);
            pty_screen_stop(screen);
            screen = PtyScreen{};
            PtyScreenOptions options = program();
            options.term = term;
            options.shown_before = std::string("\x1b[") + style.style + " q";
            options.answers_requests = true;
            BinaryRun::start(options);
            wait_for_row(k_first_question);
            pty_screen_type(screen, "\x03");
            expect_break_after(k_first_question);
            const PtyCursor cursor = pty_screen_cursor(screen);
            EXPECT_EQ(cursor.shape, style.shape);
            EXPECT_EQ(screen.cursor_blink, style.blink);
            EXPECT_EQ(last_shape_sent(screen.received), std::string("\x1b[") + style.style + " q")
                << "the style is given back last";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CursorShapeSources, DialogueCursorShape,
                         // Ss in the entry; no Ss but a type that takes the shape sequence; no
                         // entry at all.
                         ::testing::Values("xterm-256color", "xterm-kitty", "rxvt-unicode-256color",
                                           "mlterm", "konsole", "putty", "screen-256color",
                                           "st-256color", "hdrmend-no-such-terminal"),
                         [](const auto& param_info) {
                             std::string name = param_info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace

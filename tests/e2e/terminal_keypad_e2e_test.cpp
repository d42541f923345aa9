// The real binary's first question under each terminal type, fed the bytes that terminal
// sends for each key in the modes the program has set (read back from libvterm): the key
// does what the line editor says, and a key it has no use for is refused with its tones.
//
// Two tables: what each terminal sends for a key, by the mode that governs it, and what the
// key does to a line. A terminal or a key is added as a row of each; a key a terminal does
// not send (or sends alike for another key) is left out of its row.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/binary_run.h"
#include "e2e/pty_screen.h"

namespace {

enum class Key { left, insert, del, ctrl_end };

const char* key_name(Key key) {
    switch (key) {
        case Key::left: return "left";
        case Key::insert: return "insert";
        case Key::del: return "del";
        case Key::ctrl_end: return "ctrl_end";
    }
    return "?";
}

// The emulator's mode that decides which bytes a key sends.
enum class GovernedBy { nothing, cursor_keys, keypad };

struct KeyBytes {
    Key key;
    GovernedBy mode;
    const char* mode_off;  // sent while the mode is off, or always when nothing governs it
    const char* mode_on;   // sent while the mode is on
};

struct TerminalKeys {
    const char* term;
    std::vector<KeyBytes> keys;
};

// What the terminals send, as each terminal's own key tables have it (the arrows switched by
// DECCKM everywhere; st's editing keys switched by DECKPAM: without keypad transmit mode it
// sends \e[4h, \e[P and \e[J, which no entry lists).
const KeyBytes k_xterm_left = {Key::left, GovernedBy::cursor_keys, "\x1b[D", "\x1bOD"};
const KeyBytes k_vt220_insert = {Key::insert, GovernedBy::nothing, "\x1b[2~", nullptr};
const KeyBytes k_vt220_del = {Key::del, GovernedBy::nothing, "\x1b[3~", nullptr};
const KeyBytes k_xterm_ctrl_end = {Key::ctrl_end, GovernedBy::nothing, "\x1b[1;5F", nullptr};

const TerminalKeys k_terminals[] = {
    {"xterm-256color", {k_xterm_left, k_vt220_insert, k_vt220_del, k_xterm_ctrl_end}},
    {"st-256color",
     {k_xterm_left,
      {Key::insert, GovernedBy::keypad, "\x1b[4h", "\x1b[2~"},
      {Key::del, GovernedBy::keypad, "\x1b[P", "\x1b[3~"},
      {Key::ctrl_end, GovernedBy::keypad, "\x1b[J", "\x1b[1;5F"}}},
    {"rxvt-unicode-256color",
     {k_xterm_left,
      k_vt220_insert,
      k_vt220_del,
      {Key::ctrl_end, GovernedBy::nothing, "\x1b[8^", nullptr}}},
    {"xterm-kitty", {k_xterm_left, k_vt220_insert, k_vt220_del, k_xterm_ctrl_end}},
    {"tmux-256color", {k_xterm_left, k_vt220_insert, k_vt220_del, k_xterm_ctrl_end}},
    {"screen-256color", {k_xterm_left, k_vt220_insert, k_vt220_del}},
    {"foot", {k_xterm_left, k_vt220_insert, k_vt220_del, k_xterm_ctrl_end}},
    {"alacritty", {k_xterm_left, k_vt220_insert, k_vt220_del, k_xterm_ctrl_end}},
    {"konsole", {k_xterm_left, k_vt220_insert, k_vt220_del, k_xterm_ctrl_end}},
    {"vte-256color", {k_xterm_left, k_vt220_insert, k_vt220_del, k_xterm_ctrl_end}},
    {"mlterm", {k_xterm_left, k_vt220_insert, k_vt220_del, k_xterm_ctrl_end}},
    {"putty", {k_xterm_left, k_vt220_insert, k_vt220_del}},
    {"linux", {k_xterm_left, k_vt220_insert, k_vt220_del}},
};

// What a key does at the first question: "abcd" typed, the cursor moved left twice (onto
// the 'c'), the key, then `typed_after`.
struct KeyEffect {
    Key key;
    const char* typed_after;
    const char* answer;  // the line then
    int tones;           // refusal tones heard
};

const KeyEffect k_effects[] = {
    {Key::insert, "X", "abXcd", 0},  // insert mode: the rest moves right
    {Key::del, "", "abd", 0},
    {Key::ctrl_end, "", "ab", 0},
};

struct KeyCase {
    std::string term;
    KeyBytes bytes;
    KeyBytes left;
    KeyEffect effect;
};

void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << c.term << " " << key_name(c.effect.key);
}

// Every terminal with every key of its row that has an effect.
std::vector<KeyCase> key_cases() {
    std::vector<KeyCase> cases;
    for (const TerminalKeys& terminal : k_terminals) {
        const auto left = std::find_if(terminal.keys.begin(), terminal.keys.end(),
                                       [](const KeyBytes& k) { return k.key == Key::left; });
        if (left == terminal.keys.end()) continue;
        for (const KeyEffect& effect : k_effects) {
            for (const KeyBytes& bytes : terminal.keys) {
                if (bytes.key == effect.key) cases.push_back({terminal.term, bytes, *left, effect});
            }
        }
    }
    return cases;
}

class TerminalKeysRun : public BinaryRun, public ::testing::WithParamInterface<KeyCase> {
  protected:
    // What the terminal sends for the key in the modes the program has set.
    std::string sent_for(const KeyBytes& bytes) {
        const PtyKeyModes modes = pty_screen_key_modes(screen);
        const bool on = bytes.mode == GovernedBy::cursor_keys ? modes.cursor_keys_application
                        : bytes.mode == GovernedBy::keypad    ? modes.keypad_application
                                                              : false;
        return on ? bytes.mode_on : bytes.mode_off;
    }

    // Waits until the question's row is exactly `answer` with the cursor at `column` of it.
    void wait_for_answer(const std::string& answer, std::size_t column) {
        const std::string row_text = std::string(k_first_question) + " " + answer;
        const int cursor_column =
            static_cast<int>(std::string(k_first_question).size() + 1 + column);
        wait_for(
            [&](const PtyScreen& s) {
                const int row = row_starting_with(s, k_first_question);
                const PtyCursor cursor = pty_screen_cursor(s);
                return row >= 0 && pty_screen_row_text(s, row) == row_text && cursor.visible &&
                       cursor.row == row && cursor.column == cursor_column;
            },
            "the answer \"" + answer + "\" with the cursor at " + std::to_string(column));
    }
};

TEST_P(TerminalKeysRun, KeyDoesWhatTheEditorSays) {
    const KeyCase& c = GetParam();
    PtyScreenOptions options = program();
    options.term = c.term;
    start(options);
    wait_for_row(k_first_question);
    pty_screen_type(screen, "abcd");
    wait_for_answer("abcd", 4);
    pty_screen_type(screen, sent_for(c.left) + sent_for(c.left));
    wait_for_answer("abcd", 2);

    pty_screen_type(screen, sent_for(c.bytes) + c.effect.typed_after);
    const std::size_t column = 2 + std::string(c.effect.typed_after).size();
    wait_for_answer(c.effect.answer, column);
    EXPECT_EQ(screen.bells, c.effect.tones);
}

// With the keypad in application mode, as vt100 and its kin and urxvt put it with keypad
// transmit mode, its keys send SS3 forms: 0-9 . Enter + - * / type what is on them, and a
// count typed on the keypad is taken.
class NumericKeypad : public BinaryRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(NumericKeypad, TypesTheCharactersOnItsKeysAndEnterAcceptsTheLine) {
    PtyScreenOptions options = program();
    options.term = GetParam();
    start(options);
    wait_for_row(k_first_question);
    ASSERT_TRUE(pty_screen_key_modes(screen).keypad_application);
    pty_screen_type(screen,
                    "\x1bOp\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx\x1bOy"  // 0-9
                    "\x1bOn\x1bOk\x1bOm\x1bOj\x1bOo");                              // . + - * /
    wait_for_row(std::string(k_first_question) + " 0123456789.+-*/");
    pty_screen_type(screen, "\x1bOM");  // keypad Enter
    wait_for_row(k_second_question);
    EXPECT_EQ(screen.bells, 0) << "no key refused";
}

INSTANTIATE_TEST_SUITE_P(ApplicationKeypads, NumericKeypad,
                         ::testing::Values("vt100", "vt102", "xterm-256color",
                                           "rxvt-unicode-256color"),
                         [](const auto& param_info) {
                             std::string name = param_info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

INSTANTIATE_TEST_SUITE_P(KeypadTerminals, TerminalKeysRun, ::testing::ValuesIn(key_cases()),
                         [](const auto& param_info) {
                             std::string name = param_info.param.term + "_" +
                                                key_name(param_info.param.effect.key);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace

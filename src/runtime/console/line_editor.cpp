// The line editor; see line_editor.h.
//
// The screen cursor always stands on the cell of `cursor_index`: field start plus that many
// cells. Moving it goes through the screen writer's cursor bytes 28 and 29, which step across
// row ends.
#include "runtime/console/line_editor.h"

#include <cstring>

#include "runtime/console/console_state.h"
#include "runtime/console/screen_writer.h"
#include "runtime/console/tone.h"
#include "runtime/core/run_state.h"
#include "runtime/platform/platform.h"

LineEditor g_line_editor = {};

namespace {

// How long one look at the keyboard waits before the break flag is looked at again; a
// break or a key ends the wait at once.
constexpr int k_key_poll_ms = 100;

struct ExtendedKey {
    std::uint8_t scan_code;
    std::uint8_t editing_code;
};

constexpr ExtendedKey k_extended_keys[] = {
    {0x4B, k_edit_cursor_left},
    {0x4D, k_edit_cursor_right},
    {0x1C, k_edit_line_feed},
    {0x74, k_edit_word_right},
    {0x73, k_edit_word_left},
    {0x76, k_edit_enter_as_character_1},
    {0x52, k_edit_switch_insert},
    {0x53, k_edit_delete},
    {0x4F, k_edit_to_end},
    {0x75, k_edit_erase_to_end},
    {0x47, k_edit_home},
    {0x77, k_edit_top},
    {0x48, k_edit_up},
    {0x50, k_edit_down},
};

LineEditor& editor() { return g_line_editor; }
EditedLine& edited() { return g_console.edited_line; }

ScreenCell cursor_cell() { return {g_console.cursor_row, g_console.cursor_column}; }

void move_right(int cells) {
    for (int i = 0; i < cells; ++i) screen_put_char(k_cursor_right);
}

void move_left(int cells) {
    for (int i = 0; i < cells; ++i) screen_put_char(k_cursor_left);
}

// Shows a character of the line at the cursor and moves on. A bell character is shown as
// its glyph rather than sounded, so the screen never falls behind the line.
void echo(std::uint8_t byte) {
    if (byte == k_bell) {
        screen_put_cell(cursor_cell(), byte);
        screen_put_char(k_cursor_right);
        return;
    }
    screen_put_char(byte);
}

// Shows the characters from `from` to the end of the line, from the cursor on, records the
// line's end, and brings the cursor back over `back` cells.
void redraw_from(int from, int back) {
    for (int i = from; i < editor().length; ++i) echo(editor().line_buffer[i]);
    edited().end = cursor_cell();
    move_left(back);
}

// Blanks `count` cells from `cell` on without moving the cursor.
void blank_cells(ScreenCell cell, int count) {
    for (int i = 0; i < count; ++i) {
        screen_put_cell(cell, ' ');
        cell = screen_next_cell(cell);
    }
}

void enter_character(std::uint8_t byte) {
    LineEditor& e = editor();
    if (!e.insert_mode || e.cursor_index == e.length) {
        if (e.cursor_index == k_line_max_length) {
            refusal_signal();
            return;
        }
        e.line_buffer[e.cursor_index] = byte;
        echo(byte);
        ++e.cursor_index;
        if (e.cursor_index > e.length) {
            e.length = e.cursor_index;
            edited().end = cursor_cell();
        }
        return;
    }
    if (e.length == k_line_max_length) {
        refusal_signal();
        return;
    }
    std::memmove(e.line_buffer + e.cursor_index + 1, e.line_buffer + e.cursor_index,
                 static_cast<std::size_t>(e.length - e.cursor_index));
    e.line_buffer[e.cursor_index] = byte;
    ++e.length;
    redraw_from(e.cursor_index, e.length - e.cursor_index - 1);
    ++e.cursor_index;
}

void enter_tab() {
    const int blanks = 8 - g_console.cursor_column % 8;
    if (editor().length + blanks >= k_line_max_length) {
        refusal_signal();
        return;
    }
    for (int i = 0; i < blanks; ++i) enter_character(' ');
}

void delete_at_cursor() {
    LineEditor& e = editor();
    if (e.cursor_index == e.length) return;
    std::memmove(e.line_buffer + e.cursor_index, e.line_buffer + e.cursor_index + 1,
                 static_cast<std::size_t>(e.length - e.cursor_index - 1));
    --e.length;
    const ScreenCell start = cursor_cell();
    for (int i = e.cursor_index; i < e.length; ++i) echo(e.line_buffer[i]);
    edited().end = cursor_cell();
    screen_put_cell(edited().end, ' ');
    screen_move_cursor(start);
}

void delete_before_cursor() {
    if (editor().cursor_index == 0) return;
    move_left(1);
    --editor().cursor_index;
    delete_at_cursor();
}

void cursor_left() {
    if (editor().cursor_index == 0) return;
    --editor().cursor_index;
    move_left(1);
}

void cursor_right() {
    if (editor().cursor_index == editor().length) return;
    ++editor().cursor_index;
    move_right(1);
}

void cursor_to_end() {
    screen_move_cursor(edited().end);
    editor().cursor_index = editor().length;
}

void erase_to_end() {
    blank_cells(cursor_cell(), editor().length - editor().cursor_index);
    editor().length = editor().cursor_index;
    edited().end = cursor_cell();
}

void erase_line() {
    blank_cells(edited().start, editor().length);
    screen_move_cursor(edited().start);
    editor().length = 0;
    editor().cursor_index = 0;
    edited().end = edited().start;
}

// Waits for a key with the cursor shown in the shape of the mode; a pending break is taken
// as the character 3.
std::uint8_t wait_for_editing_code() {
    g_console.cursor_shape = {
        editor().insert_mode ? k_insert_cursor_top : k_normal_cursor.start_line,
        k_normal_cursor.end_line};
    show_cursor();
    while (!g_platform->key_waiting() && g_run.break_pending.load() == 0) {
        g_platform->wait_for_input(k_key_poll_ms);
    }
    hide_cursor();
    if (take_break()) return k_edit_break;
    const Keystroke key = g_platform->read_key();
    return editing_code_of(key.character_code, key.scan_code);
}

}  // namespace

void line_editor_reset() { g_line_editor = {}; }

std::uint8_t editing_code_of(std::uint8_t character_code, std::uint8_t scan_code) {
    if (character_code != 0) return character_code;
    for (const ExtendedKey& key : k_extended_keys) {
        if (key.scan_code == scan_code) return key.editing_code;
    }
    return 0;
}

void refusal_signal() {
    play_tone(1000, k_timer_tick_ms);
    play_tone(500, k_timer_tick_ms);
}

void read_console_line() {
    LineEditor& e = editor();
    e.length = 0;
    e.cursor_index = 0;
    edited() = {true, cursor_cell(), cursor_cell()};
    for (;;) {
        const std::uint8_t code = wait_for_editing_code();
        switch (code) {
            case 0:  // an extended key with no use here
            case k_edit_word_left:
            case k_edit_word_right:
            case k_edit_line_feed:
            case k_edit_home:
            case k_edit_top:
            case k_edit_up:
            case k_edit_down: refusal_signal(); continue;
            case k_edit_break:
                e.insert_mode = false;
                edited().active = false;
                abandon_after_break();
            case k_edit_accept:
                e.insert_mode = false;
                e.line_buffer[e.length] = 0;
                edited().active = false;
                return;
            case k_edit_erase_line: erase_line(); break;
            case k_edit_cursor_left: cursor_left(); break;
            case k_edit_cursor_right: cursor_right(); break;
            case k_edit_to_end: cursor_to_end(); break;
            case k_edit_erase_to_end: erase_to_end(); break;
            case k_edit_switch_insert: e.insert_mode = !e.insert_mode; continue;
            case k_edit_backspace: delete_before_cursor(); continue;
            case k_edit_delete: delete_at_cursor(); continue;
            case k_edit_tab: enter_tab(); continue;
            default: enter_character(code); continue;
        }
        // The moving and erasing keys end insert mode.
        e.insert_mode = false;
    }
}

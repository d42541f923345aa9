// The in-memory double of the machine services, over which most tests run: a 25-row grid
// of cells of the display width, the cursor with its shape and visibility, a scripted queue
// of keys, a clock that sleeps instantly, the tones asked for and in-memory files
// (memory_files.h).
//
// Everything is one global record, `g_memory_machine`, that tests set up and read back.
// Rows and columns count from 0 here, as in the platform interface.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/platform/platform.h"

struct MemoryCell {
    std::uint8_t byte;       // 32 for a blank
    std::uint8_t attribute;  // 7 for normal text
};

struct MemoryTone {
    int frequency_hz;
    int duration_ms;
    std::uint64_t started_ms;  // on the double's clock
};

inline constexpr int k_memory_max_columns = 80;

// The screen's cells, rows first; only the first `width` columns of a row are shown.
using MemoryGrid = std::array<std::array<MemoryCell, k_memory_max_columns>, k_screen_rows>;

struct MemoryMachine {
    // What open_display finds: the terminal's size, or no terminal at all.
    int terminal_columns;
    int terminal_rows;
    bool terminal_present;

    int width;  // display width set by set_display_mode; 0 before
    MemoryGrid cells;
    int cursor_row;
    int cursor_column;
    bool cursor_shown;
    int cursor_start_line;
    int cursor_end_line;
    int display_mode_sets;
    bool display_closed;

    // Keys still to be typed. When none is left, the keyboard answers as a terminal that is
    // gone: a key is always waiting and it is the break character 3, and `display_lost`
    // becomes true once such a key is read.
    std::deque<Keystroke> keys;
    bool display_lost;
    // When positive: the break key is pressed just before this many more cells are written
    // (1 means before the next one), so tests can break in the middle of output.
    int break_before_cell_writes;

    void (*break_handler)();
    std::vector<MemoryTone> tones;
    std::uint64_t tone_end_ms;
    std::uint64_t clock_ms;

    std::vector<std::string> diagnostics;

    // The grid and its width when sleep_ms was last called, so that a test can see what a
    // pause showed before the screen changed again (memory_rows_at_last_sleep). A sleep only
    // copies the cells: a tone routine waiting for a tone to end sleeps every few
    // milliseconds, and turning the grid into text at each of those sleeps was most of the
    // dialogue fuzz target's time.
    bool slept;
    int width_at_last_sleep;
    MemoryGrid cells_at_last_sleep;
};

extern MemoryMachine g_memory_machine;

// The double as a Platform record.
const Platform& memory_platform();

// A fresh machine with a terminal of `columns` x `rows`, no keys, no tones, no files.
void memory_platform_reset(int columns = 80, int rows = 25);

// Queues typed bytes, each one keystroke with scan code 0.
void memory_type_keys(std::string_view bytes);
// Queues an extended key: character code 0 with `scan_code`.
void memory_type_extended_key(std::uint8_t scan_code);

// Presses the break key: runs the installed break handler, as an interrupt would.
void memory_press_break();

// Row `row` (from 0) of the grid as text of `width` bytes, one per cell.
std::string memory_row_text(int row);
// The row with its trailing blanks removed.
std::string memory_row_trimmed(int row);
// The grid's rows, each trimmed, as they stood when sleep_ms was last called; none when it
// was not called since the reset.
std::vector<std::string> memory_rows_at_last_sleep();

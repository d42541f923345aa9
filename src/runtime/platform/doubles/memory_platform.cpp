// The in-memory double of the machine services; see memory_platform.h.
#include "runtime/platform/doubles/memory_platform.h"

#include "runtime/platform/doubles/memory_files.h"
#include "runtime/platform/doubles/simulated_uart.h"

// Holds one global record that the platform services change and that tests set up and inspect. The
// services are plain functions gathered into a single table of function pointers; display,
// keyboard, tone and clock calls work on the record, while file and serial calls go to the two
// sibling doubles. Time moves only when a wait or a sleep adds to the clock, so tones end by
// comparison with that clock. A reset comes first: it sets the terminal size that opening the
// display checks, and setting the display mode then gives the row readers their width.
MemoryMachine g_memory_machine;

namespace {

constexpr MemoryCell k_blank_cell = {' ', 7};

MemoryMachine& machine() { return g_memory_machine; }

// The grid's rows by the platform's signed row numbers, which its contract keeps inside it.
auto& grid_row(MemoryGrid& grid, int row) { return grid[static_cast<std::size_t>(row)]; }
const auto& grid_row(const MemoryGrid& grid, int row) {
    return grid[static_cast<std::size_t>(row)];
}

// Row `row` of `grid` as text of `width` bytes, one per cell, made in one piece: a test's
// screen checks make it often.
std::string row_text(const MemoryGrid& grid, int width, int row) {
    std::string text(static_cast<std::size_t>(width), ' ');
    for (int column = 0; column < width; ++column) {
        text[static_cast<std::size_t>(column)] =
            static_cast<char>(grid_row(grid, row)[static_cast<std::size_t>(column)].byte);
    }
    return text;
}

// For an all-blank row the search returns npos, and adding 1 wraps to 0, so the erase empties the
// whole text.
std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Blanks all 80 cells of the row whatever the display width, so a later wider mode finds no old
// text there.
void blank_row(int row, std::uint8_t attribute) {
    for (MemoryCell& cell : grid_row(machine().cells, row)) cell = {' ', attribute};
}

DisplayOpening memory_open_display() {
    if (!machine().terminal_present) return {0, "hdrmend: needs a terminal"};
    if (machine().terminal_columns < 40 || machine().terminal_rows < k_screen_rows) {
        return {0, "hdrmend: needs a terminal of at least 40 columns and 25 rows"};
    }
    // Widths between the two modes fall back to the narrow one: 79 columns give 40, and 132 give
    // 80.
    return {machine().terminal_columns >= 80 ? 80 : 40, nullptr};
}

void memory_set_display_mode(int width) {
    machine().width = width;
    for (int row = 0; row < k_screen_rows; ++row) blank_row(row, 7);
    machine().cursor_row = 0;
    machine().cursor_column = 0;
    ++machine().display_mode_sets;
}

void memory_close_display() { machine().display_closed = true; }

void memory_write_cell(int row, int column, std::uint8_t byte, std::uint8_t attribute) {
    // A count of 3 lets two cells through and breaks before the third. The count then rests at 0,
    // which switches the trigger off, so it fires once per setting. The handler runs before the
    // cell is stored: if it does not return, this cell keeps its old contents.
    if (machine().break_before_cell_writes > 0 && --machine().break_before_cell_writes == 0) {
        memory_press_break();
    }
    grid_row(machine().cells, row)[static_cast<std::size_t>(column)] = {byte, attribute};
}

void memory_set_cursor_position(int row, int column) {
    machine().cursor_row = row;
    machine().cursor_column = column;
}

void memory_show_cursor(int start_line, int end_line) {
    machine().cursor_shown = true;
    machine().cursor_start_line = start_line;
    machine().cursor_end_line = end_line;
}

void memory_hide_cursor() { machine().cursor_shown = false; }

void memory_scroll_up(int top_row, int bottom_row, int line_count, std::uint8_t fill_attribute) {
    // With rows 5 to 9, a count of 5 exceeds 9 - 5 and clears the region, since no row would
    // survive; a count of 4 still moves row 9 to row 5. Zero also means clear, not "do nothing".
    if (line_count == 0 || line_count > bottom_row - top_row) {
        for (int row = top_row; row <= bottom_row; ++row) blank_row(row, fill_attribute);
        return;
    }
    // Runs from the top down so that each source row is read before it is overwritten. With rows 5
    // to 9 and a count of 2, rows 7, 8 and 9 go to 5, 6 and 7, and the loop below blanks 8 and 9.
    for (int row = top_row; row + line_count <= bottom_row; ++row) {
        grid_row(machine().cells, row) = grid_row(machine().cells, row + line_count);
    }
    for (int row = bottom_row - line_count + 1; row <= bottom_row; ++row) {
        blank_row(row, fill_attribute);
    }
}

// True even with an empty queue, because memory_read_key then still answers, with the break
// character.
bool memory_key_waiting() { return true; }

Keystroke memory_read_key() {
    if (machine().keys.empty()) {
        machine().display_lost = true;
        return {3, 0};
    }
    const Keystroke key = machine().keys.front();
    machine().keys.pop_front();
    return key;
}

void memory_wait_for_input(int timeout_ms) {
    // The full timeout passes even when keys are queued.
    machine().clock_ms += static_cast<std::uint64_t>(timeout_ms);
}

void memory_install_break_handler(void (*handler)()) { machine().break_handler = handler; }

void memory_remove_break_handler() { machine().break_handler = nullptr; }

void memory_start_tone(int frequency_hz, int duration_ms) {
    machine().tones.push_back({frequency_hz, duration_ms, machine().clock_ms});
    // A new tone replaces the end of one still sounding. Started at 1000 for 200 ms, it sounds at
    // 1199 and is over at 1200.
    machine().tone_end_ms = machine().clock_ms + static_cast<std::uint64_t>(duration_ms);
}

bool memory_tone_sounding() { return machine().clock_ms < machine().tone_end_ms; }

// The comparison in memory_tone_sounding is strict, so an end equal to now is silent at once; the
// entry in `tones` keeps the duration asked for.
void memory_stop_tone() { machine().tone_end_ms = machine().clock_ms; }

std::uint64_t memory_clock_ms() { return machine().clock_ms; }

void memory_sleep_ms(int milliseconds) {
    machine().slept = true;
    // The width is kept with the cells, as a later mode change would otherwise cut or widen the
    // saved rows.
    machine().width_at_last_sleep = machine().width;
    machine().cells_at_last_sleep = machine().cells;
    machine().clock_ms += static_cast<std::uint64_t>(milliseconds);
}

// No printers; the serial ports a test installed on the simulated 8250.
bool memory_port_present(PortKind kind, int index) {
    return kind == PortKind::serial && simulated_uart_operations().present(index);
}

void memory_write_diagnostic(const char* text) { machine().diagnostics.emplace_back(text); }

}  // namespace

const Platform& memory_platform() {
    // Built once and still valid after a reset, since the services look up the machine's state at
    // each call.
    static const Platform platform = {
        .open_display = memory_open_display,
        .set_display_mode = memory_set_display_mode,
        .close_display = memory_close_display,
        .display_lost = [] { return machine().display_lost; },
        .write_cell = memory_write_cell,
        .set_cursor_position = memory_set_cursor_position,
        .show_cursor = memory_show_cursor,
        .hide_cursor = memory_hide_cursor,
        .scroll_up = memory_scroll_up,
        .key_waiting = memory_key_waiting,
        .read_key = memory_read_key,
        .wait_for_input = memory_wait_for_input,
        .install_break_handler = memory_install_break_handler,
        .remove_break_handler = memory_remove_break_handler,
        .start_tone = memory_start_tone,
        .tone_sounding = memory_tone_sounding,
        .stop_tone = memory_stop_tone,
        .clock_ms = memory_clock_ms,
        .sleep_ms = memory_sleep_ms,
        .install_critical_error_handler = memory_files_install_critical_error_handler,
        .probe_file = memory_files_probe,
        .open_file = memory_files_open,
        .open_file_to_read = memory_files_open_to_read,
        .create_file = memory_files_create,
        .duplicate_file = memory_files_duplicate,
        .read_block = memory_files_read_block,
        .read_bytes = memory_files_read_bytes,
        .write_block = memory_files_write_block,
        .flush_file = memory_files_flush,
        .close_file = memory_files_close,
        .lock_file = memory_files_lock,
        .file_size = memory_files_size,
        .port_present = memory_port_present,
        .uart = &simulated_uart_operations(),
        .write_diagnostic = memory_write_diagnostic,
    };
    return platform;
}

void memory_platform_reset(int columns, int rows) {
    machine() = MemoryMachine{};
    machine().terminal_columns = columns;
    machine().terminal_rows = rows;
    machine().terminal_present = true;
    // The fresh record's cells hold byte 0, not a space, and would not be trimmed as blanks.
    for (auto& row : machine().cells) row.fill(k_blank_cell);
    memory_files_reset();
    simulated_uart_reset();
}

void memory_type_keys(std::string_view bytes) {
    // The cast keeps bytes above 127 positive where char is signed: -124 becomes 132.
    for (const char byte : bytes) machine().keys.push_back({static_cast<std::uint8_t>(byte), 0});
}

void memory_type_extended_key(std::uint8_t scan_code) { machine().keys.push_back({0, scan_code}); }

void memory_press_break() {
    if (machine().break_handler != nullptr) machine().break_handler();
}

std::string memory_row_text(int row) { return row_text(machine().cells, machine().width, row); }

std::string memory_row_trimmed(int row) { return trimmed(memory_row_text(row)); }

std::vector<std::string> memory_rows_at_last_sleep() {
    std::vector<std::string> rows;
    // Without a sleep the saved grid holds zero bytes rather than blanks, so no rows are returned
    // instead of 25 meaningless ones.
    if (!machine().slept) return rows;
    for (int row = 0; row < k_screen_rows; ++row) {
        rows.push_back(
            trimmed(row_text(machine().cells_at_last_sleep, machine().width_at_last_sleep, row)));
    }
    return rows;
}

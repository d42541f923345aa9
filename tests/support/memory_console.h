// Test support: a console over the in-memory machine, without running the whole start-up.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/console/console_state.h"
#include "runtime/core/run_state.h"
#include "runtime/lifecycle/termination.h"
#include "runtime/platform/doubles/memory_platform.h"
#include "runtime/values/string_value.h"

// A blank screen of `width` columns with the console's cursor at row 1, column 1; a break
// that is taken ends the run as it would after start-up.
inline void start_memory_console(int width = 80) {
    memory_platform_reset(width, 25);
    g_platform = &memory_platform();
    run_state_reset();
    g_break_action = [] { abandon_program(); };
    g_platform->set_display_mode(width);
    console_state_reset(static_cast<std::uint8_t>(width));
}

// A string descriptor over the bytes of `text`, which must outlive it.
inline StringValue string_of(const std::string& text) { return string_constant(text); }

// The console cursor as "row,column", counted from 1, for readable failures.
inline std::string console_cursor() {
    return std::to_string(g_console.cursor_row) + "," + std::to_string(g_console.cursor_column);
}

// The hardware cursor of the double as "row,column", converted to count from 1.
inline std::string hardware_cursor() {
    return std::to_string(g_memory_machine.cursor_row + 1) + "," +
           std::to_string(g_memory_machine.cursor_column + 1);
}

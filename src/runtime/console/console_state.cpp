// The console record and its start-up state.
#include "runtime/console/console_state.h"

ConsoleState g_console = {};

void console_state_reset(std::uint8_t width) {
    // Replaces the whole record rather than single members, so nothing from before the call
    // survives, the edited line included; only the width varies.
    g_console = ConsoleState{
        .cursor_row = 1,
        .cursor_column = 1,
        .width = width,
        .text_attribute = k_normal_attribute,
        .fill_attribute = k_normal_attribute,
        .cursor_visible = false,
        .cursor_shape = k_normal_cursor,
        .edited_line = {},
    };
}

// Assembles the host instance of the machine services from the host's parts.
#include "runtime/platform/host/host_platform.h"

#include "runtime/platform/host/host_clock.h"
#include "runtime/platform/host/host_files.h"
#include "runtime/platform/host/host_signals.h"
#include "runtime/platform/host/host_sound.h"
#include "runtime/platform/host/host_terminal.h"
#include "runtime/platform/host/host_uart.h"

// Binds the machine services to this system by filling one table with pointers to the host's
// terminal, signal, sound, clock, file and serial functions. Callers go through the table's
// entries, so control passes straight to the host part with no logic in between. Sleeping is
// served by the terminal part, not by the clock.
const Platform& host_platform() {
    // Built once, on the first call, even if threads race to make it. That call also runs
    // host_uart_operations() and keeps the address of its result, which must therefore live as
    // long as this table. Designated initializers must follow the member order in Platform.
    static const Platform platform = {
        .open_display = host_terminal_open,
        .set_display_mode = host_terminal_set_mode,
        .close_display = host_terminal_close,
        .display_lost = host_terminal_lost,
        .write_cell = host_terminal_write_cell,
        .set_cursor_position = host_terminal_set_cursor_position,
        .show_cursor = host_terminal_show_cursor,
        .hide_cursor = host_terminal_hide_cursor,
        .scroll_up = host_terminal_scroll_up,
        .key_waiting = host_terminal_key_waiting,
        .read_key = host_terminal_read_key,
        .wait_for_input = host_terminal_wait_for_input,
        .install_break_handler = host_signals_install_break_handler,
        .remove_break_handler = host_signals_remove_break_handler,
        .start_tone = host_sound_start_tone,
        .tone_sounding = host_sound_tone_sounding,
        .stop_tone = host_sound_stop_tone,
        .clock_ms = host_clock_ms,
        .sleep_ms = host_terminal_sleep_ms,
        .install_critical_error_handler = host_files_install_critical_error_handler,
        .probe_file = host_files_probe,
        .open_file = host_files_open,
        .open_file_to_read = host_files_open_to_read,
        .create_file = host_files_create,
        .duplicate_file = host_files_duplicate,
        .read_block = host_files_read_block,
        .read_bytes = host_files_read_bytes,
        .write_block = host_files_write_block,
        .flush_file = host_files_flush,
        .close_file = host_files_close,
        .lock_file = host_files_lock,
        .file_size = host_files_size,
        .port_present = host_port_present,
        .uart = &host_uart_operations(),
        .write_diagnostic = host_write_diagnostic,
    };
    // Each call yields the same read-only object, so callers may keep the reference.
    return platform;
}

// The ends of the run; see termination.h.
#include "runtime/lifecycle/termination.h"

#include "runtime/console/console_state.h"
#include "runtime/console/console_writer.h"
#include "runtime/console/screen_writer.h"
#include "runtime/core/errors.h"
#include "runtime/core/run_state.h"
#include "runtime/files/device_table.h"
#include "runtime/files/record_file.h"
#include "runtime/platform/platform.h"
#include "runtime/values/hex_text.h"

namespace {

// A failure while the closing steps run (a close that fails) is reported and the closing
// steps start again; a file whose close keeps failing is given up after two attempts
// (record_file.cpp). As a last guard, past this many reports (every one of 127 files failing
// twice, and the failure that began it) the end goes straight to the closing sequence, so
// that the program always ends.
constexpr int k_max_fatal_reports = 2 * 127 + 1;
int g_fatal_reports = 0;

// The word as four digits, high first, a byte at a time through the console.
void put_hex_word(std::uint16_t word) {
    for (int shift = 12; shift >= 0; shift -= 4) {
        const auto nibble = static_cast<std::uint8_t>((word >> shift) & 0xF);
        console_put_char(static_cast<std::uint8_t>(hex_digit(nibble)));
    }
}

// The line for stderr when the terminal was lost: how the run ended, and whether a file was
// written before it did.
const char* lost_terminal_line(std::uint8_t status) {
    if (status == k_status_normal_end) {
        return "hdrmend: the terminal was lost; the run still ended normally.";
    }
    if (record_files_written()) {
        return "hdrmend: the terminal was lost; the run ended after writing to a file, which may "
               "be left half repaired: restore it from your copy.";
    }
    return "hdrmend: the terminal was lost; the run ended with nothing written.";
}

}  // namespace

void end_program_with_status(std::uint8_t status, std::source_location site) {
    // A failure in the closing steps is reported as one of the main routine's call of the
    // end, whatever handler a question had put in force when the end began.
    const RuntimeCall call(site);
    const ScopedErrorHandler fatal_report(report_fatal_error);
    console_new_line_on_screen();
    close_all_files();
    stop_devices();
    terminate_program(status);
}

void end_program(std::source_location site) { end_program_with_status(k_status_normal_end, site); }

void abandon_program(std::source_location site) {
    console_new_line_on_screen();
    console_put_message("*Break*");
    end_program_with_status(k_status_abandoned, site);
}

void terminate_program(std::uint8_t status) {
    g_run.termination_status = status;
    g_platform->stop_tone();
    g_console.cursor_shape = k_normal_cursor;
    show_cursor();
    // The terminal is given back before the break handler goes, so that no break in between
    // can end the process with the terminal still raw.
    g_platform->close_display();
    // With the terminal gone nobody saw how the run ended; whoever started the program is
    // told on stderr, since a file may be left half written.
    if (g_platform->display_lost()) g_platform->write_diagnostic(lost_terminal_line(status));
    g_platform->remove_break_handler();
    g_platform->install_critical_error_handler(nullptr);
    throw ProgramEnd{status};
}

void report_fatal_error(ErrorCode code, ErrorLocation location) {
    if (++g_fatal_reports > k_max_fatal_reports) terminate_program(k_status_abandoned);
    console_new_line_on_screen();
    console_put_message(error_message(code));
    console_put_message(" at address ");
    put_hex_word(location.segment);
    console_put_char(':');
    put_hex_word(location.offset);
    console_new_line_on_screen();
    end_program_with_status(k_status_abandoned);
}

void error_report_reset() { g_fatal_reports = 0; }

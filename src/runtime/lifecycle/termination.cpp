// The ends of the run; see termination.h.
#include "runtime/lifecycle/termination.h"

#include "runtime/console/console_state.h"
#include "runtime/console/console_writer.h"
#include "runtime/console/screen_writer.h"
#include "runtime/lifecycle/error_report.h"
#include "runtime/core/errors.h"
#include "runtime/files/device_table.h"
#include "runtime/files/record_file.h"
#include "runtime/platform/platform.h"
#include "runtime/core/run_state.h"

void end_program_with_status(std::uint8_t status, std::source_location site) {
    // A failure in the closing steps is reported as one of the main routine's call of the
    // end, whatever handler a question had put in force when the end began.
    const RuntimeCall call(site);
    current_error_handler = report_fatal_error;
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
    g_platform->remove_break_handler();
    g_platform->install_critical_error_handler(nullptr);
    throw ProgramEnd{status};
}

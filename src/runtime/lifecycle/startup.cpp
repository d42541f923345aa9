// The start of the run; see startup.h.
#include "runtime/lifecycle/startup.h"

#include <exception>
#include <string>

#include "runtime/console/console_state.h"
#include "runtime/console/line_editor.h"
#include "runtime/console/screen_writer.h"
#include "runtime/core/run_state.h"
#include "runtime/files/device_table.h"
#include "runtime/files/record_file.h"
#include "runtime/lifecycle/termination.h"
#include "runtime/values/string_space.h"

namespace {

// Gives the terminal back after a failure that escaped every other path, so that the user's
// shell is usable again.
int end_after_internal_failure(const char* what) {
    const std::string line = std::string("hdrmend: internal failure: ") + what;
    g_platform->stop_tone();
    g_platform->close_display();
    g_platform->remove_break_handler();
    g_platform->install_critical_error_handler(nullptr);
    g_platform->write_diagnostic(line.c_str());
    return k_status_abandoned;
}

}  // namespace

int start_program(const Platform& platform, void (*main_routine)(), void (*clear_variables)()) {
    g_platform = &platform;
    run_state_reset();
    g_run.main_routine_address = reinterpret_cast<std::uintptr_t>(main_routine);
    current_error_handler = report_fatal_error;
    g_break_action = [] { abandon_program(); };
    error_report_reset();
    init_string_space();
    if (clear_variables != nullptr) clear_variables();
    line_editor_reset();
    record_files_reset();

    // The break is recorded from before the terminal is taken, so that no break can end the
    // process between the two with the terminal left raw.
    g_platform->install_break_handler(break_interrupt);
    const DisplayOpening display = g_platform->open_display();
    if (display.width == 0) {
        g_platform->remove_break_handler();
        g_platform->write_diagnostic(display.refusal);
        return k_exit_refused;
    }
    const std::uint8_t width = static_cast<std::uint8_t>(display.width);
    g_platform->set_display_mode(width);
    console_state_reset(width);
    hide_cursor();

    g_platform->install_critical_error_handler(critical_error_handler);
    g_platform->stop_tone();
    clear_screen();
    start_devices();

    try {
        main_routine();
        // A main routine ends through one of the ends; falling off its end is the normal end.
        end_program();
    } catch (const ProgramEnd& end) {
        return end.status;
    } catch (const std::exception& failure) {
        return end_after_internal_failure(failure.what());
    } catch (...) {
        return end_after_internal_failure("unknown exception");
    }
}

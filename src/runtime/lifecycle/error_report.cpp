// The fatal report, the message table and the critical-error hook; see error_report.h.
#include "runtime/lifecycle/error_report.h"

#include "runtime/console/console_writer.h"
#include "runtime/platform/platform.h"
#include "runtime/core/run_state.h"
#include "runtime/lifecycle/termination.h"

namespace {

struct ErrorMessage {
    ErrorCode code;
    const char* text;
};

// Searched from the front; a code missing here is an "Unprintable error".
constexpr ErrorMessage k_error_messages[] = {
    {k_error_illegal_function_call, "Illegal function call"},
    {k_error_overflow, "Overflow"},
    {k_error_out_of_memory, "Out of memory"},
    {k_error_division_by_zero, "Division by zero"},
    {k_error_out_of_string_space, "Out of string space"},
    {k_error_string_formula_too_complex, "String formula too complex"},
    {k_error_device_timeout, "Device Timeout"},
    {k_error_field_overflow, "FIELD overflow"},
    {k_error_bad_file_number, "Bad file number"},
    {k_error_bad_file_mode, "Bad file mode"},
    {k_error_file_already_open, "File already open"},
    {k_error_device_io, "Device I/O Error"},
    {k_error_disk_full, "Disk full"},
    {k_error_bad_record_number, "Bad record number"},
    {k_error_bad_file_name, "Bad file name"},
    {k_error_too_many_files, "Too many files"},
    {k_error_device_unavailable, "Device Unavailable"},
    {k_error_communication_buffer_overflow, "Communication buffer overflow"},
    {k_error_disk_write_protect, "Disk Write Protect"},
    {k_error_disk_not_ready, "Disk not Ready"},
    {k_error_disk_media, "Disk Media Error"},
};

// A failure while the closing steps run (a close that fails) is reported and the closing
// steps start again; a file whose close keeps failing is given up after two attempts
// (record_file.cpp). As a last guard, past this many reports (every one of 127 files failing
// twice, and the failure that began it) the end goes straight to the closing sequence, so
// that the program always ends.
constexpr int k_max_fatal_reports = 2 * 127 + 1;
int g_fatal_reports = 0;

void put_hex_word(std::uint16_t word) {
    for (int shift = 12; shift >= 0; shift -= 4) {
        const int digit = (word >> shift) & 0xF;
        console_put_char(static_cast<std::uint8_t>(digit < 10 ? '0' + digit : 'A' + digit - 10));
    }
}

}  // namespace

const char* error_message(ErrorCode code) {
    for (const ErrorMessage& entry : k_error_messages) {
        if (entry.code == code) return entry.text;
    }
    return "Unprintable error";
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

void critical_error_handler(int kind) {
    switch (kind) {
        case k_critical_write_protected:
            raise_error(k_error_disk_write_protect);
        case k_critical_not_ready:
            raise_error(k_error_disk_not_ready);
        default:
            raise_error(k_error_disk_media);
    }
}

void error_report_reset() { g_fatal_reports = 0; }

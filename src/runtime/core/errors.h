// Raising a run-time failure: the one way every operation of the run-time reports that it
// cannot do its work, the codes with their fixed messages, and the hook that turns a disk's
// hardware failure into an error. A raised error never returns to the failing operation.
//
// The error goes, with its location, to the handler in force (`current_error_handler`):
// the fatal report, or a question's own retry while it reads an answer.
#pragma once

#include <cstdint>
#include <source_location>

using ErrorCode = std::uint8_t;

inline constexpr ErrorCode k_error_illegal_function_call = 5;
inline constexpr ErrorCode k_error_overflow = 6;
inline constexpr ErrorCode k_error_out_of_memory = 7;
inline constexpr ErrorCode k_error_division_by_zero = 11;
inline constexpr ErrorCode k_error_out_of_string_space = 14;
inline constexpr ErrorCode k_error_string_formula_too_complex = 16;
inline constexpr ErrorCode k_error_device_timeout = 24;
inline constexpr ErrorCode k_error_field_overflow = 50;
inline constexpr ErrorCode k_error_bad_file_number = 52;
inline constexpr ErrorCode k_error_bad_file_mode = 54;
inline constexpr ErrorCode k_error_file_already_open = 55;
inline constexpr ErrorCode k_error_device_io = 57;
inline constexpr ErrorCode k_error_disk_full = 61;
inline constexpr ErrorCode k_error_bad_record_number = 63;
inline constexpr ErrorCode k_error_bad_file_name = 64;
inline constexpr ErrorCode k_error_too_many_files = 67;
inline constexpr ErrorCode k_error_device_unavailable = 68;
inline constexpr ErrorCode k_error_communication_buffer_overflow = 69;
inline constexpr ErrorCode k_error_disk_write_protect = 70;
inline constexpr ErrorCode k_error_disk_not_ready = 71;
inline constexpr ErrorCode k_error_disk_media = 72;

// The message of `code`; "Unprintable error" for a code the table does not hold.
const char* error_message(ErrorCode code);

// Where a failure happened: the main routine's call of the run-time operation that failed.
// `segment` stands for where the main routine's code lies (it may differ from run to run);
// `offset` is fixed for each call in the main routine's source.
struct ErrorLocation {
    std::uint16_t segment;
    std::uint16_t offset;
};

// Marks one run-time operation for the length of its work. Every operation the main routine
// may call takes a `std::source_location site = std::source_location::current()` last
// argument and opens its body with `const RuntimeCall call(site);`. Operations called from
// inside another one do the same; only the outermost call, the main routine's, counts.
struct RuntimeCall {
    explicit RuntimeCall(std::source_location site);
    ~RuntimeCall();
    RuntimeCall(const RuntimeCall&) = delete;
    RuntimeCall& operator=(const RuntimeCall&) = delete;
};

// Abandons the running operation: clears away every temporary string (g_raise_cleanup)
// and hands the code and the location of the main routine's call to the handler in force.
[[noreturn]] void raise_error(ErrorCode code);

// The handler a raised error goes to. It must not return: the fatal report ends the
// program, a question's retry unwinds to the question.
using ErrorHandler = void (*)(ErrorCode code, ErrorLocation location);

// Called inside a failing file service with the kind of hardware failure: raises 70 for a
// write-protected disk (kind 0), 71 for a drive that is not ready (kind 2), 72 otherwise.
[[noreturn]] void critical_error_handler(int kind);

// The handler in force: the fatal report from start-up on.
extern ErrorHandler current_error_handler;

// Puts a handler in force for the guard's lifetime; the one in force before comes back when
// the guard ends, however its scope is left (a return, a retry, the end of the run).
struct ScopedErrorHandler {
    explicit ScopedErrorHandler(ErrorHandler handler);
    ~ScopedErrorHandler();
    ScopedErrorHandler(const ScopedErrorHandler&) = delete;
    ScopedErrorHandler& operator=(const ScopedErrorHandler&) = delete;

    ErrorHandler previous;
};

// What raising clears away before any handler runs, whichever is in force: the string
// space's temporaries. The string space sets it when it is prepared; nullptr before, when
// there is nothing to release. Kept as a hook so that this bottom layer needs nothing above.
extern void (*g_raise_cleanup)();

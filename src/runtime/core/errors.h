// Raising a run-time failure: the one way every operation of the run-time reports that it
// cannot do its work. A raised error never returns to the failing operation.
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

// Abandons the running operation: releases every temporary string and hands the code and
// the location of the main routine's call to the handler in force.
[[noreturn]] void raise_error(ErrorCode code);

// The handler a raised error goes to. It must not return: the fatal report ends the
// program, a question's retry unwinds to the question.
using ErrorHandler = void (*)(ErrorCode code, ErrorLocation location);

// The handler in force: the fatal report from start-up on.
extern ErrorHandler current_error_handler;

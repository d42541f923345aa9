// The ends of the run: the normal end, the end after a break, the fatal report, and the
// closing sequence that every end shares. None of them returns: the closing sequence unwinds to
// start_program, which hands the status to the operating system.
#pragma once

#include <cstdint>
#include <source_location>

#include "runtime/core/errors.h"

// Thrown by the closing sequence and caught only by start_program.
struct ProgramEnd {
    std::uint8_t status;
};

// Ends the last line, closes what is open and ends with status 0.
[[noreturn]] void end_program(std::source_location site = std::source_location::current());

// The steps of the normal end with `status`: the line ended on the screen, what is open
// closed, then the closing sequence. The fatal report ends through it with status 3.
[[noreturn]] void end_program_with_status(
    std::uint8_t status, std::source_location site = std::source_location::current());

// Shows "*Break*" on a row of its own, then ends as end_program does with status 3.
[[noreturn]] void abandon_program(std::source_location site = std::source_location::current());

// The fatal report, the handler in force outside a question: prints a line break, the
// message, " at address ", the location as XXXX:XXXX and a line break on the screen, then
// ends as the normal end does, with status 3.
[[noreturn]] void report_fatal_error(ErrorCode code, ErrorLocation location);

// Forgets the reports of an earlier run (start-up calls it).
void error_report_reset();

// The closing sequence: the tone stopped, the cursor shown with its normal shape, the
// machine's hooks and the terminal given back, the screen left as it is.
[[noreturn]] void terminate_program(std::uint8_t status);

// The fatal report: the handler in force outside a question. It names the failure and the
// main routine's call where it happened, on the screen, and ends the run with status 3.
// Also the table of messages and the hook that turns a disk's hardware failure into an error.
#pragma once

#include "runtime/core/errors.h"

// The message of `code`; "Unprintable error" for a code the table does not hold.
const char* error_message(ErrorCode code);

// Prints a line break, the message, " at address ", the location as XXXX:XXXX and a line
// break on the screen, then ends as the normal end does, with status 3.
[[noreturn]] void report_fatal_error(ErrorCode code, ErrorLocation location);

// Called inside a failing file service with the kind of hardware failure: raises 70 for a
// write-protected disk (kind 0), 71 for a drive that is not ready (kind 2), 72 otherwise.
[[noreturn]] void critical_error_handler(int kind);

// Forgets the reports of an earlier run (start-up calls it).
void error_report_reset();

// The questions: a prompt, one edited line, and the line's one answer stored in the
// caller's variable, or "?Redo from start" and the question again.
//
// While a line is read and converted, a raised error asks again instead of ending the run
// ("Overflow", then "?Redo from start"). Storing the answer comes after that, under the
// fatal report. A break at the key wait ends the program and leaves the target alone.
#pragma once

#include <cstdint>
#include <source_location>

#include "runtime/values/string_value.h"

// Asks until the line holds one string answer (quoted, or up to a comma) and assigns it.
void ask_string(const StringValue& prompt, StringValue& target,
                std::source_location site = std::source_location::current());

// Asks until the line holds one number in -32768..32767 and stores it.
void ask_int16(const StringValue& prompt, std::int16_t& target,
               std::source_location site = std::source_location::current());

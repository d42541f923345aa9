// Operations on byte strings that make temporaries: concatenation, and the 2-byte
// little-endian integer encoding in which dBASE III headers keep their counts.
//
// A string argument that is a temporary is consumed (released) by the operation; constants,
// variables and field views are left alone.
#pragma once

#include <cstdint>
#include <source_location>

#include "runtime/values/string_value.h"

// The bytes of `left`, then those of `right`, as a temporary (the empty string when both are
// empty). Raises 5 when the lengths add up to more than 32767, 16 or 14 as making a
// temporary does.
const StringValue& concat_strings(const StringValue& left, const StringValue& right,
                                  std::source_location site = std::source_location::current());

// The 16-bit two's-complement integer of the first two bytes, low byte first. Raises 5 when
// the string is shorter than 2 bytes.
std::int16_t int16_from_bytes(const StringValue& bytes,
                              std::source_location site = std::source_location::current());

// A 2-byte temporary holding `value`, low byte first.
const StringValue& int16_to_bytes(std::int16_t value,
                                  std::source_location site = std::source_location::current());

// The string space: one fixed pool inside the program's data area that holds the bytes of
// string variables and temporaries, the table of 15 temporary slots, and the buffer blocks
// carved from the pool's top for open files.
//
// A stored string occupies a block: a 2-byte word of bookkeeping, then its bytes, rounded
// up to an even count. The word names the descriptor that owns the block (a temporary slot
// or a string variable), so that reorganising the pool can move the bytes and correct the
// owner. Free blocks carry their size in the same word. Nothing is allocated from the host.
//
// Descriptors are passed by reference: a string that moves while an operation runs is then
// read where it is now. A string variable is any StringValue object given a value by
// assign_string; it must live as long as the run (or until init_string_space).
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>

#include "runtime/values/string_value.h"

// Bytes of the data area, as with a full 64 KB data segment.
inline constexpr std::size_t k_data_area_size = 65536;
// Free room of the string space when the run starts: the data area less the 512-byte stack
// at its top and the 3,300 bytes the run-time's and the program's own data have always taken
// below the pool. Strings and every open file's entry share this room, so it decides when a
// string (14) or an open (7) runs out of memory.
inline constexpr std::size_t k_string_space_size = 61724;
// Live temporaries at most.
inline constexpr int k_temporary_slots = 15;
// Strings are at most this long.
inline constexpr std::uint16_t k_max_string_length = 32767;

// The one shared empty string: no slot, no room in the pool.
extern const StringValue k_empty_string;

// Sets up the pool as one free block over its whole room and frees every slot; from then on
// raising an error releases every temporary (g_raise_cleanup). The pool
// forgets every string variable: one given a value before must be set to k_empty_string
// (start-up clears the program's variables) before it is used again.
void init_string_space();

// A temporary holding a copy of `length` bytes; the empty string for 0. The bytes must lie
// outside the string space (a line buffer, a record buffer, a constant). Raises 16 when all
// slots are taken, 14 when the pool has no room even after reorganising it.
const StringValue& make_temporary(std::uint16_t length, const std::uint8_t* bytes,
                                  std::source_location site = std::source_location::current());

// A temporary of `length` bytes whose contents the caller fills in at once, before anything
// else can move it. Raises as make_temporary.
const StringValue& allocate_temporary(std::uint16_t length);

// Writable bytes of a temporary just made by allocate_temporary.
std::uint8_t* temporary_bytes(const StringValue& temporary);

// Whether `value` is described by one of the live temporary slots.
bool is_temporary(const StringValue& value);

// Gives the slot of `value` back and frees its block; does nothing for any other string.
void release_temporary(const StringValue& value);

// Releases every live temporary.
void release_all_temporaries();

// Makes `value` the variable's new value: a temporary is taken over without copying, any
// other string is copied first. The variable's previous block is freed.
void assign_string(StringValue& variable, const StringValue& value,
                   std::source_location site = std::source_location::current());

// Frees the block of the variable's current value when it lies in the string space; a value
// in a constant or a record buffer is left alone. The variable keeps its descriptor.
void release_string_block(StringValue& variable);

// Takes `size` bytes (rounded up to even) from the top of the pool for good: the pool is
// reorganised and its end moves down below the block. Raises 7 when the room is not there.
std::uint8_t* reserve_buffer_block(std::size_t size,
                                   std::source_location site = std::source_location::current());

// --- For tests and figures ------------------------------------------------------------------
// Free room of the pool in bytes, block headers of free blocks included.
std::size_t string_space_free_bytes();
// Live temporaries.
int live_temporaries();
// Whether `bytes` lies inside the pool.
bool is_in_string_space(const std::uint8_t* bytes);

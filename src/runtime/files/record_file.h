// Record files: files opened by number in random mode with a record length, string
// variables bound as views onto the one record buffer, and records read and written by
// number through 128-byte blocks, with no block kept from one call to the next.
//
// Records count from 1; record n of a file with record length L is bytes (n-1)L to nL-1.
// Every failure is raised (errors.h); what was written before it stays written. Each open
// file's entry lives in the data area, carved from the top of the string space or taken
// again from a closed file's block.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <source_location>

#include "runtime/files/device_table.h"
#include "runtime/platform/platform.h"
#include "runtime/values/string_value.h"

using FileNumber = std::int16_t;

enum RecordFileMode : std::uint8_t {
    k_mode_closed = 0,  // the open failed or a full disk closed it: counts as free
    k_mode_output = 2,  // a screen opened as a file
    k_mode_random = 4,
};

// The operating system's view of a disk file while it is open.
struct FileControlBlock {
    FileName name;               // drive and 11-byte name
    std::uint16_t record_size;   // of the block services: 128
    std::uint16_t size_low;      // file size in bytes, low and high words
    std::uint16_t size_high;
    std::uint16_t random_block;  // the block the last transfer moved (low 16 bits)
    std::int16_t handle;         // of the platform's file services
};

// One open file. The record buffer of `record_length` bytes follows the record in the
// same block of the data area.
struct RecordFile {
    std::uint8_t number;            // its FileNumber, 1 to 127
    std::uint8_t mode;              // RecordFileMode
    FileControlBlock control;       // disk files only
    DeviceCode device_code;         // k_device_disk for a disk file
    std::uint8_t line_width;        // 255: text output only, unused in random mode
    std::uint8_t close_attempts;    // closes begun; a close that keeps failing is given up
    std::uint8_t block_buffer[128]; // the transfer area of the block services
    std::uint16_t record_length;    // L, bytes per record
    std::uint16_t current_record;   // the last record read or written; 0 after the open
    std::uint16_t entry_size;       // bytes of the data-area block the entry occupies
    std::uint8_t reserved[26];      // keeps the entry at its fixed size of 188 bytes
};

static_assert(sizeof(RecordFile) == 188, "an entry takes 188 bytes besides its record");
static_assert(alignof(RecordFile) <= 2, "entries lie on the data area's 2-byte boundaries");

// The record buffer of an open file.
std::uint8_t* record_buffer(RecordFile& file);

// The open file of `number`, or nullptr (entries of failed opens are dropped on the way).
RecordFile* find_open_file(FileNumber number);

// Opens `name` under `number` with record length L (0 stands for 128). Only the first letter
// of `mode` counts: "I", "O", "R" or "A" in either case; HDRMEND passes "R". A missing disk
// file is created, an existing one is never truncated.
void open_record_file(const StringValue& mode, FileNumber number, const StringValue& name,
                      std::int16_t record_length,
                      std::source_location site = std::source_location::current());

// A string variable and the width of its view.
struct FieldBinding {
    StringValue& variable;
    std::int16_t width;
};

// Binds each variable, in order from offset 0 of the record buffer, as a view of its width.
// Raises 52 when the number is not open, 54 when it is not in random mode, 5 for a negative
// width, 50 when the widths exceed the record length (the views before stay bound).
void bind_fields(FileNumber number, std::initializer_list<FieldBinding> fields,
                 std::source_location site = std::source_location::current());

// Copies the source into the view from its start, blank-filled to the view's length.
void assign_left(const StringValue& source, const StringValue& target);

void read_record(FileNumber number, std::int16_t record,
                 std::source_location site = std::source_location::current());
void write_record(FileNumber number, std::int16_t record,
                  std::source_location site = std::source_location::current());

// Closes the number; a number that is not open is left alone.
void close_file(FileNumber number, std::source_location site = std::source_location::current());

// Closes every open file, the most recently opened first.
void close_all_files(std::source_location site = std::source_location::current());

// The length in bytes of an open disk file, as its file control block holds it.
std::uint32_t record_file_length(FileNumber number);

// Forgets every entry and the free list (start-up calls it; the data area is new then).
void record_files_reset();

// Open files in the table, entries of failed opens included.
int open_file_count();

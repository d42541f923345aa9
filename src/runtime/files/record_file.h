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
#include <span>

#include "runtime/files/record_file_entry.h"
#include "runtime/values/string_value.h"

using FileNumber = std::int16_t;

// The open file of `number`, or nullptr (entries of failed opens are dropped on the way).
RecordFile* find_open_file(FileNumber number);

// Opens `name` under `number` with record length L (0 stands for 128). Only the first letter
// of `mode` counts: "I", "O", "R" or "A" in either case. A missing disk file is created, an
// existing one is never truncated. A disk file's name must say its file exactly in 8 + 3 form
// (names_typed_file_exactly); any other is malformed (52).
void open_record_file(const StringValue& mode, FileNumber number, const StringValue& name,
                      std::int16_t record_length,
                      std::source_location site = std::source_location::current());

// Opens `name` as open_record_file does in random mode, but only an existing disk file: a
// missing one is never made, and raises 67 as a file that can be neither opened nor made
// does. With FileAccess::read_only the file is opened for reading only, and a write raises
// 70; with read_write it is opened for reading only where the disk refuses writing, as
// open_record_file opens it. A device's name opens the device.
void open_existing_record_file(FileNumber number, const StringValue& name,
                               std::int16_t record_length, FileAccess access,
                               std::source_location site = std::source_location::current());

// Opens `number` with record length L (0 for 128), for reading only (a write raises 70), on
// the very disk file open as `open_number`, through a copy of its handle: no name is looked
// up again, so it is the file that opening checked whatever its name names by now. Raises 52
// when `open_number` is not an open disk file, 52 or 55 for `number` as an open does, 67
// when no handle is left. Closing it leaves `open_number` open, its lock held.
void open_record_file_copy(FileNumber open_number, FileNumber number, std::int16_t record_length,
                           std::source_location site = std::source_location::current());

// Gives the open disk file `number` the record length L (0 for 128), as a close and an open
// again would, but over the same handle: no name is looked up, the lock stays held, and what
// was written since its open is flushed at its close. Views bound to its record buffer must
// be bound again. Raises 52 when `number` is not an open disk file.
void reopen_record_file(FileNumber number, std::int16_t record_length,
                        std::source_location site = std::source_location::current());

// What a typed name stands for, found before anything is opened.
enum class NamedFile {
    disk_file,      // an existing regular disk file with bytes in it
    empty_file,     // an existing regular disk file of no bytes
    no_file,        // no disk file of that name
    not_a_file,     // a folder or a device of the host, not a regular file
    several_files,  // no file of exactly that name, several of it in other letter cases
    device,         // one of the devices named as files ("KYBD:", "COM1:", ...)
};

// Judges `name` as open_record_file would read it, without opening or making anything.
// Raises 52 for a malformed name, as the open does, and 71 for a drive that is not there.
NamedFile judge_named_file(const StringValue& name,
                           std::source_location site = std::source_location::current());

// A view of a record buffer that records are written through (assign_left): its bytes are
// the buffer's own, writable. It reads as a string like any other view.
struct FieldView {
    std::uint16_t length;  // bytes, 0 to the record length
    std::uint8_t* bytes;   // in an open file's record buffer; null until bound

    operator StringValue() const { return {length, bytes}; }
};

// A variable and the width of its view: a string variable, which only reads the record
// buffer, or a FieldView, which may write it.
struct FieldBinding {
    FieldBinding(StringValue& variable, std::int16_t view_width)
        : read_view(&variable), write_view(nullptr), width(view_width) {}
    FieldBinding(FieldView& view, std::int16_t view_width)
        : read_view(nullptr), write_view(&view), width(view_width) {}

    StringValue* read_view;  // one of the two is null
    FieldView* write_view;
    std::int16_t width;
};

// Binds each variable, in order from offset 0 of the record buffer, as a view of its width.
// Raises 52 when the number is not open, 54 when it is not in random mode, 5 for a negative
// width, 50 when the widths exceed the record length (the views before stay bound).
void bind_fields(FileNumber number, std::initializer_list<FieldBinding> fields,
                 std::source_location site = std::source_location::current());

// Copies the source into the view from its start, blank-filled to the view's length.
void assign_left(const StringValue& source, const FieldView& target);

void read_record(FileNumber number, std::int16_t record,
                 std::source_location site = std::source_location::current());
void write_record(FileNumber number, std::int16_t record,
                  std::source_location site = std::source_location::current());

// Closes the number; a number that is not open is left alone. A disk file written since its
// open is flushed to the disk first: a flush that fails closes the file all the same, then
// raises 61 for a full disk or 72 for a media error.
void close_file(FileNumber number, std::source_location site = std::source_location::current());

// Closes every open file, the most recently opened first.
void close_all_files(std::source_location site = std::source_location::current());

// Reads the bytes of the open disk file `number` from byte `offset` (from 0) into `into`, in
// one transfer of the file services whatever blocks they span, and with no record number:
// bytes behind the end of the file read as zeros. For a look through a whole file, at any
// size, that record numbers cannot reach and 128-byte blocks would make costly; records are
// read with read_record. Raises 52 when `number` is not an open disk file, and a hardware
// failure as the transfers do.
void read_record_file_bytes(FileNumber number, std::uint64_t offset, std::span<std::uint8_t> into,
                            std::source_location site = std::source_location::current());

// The length in bytes of an open disk file, as its file control block holds it.
std::uint32_t record_file_length(FileNumber number);

// Takes the lock that keeps other programs off the open disk file `number` until it is closed;
// false when another program holds one. A device, or a disk that keeps no locks, gives true.
bool lock_record_file(FileNumber number);

// Whether any record of a disk file was written since start-up.
bool record_files_written();

// Forgets every entry and the free list (start-up calls it; the data area is new then).
void record_files_reset();

// Open files in the table, entries of failed opens included.
int open_file_count();

// One open file's entry in the data area, as the record files and the devices behind them
// (the serial ports) share it, and the codes of what a file can be: a disk file or a device.
//
// Holds only the records; the table of open files and the operations on them are
// record_file.h, a serial port's work on its entry is serial_port.h.
#pragma once

#include <cstdint>

#include "runtime/platform/platform.h"

enum DeviceCode : std::uint8_t {
    k_device_disk = 0,  // not a device: a disk file
    k_device_keyboard = 0xFF,
    k_device_screen = 0xFE,
    k_device_cassette = 0xFD,
    k_device_com1 = 0xFC,
    k_device_com2 = 0xFB,
    k_device_lpt1 = 0xFA,
    k_device_lpt2 = 0xF9,
    k_device_lpt3 = 0xF8,
};

enum RecordFileMode : std::uint8_t {
    k_mode_closed = 0,  // the open failed or a full disk closed it: counts as free
    k_mode_output = 2,  // a screen opened as a file
    k_mode_random = 4,
};

// The operating system's view of a disk file while it is open.
struct FileControlBlock {
    FileName name;           // drive and 11-byte name
    std::uint16_t size_low;  // file size in bytes, low and high words
    std::uint16_t size_high;
    std::int16_t handle;  // of the platform's file services
};

// One open file. The record buffer of `record_length` bytes follows the record in the
// same block of the data area.
struct RecordFile {
    std::uint8_t number;             // its FileNumber, 1 to 127
    std::uint8_t mode;               // RecordFileMode
    FileControlBlock control;        // disk files only
    DeviceCode device_code;          // k_device_disk for a disk file
    std::uint8_t close_attempts;     // closes begun; a close that keeps failing is given up
    std::uint8_t written;            // 1 once a block was stored: the close flushes the file
    std::uint8_t block_buffer[128];  // the transfer area of the block services
    std::uint16_t record_length;     // L, bytes per record
    std::uint16_t entry_size;        // bytes of the data-area block the entry occupies
    // Unused. Every open file has always taken 188 bytes of the string space for its
    // entry; these keep it so, and with it the room left for strings and the point where an
    // open runs out of memory (7).
    std::uint8_t reserved[32];
};

static_assert(sizeof(RecordFile) == 188, "an entry takes 188 bytes besides its record");
static_assert(alignof(RecordFile) <= 2, "entries lie on the data area's 2-byte boundaries");

// The record buffer of an open file: the L bytes right behind its entry.
inline std::uint8_t* record_buffer(RecordFile& file) {
    return reinterpret_cast<std::uint8_t*>(&file) + sizeof(RecordFile);
}

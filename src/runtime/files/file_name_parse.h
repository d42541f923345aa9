// Reading a typed file name: an optional drive letter, or one of the device names, then
// an 8+3 name taken byte for byte as typed (no case change, no default extension, no path).
#pragma once

#include <cstdint>

#include "runtime/files/device_table.h"
#include "runtime/platform/platform.h"
#include "runtime/values/string_value.h"

// Serial option texts longer than this are a bad file name.
inline constexpr int k_max_option_text = 64;

struct ParsedFileName {
    DeviceCode device;            // k_device_disk for a disk file
    FileName file;                // drive and the 11-byte name (checked for devices too)
    const std::uint8_t* options;  // a serial port's option text: the bytes after the colon
    std::uint16_t options_length;
};

// Raises 52 "Bad file number" for a malformed name, 64 "Bad file name" for a serial option
// text longer than 64 bytes.
ParsedFileName parse_file_name(const StringValue& name);

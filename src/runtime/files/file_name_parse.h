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
    // The typed name behind the drive or device and its colon (all of it without one). It
    // points into the name's bytes: good only until the string space next moves.
    const std::uint8_t* file_part;
    std::uint16_t file_part_length;
};

// Raises 52 "Bad file number" for a malformed name, 64 "Bad file name" for a serial option
// text longer than 64 bytes.
ParsedFileName parse_file_name(const StringValue& name);

// Whether the 11-byte name says exactly the typed file part: its name, a dot and its
// extension when it has one, letters in either case. The parse keeps what fits in 8 + 3 and
// drops what does not ("CUSTOMER.DBF.BAK" gives CUSTOMER.DBF, "DATA." gives DATA); on a host
// where those are other files, such a name would open a file the user did not name.
bool names_typed_file_exactly(const ParsedFileName& parsed);

// The devices a file name can name with a colon ("KYBD:", "COM1:", ...), their codes and
// whether this machine has them; prepared once at start-up.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/files/record_file_entry.h"

struct DeviceEntry {
    const char* name;  // four characters, upper case
    DeviceCode code;
    bool available;  // false once start-up found the device missing
};

// Eight rows, in the order names are matched.
inline constexpr int k_device_count = 8;
extern DeviceEntry device_table[k_device_count];

// The device whose name equals `name` (letters a to z taken as upper case), or nullptr.
const DeviceEntry* find_device(std::string_view name);

// The row of a device code.
const DeviceEntry& device_entry(DeviceCode code);

// Probes the devices from "LPT3" back to "KYBD": a printer or serial port the machine lacks,
// and the cassette, become unavailable. Nothing is opened or sent to find out.
void start_devices();

// Releases the serial ports at the end.
void stop_devices();

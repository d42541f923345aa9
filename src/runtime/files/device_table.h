// The devices a file name can name with a colon ("KYBD:", "COM1:", ...), their codes and
// whether this machine has them. The printers and serial ports are looked for the first time
// a name names them, not at start-up: a run that opens none of them never asks the system.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/files/record_file_entry.h"

enum class DevicePresence : std::uint8_t { not_looked_for, present, absent };

struct DeviceEntry {
    const char* name;  // four characters, upper case
    DeviceCode code;
    DevicePresence presence;
};

// Eight rows, in the order names are matched.
inline constexpr int k_device_count = 8;
extern DeviceEntry device_table[k_device_count];

// The device whose name equals `name` (letters a to z taken as upper case), or nullptr.
const DeviceEntry* find_device(std::string_view name);

// Whether the machine has the device; a printer or serial port is looked for at its first
// ask after start_devices (and a serial port found is then prepared), the cassette never is.
// Nothing is opened or sent to find out.
bool device_available(DeviceCode code);

// Readies the table: every device is still to be looked for (the keyboard and the screen are
// always there, the cassette never is).
void start_devices();

// Releases the serial ports at the end.
void stop_devices();

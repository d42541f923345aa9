// The devices a file name can name with a colon ("KYBD:", "COM1:", ...), their codes and
// whether this machine has them; prepared once at start-up.
#pragma once

#include <cstdint>
#include <string_view>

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

struct DeviceEntry {
    const char* name;   // four characters, upper case
    DeviceCode code;
    bool available;     // false once start-up found the device missing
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

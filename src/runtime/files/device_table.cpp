// The device table; see device_table.h.
#include "runtime/files/device_table.h"

#include <cassert>

#include "runtime/platform/platform.h"
#include "runtime/platform/text/ascii.h"
#include "runtime/serial/serial_port.h"

DeviceEntry device_table[k_device_count] = {
    {"KYBD", k_device_keyboard, true}, {"SCRN", k_device_screen, true},
    {"CAS1", k_device_cassette, true}, {"COM1", k_device_com1, true},
    {"COM2", k_device_com2, true},     {"LPT1", k_device_lpt1, true},
    {"LPT2", k_device_lpt2, true},     {"LPT3", k_device_lpt3, true},
};

namespace {

DeviceEntry& entry_of(DeviceCode code) {
    for (DeviceEntry& entry : device_table) {
        if (entry.code == code) return entry;
    }
    assert(false && "a device code outside the table");
    return device_table[0];
}

}  // namespace

const DeviceEntry* find_device(std::string_view name) {
    for (const DeviceEntry& entry : device_table) {
        const std::string_view device_name = entry.name;
        if (name.size() != device_name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            same = ascii_upper(name[i]) == device_name[i];
        }
        if (same) return &entry;
    }
    return nullptr;
}

const DeviceEntry& device_entry(DeviceCode code) { return entry_of(code); }

void start_devices() {
    const DeviceCode printers[] = {k_device_lpt3, k_device_lpt2, k_device_lpt1};
    for (int i = 0; i < 3; ++i) {
        entry_of(printers[i]).available = g_platform->port_present(PortKind::printer, 2 - i);
    }
    entry_of(k_device_com2).available = serial_start(k_device_com2);
    entry_of(k_device_com1).available = serial_start(k_device_com1);
    entry_of(k_device_cassette).available = false;
    entry_of(k_device_screen).available = true;
    entry_of(k_device_keyboard).available = true;
}

void stop_devices() {
    serial_stop(k_device_com2);
    serial_stop(k_device_com1);
}

// The device table; see device_table.h.
#include "runtime/files/device_table.h"

#include <cassert>

#include "runtime/files/serial_port.h"
#include "runtime/platform/platform.h"
#include "runtime/platform/text/ascii.h"

// Matches device names to their codes and remembers in each row whether the machine has that
// device. find_device leads from a name to a code, and device_available answers for that code,
// asking look_for_device only while the row holds no answer. start_devices forgets the answers;
// stop_devices releases the serial ports but leaves the answers standing.
DeviceEntry device_table[k_device_count] = {
    {"KYBD", k_device_keyboard, DevicePresence::not_looked_for},
    {"SCRN", k_device_screen, DevicePresence::not_looked_for},
    {"CAS1", k_device_cassette, DevicePresence::not_looked_for},
    {"COM1", k_device_com1, DevicePresence::not_looked_for},
    {"COM2", k_device_com2, DevicePresence::not_looked_for},
    {"LPT1", k_device_lpt1, DevicePresence::not_looked_for},
    {"LPT2", k_device_lpt2, DevicePresence::not_looked_for},
    {"LPT3", k_device_lpt3, DevicePresence::not_looked_for},
};

namespace {

DeviceEntry& entry_of(DeviceCode code) {
    for (DeviceEntry& entry : device_table) {
        if (entry.code == code) return entry;
    }
    // The disk has no row, so a caller must set disk files apart before asking about a device.
    assert(false && "a device code outside the table");
    return device_table[0];
}

// Whether the machine has the device; only the printers and serial ports ask the platform.
bool look_for_device(DeviceCode code) {
    switch (code) {
        case k_device_keyboard:
        case k_device_screen: return true;
        case k_device_lpt1: return g_platform->port_present(PortKind::printer, 0);
        case k_device_lpt2: return g_platform->port_present(PortKind::printer, 1);
        case k_device_lpt3: return g_platform->port_present(PortKind::printer, 2);
        case k_device_com1:
        case k_device_com2: return serial_start(code);
        default: return false;  // the cassette
    }
}

}  // namespace

const DeviceEntry* find_device(std::string_view name) {
    for (const DeviceEntry& entry : device_table) {
        const std::string_view device_name = entry.name;
        // Equal lengths keep COM or COM10 from matching COM1, and keep the loop's index inside
        // both texts.
        if (name.size() != device_name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            // Only the given name is raised, so com1 finds COM1 as long as the rows stay in upper
            // case.
            same = ascii_upper(name[i]) == device_name[i];
        }
        if (same) return &entry;
    }
    return nullptr;
}

bool device_available(DeviceCode code) {
    DeviceEntry& entry = entry_of(code);
    // Absent is remembered too, so serial_start runs at most once per port between calls of
    // start_devices.
    if (entry.presence == DevicePresence::not_looked_for) {
        entry.presence = look_for_device(code) ? DevicePresence::present : DevicePresence::absent;
    }
    return entry.presence == DevicePresence::present;
}

void start_devices() {
    for (DeviceEntry& entry : device_table) entry.presence = DevicePresence::not_looked_for;
}

void stop_devices() {
    // Both ports are stopped whatever their rows say, even one never looked for.
    serial_stop(k_device_com2);
    serial_stop(k_device_com1);
}

// Tones of the host: the PC speaker of a Linux virtual console, else the terminal's bell.
//
// Holds: whether the terminal is a virtual console (asked once, by ioctl KDGKBTYPE on the
// terminal's descriptor), the end of the tone under way.
// Does not: queue tones (a new tone replaces the one sounding) or open any device of its
// own; the host terminal's descriptor is the only one used.
// Conventions: everything runs in the main flow (the break handler only records the break;
// the tone is stopped where the break is taken); stop_tone only stores and makes one ioctl
// call.
#include "runtime/platform/host/host_sound.h"

#include <linux/kd.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cstdint>

#include "runtime/platform/host/host_clock.h"
#include "runtime/platform/host/host_terminal.h"

namespace {

constexpr long k_timer_clock_hz = 1193180;  // the PC's programmable interval timer
constexpr int k_longest_console_tone_ms = 0xFFFF;

enum class SoundDevice { not_asked, console, bell };

SoundDevice g_device = SoundDevice::not_asked;
std::atomic<bool> g_console_tone{false};  // a console tone may be sounding
std::atomic<std::uint64_t> g_tone_end_ms{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

SoundDevice sound_device(int fd) {
    if (g_device == SoundDevice::not_asked && fd >= 0) {
        char keyboard_type = 0;
        g_device =
            ioctl(fd, KDGKBTYPE, &keyboard_type) == 0 ? SoundDevice::console : SoundDevice::bell;
    }
    return g_device == SoundDevice::console ? SoundDevice::console : SoundDevice::bell;
}

}  // namespace

void host_sound_start_tone(int frequency_hz, int duration_ms) {
    if (duration_ms <= 0) return;
    g_tone_end_ms.store(host_clock_ms() + static_cast<std::uint64_t>(duration_ms));
    if (frequency_hz <= 0) return;
    const int fd = host_terminal_device();
    if (sound_device(fd) == SoundDevice::console && fd >= 0) {
        const unsigned long length = static_cast<unsigned long>(
            duration_ms > k_longest_console_tone_ms ? k_longest_console_tone_ms : duration_ms);
        const unsigned long period = static_cast<unsigned long>(k_timer_clock_hz / frequency_hz);
        g_console_tone.store(true);
        ioctl(fd, KDMKTONE, (length << 16) | (period & 0xFFFF));
    } else {
        host_terminal_bell();
    }
}

bool host_sound_tone_sounding() { return host_clock_ms() < g_tone_end_ms.load(); }

void host_sound_stop_tone() {
    g_tone_end_ms.store(0);
    if (g_console_tone.exchange(false)) {
        const int fd = host_terminal_device();
        if (fd >= 0) ioctl(fd, KIOCSOUND, 0);
    }
}

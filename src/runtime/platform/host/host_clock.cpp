// The host's clock; see host_clock.h.
#include "runtime/platform/host/host_clock.h"

#include <cerrno>
#include <ctime>

std::uint64_t host_clock_ms() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec / 1000000);
}

void host_sleep_ms(int milliseconds) {
    if (milliseconds <= 0) return;
    // nanosleep rejects a nanosecond part of a full second or more, so 1500 ms becomes 1 s and
    // 500000000 ns.
    timespec remaining = {milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    // An interrupted call leaves the unslept time in `remaining`, so the retry sleeps only the
    // rest; any other error ends the wait.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

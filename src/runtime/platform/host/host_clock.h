// The host's monotonic clock and sleeping on it; shared by the terminal's key waits and the
// timing of tones, so that neither has to reach into the other for the time.
#pragma once

#include <cstdint>

// CLOCK_MONOTONIC in milliseconds.
std::uint64_t host_clock_ms();
// Sleeps the whole time: a signal does not cut it short.
void host_sleep_ms(int milliseconds);

// Tones and the clock of the host. On a Linux virtual console tones have their pitch and
// length; elsewhere each tone is one ring of the terminal's bell, timed as the tone would be.
#pragma once

#include <cstdint>

void host_sound_start_tone(int frequency_hz, int duration_ms);
bool host_sound_tone_sounding();
void host_sound_stop_tone();  // async-signal-safe
std::uint64_t host_clock_ms();
void host_sleep_ms(int milliseconds);

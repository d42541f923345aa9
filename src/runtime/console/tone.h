// The tone routine behind the bell and the line editor's refusal signal.
//
// A tone starts only after the one before it has ended; a break pending at that moment, or
// coming while the routine waits, ends the program instead (and the tone sounding with it).
// The tone then sounds on its own while the program goes on.
#pragma once

// The bell: 128 ticks of the 582.6 Hz tone clock.
inline constexpr int k_beep_frequency_hz = 800;
inline constexpr int k_beep_duration_ms = 220;

// One tick of the 18.2 Hz system timer, the length of each tone of the refusal signal.
inline constexpr int k_timer_tick_ms = 55;

// Waits for a sounding tone to end or a break to come, takes a pending break (which silences
// the tone and abandons the program), then starts the tone and returns.
void play_tone(int frequency_hz, int duration_ms);

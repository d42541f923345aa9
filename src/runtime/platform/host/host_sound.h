// Tones of the host. On a Linux virtual console tones have their pitch and
// length; elsewhere each tone is one ring of the terminal's bell, timed as the tone would be.
//
// A tone never blocks: it is started and its end is remembered on the monotonic clock, so
// tone_sounding answers from the clock alone.
#pragma once

// Starts a tone of `frequency_hz` for `duration_ms`; a frequency of 0 or less is a silent
// tone (a rest) that still lasts its time.
void host_sound_start_tone(int frequency_hz, int duration_ms);
bool host_sound_tone_sounding();
// Silences the tone; called from the main flow (a break taken, the end), never a handler.
void host_sound_stop_tone();

// The exit statuses of the commands: 0 done (or every file sound), 1 damage found or the
// work refused with nothing written, 2 a wrong command line or a file that could not be read
// or written.
#pragma once

inline constexpr int k_command_done = 0;
inline constexpr int k_command_refused = 1;
inline constexpr int k_command_failed = 2;
// A command over many tables ended by an interrupt (Ctrl+C), as a shell counts SIGINT's end.
inline constexpr int k_command_interrupted = 130;

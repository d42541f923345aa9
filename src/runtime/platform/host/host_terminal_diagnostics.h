// The host's diagnostics on stderr; see host_terminal_diagnostics.cpp.
#pragma once

// One line to stderr, outside the screen.
void host_write_diagnostic(const char* text);

// The host's lines to stderr, outside the screen: the refusals at the start, the notice of a
// lost terminal, an internal failure.
//
// Holds: the line written whole, with the carriage return a raw terminal needs, after what
// the screen owes the terminal (stderr may be the same terminal).
// Does not: write to the terminal's own descriptor, or format the line.
#include "runtime/platform/host/host_terminal_diagnostics.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "runtime/platform/host/host_terminal_screen.h"
#include "runtime/platform/host/host_terminal_state.h"

void host_write_diagnostic(const char* text) {
    // The line may go to the same terminal: what the screen owes it goes first.
    if (g_terminal.open) terminal_send();
    std::string line = text;
    // With the terminal raw its output is not post-processed: a bare newline would not
    // return the carriage.
    line += g_terminal.open && isatty(STDERR_FILENO) ? "\r\n" : "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t written = write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (!(written < 0 && errno == EINTR)) {
            break;
        }
    }
}

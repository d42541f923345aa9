// The host terminal's output: the one buffer every operation composes its bytes in, its
// write() to the terminal, and the restore of the terminal from inside a crash signal.
//
// Holds: the buffer and its publication to the crash handler, the count of write() calls,
// the terminal marked gone when a write fails for good, the records of what the end owes the
// terminal (the default shape, rmkx), and the crash restore with its prepared strings.
// Does not: decide when to write (the waits, the end and a stop do, through
// host_terminal_screen's send), nor what the bytes are.
//
// The operations compose their bytes here, and write() is called only when the program is
// about to wait (read_key, wait_for_input, the sleep), at the end and at a stop, when the
// buffer holds much, and from the crash handler (which writes what is pending, then restores).
// Each piece is published as it is added, whole, so that the crash handler, which may run on
// any thread at any moment, writes whole control strings and glyphs only.
#include "runtime/platform/host/host_terminal_output.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

void terminal_prepare_crash_strings() {
    const ControlStrings& s = g_terminal.strings;
    TerminalOutput& out = g_terminal.output;
    const auto keep = [](const std::string& text, char* place, std::size_t room) {
        const std::size_t length = std::min(text.size(), room);
        std::memcpy(place, text.data(), length);
        return length;
    };
    out.crash_plain_length = keep(s.sgr0 + s.cnorm, out.crash_plain, sizeof out.crash_plain);
    out.crash_shape_length = keep(s.shape_reset, out.crash_shape, sizeof out.crash_shape);
    out.crash_keypad_length = keep(s.rmkx, out.crash_keypad, sizeof out.crash_keypad);
    out.crash_modes = g_terminal.original_modes;
}

// Runs inside a crash signal's handler: prepared bytes, write(), tcsetattr() and tcflush()
// only. What was composed and not yet written goes first, so that the screen shows all the
// program drew before it failed.
void terminal_restore_after_crash() {
    TerminalOutput& out = g_terminal.output;
    const int fd = out.crash_fd.load();
    if (fd < 0) return;
    if (!out.gone.load()) {
        const std::size_t length = out.length.load(std::memory_order_acquire);
        const std::size_t written_before = out.written.load(std::memory_order_acquire);
        if (written_before < length) {
            [[maybe_unused]] const ssize_t pending =
                write(fd, out.bytes + written_before, length - written_before);
        }
        [[maybe_unused]] ssize_t written = write(fd, out.crash_plain, out.crash_plain_length);
        if (out.crash_shape_changed.load()) {
            written = write(fd, out.crash_shape, out.crash_shape_length);
        }
        if (out.crash_keypad_set.load()) {
            written = write(fd, out.crash_keypad, out.crash_keypad_length);
        }
    }
    tcsetattr(fd, TCSANOW, &out.crash_modes);
    tcflush(fd, TCIFLUSH);
}

// The length goes first: the crash handler writes nothing while it is below what was written.
void terminal_drop_output() {
    g_terminal.output.length.store(0, std::memory_order_release);
    g_terminal.output.written.store(0, std::memory_order_release);
}

void terminal_mark_gone() {
    g_terminal.output.gone.store(true);
    g_terminal.output.device_fd.store(-1);
    terminal_drop_output();
}

void terminal_set_shape_owed(bool owed) {
    g_terminal.shape_owed = owed;
    g_terminal.output.crash_shape_changed.store(owed);
}

void terminal_set_keypad_owed(bool owed) {
    g_terminal.keypad_owed = owed;
    g_terminal.output.crash_keypad_set.store(owed);
}

// Hands every byte composed so far to the terminal in one write() (more only when the
// terminal takes them in parts).
void terminal_write_output() {
    TerminalOutput& out = g_terminal.output;
    const std::size_t length = out.length.load(std::memory_order_acquire);
    if (out.gone.load() || !g_terminal.open) {
        terminal_drop_output();
        return;
    }
    std::size_t done = out.written.load(std::memory_order_acquire);
    while (done < length) {
        const ssize_t written = write(g_terminal.fd, out.bytes + done, length - done);
        ++g_terminal.write_calls;
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            out.written.store(done, std::memory_order_release);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            pollfd wait_out = {g_terminal.fd, POLLOUT, 0};
            poll(&wait_out, 1, 100);
        } else {
            terminal_mark_gone();
            return;
        }
    }
    terminal_drop_output();
}

// Adds whole control strings or glyphs to the output; each is published at once for the
// crash handler.
void terminal_put(std::string_view bytes) {
    TerminalOutput& out = g_terminal.output;
    std::size_t length = out.length.load(std::memory_order_acquire);
    if (bytes.size() > k_output_capacity - length) {
        // One operation composes far less than the buffer holds; this only guards it.
        terminal_write_output();
        length = out.length.load(std::memory_order_acquire);
        if (bytes.size() > k_output_capacity - length) return;
    }
    std::memcpy(out.bytes + length, bytes.data(), bytes.size());
    out.length.store(length + bytes.size(), std::memory_order_release);
}

// Puts `bytes` ahead of everything composed so far (the hidden cursor's string, so that what
// follows is drawn with no cursor moving along it).
void terminal_put_first(std::string_view bytes) {
    TerminalOutput& out = g_terminal.output;
    const std::size_t length = out.length.load(std::memory_order_acquire);
    if (bytes.size() > k_output_capacity - length) {
        terminal_write_output();
        terminal_put(bytes);
        return;
    }
    // Unpublished while the bytes move: a crash meanwhile writes nothing rather than a mix.
    out.length.store(0, std::memory_order_release);
    std::memmove(out.bytes + bytes.size(), out.bytes, length);
    std::memcpy(out.bytes, bytes.data(), bytes.size());
    out.length.store(length + bytes.size(), std::memory_order_release);
}

// The host terminal's keys: the bytes the terminal sends, decoded into a queue of keystrokes,
// and the waits for them.
//
// Holds: the queue (filled as far as it surely has room, the rest left in the terminal's
// buffer), the wait on the terminal and on the signals' self-pipe (cut short while the start
// of a key sequence waits for the rest of it), the keys held while the notice of a window too
// small stands (a Ctrl+C among them handed on at once), and the key strings of the terminal's
// description taught to the decoder.
// Does not: decode the key bytes itself (key_decoder.h does, fed with each byte and the time
// it came, taught the entry's own key strings by terminfo_keys.h, with its fixed wait of
// 100 ms for the rest of a sequence), or act on what the signals recorded
// (host_terminal_mode does).
#include "runtime/platform/host/host_terminal_keys.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "runtime/platform/host/host_clock.h"
#include "runtime/platform/host/host_signals.h"
#include "runtime/platform/host/host_terminal_output.h"
#include "runtime/platform/host/host_terminal_screen.h"
#include "runtime/platform/host/host_terminal_strings.h"
#include "runtime/platform/text/terminfo_keys.h"

namespace {

void terminal_queue_keys(KeyOutput& decoded) {
    for (std::size_t i = 0; i < decoded.count; ++i) {
        const int tail = (g_terminal.key_head + g_terminal.key_count) % k_key_queue_size;
        g_terminal.key_queue[tail] = decoded.keys[i];
        ++g_terminal.key_count;
    }
    decoded.count = 0;
}

Keystroke terminal_queue_pop() {
    const Keystroke key = g_terminal.key_queue[g_terminal.key_head];
    g_terminal.key_head = (g_terminal.key_head + 1) % k_key_queue_size;
    --g_terminal.key_count;
    return key;
}

// How many bytes surely fit in the queue, however they decode.
int terminal_queue_room() {
    return (k_key_queue_size - g_terminal.key_count) / static_cast<int>(k_key_keys_per_call);
}

// Decodes the bytes the terminal holds into the queue (as many as surely fit; the rest wait
// in the terminal's buffer). The caller has seen the descriptor readable, so read() does not
// block.
// The cursor style the terminal reported becomes the shape the end gives back, also after a
// crash. The crash's copy is written whole before its length, and is as long as the shape
// it replaces where that was the default shape.
void terminal_take_reported_cursor_style() {
    const int reported = g_terminal.decoder.reported_cursor_style;
    if (reported == 0) return;
    g_terminal.decoder.reported_cursor_style = 0;
    if (g_terminal.strings.shape_request.empty()) return;  // not asked for
    g_terminal.strings.shape_reset = terminal_shape_of_style(reported - 1);
    terminal_prepare_crash_strings();
}

void terminal_read_bytes() {
    const int room = terminal_queue_room();
    if (room <= 0) return;
    std::uint8_t bytes[k_key_queue_size];
    const ssize_t got = read(g_terminal.fd, bytes, static_cast<std::size_t>(room));
    if (got > 0) {
        KeyOutput decoded = {};
        const std::uint64_t now = host_clock_ms();
        for (ssize_t i = 0; i < got; ++i) {
            key_decoder_feed(g_terminal.decoder, bytes[i], now, decoded);
            terminal_queue_keys(decoded);
        }
        terminal_take_reported_cursor_style();
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        terminal_mark_gone();
    }
}

bool terminal_key_ready() { return g_terminal.key_count > 0 || g_terminal.output.gone.load(); }

// Whether a Ctrl+C waits among the held keys. The keys before it are dropped: the break
// ends the run, so they would never be handled.
bool terminal_break_key_waiting() {
    for (int i = 0; i < g_terminal.key_count; ++i) {
        const int at = (g_terminal.key_head + i) % k_key_queue_size;
        if (g_terminal.key_queue[at].character_code != k_break_character) continue;
        g_terminal.key_head = at;
        g_terminal.key_count -= i;
        return true;
    }
    return false;
}

// Whether typed keys wait unhandled: the notice stands (once the terminal is gone, its
// break characters are delivered whatever the window).
bool terminal_keys_held() { return terminal_usable() && g_terminal.notice_shown; }

}  // namespace

// Waits up to `timeout_ms` (-1: without end) for a byte from the terminal or a signal;
// takes in what came. While the start of a key sequence waits for the rest of it, the wait
// is cut short so that a lone Esc becomes a key in its turn.
void terminal_wait(int timeout_ms) {
    const int sequence_wait = key_decoder_wait_ms(g_terminal.decoder, host_clock_ms());
    if (sequence_wait > 0 && (timeout_ms < 0 || sequence_wait < timeout_ms)) {
        timeout_ms = sequence_wait;
    }
    // A full queue (keys held while the window is too small) leaves the bytes in the
    // terminal's buffer, and the wait to signals: a readable terminal would end it at once.
    const int keyboard = terminal_queue_room() > 0 ? g_terminal.fd : -1;
    pollfd watched[2] = {{keyboard, POLLIN, 0}, {host_signals_wake_fd(), POLLIN, 0}};
    const int count = watched[1].fd >= 0 ? 2 : 1;
    const int ready = poll(watched, static_cast<nfds_t>(count), timeout_ms);
    if (ready == 0 && timeout_ms != 0 && !g_terminal.glyphs_of_locale) terminal_prepare_glyphs();
    if (ready > 0) {
        if (count == 2 && (watched[1].revents & POLLIN) != 0) host_signals_drain_wake();
        if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) terminal_read_bytes();
        if ((watched[0].revents & POLLNVAL) != 0) terminal_mark_gone();
    }
    KeyOutput decoded = {};
    key_decoder_flush_if_stale(g_terminal.decoder, host_clock_ms(), decoded);
    terminal_queue_keys(decoded);
}

// Takes in every byte the terminal holds now, as far as the queue has room, without
// waiting.
void terminal_take_typed_bytes() {
    while (!g_terminal.output.gone.load() && terminal_queue_room() > 0) {
        pollfd typed = {g_terminal.fd, POLLIN, 0};
        if (poll(&typed, 1, 0) <= 0 || (typed.revents & POLLIN) == 0) return;
        terminal_read_bytes();
    }
}

Keystroke terminal_next_keystroke() {
    if (g_terminal.key_count == 0) return {k_break_character, 0};
    return terminal_queue_pop();
}

// The key strings the terminal's description names, which the decoder checks before its
// own forms (TERM may be right where the common forms are not).
void terminal_add_described_keys(TerminalType type, const TerminfoEntry& entry) {
    if (type == TerminalType::known) terminfo_add_keys(entry, g_terminal.decoder);
}

// Whether the caller may take a key now: any key, or while keys are held only a Ctrl+C.
bool terminal_key_for_caller() {
    return terminal_keys_held() ? terminal_break_key_waiting() : terminal_key_ready();
}

// The serial device; see serial_port.h.
//
// An open port's entry block: the RecordFile, its L-byte record buffer, then (from the next
// even offset) the SerialPortState with the send and receive queues.
#include "runtime/files/serial_port.h"

#include <atomic>
#include <cstring>
#include <new>
#include <optional>

#include "runtime/core/errors.h"
#include "runtime/core/run_state.h"
#include "runtime/files/serial_options.h"
#include "runtime/platform/platform.h"
#include "runtime/platform/uart.h"

namespace {

constexpr std::uint8_t k_transmitter_busy = 0xFF;
constexpr std::uint8_t k_marked_byte = 0x80;  // set in a received byte that carried an error
// How long a wait sleeps between two looks at the lines, the queues and the break key.
constexpr int k_poll_step_ms = 2;
// The close's last wait, so that the byte in the UART leaves before the lines drop.
constexpr int k_close_settle_ms = 20;
constexpr std::uint8_t k_random_interrupts =
    k_uart_ier_received_data | k_uart_ier_transmitter_empty | k_uart_ier_modem_status;

static_assert(std::atomic<std::uint8_t>::is_always_lock_free);
static_assert(std::atomic<std::uint16_t>::is_always_lock_free);

// A ring with one writer and one reader: each moves only its own position, and the count
// changes by one atomic step, so neither side needs the other to stop.
template <std::uint16_t Size>
struct ByteQueue {
    std::atomic<std::uint16_t> count;
    std::uint16_t read_position;   // the reader's
    std::uint16_t write_position;  // the writer's
    std::uint8_t bytes[Size];

    bool full() const { return count.load(std::memory_order_acquire) == Size; }
    bool empty() const { return count.load(std::memory_order_acquire) == 0; }

    // Writer side; the caller has seen room.
    void append(std::uint8_t byte) {
        bytes[write_position] = byte;
        write_position = static_cast<std::uint16_t>((write_position + 1) % Size);
        count.fetch_add(1, std::memory_order_acq_rel);
    }

    // Reader side; the caller has seen a byte.
    std::uint8_t take() {
        const std::uint8_t byte = bytes[read_position];
        read_position = static_cast<std::uint16_t>((read_position + 1) % Size);
        count.fetch_sub(1, std::memory_order_acq_rel);
        return byte;
    }

    // Only while the other side cannot run.
    void clear() {
        read_position = 0;
        write_position = 0;
        count.store(0, std::memory_order_release);
    }
};

// The port state of an open port. The settings are written before the port's interrupts
// are enabled and only read afterwards; what the handler changes is atomic.
struct SerialPortState {
    std::atomic<std::uint8_t> transmitter_busy;  // 0 idle, FF while a byte is being sent
    std::uint8_t pushed_back;                    // a byte text input handed back; 0 for none
    std::uint8_t line_feed;
    std::uint8_t parity_errors;
    std::uint8_t rts_bit;
    std::uint16_t cts_wait_ms;  // 0: the line is not watched
    std::uint16_t dsr_wait_ms;
    std::uint16_t carrier_wait_ms;
    std::atomic<std::uint8_t> overflow;      // a received byte was lost: the queue was full
    std::atomic<std::uint8_t> line_error;    // error bits of the last bad byte, unreported
    std::atomic<std::uint8_t> hold;          // sending held: a watched line dropped
    std::atomic<std::uint8_t> modem_status;  // as the handler last read it
    std::uint8_t parity_code;
    std::uint8_t data_bits_code;
    std::uint8_t line_control_bits;
    ByteQueue<128> send;     // the main line writes, the handler reads
    ByteQueue<256> receive;  // the handler writes, the main line reads
};

static_assert(alignof(SerialPortState) <= 2, "the state lies on the data area's 2-byte boundaries");

// Per port: the mode of the file holding it, and its state for the handler.
struct SerialPort {
    std::uint8_t open_mode;  // 0 when the port is free
    std::atomic<SerialPortState*> state;
};

SerialPort g_serial_ports[k_uart_port_count];

const UartOperations* uart() { return g_platform->uart; }

int port_index(DeviceCode code) { return code == k_device_com1 ? 0 : 1; }

std::size_t state_offset(std::uint16_t record_length) {
    return (static_cast<std::size_t>(record_length) + 1) & ~std::size_t{1};
}

SerialPortState* state_of(RecordFile& file) {
    return std::launder(
        reinterpret_cast<SerialPortState*>(record_buffer(file) + state_offset(file.record_length)));
}

// Whether a watched line is down in `modem_status`.
bool watched_line_down(const SerialPortState& state, std::uint8_t modem_status) {
    return (state.carrier_wait_ms != 0 && (modem_status & k_uart_msr_carrier_detect) == 0) ||
           (state.dsr_wait_ms != 0 && (modem_status & k_uart_msr_dsr) == 0) ||
           (state.cts_wait_ms != 0 && (modem_status & k_uart_msr_cts) == 0);
}

// --- The interrupt handler ---------------------------------------------------------------

void receive_interrupt(SerialPortState& state, const UartInterrupt& interrupt) {
    std::uint8_t byte = interrupt.byte;
    const std::uint8_t errors = interrupt.line_status & k_uart_lsr_errors;
    const bool parity_alone = errors == k_uart_lsr_parity_error;
    if (errors != 0 && !(parity_alone && state.parity_errors == 0)) {
        state.line_error.store(errors);
        byte |= k_marked_byte;
    }
    if (state.receive.full()) {
        state.overflow.store(0xFF);
        return;
    }
    state.receive.append(byte);
}

void send_next(int port, SerialPortState& state) {
    if (state.hold.load() != 0) return;
    if (state.send.empty()) {
        state.transmitter_busy.store(0);
        return;
    }
    uart()->transmit(port, state.send.take());
}

void modem_status_interrupt(int port, SerialPortState& state) {
    const std::uint8_t status = uart()->read_modem_status(port);
    state.modem_status.store(status);
    if (watched_line_down(state, status)) {
        state.hold.store(1);
        return;
    }
    if (state.hold.load() == 0) return;
    state.hold.store(0);
    // Sending goes on at once when the transmitter's holding register is empty; a byte still
    // in it raises the transmitter-empty interrupt when it leaves, and that goes on then.
    // Waiting here instead could never end where the handler is what empties the register.
    if ((uart()->read_line_status(port) & k_uart_lsr_holding_empty) != 0) send_next(port, state);
}

void serial_interrupt(int port, const UartInterrupt& interrupt) {
    SerialPortState* state = g_serial_ports[port].state.load();
    if (state == nullptr) return;
    switch (interrupt.kind) {
        case UartInterruptKind::received_data: receive_interrupt(*state, interrupt); return;
        case UartInterruptKind::transmitter_empty: send_next(port, *state); return;
        case UartInterruptKind::modem_status: modem_status_interrupt(port, *state); return;
    }
}

// --- The main line ---------------------------------------------------------------------

enum class LineWait { ready, timed_out, broken };

// Waits until no watched line is down; a line down as long as its count times out, and a
// pending break is taken.
LineWait wait_for_lines(const SerialPortState& state) {
    const std::uint64_t start = g_platform->clock_ms();
    for (;;) {
        if (take_break()) return LineWait::broken;
        const std::uint8_t status = state.modem_status.load();
        const std::uint64_t waited = g_platform->clock_ms() - start;
        const auto missing = [&](std::uint16_t wait_ms, std::uint8_t line) {
            return wait_ms != 0 && (status & line) == 0;
        };
        const auto expired = [&](std::uint16_t wait_ms, std::uint8_t line) {
            return missing(wait_ms, line) && waited >= wait_ms;
        };
        if (expired(state.cts_wait_ms, k_uart_msr_cts) ||
            expired(state.dsr_wait_ms, k_uart_msr_dsr) ||
            expired(state.carrier_wait_ms, k_uart_msr_carrier_detect)) {
            return LineWait::timed_out;
        }
        if (!watched_line_down(state, status)) return LineWait::ready;
        g_platform->sleep_ms(k_poll_step_ms);
    }
}

// Waits one step for the handler, unless a break is pending: the program then ends.
void wait_step_or_break() {
    if (take_break()) abandon_after_break();
    g_platform->sleep_ms(k_poll_step_ms);
}

// Lets the port go without dropping its lines first: interrupts off, send queue emptied,
// the line given back, the port free.
void give_up_port(int port, SerialPortState& state) {
    uart()->write_interrupt_enable(port, 0);
    state.send.clear();
    uart()->close(port);
    g_serial_ports[port].state.store(nullptr);
    g_serial_ports[port].open_mode = 0;
}

// The close's last step: the modem lines dropped, then the port let go.
void release_port(int port, SerialPortState& state) {
    uart()->write_modem_control(port, 0);
    give_up_port(port, state);
}

void store_settings(SerialPortState& state, const SerialOptions& options) {
    state.pushed_back = 0;
    state.line_feed = options.line_feed ? 1 : 0;
    state.parity_errors = options.parity_errors ? 1 : 0;
    state.rts_bit = options.rts_bit;
    state.cts_wait_ms = options.cts_wait_ms;
    state.dsr_wait_ms = options.dsr_wait_ms;
    state.carrier_wait_ms = options.carrier_wait_ms;
    state.parity_code = options.parity_code;
    state.data_bits_code = options.data_bits_code;
    state.line_control_bits = options.line_control_bits;
}

std::uint8_t receive_byte(SerialPortState& state) {
    if (state.overflow.exchange(0) != 0) raise_error(k_error_communication_buffer_overflow);
    if (state.line_error.exchange(0) != 0) raise_error(k_error_device_io);
    if (state.pushed_back != 0) {
        const std::uint8_t byte = state.pushed_back;
        state.pushed_back = 0;
        return byte;
    }
    while (state.receive.empty()) wait_step_or_break();
    return state.receive.take();
}

void await_lines_for_send(const SerialPortState& state) {
    switch (wait_for_lines(state)) {
        case LineWait::ready: return;
        case LineWait::timed_out: raise_error(k_error_device_timeout);
        case LineWait::broken: abandon_after_break();
    }
}

void send_byte(int port, SerialPortState& state, std::uint8_t byte) {
    await_lines_for_send(state);
    while (state.send.full()) wait_step_or_break();
    await_lines_for_send(state);
    // With the handler kept out, a byte never stays queued behind an idle transmitter.
    uart()->mask_interrupts(port);
    if (state.transmitter_busy.load() == 0) {
        state.transmitter_busy.store(k_transmitter_busy);
        uart()->transmit(port, byte);
    } else {
        state.send.append(byte);
    }
    uart()->unmask_interrupts(port);
}

}  // namespace

bool serial_start(DeviceCode port) {
    const int index = port_index(port);
    g_serial_ports[index].open_mode = 0;
    g_serial_ports[index].state.store(nullptr);
    if (uart() == nullptr || !g_platform->port_present(PortKind::serial, index)) return false;
    // The UART's interrupts stay disabled until an open; installing the handler opens nothing.
    uart()->attach(index, serial_interrupt);
    return true;
}

void serial_stop(DeviceCode port) {
    const int index = port_index(port);
    if (uart() != nullptr) uart()->detach(index);
    g_serial_ports[index].state.store(nullptr);
    g_serial_ports[index].open_mode = 0;
}

bool serial_port_held(DeviceCode port) { return g_serial_ports[port_index(port)].open_mode != 0; }

std::size_t serial_entry_room(std::uint16_t record_length) {
    return state_offset(record_length) - record_length + sizeof(SerialPortState);
}

void serial_open(RecordFile& file, const std::uint8_t* options, std::uint16_t options_length) {
    const int port = port_index(file.device_code);
    const std::optional<SerialOptions> settings = parse_serial_options(options, options_length);
    if (!settings) raise_error(k_error_bad_file_name);
    if (!uart()->open(port)) raise_error(k_error_device_unavailable);

    SerialPortState* state = new (state_of(file)) SerialPortState{};
    store_settings(*state, *settings);
    uart()->write_line_control(port, 0);
    uart()->write_interrupt_enable(port, 0);

    // The line: divisor latch, divisor, then the frame and parity.
    uart()->write_line_control(port, k_uart_lcr_divisor_latch);
    uart()->write_divisor(port, settings->divisor);
    uart()->write_line_control(port, serial_line_control(*settings));

    uart()->discard_input(port);
    uart()->read_modem_status(port);  // the first read clears the changes seen before
    state->modem_status.store(uart()->read_modem_status(port));

    g_serial_ports[port].state.store(state);
    uart()->write_interrupt_enable(port, k_random_interrupts);
    uart()->write_modem_control(
        port, static_cast<std::uint8_t>(k_uart_mcr_dtr | k_uart_mcr_out2 | state->rts_bit));

    switch (wait_for_lines(*state)) {
        case LineWait::ready: break;
        case LineWait::timed_out: give_up_port(port, *state); raise_error(k_error_device_timeout);
        case LineWait::broken: give_up_port(port, *state); abandon_after_break();
    }
    file.mode = k_mode_random;
    g_serial_ports[port].open_mode = k_mode_random;
}

void serial_transfer(RecordFile& file, std::int16_t count, SerialDirection direction) {
    const int port = port_index(file.device_code);
    SerialPortState& state = *state_of(file);
    const std::uint16_t length = file.record_length;
    std::uint16_t bytes = static_cast<std::uint16_t>(count);
    if (bytes == 0) bytes = length;
    if (bytes > length) raise_error(k_error_illegal_function_call);
    std::uint8_t* buffer = record_buffer(file);
    for (std::uint16_t i = 0; i < bytes; ++i) {
        if (direction == SerialDirection::receive) {
            buffer[i] = receive_byte(state);
        } else {
            send_byte(port, state, buffer[i]);
        }
    }
    std::memset(buffer + bytes, 0, length - bytes);
}

void serial_close(RecordFile& file) {
    const int port = port_index(file.device_code);
    SerialPortState& state = *state_of(file);
    g_serial_ports[port].open_mode = 0;
    while (!state.send.empty()) {
        switch (wait_for_lines(state)) {
            case LineWait::ready: break;
            case LineWait::timed_out:
                give_up_port(port, state);
                file.mode = k_mode_closed;
                raise_error(k_error_device_timeout);
            case LineWait::broken:
                release_port(port, state);
                file.mode = k_mode_closed;
                abandon_after_break();
        }
        g_platform->sleep_ms(k_poll_step_ms);
    }
    g_platform->sleep_ms(k_close_settle_ms);
    release_port(port, state);
}

// The simulated 8250; see simulated_uart.h.
#include "runtime/platform/doubles/simulated_uart.h"

// Simulates serial ports whose interrupts are plain calls to the attached handler, made on the
// stack of whoever caused them. Program calls arrive through the UartOperations table, while tests
// move modem lines, feed in bytes and collect what was sent. Both sides only record a cause in the
// port's record and then call deliver, which decides whether the handler may run now. A cause that
// cannot be delivered yet stays pending until a later call lets it through. For the handler to
// run, a port must be installed, attached, opened and have the matching interrupt enabled.
SimulatedUart g_simulated_uarts[k_uart_port_count];

namespace {

// The 8250's delta bit of each line: delta CTS 01, delta DSR 02, delta carrier detect 08.
std::uint8_t delta_bit_of(std::uint8_t line) {
    switch (line) {
        case k_uart_msr_cts: return 0x01;
        case k_uart_msr_dsr: return 0x02;
        // Any line other than CTS and DSR counts as carrier detect, so callers pass exactly one
        // line at a time.
        default: return 0x08;
    }
}

// Presence, open, attach, detach and close check the port with this; the other operations index
// the array directly and need a port in range.
bool valid(int port) { return port >= 0 && port < k_uart_port_count; }

SimulatedUart& uart(int port) { return g_simulated_uarts[port]; }

// Delivers the pending interrupts the enables let through, in the 8250's order of priority
// (received data, transmitter empty, modem status), unless masked or already inside the
// handler; the handler may raise more, which this loop then delivers too.
void deliver(int port) {
    SimulatedUart& u = uart(port);
    // Returning here loses nothing, as the causes stay recorded. When the handler transmits, the
    // nested call stops at in_handler and the loop below picks up the new cause, so a long run of
    // bytes does not recurse.
    if (u.masked || u.in_handler || !u.open || u.handler == nullptr) return;
    u.in_handler = true;
    for (;;) {
        UartInterrupt interrupt{};
        // The choice starts afresh in each round, so a byte that arrives while the handler runs
        // goes ahead of a modem status change already waiting.
        if (!u.received.empty() && (u.interrupt_enable & k_uart_ier_received_data) != 0) {
            interrupt = {
                UartInterruptKind::received_data, u.received.front().byte,
                static_cast<std::uint8_t>(u.received.front().line_status | k_uart_lsr_data_ready)};
            u.received.pop_front();
        } else if (u.transmitter_empty_pending &&
                   (u.interrupt_enable & k_uart_ier_transmitter_empty) != 0) {
            // Cleared before the handler runs, because a transmit inside it can set the flag
            // again; clearing it afterwards would drop that interrupt and stall the output.
            u.transmitter_empty_pending = false;
            interrupt.kind = UartInterruptKind::transmitter_empty;
        } else if (u.modem_status_pending && (u.interrupt_enable & k_uart_ier_modem_status) != 0) {
            // Only the interrupt is used up here; the delta bits stay until sim_read_modem_status
            // reads them.
            u.modem_status_pending = false;
            interrupt.kind = UartInterruptKind::modem_status;
        } else {
            break;
        }
        u.handler(port, interrupt);
        if (u.masked) break;  // the handler never masks; kept for safety
    }
    u.in_handler = false;
}

// Moves the held byte to the sent list and records the interrupt without delivering it; callers
// follow with deliver once the record is consistent.
void finish_byte(SimulatedUart& u) {
    u.sent.push_back(u.holding);
    u.holding_full = false;
    u.transmitter_empty_pending = true;
}

bool sim_present(int port) { return valid(port) && uart(port).present; }

void sim_attach(int port, UartHandler handler) {
    if (valid(port)) uart(port).handler = handler;
}

// Forgets pending causes and lifts the mask, so a reopened port does not start out masked. The
// handler stays attached, and the sent bytes stay for a test to collect.
void sim_close(int port) {
    if (!valid(port)) return;
    SimulatedUart& u = uart(port);
    u.open = false;
    u.interrupt_enable = 0;
    u.received.clear();
    u.transmitter_empty_pending = false;
    u.modem_status_pending = false;
    u.masked = false;
}

void sim_detach(int port) {
    if (!valid(port)) return;
    if (uart(port).open) sim_close(port);
    uart(port).handler = nullptr;
}

bool sim_open(int port) {
    if (!sim_present(port)) return false;
    SimulatedUart& u = uart(port);
    u.open = true;
    ++u.opens;
    // With the enables at 0, nothing reaches the handler until sim_write_interrupt_enable is
    // called.
    u.interrupt_enable = 0;
    return true;
}

void sim_write_divisor(int port, std::uint16_t divisor) {
    uart(port).divisor = divisor;
    // The 8250 takes a divisor only while the latch bit of line control is set, so this notes
    // whether that bit was on at the moment of the write. The divisor is recorded either way.
    uart(port).divisor_written_with_latch =
        (uart(port).line_control & k_uart_lcr_divisor_latch) != 0;
}

void sim_write_line_control(int port, std::uint8_t bits) { uart(port).line_control = bits; }

void sim_write_modem_control(int port, std::uint8_t bits) { uart(port).modem_control = bits; }

void sim_write_interrupt_enable(int port, std::uint8_t bits) {
    SimulatedUart& u = uart(port);
    // Compared with the old enables before they are overwritten: only a change from off to on
    // raises the interrupt, and writing the same bits again does not.
    const bool transmitter_newly_enabled = (bits & k_uart_ier_transmitter_empty) != 0 &&
                                           (u.interrupt_enable & k_uart_ier_transmitter_empty) == 0;
    u.interrupt_enable = bits;
    // An 8250 whose holding register is empty interrupts as soon as that interrupt is enabled.
    if (transmitter_newly_enabled && !u.holding_full) u.transmitter_empty_pending = true;
    deliver(port);
}

std::uint8_t sim_read_modem_status(int port) {
    SimulatedUart& u = uart(port);
    const std::uint8_t status = static_cast<std::uint8_t>(u.modem_lines | u.modem_deltas);
    // Reading clears the deltas, as on the 8250. After CTS drops, the first read has bit 01 set
    // and the second shows the line levels alone.
    u.modem_deltas = 0;
    return status;
}

std::uint8_t sim_read_line_status(int port) {
    const SimulatedUart& u = uart(port);
    // With nothing held the transmitter is empty too (bit 40h).
    std::uint8_t status =
        u.holding_full ? 0 : static_cast<std::uint8_t>(k_uart_lsr_holding_empty | 0x40);
    // Bytes are still queued only when their interrupt could not be delivered, for example while
    // masked or not enabled.
    if (!u.received.empty()) status |= k_uart_lsr_data_ready;
    return status;
}

void sim_transmit(int port, std::uint8_t byte) {
    SimulatedUart& u = uart(port);
    u.transmitter_empty_pending = false;  // writing the holding register clears it, as on an 8250
    // A byte written while another is held replaces it, and the first never reaches the sent list.
    u.holding = byte;
    u.holding_full = true;
    // In automatic mode the byte is sent at once and the interrupt just cleared is raised again.
    // Otherwise it stays held until simulated_uart_finish_byte or a switch to automatic.
    if (u.transmission == SimulatedTransmission::automatic) finish_byte(u);
    deliver(port);
}

void sim_discard_input(int port) { uart(port).received.clear(); }

void sim_mask_interrupts(int port) { uart(port).masked = true; }

void sim_unmask_interrupts(int port) {
    uart(port).masked = false;
    // Hands over what gathered while masked, before this returns, unless the call comes from
    // inside the handler, whose loop then continues with it.
    deliver(port);
}

}  // namespace

const UartOperations& simulated_uart_operations() {
    static const UartOperations operations = {
        .present = sim_present,
        .attach = sim_attach,
        .detach = sim_detach,
        .open = sim_open,
        .close = sim_close,
        .write_divisor = sim_write_divisor,
        .write_line_control = sim_write_line_control,
        .write_modem_control = sim_write_modem_control,
        .write_interrupt_enable = sim_write_interrupt_enable,
        .read_modem_status = sim_read_modem_status,
        .read_line_status = sim_read_line_status,
        .transmit = sim_transmit,
        .discard_input = sim_discard_input,
        .mask_interrupts = sim_mask_interrupts,
        .unmask_interrupts = sim_unmask_interrupts,
    };
    return operations;
}

// Leaves the ports absent and without handlers, so a test installs the ones it needs afterwards.
void simulated_uart_reset() {
    for (SimulatedUart& u : g_simulated_uarts) u = SimulatedUart{};
}

void simulated_uart_install(int port) {
    SimulatedUart& u = uart(port);
    u.present = true;
    // Sets the lines directly rather than through simulated_uart_set_line, so a new port starts
    // with them up but with no delta bits or modem status interrupt.
    u.modem_lines = k_uart_msr_cts | k_uart_msr_dsr | k_uart_msr_carrier_detect;
    u.transmission = SimulatedTransmission::automatic;
}

void simulated_uart_set_line(int port, std::uint8_t line, LineLevel level) {
    SimulatedUart& u = uart(port);
    const std::uint8_t before = u.modem_lines;
    if (level == LineLevel::up) {
        u.modem_lines = static_cast<std::uint8_t>(u.modem_lines | line);
    } else {
        u.modem_lines = static_cast<std::uint8_t>(u.modem_lines & ~line);
    }
    if (u.modem_lines == before) return;
    // Deltas add up between reads: CTS dropped and raised again leaves the line up with delta 01
    // still set.
    u.modem_deltas = static_cast<std::uint8_t>(u.modem_deltas | delta_bit_of(line));
    u.modem_status_pending = true;
    deliver(port);
}

void simulated_uart_receive(int port, std::string_view bytes, std::uint8_t line_status) {
    SimulatedUart& u = uart(port);
    for (const char byte : bytes) {
        u.received.push_back({static_cast<std::uint8_t>(byte), line_status});
        // Delivering after each byte lets the handler react to one before the next arrives. The
        // same line_status goes with each byte of the call.
        deliver(port);
    }
}

std::vector<std::uint8_t> simulated_uart_take_sent(int port) {
    std::vector<std::uint8_t> sent;
    // The swap empties the port's list, so a later call returns only bytes sent since this one.
    sent.swap(uart(port).sent);
    return sent;
}

void simulated_uart_set_transmission(int port, SimulatedTransmission transmission) {
    SimulatedUart& u = uart(port);
    u.transmission = transmission;
    // A byte held from before the switch is sent now, so that it does not wait for a finish call
    // that automatic mode does not need.
    if (transmission == SimulatedTransmission::automatic && u.holding_full) {
        finish_byte(u);
        deliver(port);
    }
}

// Finishes one byte and returns false when none was held. The handler may load the next byte
// during deliver, so a test can call this until it returns false to drain the output.
bool simulated_uart_finish_byte(int port) {
    SimulatedUart& u = uart(port);
    if (!u.holding_full) return false;
    finish_byte(u);
    deliver(port);
    return true;
}

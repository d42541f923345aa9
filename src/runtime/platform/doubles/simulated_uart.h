// The simulated 8250 behind the in-memory platform: two ports that record what the serial
// device programmed (divisor, line control, modem control, interrupt enable) and let a test
// play the other end of the line: raise and drop CTS, DSR and carrier detect, deliver
// received bytes with or without line errors, and take the bytes sent.
//
// Everything runs on the caller's thread. An interrupt is delivered inside the call that
// raises it (a received byte, a finished transmission, a modem line changed), unless the
// main line has masked the interrupts or the handler is running already: it then waits and
// is delivered at the unmask or when the handler returns, as the 8250's pending interrupts
// are. Not here: timing; a transmission takes no time unless a test holds it (manual).
//
// All ports start absent (memory_platform_reset resets them); a test installs the ones it
// wants before start-up probes the devices.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "runtime/platform/uart.h"

enum class SimulatedTransmission {
    automatic,  // a byte given to the transmitter is sent at once
    manual,     // it stays in the holding register until simulated_uart_finish_byte
};

enum class LineLevel { down, up };

struct SimulatedReceivedByte {
    std::uint8_t byte;
    std::uint8_t line_status;
};

struct SimulatedUart {
    bool present;
    UartHandler handler;  // installed by attach
    bool open;
    int opens;  // opens so far

    // What the serial device programmed, as last written.
    std::uint16_t divisor;
    std::uint8_t line_control;
    std::uint8_t modem_control;
    std::uint8_t interrupt_enable;
    bool divisor_written_with_latch;  // the divisor latch was set at the last divisor write

    std::uint8_t modem_lines;   // levels of CTS, DSR and carrier detect (k_uart_msr_*)
    std::uint8_t modem_deltas;  // changes not yet read, in the 8250's delta bits

    SimulatedTransmission transmission;
    bool holding_full;
    std::uint8_t holding;
    std::vector<std::uint8_t> sent;  // bytes that left the transmitter, oldest first

    // Interrupts raised and not yet delivered.
    std::deque<SimulatedReceivedByte> received;
    bool transmitter_empty_pending;
    bool modem_status_pending;

    bool masked;
    bool in_handler;
};

extern SimulatedUart g_simulated_uarts[k_uart_port_count];

const UartOperations& simulated_uart_operations();

// Both ports absent, nothing attached, nothing recorded.
void simulated_uart_reset();

// Makes the port present, with CTS, DSR and carrier detect up and automatic transmission.
void simulated_uart_install(int port);

// Raises or drops one modem line (one of k_uart_msr_cts, k_uart_msr_dsr,
// k_uart_msr_carrier_detect): a modem-status interrupt when the level changes.
void simulated_uart_set_line(int port, std::uint8_t line, LineLevel level);

// Bytes arriving on the line, each with the line-status error bits `line_status` (0 for a
// clean byte); each is a received-data interrupt.
void simulated_uart_receive(int port, std::string_view bytes, std::uint8_t line_status = 0);

// The bytes sent so far, taken out of the record.
std::vector<std::uint8_t> simulated_uart_take_sent(int port);

void simulated_uart_set_transmission(int port, SimulatedTransmission transmission);

// In manual transmission: the byte in the holding register leaves (a transmitter-empty
// interrupt). False when the register was empty.
bool simulated_uart_finish_byte(int port);

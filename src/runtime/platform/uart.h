// The UART layer: the two serial ports as 8250-style controllers, programmed by register
// values (divisor, line control, modem control, interrupt enable) and reporting back through
// an interrupt handler. The host drives its serial lines behind it (host_uart.h); the tests
// drive a simulated 8250 (simulated_uart.h). What the bytes mean, the queues and the waits
// are the serial device's (runtime/files/serial_port.h), not this layer's.
//
// Conventions: ports count from 0 ("COM1" is 0). Register values carry the 8250's bit
// layout, named below. The handler runs "as an interrupt": on the host in a background
// thread, on the simulator inside the call that raised it; it never runs while the main line
// has the interrupts masked, and never twice at once. Nothing here raises.
#pragma once

#include <cstdint>

inline constexpr int k_uart_port_count = 2;

// Line control: word length in bits 0-1 (5 to 8 data bits as 0 to 3), bit 2 two stop bits,
// bits 3-5 the parity code, bit 7 the divisor latch.
inline constexpr std::uint8_t k_uart_lcr_word_length_mask = 0x03;
inline constexpr std::uint8_t k_uart_lcr_two_stop_bits = 0x04;
inline constexpr std::uint8_t k_uart_lcr_parity_enable = 0x08;
inline constexpr std::uint8_t k_uart_lcr_even_parity = 0x10;
inline constexpr std::uint8_t k_uart_lcr_stick_parity = 0x20;
inline constexpr std::uint8_t k_uart_lcr_divisor_latch = 0x80;

// Modem control.
inline constexpr std::uint8_t k_uart_mcr_dtr = 0x01;
inline constexpr std::uint8_t k_uart_mcr_rts = 0x02;
inline constexpr std::uint8_t k_uart_mcr_out2 = 0x08;

// Interrupt enable.
inline constexpr std::uint8_t k_uart_ier_received_data = 0x01;
inline constexpr std::uint8_t k_uart_ier_transmitter_empty = 0x02;
inline constexpr std::uint8_t k_uart_ier_modem_status = 0x08;

// Modem status: the lines' levels (a set bit is a line up).
inline constexpr std::uint8_t k_uart_msr_cts = 0x10;
inline constexpr std::uint8_t k_uart_msr_dsr = 0x20;
inline constexpr std::uint8_t k_uart_msr_carrier_detect = 0x80;

// Line status: received data ready, the four error bits, transmitter holding register empty.
inline constexpr std::uint8_t k_uart_lsr_data_ready = 0x01;
inline constexpr std::uint8_t k_uart_lsr_overrun = 0x02;
inline constexpr std::uint8_t k_uart_lsr_parity_error = 0x04;
inline constexpr std::uint8_t k_uart_lsr_framing_error = 0x08;
inline constexpr std::uint8_t k_uart_lsr_break = 0x10;
inline constexpr std::uint8_t k_uart_lsr_errors = 0x1E;
inline constexpr std::uint8_t k_uart_lsr_holding_empty = 0x20;

enum class UartInterruptKind : std::uint8_t {
    received_data,      // `byte` arrived with the line-status bits `line_status`
    transmitter_empty,  // the byte last given to `transmit` has left the holding register
    modem_status,       // a modem line changed; read_modem_status tells the levels
};

struct UartInterrupt {
    UartInterruptKind kind;
    std::uint8_t byte;         // received_data only
    std::uint8_t line_status;  // received_data only
};

using UartHandler = void (*)(int port, const UartInterrupt& interrupt);

struct UartOperations {
    // Whether the machine has the port; nothing is opened to find out.
    bool (*present)(int port);
    // Installs the port's interrupt handler (start-up) and takes it away again (the end); a
    // port still open at the detach is closed first. Neither opens anything.
    void (*attach)(int port, UartHandler handler);
    void (*detach)(int port);
    // Takes the line for an open file, its interrupts disabled; false when the host cannot
    // reach it. Close gives it back: once close returns, the handler no longer runs.
    bool (*open)(int port);
    void (*close)(int port);

    // The registers. Writing the interrupt enable takes effect before the call returns: a
    // handler running then has finished.
    void (*write_divisor)(int port, std::uint16_t divisor);
    void (*write_line_control)(int port, std::uint8_t bits);
    void (*write_modem_control)(int port, std::uint8_t bits);
    void (*write_interrupt_enable)(int port, std::uint8_t bits);
    std::uint8_t (*read_modem_status)(int port);
    std::uint8_t (*read_line_status)(int port);
    // Puts a byte into the transmitter holding register; called only while it is empty.
    void (*transmit)(int port, std::uint8_t byte);
    // Drops whatever was received and not yet reported.
    void (*discard_input)(int port);

    // The main line's "interrupts off": while masked the handler does not run (one running
    // at the mask has finished when mask returns); interrupts raised meanwhile are delivered
    // after the unmask.
    void (*mask_interrupts)(int port);
    void (*unmask_interrupts)(int port);
};

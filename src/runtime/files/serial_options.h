// The option text of a serial port's file name (the bytes after "COM1:"): speed, parity,
// data bits and stop bits by position, then the keywords RS, CS n, DS n, CD n, LF and PE.
// Blanks anywhere are passed over and letters count in either case.
//
// This file only reads the text into the settings it names; programming the port and the
// error it raises (64 "Bad file name") belong to the serial device (serial_port.h).
#pragma once

#include <cstdint>
#include <optional>

// The 8250's parity codes: bits 3 to 5 of its line-control register.
enum SerialParityCode : std::uint8_t {
    k_parity_none = 0,
    k_parity_odd = 1,
    k_parity_even = 3,
    k_parity_mark = 5,
    k_parity_space = 7,
};

struct SerialOptions {
    std::uint16_t divisor;           // of the 115,200 Hz clock: 384 is 300 bits per second
    std::uint8_t line_control_bits;  // word length and stop-bit bits of the line control
    std::uint8_t parity_code;        // SerialParityCode
    std::uint8_t data_bits_code;     // the data bits asked for, minus 4
    std::uint8_t rts_bit;            // the modem-control RTS bit, or 0 after "RS"
    std::uint16_t cts_wait_ms;       // how long a dropped line may stay down; 0: not watched
    std::uint16_t dsr_wait_ms;
    std::uint16_t carrier_wait_ms;
    bool line_feed;      // "LF": a line feed follows each carriage return
    bool parity_errors;  // "PE": a parity error alone is reported
};

// The settings of an empty text: 300 bits per second, 8 data bits, even parity, 1 stop bit,
// RTS raised, CTS and DSR watched for 1000 ms, carrier detect not watched.
SerialOptions serial_default_options();

// The settings `text` names, or nothing when it breaks a rule of the text.
std::optional<SerialOptions> parse_serial_options(const std::uint8_t* text, std::uint16_t length);

// The line-control register value of the settings: the frame bits and the parity code.
std::uint8_t serial_line_control(const SerialOptions& options);

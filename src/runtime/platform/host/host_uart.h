// The host's serial lines as the UART layer (uart.h): "COM1" is /dev/ttyS0 and "COM2" is
// /dev/ttyS1. A port is present when its device file exists and sysfs reports a UART behind
// it (its tty type is not 0); finding that out opens nothing, and nothing is opened before a
// file opens the port.
//
// While a port is open a background thread plays the 8250 and its interrupt line: it writes
// the byte of the holding register, reads received bytes (parity and framing errors arrive
// marked through PARMRK and become line-status bits), watches CTS, DSR and carrier detect,
// and calls the installed handler for each, never while the main line has masked the
// interrupts. The register writes become termios settings and modem-control ioctls. A line
// without modem-line support (a pseudo-terminal) counts as all lines up.
//
// Not here: the queues, waits and errors of the serial device (runtime/files/serial_port.h).
#pragma once

#include "runtime/platform/uart.h"

const UartOperations& host_uart_operations();
bool host_uart_present(int port);

// --- For tests ---------------------------------------------------------------------------

// The device's name in /dev and in sysfs: "ttyS0" for port 0.
const char* host_uart_device_name(int port);

// host_uart_present with sysfs's tty directory and the device directory given.
bool host_uart_present_in(const char* sysfs_tty_directory, const char* device_directory, int port);

// The open of the operations, over the device file `path` instead of the port's own.
bool host_uart_open_device(int port, const char* path);

// The serial device: "COM1" and "COM2" opened as record files. The open programs the port
// from the option text (serial_options.h) and raises its modem lines; a record transfer
// moves a count of bytes between the record buffer and the port; the close drains what is
// left to send and drops the lines. Behind them the port's interrupt handler keeps a
// 256-byte receive queue and a 128-byte send queue.
//
// Where the state lives: the port state and both queues lie in the file's entry in the data
// area, right behind its record buffer (serial_entry_room tells how much room they take),
// so they live exactly as long as the entry. Each port also has a small static record: the
// mode of the file holding it (0 when free) and where its state is, for the handler.
//
// Concurrency: the handler runs as an interrupt (uart.h): on the host in another thread.
// Each queue has one writer and one reader, each moving only its own position, with the
// count changed by one atomic step; the flags the handler sets are atomic bytes. The main
// line masks the port's interrupts only while it decides between an idle transmitter and
// the send queue.
//
// Waits count milliseconds on the platform's clock and look for the break key at every
// step; a pending break ends the program ("*Break*"). Failures are raised (errors.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/files/record_file_entry.h"

enum class SerialDirection { receive, send };

// Start-up, for "COM2" and then "COM1": whether the machine has the port; a port that is
// there gets its interrupt handler installed. Nothing is opened.
bool serial_start(DeviceCode port);

// The end, for "COM2" and then "COM1": the handler is taken away (a port still held is let go).
void serial_stop(DeviceCode port);

// Whether another file holds the port (the open then fails with 55 before any entry is made).
bool serial_port_held(DeviceCode port);

// Bytes a port's entry needs behind a record buffer of `record_length` bytes.
std::size_t serial_entry_room(std::uint16_t record_length);

// Opens the port into `file`, an entry made with serial_entry_room behind its record buffer,
// with mode 0 until the open succeeds: 64 for a bad option text, 68 when the host cannot
// reach the line, 24 when a watched line stays down (the entry then stays with mode 0).
void serial_open(RecordFile& file, const std::uint8_t* options, std::uint16_t options_length);

// Moves `count` bytes (0 means the record length; above it: 5) between the port and the
// start of the record buffer, then zero-fills the buffer behind them. A receive reports a
// lost byte (69) and then a line error (57), each once; a send waits for the watched lines
// (24) and for room in the send queue.
void serial_transfer(RecordFile& file, std::int16_t count, SerialDirection direction);

// Frees the port: drains the send queue (24 when a watched line stays down; the entry then
// has mode 0 and the port is let go), waits for the last byte to leave, drops the modem
// lines. The caller takes the entry out of the table.
void serial_close(RecordFile& file);

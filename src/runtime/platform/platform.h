// The machine services: the only way the run-time reaches the host.
//
// A Platform is a plain record of operations with two instances: the host (the user's
// terminal, the disk, signals and the clock; host/host_platform.h) and the in-memory double
// that most tests run over (doubles/memory_platform.h). Only the files in a host/ folder
// touch the host; everything else reaches it through `g_platform`.
//
// Conventions of this interface:
// - Screen rows and columns count from 0, as the video services of a PC do; the console
//   layer above counts from 1 and converts in one place (the screen writer).
// - The screen is a grid of 25 rows by the display width (40 or 80) of cells, each a byte and
//   an attribute. Row 24 (the 25th) is an ordinary row here; keeping it blank is the caller's
//   rule.
// - Nothing here raises: operations return a status, or call the critical-error handler the
//   run-time installed, which does not return to the service.
#pragma once

#include <cstddef>
#include <cstdint>

// The serial lines' operations (uart.h); the record only carries them, for the serial device
// (runtime/files/serial_port.h) to program.
struct UartOperations;

// Rows of the character screen, whatever the width.
inline constexpr int k_screen_rows = 25;

// Bytes in one block of the record-level file services.
inline constexpr std::size_t k_file_block_size = 128;

// A keystroke as the PC keyboard delivers it: character code 0 marks an extended key, whose
// meaning is then in the scan code.
struct Keystroke {
    std::uint8_t character_code;  // 0 to 255
    std::uint8_t scan_code;       // 0 when the key is an ordinary character
};

// What taking the terminal at start-up found.
struct DisplayOpening {
    int width;            // 40 or 80 when usable, 0 when the program cannot run here
    const char* refusal;  // when width is 0: one line saying what is needed; else nullptr
};

// A file as the record-level file services name it: a drive and an 11-byte name of 8 name
// bytes and 3 extension bytes, each padded with blanks.
struct FileName {
    std::uint8_t drive;     // 0 the current drive, 1 drive A, ..., 25 drive Y
    std::uint8_t name[11];  // bytes as typed; no directory, no dot
};

// An open file of the file services; meaningful only to the platform that gave it.
using FileHandle = int;

// Result of opening or creating a file.
enum class FileOpenStatus {
    opened,     // the handle is valid
    not_found,  // open only: no such file; the caller may create it
    failed,     // the file can be neither opened nor created
};

// What an opening may do with its file.
enum class FileAccess : std::uint8_t {
    read_write,  // read and written (or only read where the disk refuses writing)
    read_only,   // only read: a write fails as on a write-protected disk
};

// Result of reading one block, with the meanings of the random block read.
enum class BlockReadStatus : std::uint8_t {
    whole_block = 0,   // all 128 bytes read
    nothing_read = 1,  // the block lies wholly behind the end of the file
    partial_block = 3  // the bytes up to the end of the file, the rest left zero
};

// Result of writing one block; any value but `written` is a failure.
enum class BlockWriteStatus : std::uint8_t {
    written = 0,       // stored; the file grows to cover the block
    disk_full = 1,     // no room left on the disk
    device_error = 3,  // the device failed the transfer
    no_handle = 5,     // the file could not be reached
};

// What a disk file's name answers to, found without opening anything.
enum class FileProbe : std::uint8_t {
    file,        // a regular file with bytes in it, or one that only opening it can judge
    empty,       // a regular file of no bytes
    missing,     // no entry of that name, nor one equal to it but for letter case
    not_a_file,  // a folder, device, FIFO or socket
    ambiguous,   // no entry of exactly that name, and several equal to it but for letter case
};

// Result of flushing a file to the disk; any value but `flushed` is a failure.
enum class FileFlushStatus : std::uint8_t {
    flushed = 0,      // what was written is on the disk
    disk_full = 1,    // the disk had no room for it after all
    media_error = 2,  // the device failed to store it
};

// Result of locking an open file against other programs.
enum class FileLockStatus : std::uint8_t {
    locked,       // no other program may take the file's lock until it is closed
    in_use,       // another program holds a lock on the file
    unsupported,  // the file or its disk keeps no locks, so no other program holds one either
};

// Kinds of hardware failure inside a file service, as handed to the critical-error handler.
enum CriticalErrorKind : int {
    k_critical_write_protected = 0,
    k_critical_not_ready = 2,
    k_critical_media_error = 12,  // any other kind is a media error too
};

// Devices whose presence start-up asks about without opening them.
enum class PortKind { printer, serial };

struct Platform {
    // --- Display ------------------------------------------------------------------------
    // Takes the terminal: its modes, its size as the display width. Called once at start-up.
    DisplayOpening (*open_display)();
    // Sets the text mode of `width` columns: blanks the screen and homes the cursor.
    void (*set_display_mode)(int width);
    // Gives the terminal back: its modes restored, the cursor shown where it stands, the
    // screen's contents left as they are, keys typed but not read dropped. Safe to call more
    // than once.
    void (*close_display)();
    // Whether the terminal went away for good since it was taken (hung up, or a read or a
    // write that failed for good); still answers after close_display.
    bool (*display_lost)();
    // Stores the byte's glyph in the cell; the cursor does not move.
    void (*write_cell)(int row, int column, std::uint8_t byte, std::uint8_t attribute);
    // Moves the cursor; it is drawn there when it is shown.
    void (*set_cursor_position)(int row, int column);
    // Shows the cursor with the shape of scan lines `start_line` to `end_line` (6 to 7 is the
    // normal underline; a top of 4 or less is the taller shape of insert mode).
    void (*show_cursor)(int start_line, int end_line);
    void (*hide_cursor)();
    // Scrolls rows `top_row` to `bottom_row` (all columns) up by `line_count` rows; freed
    // rows become blanks with `fill_attribute`. A `line_count` of 0 blanks the whole window.
    void (*scroll_up)(int top_row, int bottom_row, int line_count, std::uint8_t fill_attribute);

    // --- Keyboard -----------------------------------------------------------------------
    // Whether a keystroke is waiting; answers at once.
    bool (*key_waiting)();
    // Waits for a keystroke and takes it; keys come in typed order.
    Keystroke (*read_key)();
    // Waits until a key may be waiting, a signal has come or `timeout_ms` has passed, so that
    // a caller polling for keys and for the break does not spin.
    void (*wait_for_input)(int timeout_ms);

    // --- Break key ----------------------------------------------------------------------
    // `handler` runs at each press of the break key, asynchronously to everything else; it
    // may only record the press.
    void (*install_break_handler)(void (*handler)());
    void (*remove_break_handler)();

    // --- Sound and time -----------------------------------------------------------------
    // Starts a tone that ends by itself after `duration_ms`; returns at once.
    void (*start_tone)(int frequency_hz, int duration_ms);
    // Whether a tone started earlier still sounds.
    bool (*tone_sounding)();
    // Silences the tone.
    void (*stop_tone)();
    // A monotonic clock in milliseconds, and a wait on it.
    std::uint64_t (*clock_ms)();
    void (*sleep_ms)(int milliseconds);

    // --- Record-level files -------------------------------------------------------------
    // The handler called inside a failing file service with a CriticalErrorKind; it does
    // not return to the service.
    void (*install_critical_error_handler)(void (*handler)(int kind));
    // What `name` answers to, by the same matching as open_file; nothing is opened or made.
    // A drive that is not there calls the critical-error handler, as an open would.
    FileProbe (*probe_file)(const FileName& name);
    // Opens the existing file for reading and writing, or for reading only where writing is
    // refused (its writes then fail as on a write-protected disk); never makes one.
    FileOpenStatus (*open_file)(const FileName& name, FileHandle* handle);
    // Opens the existing file for reading only (FileAccess::read_only); never makes one.
    FileOpenStatus (*open_file_to_read)(const FileName& name, FileHandle* handle);
    // Creates an empty file, or opens the existing one without truncating it.
    FileOpenStatus (*create_file)(const FileName& name, FileHandle* handle);
    // A second handle on the very file `handle` is open on, whatever its name names by now:
    // no name is looked up. It shares the handle's lock, and may do no more than the handle
    // (`access` read_only makes it a reading one). `failed` when no handle is left.
    FileOpenStatus (*duplicate_file)(FileHandle handle, FileAccess access, FileHandle* copy);
    // Reads block `block` (bytes 128 x block onward) into `buffer`, which the caller has
    // zero-filled; bytes behind the end of the file stay zero.
    BlockReadStatus (*read_block)(FileHandle handle, std::uint32_t block, std::uint8_t* buffer);
    // Reads `length` bytes from `offset` into `buffer`, which the caller has zero-filled, in
    // one transfer however many blocks they span; bytes behind the end of the file stay zero.
    // Gives the bytes read. A failure calls the critical-error handler, as read_block's does.
    std::size_t (*read_bytes)(FileHandle handle, std::uint64_t offset, std::uint8_t* buffer,
                              std::size_t length);
    // Stores the first `length` bytes (1 to 128) of `buffer` at the start of block `block`;
    // the file grows to cover them and no further, bytes between its old end and them
    // reading as zero.
    BlockWriteStatus (*write_block)(FileHandle handle, std::uint32_t block,
                                    const std::uint8_t* buffer, std::size_t length);
    // Waits until what was written to the file is on the disk, as a close on the machine
    // the record files come from would. Never calls the critical-error handler: the caller
    // closes the file first, then reports the status.
    FileFlushStatus (*flush_file)(FileHandle handle);
    void (*close_file)(FileHandle handle);
    // An exclusive lock on the whole open file, held until it is closed; never waits. Never
    // calls the critical-error handler.
    FileLockStatus (*lock_file)(FileHandle handle);
    // The length of the open file in bytes: as its open found it and the writes through this
    // handle have made it since (0 for an invalid handle).
    std::uint32_t (*file_size)(FileHandle handle);

    // --- Devices and diagnostics --------------------------------------------------------
    // Whether the machine has port `index` (0 first) of the kind; nothing is opened to find out.
    bool (*port_present)(PortKind kind, int index);
    // The serial ports' controllers (uart.h), programmed by the serial device.
    const UartOperations* uart;
    // One line for whoever started the program, outside the screen (a refused start-up, an
    // internal failure); never the screen.
    void (*write_diagnostic)(const char* text);
};

// The platform in force; set by start-up before anything else runs.
extern const Platform* g_platform;

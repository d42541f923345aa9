// The files as the commands use them, over the system's calls (command_system.h): ordinary
// paths of any length, opened only when they are regular files, read and written at offsets,
// locked, flushed to the disk; a file put in place whole through a temporary name; and the
// standard output and error the commands report to.
//
// Every call is retried when interrupted, a bounded number of times (interrupted_calls.h).
// Failures throw CommandFailure with one line for the user ("PATH: reason", the path quoted
// where it holds control characters); nothing here prints. No operation here creates a file
// but the placing of one, and that only without a name, or under a temporary one, until it is
// whole.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_system.h"

// A failure of a command's file operation; what() is the line for stderr.
struct CommandFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An open regular file. Closed by command_file_close, which reports a failure of the close;
// a file still open when it goes out of scope (a failure on the way) is closed quietly.
struct CommandFile {
    SystemHandle handle = -1;  // -1 once closed
    std::string path;
    FileIdentity identity;
    unsigned mode;              // its permission bits
    std::uint64_t opened_size;  // its length when it was opened (command_file_size: now)

    CommandFile(SystemHandle system_handle, std::string file_path, const PathStatus& status);
    ~CommandFile();
    CommandFile(CommandFile&& other) noexcept;
    CommandFile& operator=(CommandFile&&) = delete;
    CommandFile(const CommandFile&) = delete;
    CommandFile& operator=(const CommandFile&) = delete;
};

enum class CommandFileAccess { read_only, read_write };

// "PATH: reason" for the error `error` of a call on `path`.
[[noreturn]] void command_fail(const std::string& path, int error);

// Opens the existing regular file `path`; a folder, device or FIFO is refused unopened.
CommandFile command_file_open(const std::string& path, CommandFileAccess access);
void command_file_close(CommandFile& file);

enum class LockOutcome {
    locked,
    held_elsewhere,  // another program holds a lock on the file
    unsupported,     // the file system keeps no locks: nobody can hold one
};
// Takes an exclusive lock on the whole file, held until the file is closed; never waits.
LockOutcome command_file_lock(const CommandFile& file);

std::uint64_t command_file_size(const CommandFile& file);
// Reads `into.size()` bytes at `offset`; bytes behind the end of the file read as zero.
void command_file_read(const CommandFile& file, std::uint64_t offset, std::span<std::uint8_t> into);
// The bytes at `offset` that the file holds, at most `wanted` of them.
std::vector<std::uint8_t> command_file_bytes(const CommandFile& file, std::uint64_t offset,
                                             std::uint64_t wanted);
// Writes all of `bytes` at `offset`. `*written` (when given) grows by the bytes that reached
// the file, also when the write fails part way.
void command_file_write(const CommandFile& file, std::uint64_t offset,
                        std::span<const std::uint8_t> bytes, std::uint64_t* written = nullptr);
void command_file_truncate(const CommandFile& file, std::uint64_t size);
// Waits until what was written to the file is on the disk.
void command_file_flush(const CommandFile& file);
// The whole file as text, or nothing when it is longer than `most` bytes.
std::optional<std::string> command_file_text(const CommandFile& file, std::uint64_t most);

// What `path` itself is (a link as a link).
PathStatus command_path_status(const std::string& path);
// Removes `path`, then waits until its folder no longer lists it on the disk.
void command_file_remove(const std::string& path);
// The path made absolute, with links resolved; none where it is longer than the system can give
// (a folder deeper than its longest path).
std::optional<std::string> command_absolute_path(const std::string& path);

// Today on the local clock, as the header's date of last update holds it.
struct CommandDate {
    int year;
    int month;  // 1-12
    int day;    // 1-31
};
CommandDate command_today();

enum class Placement {
    new_only,  // only where nothing has the name
    replace,   // over the file with identity `replaced`, still there as it was judged
};
// Puts `text` at `path` whole or not at all: written into a new file of the same folder that
// has no name yet (or, where the file system cannot make one, under the temporary name below),
// flushed, given its name, the folder flushed. A failure on the way, or a run killed on the
// way, leaves `path` as it was and no other file. The name is never followed through a link.
void command_file_place(const std::string& path, std::string_view text, unsigned mode,
                        Placement placement, FileIdentity replaced);

// A new file for `path`, for one too large to hold in memory: written in pieces through `file`,
// then put at `path` whole by command_temporary_place. One that goes out of scope unplaced is
// removed.
//
// It has no name while it is written where the file system allows that. Else, and for the
// moment between its naming and its move over a file it replaces, it has one fixed name
// beside `path` (command_temporary_name_of), held locked while it is written: a later run for
// the same path removes what a run that died left there, and never what a live one holds.
struct TemporaryFile {
    CommandFile file;       // open for writing; named by `path` in what a failure says
    std::string path;       // where it goes
    std::string temporary;  // the name it takes before it is moved to `path`
    bool named;             // whether it has that name now (removed with it if unplaced)

    TemporaryFile(CommandFile made, std::string file_path, std::string temporary_path, bool named);
    ~TemporaryFile();
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
};
// Makes the temporary file for `path`, with the permission bits `mode`, first clearing what a
// run that died left under its temporary name.
TemporaryFile command_temporary_file(const std::string& path, unsigned mode);
// Flushes it to the disk, gives it its name and closes it, as `placement` says. Its folder is
// not flushed yet: command_folder_flush_error, once all that goes there is placed.
void command_temporary_place(TemporaryFile& made, Placement placement, FileIdentity replaced);
// The one temporary name of `path`: ".NAME.part" beside it, or for a name too long to take
// that, ".hdrmend-" and eight hexadecimal digits of the name's hash, with ".part".
std::string command_temporary_name_of(const std::string& path);
// Removes the temporary file a run that died left for `path`, if there is one and no live run
// holds it; a file of another kind at that name is left alone. Never fails.
void command_temporary_leftover_clear(const std::string& path);
// Waits until the folder of `path` has its entries on the disk: 0, or the error of a failure
// (a file system that cannot flush a folder is no failure).
int command_folder_flush_error(const std::string& path);
// The names in the folder `folder` ("." and ".." left out, in no order), a link at its end
// followed; false, and no names, where it cannot be listed.
bool command_folder_names(const std::string& folder, std::vector<std::string>& names);

// Standard output or standard error under a std::ostream. The commands report through these
// rather than std::cout and std::cerr, whose set-up would otherwise run at every start of the
// program, the dialogue's too. As with the C library's streams, output is kept until a flush,
// a full buffer or, on a terminal, the end of a line; errors are written at once. A write that
// fails (a full disk, a closed pipe) sets the stream's failbit and is remembered.
class StandardStreamBuffer final : public std::streambuf {
  public:
    explicit StandardStreamBuffer(StandardStream stream);
    ~StandardStreamBuffer() override;
    StandardStreamBuffer(const StandardStreamBuffer&) = delete;
    StandardStreamBuffer& operator=(const StandardStreamBuffer&) = delete;

    // Whether any write to the stream failed.
    bool failed() const { return failed_; }

  protected:
    int_type overflow(int_type byte) override;
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    int sync() override;

  private:
    bool write_all(const char* bytes, std::streamsize count);

    StandardStream stream_;
    bool by_line_;  // a terminal: each line goes out at its end
    bool failed_ = false;
    char kept_[4096];
};

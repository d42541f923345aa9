// The host's files as the commands use them: ordinary paths of any length, opened only when
// they are regular files, read and written at offsets, flushed to the disk; and the standard
// output and error the commands report to. The only file of the commands that calls the host.
//
// Failures throw CommandFailure with one line for the user ("PATH: reason"); nothing here
// prints. No operation creates a file but command_file_create.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <streambuf>
#include <string>

// A failure of a command's file operation; what() is the line for stderr.
struct CommandFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An open file. Closed by command_file_close, which reports a failure of the close; a file
// still open when it goes out of scope (a failure on the way) is closed quietly.
struct CommandFile {
    int fd = -1;  // -1 once closed
    std::string path;

    CommandFile(int descriptor, std::string file_path);
    ~CommandFile();
    CommandFile(CommandFile&& other) noexcept;
    CommandFile& operator=(CommandFile&&) = delete;
    CommandFile(const CommandFile&) = delete;
    CommandFile& operator=(const CommandFile&) = delete;
};

enum class CommandFileAccess { read_only, read_write };
enum class CommandFileCreation { new_only, replace };

// Opens the existing regular file `path`; a folder, device or FIFO is refused unopened.
CommandFile command_file_open(const std::string& path, CommandFileAccess access);
// Makes `path` for writing: only where nothing has the name (new_only), or emptying what is
// there (replace).
CommandFile command_file_create(const std::string& path, CommandFileCreation creation);
void command_file_close(CommandFile& file);

std::uint64_t command_file_size(const CommandFile& file);
// Reads `into.size()` bytes at `offset`; bytes behind the end of the file read as zero.
void command_file_read(const CommandFile& file, std::uint64_t offset, std::span<std::uint8_t> into);
void command_file_write(const CommandFile& file, std::uint64_t offset,
                        std::span<const std::uint8_t> bytes);
void command_file_truncate(const CommandFile& file, std::uint64_t size);
// Waits until what was written to the file is on the disk.
void command_file_flush(const CommandFile& file);
// Waits until the folder that holds `path` has its entry for it on the disk.
void command_folder_flush(const std::string& path);
// Removes `path`; quietly does nothing when it cannot.
void command_file_remove(const std::string& path);
// Whether anything has the name `path`.
bool command_path_exists(const std::string& path);
// The path made absolute, with links resolved; the path itself when that fails.
std::string command_absolute_path(const std::string& path);
// The whole file as text.
std::string command_file_read_all(const std::string& path);

enum class StandardStream { output, error };

// Standard output or standard error under a std::ostream, written with write(). The commands
// report through these rather than std::cout and std::cerr, whose set-up would otherwise run
// at every start of the program, the dialogue's too. As with the C library's streams, output
// is kept until a flush, a full buffer or, on a terminal, the end of a line; errors are
// written at once.
class StandardStreamBuffer final : public std::streambuf {
  public:
    explicit StandardStreamBuffer(StandardStream stream);
    ~StandardStreamBuffer() override;
    StandardStreamBuffer(const StandardStreamBuffer&) = delete;
    StandardStreamBuffer& operator=(const StandardStreamBuffer&) = delete;

  protected:
    int_type overflow(int_type byte) override;
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    int sync() override;

  private:
    bool write_all(const char* bytes, std::streamsize count);

    int fd_;
    bool by_line_;  // a terminal: each line goes out at its end
    char kept_[4096];
};

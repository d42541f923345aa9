// The commands' files over the system's calls; see command_files.h.
#include "commands/command_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "commands/name_text.h"
#include "commands/path_parts.h"
#include "runtime/platform/interrupted_calls.h"

namespace {

// The system calls made through here hand back 0 or an error number and put their results in out
// parameters, so callers test the returned value and never look at errno.
template <class Call>
int retried(Call call) {
    return retry_interrupted_status(call);
}

// Flushes the folder's entries to the disk: 0, or the error of a failure. A file system that
// cannot flush a folder is no failure.
int folder_flush_error(const std::string& folder) {
    const int error = retried([&] { return g_command_system->flush_folder(folder.c_str()); });
    return error == EINVAL || error == EROFS ? 0 : error;
}

// A negative handle stands for no open file. The error of the close is dropped, so this is for
// destructors and for paths where another failure is already being reported; command_file_close is
// the one that reports.
void close_quietly(SystemHandle handle) {
    if (handle >= 0) g_command_system->close(handle);
}

}  // namespace

// Takes the error number from the caller, as errno may have changed by then. It always throws, and
// callers rely on that: the default branch in command_file_lock has no value to return after it.
void command_fail(const std::string& path, int error) {
    throw CommandFailure(quoted_name(path) + ": " + std::strerror(error));
}

// Takes over the handle, which the destructor closes. Identity, mode and size are those of the
// moment of opening and are not refreshed; command_file_size asks for the size as it is now.
CommandFile::CommandFile(SystemHandle system_handle, std::string file_path,
                         const PathStatus& status)
    : handle(system_handle),
      path(std::move(file_path)),
      identity(status.identity),
      mode(status.mode),
      opened_size(status.size) {}

CommandFile::~CommandFile() { close_quietly(handle); }

CommandFile::CommandFile(CommandFile&& other) noexcept
    : handle(other.handle),
      path(std::move(other.path)),
      identity(other.identity),
      mode(other.mode),
      opened_size(other.opened_size) {
    // The moved-from object must give up the handle, or its destructor would close a file the new
    // object still uses.
    other.handle = -1;
}

CommandFile command_file_open(const std::string& path, CommandFileAccess access) {
    const SystemAccess how = access == CommandFileAccess::read_write ? SystemAccess::read_write
                                                                     : SystemAccess::read_only;
    // What the name is, before anything is opened: a device (a terminal, a serial line whose
    // control lines an open raises), a FIFO or a folder is never opened. A link is followed
    // only to a regular file; a name that is one is opened so that no link is followed.
    PathStatus seen = {};
    int error = retried([&] { return g_command_system->path_status(path.c_str(), &seen); });
    SystemLinks links = SystemLinks::refuse;
    if (error == 0 && seen.kind == PathKind::symbolic_link) {
        // For a link, `seen` is filled again with the status of its target, so the kind and
        // identity judged from here on are those of the file the link leads to, not of the link.
        links = SystemLinks::follow;
        error = retried([&] { return g_command_system->target_status(path.c_str(), &seen); });
    }
    if (error != 0) command_fail(path, error);
    if (seen.kind == PathKind::missing) command_fail(path, ENOENT);
    if (seen.kind != PathKind::regular) {
        throw CommandFailure(quoted_name(path) + ": not a regular file");
    }
    SystemHandle handle = -1;
    error = retried([&] { return g_command_system->open_file(path.c_str(), how, links, &handle); });
    if (error != 0) command_fail(path, error);
    PathStatus status = {};
    const int status_error =
        retried([&] { return g_command_system->file_status(handle, &status); });
    // Asked through the handle, this describes the file really opened, whatever has happened to
    // the name since. The handle has no owner until the return below, so each failure here has to
    // close it by hand.
    if (status_error != 0 || status.kind != PathKind::regular) {
        close_quietly(handle);
        if (status_error != 0) command_fail(path, status_error);
        throw CommandFailure(quoted_name(path) + ": not a regular file");
    }
    // The file opened must be the one judged: a name swapped between the two is refused.
    if (status.identity != seen.identity) {
        close_quietly(handle);
        throw CommandFailure(quoted_name(path) + ": changed while it was opened");
    }
    return {handle, path, status};
}

// A second call does nothing. The handle is cleared before the close, so that when this throws the
// destructor does not close the same number again. An interrupted close counts as done.
void command_file_close(CommandFile& file) {
    if (file.handle < 0) return;
    const SystemHandle handle = file.handle;
    file.handle = -1;
    // Not retried: the handle is gone by then, and a retry could close another file.
    const int error = g_command_system->close(handle);
    if (error != 0 && error != EINTR) command_fail(file.path, error);
}

// Only three outcomes come back as values: locked, held by someone else, or a file system without
// locks. Any other error throws, so a caller need not take an unknown failure for one of these.
LockOutcome command_file_lock(const CommandFile& file) {
    const int error = retried([&] { return g_command_system->lock(file.handle); });
    switch (error) {
        case 0: return LockOutcome::locked;
        case EAGAIN: return LockOutcome::held_elsewhere;
        case ENOLCK:
        case EINVAL:
        case EOPNOTSUPP: return LockOutcome::unsupported;
        default: command_fail(file.path, error);
    }
}

std::uint64_t command_file_size(const CommandFile& file) {
    PathStatus status = {};
    const int error = retried([&] { return g_command_system->file_status(file.handle, &status); });
    if (error != 0) command_fail(file.path, error);
    return status.size;
}

// Fills the whole span or throws. Past the end of the file the rest becomes zeros: 512 bytes asked
// at offset 0 of a 300-byte file leave bytes 300 to 511 zero. The caller is not told, so one that
// needs the true length must cut its request first, as command_file_bytes does.
void command_file_read(const CommandFile& file, std::uint64_t offset,
                       std::span<std::uint8_t> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        std::size_t count = 0;
        const int error = retried([&] {
            return g_command_system->read_at(file.handle, offset + done, into.data() + done,
                                             into.size() - done, &count);
        });
        if (error != 0) command_fail(file.path, error);
        if (count == 0) {
            std::memset(into.data() + done, 0, into.size() - done);  // the end of the file
            return;
        }
        done += count;
    }
}

std::vector<std::uint8_t> command_file_bytes(const CommandFile& file, std::uint64_t offset,
                                             std::uint64_t wanted) {
    const std::uint64_t size = command_file_size(file);
    // Testing the offset against the size first keeps the unsigned subtraction from wrapping. With
    // a size of 1000 and an offset of 900, a request for 512 gives 100 bytes; at an offset of 1000
    // or more it gives none.
    const std::uint64_t available = offset < size ? std::min(wanted, size - offset) : 0;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(available));
    command_file_read(file, offset, bytes);
    return bytes;
}

// Goes on after a short write until all bytes are taken. `written`, where given, is added to and
// not set, so the caller must start it at a known value. It grows after each part, so when this
// throws it still tells how many bytes were taken before the failure.
void command_file_write(const CommandFile& file, std::uint64_t offset,
                        std::span<const std::uint8_t> bytes, std::uint64_t* written) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::size_t count = 0;
        int error = retried([&] {
            return g_command_system->write_at(file.handle, offset + done, bytes.data() + done,
                                              bytes.size() - done, &count);
        });
        // Without an error number here the loop would ask for the same bytes for ever, as `done`
        // would not move.
        if (error == 0 && count == 0) error = EIO;  // took nothing and said nothing
        if (error != 0) command_fail(file.path, error);
        done += count;
        if (written != nullptr) *written += count;
    }
}

void command_file_truncate(const CommandFile& file, std::uint64_t size) {
    const int error = retried([&] { return g_command_system->truncate(file.handle, size); });
    if (error != 0) command_fail(file.path, error);
}

void command_file_flush(const CommandFile& file) {
    const int error = retried([&] { return g_command_system->flush(file.handle); });
    if (error != 0) command_fail(file.path, error);
}

// The size is tested before any memory is taken, and a file of exactly `most` bytes is still read.
// The length is fixed at that moment: a file that grows meanwhile is cut there, and one that
// shrinks is filled up with zero bytes by command_file_read.
std::optional<std::string> command_file_text(const CommandFile& file, std::uint64_t most) {
    const std::uint64_t size = command_file_size(file);
    if (size > most) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    command_file_read(
        file, 0,
        std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    return text;
}

// A name with nothing behind it is an answer, PathKind::missing, and not a failure. A link is
// reported as a link, not followed.
PathStatus command_path_status(const std::string& path) {
    PathStatus status = {};
    const int error = retried([&] { return g_command_system->path_status(path.c_str(), &status); });
    if (error != 0) command_fail(path, error);
    return status;
}

// Two failures can be thrown, and they leave different states: in the first the removal failed, in
// the second the name is already gone.
void command_file_remove(const std::string& path) {
    const int error = retried([&] { return g_command_system->remove(path.c_str()); });
    if (error != 0) command_fail(path, error);
    const std::string folder = folder_of(path);
    if (const int flushed = folder_flush_error(folder)) {
        // The removal itself is done; only its lasting on the disk is not known.
        throw CommandFailure(quoted_name(path) + " was removed, but its folder " +
                             quoted_name(folder) +
                             " could not be flushed: " + std::strerror(flushed));
    }
}

// Only a path that is too long gives an empty result; every other error throws.
std::optional<std::string> command_absolute_path(const std::string& path) {
    std::string absolute;
    const int error =
        retried([&] { return g_command_system->absolute_path(path.c_str(), &absolute); });
    if (error == ENAMETOOLONG) return std::nullopt;
    if (error != 0) command_fail(path, error);
    return absolute;
}

// The text is written in full to a temporary file before the name `path` is touched. When making,
// writing or placing fails, the destructor of `made` clears up the temporary file. `replaced` is
// looked at only for Placement::replace.
void command_file_place(const std::string& path, std::string_view text, unsigned mode,
                        Placement placement, FileIdentity replaced) {
    TemporaryFile made = command_temporary_file(path, mode);
    command_file_write(made.file, 0,
                       std::span<const std::uint8_t>(
                           reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    command_temporary_place(made, placement, replaced);
    if (const int flushed = command_folder_flush_error(path)) {
        // Not known to be on the disk: not placed. (A file it replaced is gone either way.)
        if (placement == Placement::new_only) {
            // A new file can be taken back, so that a failure leaves no file behind. This is not
            // done for a replacement, where removing the name would leave neither the old content
            // nor the new.
            retried([&] { return g_command_system->remove(path.c_str()); });
        }
        command_fail(folder_of(path), flushed);
    }
}

TemporaryFile::TemporaryFile(CommandFile made, std::string file_path, std::string temporary_path,
                             bool is_named)
    : file(std::move(made)),
      path(std::move(file_path)),
      temporary(std::move(temporary_path)),
      named(is_named) {}

// Clears up whatever was not placed. An unnamed file needs only the close; the temporary name is
// removed only while `named` says that this object owns it.
TemporaryFile::~TemporaryFile() {
    close_quietly(file.handle);
    // The member `file` is destroyed after this body and would otherwise close the same handle a
    // second time.
    file.handle = -1;
    if (named) retried([&] { return g_command_system->remove(temporary.c_str()); });
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : file(std::move(other.file)),
      path(std::move(other.path)),
      temporary(std::move(other.temporary)),
      named(other.named) {
    // Ownership of the temporary name moves too; otherwise the old object's destructor would
    // remove the file under the new one.
    other.named = false;
}

namespace {

// FNV-1a: a short, fixed stand-in for a name too long to repeat in its temporary name.
std::uint32_t name_hash(const std::string& name) {
    std::uint32_t hash = 2166136261u;
    for (const char byte : name) {
        // The cast matters where char is signed: byte 0xC3 would widen to 0xFFFFFFC3 and change
        // the upper bits of the hash. The product wraps at 32 bits, as FNV-1a expects.
        hash = (hash ^ static_cast<std::uint8_t>(byte)) * 16777619u;
    }
    return hash;
}

// `held` covers every case in which the name stays taken or its state is unknown: a locked file, a
// folder or link, or a system call that failed.
enum class Leftover { none, cleared, held };

// What stands at the temporary name `temporary`, removed where it is a regular file no live
// run holds locked: a run holds its temporary file locked from its making to its placing.
Leftover leftover_cleared(const std::string& temporary) {
    PathStatus seen = {};
    if (retried([&] { return g_command_system->path_status(temporary.c_str(), &seen); }) != 0) {
        return Leftover::held;
    }
    if (seen.kind == PathKind::missing) return Leftover::none;
    if (seen.kind != PathKind::regular) return Leftover::held;
    SystemHandle handle = -1;
    if (retried([&] {
            // Open for writing, as the exclusive lock asks.
            return g_command_system->open_file(temporary.c_str(), SystemAccess::read_write,
                                               SystemLinks::refuse, &handle);
        }) != 0) {
        return Leftover::held;
    }
    // The order of these tests is the protection. The handle must be the file first seen, then the
    // lock shows that no live run holds it, and only under that lock is the name looked at again,
    // as it may have passed to another file in between. The first test that fails stops the rest,
    // so nothing is removed on doubt. The handle is closed after the removal, to keep the lock
    // until then.
    PathStatus opened = {}, now = {};
    const bool removed =
        retried([&] { return g_command_system->file_status(handle, &opened); }) == 0 &&
        opened.identity == seen.identity &&
        retried([&] { return g_command_system->lock(handle); }) == 0 &&
        retried([&] { return g_command_system->path_status(temporary.c_str(), &now); }) == 0 &&
        now.kind == PathKind::regular && now.identity == seen.identity &&
        retried([&] { return g_command_system->remove(temporary.c_str()); }) == 0;
    close_quietly(handle);
    return removed ? Leftover::cleared : Leftover::held;
}

[[noreturn]] void temporary_held(const TemporaryFile& made) {
    throw CommandFailure(quoted_name(made.temporary) + ": in use by another run for " +
                         quoted_name(made.path) + " (remove it if no other hdrmend runs)");
}

// Gives the unnamed `made` the name `name`, clearing once what a dead run left there.
int unnamed_given_name(TemporaryFile& made, const std::string& name) {
    int error =
        retried([&] { return g_command_system->name_unnamed(made.file.handle, name.c_str()); });
    // Clearing is tried only for the temporary name. A file standing at the target's own name is
    // no leftover, so its EEXIST goes back to the caller untouched.
    if (error == EEXIST && name == made.temporary &&
        leftover_cleared(made.temporary) == Leftover::cleared) {
        error =
            retried([&] { return g_command_system->name_unnamed(made.file.handle, name.c_str()); });
    }
    return error;
}

}  // namespace

// The name is fixed by `path` alone, so a later run finds what a dead one left, and it lies in the
// same folder, so the final rename stays within it. `disk.img` gives `.disk.img.part`, and
// `/disk.img` gives `/.disk.img.part` without a doubled slash. A name that would grow too long is
// replaced by eight hex digits of its hash, which with the ending zero fill the nine chars.
std::string command_temporary_name_of(const std::string& path) {
    const std::string base = base_name_of(path);
    constexpr const char* k_ending = ".part";
    std::string name = "." + base + k_ending;
    if (name.size() > k_longest_name_piece) {
        char hash[9];
        std::snprintf(hash, sizeof hash, "%08x", static_cast<unsigned>(name_hash(base)));
        name = std::string(".hdrmend-") + hash + k_ending;
    }
    const std::string folder = folder_of(path);
    return path.find('/') == std::string::npos ? name : folder + (folder == "/" ? "" : "/") + name;
}

// The outcome is dropped: a leftover that is held simply stays.
void command_temporary_leftover_clear(const std::string& path) {
    leftover_cleared(command_temporary_name_of(path));
}

TemporaryFile command_temporary_file(const std::string& path, unsigned mode) {
    const std::string temporary = command_temporary_name_of(path);
    leftover_cleared(temporary);
    const std::string folder = folder_of(path);
    SystemHandle handle = -1;
    int error =
        retried([&] { return g_command_system->create_unnamed(folder.c_str(), mode, &handle); });
    // These errors are taken to mean that no unnamed file can be made in this folder, and a named
    // one is tried instead. Any other error is a real failure and is reported below.
    const bool named = error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
    if (named) {
        error =
            retried([&] { return g_command_system->create_new(temporary.c_str(), mode, &handle); });
    }
    // Named by its own path in what a failure says: the temporary name is no one's.
    TemporaryFile made(
        CommandFile(error == 0 ? handle : -1, path, {PathKind::regular, {0, 0}, 0, mode}), path,
        temporary, named && error == 0);
    // `named` was set in `made` only where the file was really created. When the name belongs to
    // another run, the throw here therefore destroys `made` without removing that run's file.
    if (named && error == EEXIST) temporary_held(made);
    if (error != 0) command_fail(path, error);
    // Locked so that no other run takes it for a dead run's while it has a name; where the
    // file system has no locks that cannot happen to it unnamed, and is a risk taken named.
    retried([&] { return g_command_system->lock(handle); });
    return made;
}

// The content is flushed before the file gets any lasting name, so that a name does not reach the
// disk ahead of the bytes it stands for. The folder's own entry is not flushed here;
// command_file_place does that afterwards.
void command_temporary_place(TemporaryFile& made, Placement placement, FileIdentity replaced) {
    command_file_flush(made.file);
    const std::string& path = made.path;
    if (placement == Placement::replace) {
        // Judged before; replaced only while it is still that file.
        const PathStatus now = command_path_status(path);
        // The path itself is looked at, not what it may link to, so a link put in the file's place
        // is refused as well as another regular file.
        if (now.kind != PathKind::regular || now.identity != replaced) {
            throw CommandFailure(quoted_name(path) + ": was changed by another program meanwhile");
        }
    }
    if (!made.named) {
        // A new file takes its own name at once; one that replaces another takes the temporary
        // name first, as nothing gives an unnamed file a name that is taken.
        const std::string& name = placement == Placement::new_only ? path : made.temporary;
        const int error = unnamed_given_name(made, name);
        if (error == EEXIST && placement == Placement::new_only) {
            throw CommandFailure(quoted_name(path) + ": was made by another program meanwhile");
        }
        if (error == EEXIST) temporary_held(made);
        if (error != 0) command_fail(path, error);
        // The file already stands at its final name, so no rename follows. The close is the last
        // step that can report a failed write, and the name is taken back if it does. `named`
        // stays false, which keeps the destructor away from the temporary name.
        if (placement == Placement::new_only) {
            try {
                command_file_close(made.file);
            } catch (const CommandFailure&) {
                retried([&] { return g_command_system->remove(path.c_str()); });
                throw;
            }
            return;
        }
        // From here the temporary name exists, and the destructor must remove it if the close or
        // the rename below fails.
        made.named = true;
    }
    // Closed before the rename, so that an error reported by the close leaves the target as it
    // was.
    command_file_close(made.file);
    int moved = 0;
    if (placement == Placement::new_only) {
        // Unlike rename_over, this one fails with EEXIST where the target exists, so a file made
        // by someone else meanwhile is not overwritten.
        moved = retried(
            [&] { return g_command_system->rename_new(made.temporary.c_str(), path.c_str()); });
        if (moved == EEXIST) {
            throw CommandFailure(quoted_name(path) + ": was made by another program meanwhile");
        }
    } else {
        moved = retried(
            [&] { return g_command_system->rename_over(made.temporary.c_str(), path.c_str()); });
    }
    if (moved != 0) command_fail(path, moved);
    // The temporary name is no longer this object's. Left true, the destructor would remove
    // whatever another run may have put there since.
    made.named = false;
}

int command_folder_flush_error(const std::string& path) {
    return folder_flush_error(folder_of(path));
}

// Gives all the names or none: a failure returns false with the list empty, never half filled. It
// does not throw, so callers must test the result.
bool command_folder_names(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    SystemHandle handle = -1;
    if (retried([&] {
            return g_command_system->open_folder(-1, folder.c_str(), SystemLinks::follow, &handle);
        }) != 0) {
        return false;
    }
    std::vector<FolderEntry> entries;
    int error = 0;
    // The folder is read in batches, and an empty batch marks its end.
    do {
        error = retried([&] { return g_command_system->read_folder(handle, &entries); });
        for (FolderEntry& entry : entries) names.push_back(std::move(entry.name));
    } while (error == 0 && !entries.empty());
    close_quietly(handle);
    if (error != 0) names.clear();
    return error == 0;
}

// Only standard output gets a buffer. For the other stream the put area stays empty, so its text
// goes straight to write_all.
StandardStreamBuffer::StandardStreamBuffer(StandardStream stream)
    : stream_(stream), by_line_(g_command_system->standard_is_terminal(stream)) {
    if (stream == StandardStream::output) setp(kept_, kept_ + sizeof kept_);
}

// A failure of this last write has nowhere to go, so a caller that must know of it has to flush
// before destruction.
StandardStreamBuffer::~StandardStreamBuffer() { sync(); }

// Called when the put area is full or absent. The kept bytes go out first, which makes room for
// the new one; passing it through xsputn keeps the line rule for terminals in one place. An
// end-of-file argument asks for the flush alone.
StandardStreamBuffer::int_type StandardStreamBuffer::overflow(int_type byte) {
    if (sync() != 0) return traits_type::eof();
    if (traits_type::eq_int_type(byte, traits_type::eof())) return traits_type::not_eof(byte);
    const char text = traits_type::to_char_type(byte);
    return xsputn(&text, 1) == 1 ? byte : traits_type::eof();
}

// Text that fits is kept; on a terminal a newline anywhere in it sends out all that is kept,
// including what follows the newline.
std::streamsize StandardStreamBuffer::xsputn(const char* bytes, std::streamsize count) {
    if (count <= epptr() - pptr()) {
        std::memcpy(pptr(), bytes, static_cast<std::size_t>(count));
        pbump(static_cast<int>(count));
        const bool line_ended = std::memchr(bytes, '\n', static_cast<std::size_t>(count));
        if (by_line_ && line_ended && sync() != 0) return 0;
        return count;
    }
    // Text too long for the room left is written directly, and the kept bytes must leave first or
    // the output would be out of order.
    if (sync() != 0) return 0;
    return write_all(bytes, count) ? count : 0;
}

int StandardStreamBuffer::sync() {
    const std::streamsize kept = pptr() - pbase();
    if (kept == 0) return 0;
    // The put area is emptied before the write, so bytes that fail are dropped and not sent again
    // by a later flush. The bytes in `kept_` are untouched by this and can still be written below.
    setp(kept_, kept_ + sizeof kept_);
    return write_all(kept_, kept) ? 0 : -1;
}

// Repeats short writes until all is taken. A call that takes nothing counts as a failure, as the
// loop would otherwise not end. `failed_` records the failure even where the result is ignored, as
// in the destructor.
bool StandardStreamBuffer::write_all(const char* bytes, std::streamsize count) {
    while (count > 0) {
        std::size_t done = 0;
        const int error = retried([&] {
            return g_command_system->write_standard(stream_, bytes, static_cast<std::size_t>(count),
                                                    &done);
        });
        if (error != 0 || done == 0) {
            failed_ = true;
            return false;
        }
        bytes += done;
        count -= static_cast<std::streamsize>(done);
    }
    return true;
}

CommandDate command_today() {
    CommandDate date = {0, 0, 0};
    g_command_system->today(&date.year, &date.month, &date.day);
    return date;
}

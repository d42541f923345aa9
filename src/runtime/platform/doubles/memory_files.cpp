// In-memory files with injectable failures; see memory_files.h.
#include "runtime/platform/doubles/memory_files.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "runtime/platform/text/file_name_text.h"

namespace {

// The most a file may grow to: the size of the double's disk. A write past it is disk_full
// instead of an allocation that brings the test process down.
constexpr std::size_t k_memory_disk_bytes = std::size_t{64} << 20;

// A folder is an entry in the same table as the files, so names and lookups cover both; the kind
// is what stops a folder from being opened or having its bytes handed out.
enum class MemoryEntryKind { file, folder };

// The lock lives on the file and names an opening, not a handle, so handles that share an opening
// share the lock. Openings are numbered from 0, which keeps -1 (unlocked) and -2 clear of every
// real one.
struct MemoryFile {
    std::string host_name;
    std::vector<std::uint8_t> bytes;
    MemoryFileAccess access;
    MemoryEntryKind kind;
    int locked_by = -1;  // the open file (MemoryOpenFile::opening) holding its lock; -2 for
                         // another program
};

// One slot of the handle table; `file` indexes g_memory_files, -1 while the slot is free.
// `opening` tells the open file a handle stands for, as the host's open file description:
// a duplicate has its handle's, and a lock belongs to it until its last handle is closed.
struct MemoryOpenFile {
    int file;
    int opening;
    FileAccess access;
};

// One injected failure waiting for its call. calls_seen starts at 0 when the fault is added, so
// nth_call counts from the injection and not from the last reset.
struct PendingFault {
    MemoryFileOperation operation;
    int nth_call;
    MemoryFaultRepeat repeat;
    MemoryFault fault;
    int calls_seen;
};

// Files are never removed but by a reset, so an index into the table stays valid.
std::vector<MemoryFile> g_memory_files;
// Indexed by FileHandle. A closed slot stays in place with file at -1, so the other handles keep
// their numbers.
std::vector<MemoryOpenFile> g_memory_open_files;
std::vector<MemoryFileCall> g_memory_calls;
std::vector<PendingFault> g_memory_faults;
int g_memory_openings = 0;  // openings made since the reset, the next one's number
void (*g_memory_critical_error_handler)(int kind) = nullptr;

// Hands a critical error to the installed handler, which does not return; returns at once
// when none is installed, and the caller then answers with its plain failure status.
void raise_critical(int kind) {
    // An installed handler leaves by throwing, so callers must have their own state in order
    // before they come here.
    if (g_memory_critical_error_handler != nullptr) g_memory_critical_error_handler(kind);
}

// Counts a call of `operation` against every waiting fault and gives the one that strikes
// it, if any. Faults that struck once are dropped.
std::optional<MemoryFault> fault_for_call(MemoryFileOperation operation) {
    std::optional<MemoryFault> striking;
    for (PendingFault& pending : g_memory_faults) {
        if (pending.operation != operation) continue;
        ++pending.calls_seen;
        // With nth_call 3, the first two matching calls pass and the third strikes. A fault set to
        // strike once matches only that call; a repeating one also strikes the fourth and each
        // later call.
        const bool strikes = pending.repeat == MemoryFaultRepeat::once
                                 ? pending.calls_seen == pending.nth_call
                                 : pending.calls_seen >= pending.nth_call;
        // When several faults fall due on the same call, the one injected first is returned. The
        // loop still runs on, because the others must count this call too.
        if (strikes && !striking) striking = pending.fault;
    }
    // Dropping goes by the count and not by which fault was returned. Two one-time faults due on
    // the same call are therefore both removed, though only the first had an effect.
    std::erase_if(g_memory_faults, [](const PendingFault& pending) {
        return pending.repeat == MemoryFaultRepeat::once && pending.calls_seen >= pending.nth_call;
    });
    return striking;
}

// The entry behind a handle, or null when the handle is negative, past the table or closed. The
// pointer goes into g_memory_files, so it must not be kept across anything that adds a file, since
// growth may move the entries.
MemoryFile* file_of(FileHandle handle) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= g_memory_open_files.size()) {
        return nullptr;
    }
    const int file = g_memory_open_files[static_cast<std::size_t>(handle)].file;
    return file < 0 ? nullptr : &g_memory_files[static_cast<std::size_t>(file)];
}

// Calls that concern no particular block pass 0. Callers record before they look for a fault, so a
// call that is made to fail still appears in the log.
void record_call(MemoryFileOperation operation, std::string host_name, std::uint32_t block) {
    g_memory_calls.push_back({operation, std::move(host_name), block});
}

// A handle that is not open gives an empty name, so calls on bad handles can still be recorded.
std::string host_name_of(FileHandle handle) {
    const MemoryFile* file = file_of(handle);
    return file == nullptr ? std::string() : file->host_name;
}

// The names come in table order, folders included. The lookup depends on this: the index it picks
// from this list is used directly as an index into g_memory_files.
std::vector<std::string> file_names() {
    std::vector<std::string> names;
    names.reserve(g_memory_files.size());
    for (const MemoryFile& file : g_memory_files) names.push_back(file.host_name);
    return names;
}

// Takes the lowest free slot and grows the table only when none is free. With 0, 1 and 2 open,
// closing 1 makes the next open return 1 again, so a handle kept after its close may come to stand
// for a different file.
FileHandle new_handle(const MemoryOpenFile& open) {
    for (std::size_t slot = 0; slot < g_memory_open_files.size(); ++slot) {
        if (g_memory_open_files[slot].file < 0) {
            g_memory_open_files[slot] = open;
            return static_cast<FileHandle>(slot);
        }
    }
    g_memory_open_files.push_back(open);
    return static_cast<FileHandle>(g_memory_open_files.size() - 1);
}

// The pointer is good only until new_handle next runs, which may grow the table and move its
// slots.
const MemoryOpenFile* open_file_of(FileHandle handle) {
    if (file_of(handle) == nullptr) return nullptr;
    return &g_memory_open_files[static_cast<std::size_t>(handle)];
}

// Whether a handle other than `handle` still stands for the open file `opening`.
bool opening_held_elsewhere(int opening, FileHandle handle) {
    for (std::size_t slot = 0; slot < g_memory_open_files.size(); ++slot) {
        const MemoryOpenFile& open = g_memory_open_files[slot];
        if (open.file >= 0 && open.opening == opening && static_cast<FileHandle>(slot) != handle) {
            return true;
        }
    }
    return false;
}

enum class MemoryCreation { existing_only, create_missing };

// How the first steps that every call on a name shares went: the call recorded, an injected
// fault, the drive (0 is the only one, as on the host) and the host's rules for a name.
enum class NameLookup { faulted, no_such_drive, unusable_name, looked_up };

// The order matters: a fault strikes before the name is judged, and a wrong drive is reported
// before an unusable name. `match` is filled in only when the result is looked_up, so callers must
// test for that first.
NameLookup look_up_name(const FileName& name, MemoryFileOperation operation,
                        const std::string& host_name, FileNameMatch* match) {
    record_call(operation, host_name, 0);
    if (const std::optional<MemoryFault> fault = fault_for_call(operation)) {
        if (fault->kind == MemoryFaultKind::critical_error) raise_critical(fault->critical_kind);
        return NameLookup::faulted;
    }
    if (name.drive != 0) {
        // Without a handler this returns, and the caller gets the plain no_such_drive result.
        raise_critical(k_critical_not_ready);
        return NameLookup::no_such_drive;
    }
    if (!file_name_text_host_can_hold(host_name)) return NameLookup::unusable_name;
    *match = file_name_text_pick(host_name, file_names());
    return NameLookup::looked_up;
}

// Shared by the three ways of opening. `handle` is written only on success. Creating a name that
// already exists opens that file with its bytes kept; nothing is truncated.
FileOpenStatus open_or_create(const FileName& name, FileAccess access, FileHandle* handle,
                              MemoryCreation creation) {
    MemoryFileOperation operation = MemoryFileOperation::open;
    if (creation == MemoryCreation::create_missing) operation = MemoryFileOperation::create;
    // Tested last, so read-only access decides the recorded operation whatever `creation` says.
    // Faults are matched on this value, so a fault on open does not touch an open to read.
    if (access == FileAccess::read_only) operation = MemoryFileOperation::open_to_read;
    const std::string host_name = file_name_text_host_name(name);
    FileNameMatch match = {};
    if (look_up_name(name, operation, host_name, &match) != NameLookup::looked_up) {
        return FileOpenStatus::failed;
    }
    int file = -1;
    // An ambiguous match is handled like no match: a plain open answers not_found, and a create
    // adds an entry under the exact name asked for.
    if (match.kind == FileNameMatchKind::exact || match.kind == FileNameMatchKind::folded) {
        file = static_cast<int>(match.index);
        // As on the host, only regular files open.
        if (g_memory_files[match.index].kind == MemoryEntryKind::folder) {
            return FileOpenStatus::failed;
        }
    } else if (creation == MemoryCreation::create_missing) {
        g_memory_files.push_back(
            {host_name, {}, MemoryFileAccess::writable, MemoryEntryKind::file});
        // An index is kept instead of a pointer, because the table may move when it grows.
        file = static_cast<int>(g_memory_files.size() - 1);
    } else {
        return FileOpenStatus::not_found;
    }
    *handle = new_handle({file, g_memory_openings++, access});
    return FileOpenStatus::opened;
}

// Compares names exactly, with no folding, unlike the lookup that opens go through. The pointer is
// valid until a file is added.
MemoryFile* find_file(std::string_view host_name) {
    for (MemoryFile& file : g_memory_files) {
        if (file.host_name == host_name) return &file;
    }
    return nullptr;
}

}  // namespace

void memory_files_install_critical_error_handler(void (*handler)(int kind)) {
    g_memory_critical_error_handler = handler;
}

// Takes no handle and changes no file, but the call is recorded and counts towards faults set on
// probe. An existing file with no bytes is told apart from one with content.
FileProbe memory_files_probe(const FileName& name) {
    const std::string host_name = file_name_text_host_name(name);
    FileNameMatch match = {};
    switch (look_up_name(name, MemoryFileOperation::probe, host_name, &match)) {
        case NameLookup::faulted: return FileProbe::file;  // left to the open, as on the host
        case NameLookup::no_such_drive:
        case NameLookup::unusable_name: return FileProbe::missing;
        case NameLookup::looked_up: break;
    }
    switch (match.kind) {
        case FileNameMatchKind::none: return FileProbe::missing;
        case FileNameMatchKind::ambiguous: return FileProbe::ambiguous;
        case FileNameMatchKind::exact:
        case FileNameMatchKind::folded: break;
    }
    const MemoryFile& file = g_memory_files[match.index];
    if (file.kind == MemoryEntryKind::folder) return FileProbe::not_a_file;
    return file.bytes.empty() ? FileProbe::empty : FileProbe::file;
}

FileOpenStatus memory_files_open(const FileName& name, FileHandle* handle) {
    return open_or_create(name, FileAccess::read_write, handle, MemoryCreation::existing_only);
}

FileOpenStatus memory_files_open_to_read(const FileName& name, FileHandle* handle) {
    return open_or_create(name, FileAccess::read_only, handle, MemoryCreation::existing_only);
}

FileOpenStatus memory_files_create(const FileName& name, FileHandle* handle) {
    return open_or_create(name, FileAccess::read_write, handle, MemoryCreation::create_missing);
}

// The copy shares the opening of the original, so it shares its lock too, and that lock outlives
// the close of either handle while the other remains.
FileOpenStatus memory_files_duplicate(FileHandle handle, FileAccess access, FileHandle* copy) {
    record_call(MemoryFileOperation::duplicate, host_name_of(handle), 0);
    if (const std::optional<MemoryFault> fault = fault_for_call(MemoryFileOperation::duplicate)) {
        if (fault->kind == MemoryFaultKind::critical_error) raise_critical(fault->critical_kind);
        return FileOpenStatus::failed;
    }
    const MemoryOpenFile* open = open_file_of(handle);
    if (open == nullptr) return FileOpenStatus::failed;
    // Access can be narrowed but not widened: asking for read-write on a read-only handle gives
    // another read-only one. The values are copied out first because new_handle may move the slot
    // that `open` points to.
    const MemoryOpenFile duplicate = {open->file, open->opening,
                                      access == FileAccess::read_only ? access : open->access};
    *copy = new_handle(duplicate);
    return FileOpenStatus::opened;
}

// A file one block and 10 bytes long gives whole_block for block 0, partial_block with 10 bytes
// for block 1 and nothing_read for block 2. After a partial read the rest of `buffer` is left as
// it was.
BlockReadStatus memory_files_read_block(FileHandle handle, std::uint32_t block,
                                        std::uint8_t* buffer) {
    record_call(MemoryFileOperation::read_block, host_name_of(handle), block);
    if (const std::optional<MemoryFault> fault = fault_for_call(MemoryFileOperation::read_block)) {
        if (fault->kind == MemoryFaultKind::critical_error) raise_critical(fault->critical_kind);
        return BlockReadStatus::nothing_read;
    }
    const MemoryFile* file = file_of(handle);
    if (file == nullptr) return BlockReadStatus::nothing_read;
    // Widened before multiplying, so that a high block number cannot wrap round to an offset
    // inside the file.
    const std::uint64_t offset = static_cast<std::uint64_t>(block) * k_file_block_size;
    // An offset exactly at the end counts as past it, so the subtraction below cannot go under
    // zero and at least one byte is copied.
    if (offset >= file->bytes.size()) return BlockReadStatus::nothing_read;
    const std::size_t count = std::min<std::size_t>(
        k_file_block_size, file->bytes.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, file->bytes.data() + offset, count);
    return count == k_file_block_size ? BlockReadStatus::whole_block
                                      : BlockReadStatus::partial_block;
}

// Returns the number of bytes copied, cut short at the end of the file: 20 bytes asked for at
// offset 95 of a 100-byte file give 5. A fault, a bad handle and an offset at or past the end all
// give 0.
std::size_t memory_files_read_bytes(FileHandle handle, std::uint64_t offset, std::uint8_t* buffer,
                                    std::size_t length) {
    // The log holds block numbers, so the byte offset is recorded as the block it falls in.
    record_call(MemoryFileOperation::read_bytes, host_name_of(handle),
                static_cast<std::uint32_t>(offset / k_file_block_size));
    if (const std::optional<MemoryFault> fault = fault_for_call(MemoryFileOperation::read_bytes)) {
        if (fault->kind == MemoryFaultKind::critical_error) raise_critical(fault->critical_kind);
        return 0;
    }
    const MemoryFile* file = file_of(handle);
    if (file == nullptr || offset >= file->bytes.size()) return 0;
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, file->bytes.size() - offset));
    std::memcpy(buffer, file->bytes.data() + offset, count);
    return count;
}

// Each failure returns before the file is touched, so a write is stored whole or not at all.
BlockWriteStatus memory_files_write_block(FileHandle handle, std::uint32_t block,
                                          const std::uint8_t* buffer, std::size_t length) {
    record_call(MemoryFileOperation::write_block, host_name_of(handle), block);
    if (const std::optional<MemoryFault> fault = fault_for_call(MemoryFileOperation::write_block)) {
        // An injected status is returned as it stands, without the handler. A refusal, or a
        // critical error with no handler installed, becomes device_error.
        switch (fault->kind) {
            case MemoryFaultKind::write_status: return fault->write_status;
            case MemoryFaultKind::critical_error: raise_critical(fault->critical_kind); break;
            case MemoryFaultKind::refusal: break;
        }
        return BlockWriteStatus::device_error;
    }
    MemoryFile* file = file_of(handle);
    if (file == nullptr) return BlockWriteStatus::no_handle;
    // Either the file itself or the handle may forbid writing, and both are treated as a
    // write-protected disk. The handle can index the table here because file_of has already
    // accepted it.
    if (file->access == MemoryFileAccess::read_only ||
        g_memory_open_files[static_cast<std::size_t>(handle)].access == FileAccess::read_only) {
        raise_critical(k_critical_write_protected);
        return BlockWriteStatus::device_error;
    }
    const std::uint64_t start = static_cast<std::uint64_t>(block) * k_file_block_size;
    // Checked before the file grows. A write that ends exactly at 67,108,864 bytes (64 << 20) is
    // accepted; one that ends a byte further is disk_full and stores nothing.
    if (start + length > k_memory_disk_bytes) return BlockWriteStatus::disk_full;
    const std::size_t offset = static_cast<std::size_t>(start);
    // Bytes between the old end and the block are zero, as in a hole of a host file.
    if (file->bytes.size() < offset + length) file->bytes.resize(offset + length, 0);
    std::memcpy(file->bytes.data() + offset, buffer, length);
    return BlockWriteStatus::written;
}

// Writes land in memory at once, so there is nothing to flush and only an injected fault can fail.
// The critical-error handler is not called here: every fault other than a disk_full status comes
// back as media_error.
FileFlushStatus memory_files_flush(FileHandle handle) {
    record_call(MemoryFileOperation::flush, host_name_of(handle), 0);
    if (const std::optional<MemoryFault> fault = fault_for_call(MemoryFileOperation::flush)) {
        const bool full = fault->kind == MemoryFaultKind::write_status &&
                          fault->write_status == BlockWriteStatus::disk_full;
        return full ? FileFlushStatus::disk_full : FileFlushStatus::media_error;
    }
    return FileFlushStatus::flushed;
}

// The name is recorded first, since it can no longer be found once the slot is free. An injected
// fault does not keep the file open; only a critical error has an effect, and that comes after the
// release.
void memory_files_close(FileHandle handle) {
    record_call(MemoryFileOperation::close, host_name_of(handle), 0);
    const std::optional<MemoryFault> fault = fault_for_call(MemoryFileOperation::close);
    // The handle is released before any handler runs, so a throw out of it leaks nothing.
    if (MemoryFile* file = file_of(handle)) {
        const int opening = g_memory_open_files[static_cast<std::size_t>(handle)].opening;
        // Only the last handle of the opening that holds the lock gives it up. A lock held by
        // another opening, or by another program, stays.
        if (file->locked_by == opening && !opening_held_elsewhere(opening, handle)) {
            file->locked_by = -1;
        }
        g_memory_open_files[static_cast<std::size_t>(handle)].file = -1;
    }
    if (fault && fault->kind == MemoryFaultKind::critical_error) {
        raise_critical(fault->critical_kind);
    }
}

// Locking again through the same opening, or through a duplicate, succeeds; a separate open of the
// same file gets in_use. Locks are neither recorded in the call log nor open to injected faults.
FileLockStatus memory_files_lock(FileHandle handle) {
    MemoryFile* file = file_of(handle);
    if (file == nullptr) return FileLockStatus::unsupported;
    const int opening = g_memory_open_files[static_cast<std::size_t>(handle)].opening;
    if (file->locked_by != -1 && file->locked_by != opening) return FileLockStatus::in_use;
    file->locked_by = opening;
    return FileLockStatus::locked;
}

// Replaces whatever lock the file had. As no opening is numbered -2, no close releases it, and
// each later attempt to lock the file answers in_use.
void memory_files_lock_elsewhere(std::string_view host_name) {
    for (MemoryFile& file : g_memory_files) {
        if (file.host_name == host_name) file.locked_by = -2;
    }
}

// A result of 0 means either an empty file or a handle that is not open.
std::uint32_t memory_files_size(FileHandle handle) {
    const MemoryFile* file = file_of(handle);
    return file == nullptr ? 0 : static_cast<std::uint32_t>(file->bytes.size());
}

// Also removes the critical-error handler, so one must be installed again after a reset. Handles
// from before it must not be used: their numbers are given out again from 0.
void memory_files_reset() {
    g_memory_files.clear();
    g_memory_open_files.clear();
    g_memory_calls.clear();
    g_memory_faults.clear();
    g_memory_openings = 0;
    g_memory_critical_error_handler = nullptr;
}

// An existing entry is changed in place, so open handles keep their index and see the new bytes,
// and a lock on the file remains.
void memory_files_put(std::string_view host_name, std::vector<std::uint8_t> bytes,
                      MemoryFileAccess access) {
    if (MemoryFile* file = find_file(host_name)) {
        file->bytes = std::move(bytes);
        file->access = access;
        file->kind = MemoryEntryKind::file;
        return;
    }
    g_memory_files.push_back(
        {std::string(host_name), std::move(bytes), access, MemoryEntryKind::file});
}

// The whole entry is replaced, so unlike memory_files_put this also clears any lock.
void memory_files_put_folder(std::string_view host_name) {
    if (MemoryFile* file = find_file(host_name)) {
        *file = {std::string(host_name), {}, MemoryFileAccess::writable, MemoryEntryKind::folder};
        return;
    }
    g_memory_files.push_back(
        {std::string(host_name), {}, MemoryFileAccess::writable, MemoryEntryKind::folder});
}

// Gives a copy, so later writes do not alter it. An empty file yields an empty vector, whereas a
// missing name or a folder yields no value.
std::optional<std::vector<std::uint8_t>> memory_files_bytes(std::string_view host_name) {
    const MemoryFile* file = find_file(host_name);
    if (file == nullptr || file->kind == MemoryEntryKind::folder) return std::nullopt;
    return file->bytes;
}

// True for folders as well as files, and only for the exact spelling.
bool memory_files_exists(std::string_view host_name) { return find_file(host_name) != nullptr; }

std::vector<std::string> memory_files_names() { return file_names(); }

// Counts handles and not openings, so a file with one duplicate counts as two.
int memory_files_open_handle_count() {
    return static_cast<int>(
        std::count_if(g_memory_open_files.begin(), g_memory_open_files.end(),
                      [](const MemoryOpenFile& open) { return open.file >= 0; }));
}

// This is the live log: it grows with later calls, and references to its elements may be
// invalidated when it does.
const std::vector<MemoryFileCall>& memory_files_calls() { return g_memory_calls; }

// A count below 1 is raised to 1, which means the next call. Left at 0, a one-time fault would
// never equal the count and would be dropped without striking.
void memory_files_inject_fault(MemoryFileOperation operation, int nth_call,
                               MemoryFaultRepeat repeat, MemoryFault fault) {
    g_memory_faults.push_back({operation, std::max(nth_call, 1), repeat, fault, 0});
}

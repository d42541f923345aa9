// Record files; see record_file.h.
//
// The open-file table is a list, newest first, of entries in the data area. An entry's
// block is a 6-byte header (its size) followed by the RecordFile and its record buffer (and,
// for a serial port, the port's state and queues: serial_port.h);
// a closed file's block goes onto a free list and is taken again, whole, by the next open
// it is large enough for.
#include "runtime/files/record_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "runtime/core/errors.h"
#include "runtime/files/file_name_parse.h"
#include "runtime/files/serial_port.h"
#include "runtime/platform/text/ascii.h"
#include "runtime/values/string_space.h"

namespace {

constexpr std::size_t k_entry_header_size = 6;
constexpr std::uint16_t k_default_record_length = 128;
constexpr std::uint32_t k_max_record_offset = 1u << 23;
// A close that fails is tried once more when the end closes everything again; then the
// file is given up, so that the end always finishes.
constexpr std::uint8_t k_max_close_attempts = 2;
constexpr int k_max_entries = 128;

// Newest first; entries of numbers 1 to 127 and of failed opens.
RecordFile* g_open_file_table[k_max_entries];
int g_open_file_count = 0;
bool g_any_file_written = false;

struct FreeBlock {
    std::uint8_t* block;
    std::size_t size;
};
FreeBlock g_free_blocks[k_max_entries];
int g_free_block_count = 0;

std::uint8_t* block_of(RecordFile* file) {
    return reinterpret_cast<std::uint8_t*>(file) - k_entry_header_size;
}

// Takes a block of at least `size` bytes: a closed file's first, else the top of the pool.
std::uint8_t* take_block(std::size_t size, std::size_t* taken_size) {
    for (int i = 0; i < g_free_block_count; ++i) {
        if (g_free_blocks[i].size < size) continue;
        std::uint8_t* block = g_free_blocks[i].block;
        *taken_size = g_free_blocks[i].size;
        std::copy(g_free_blocks + i + 1, g_free_blocks + g_free_block_count, g_free_blocks + i);
        --g_free_block_count;
        return block;
    }
    *taken_size = size;
    return reserve_buffer_block(size);
}

// With the free list full, the smallest block is the one given up: memory taken for files
// never returns to the string space anyway.
void give_block_back(RecordFile* file) {
    const FreeBlock freed = {block_of(file), file->entry_size};
    if (g_free_block_count < k_max_entries) {
        g_free_blocks[g_free_block_count++] = freed;
        return;
    }
    FreeBlock* smallest =
        std::min_element(g_free_blocks, g_free_blocks + g_free_block_count,
                         [](const FreeBlock& a, const FreeBlock& b) { return a.size < b.size; });
    if (smallest->size < freed.size) *smallest = freed;
}

void remove_entry_at(int index) {
    RecordFile* file = g_open_file_table[index];
    std::copy(g_open_file_table + index + 1, g_open_file_table + g_open_file_count,
              g_open_file_table + index);
    --g_open_file_count;
    give_block_back(file);
}

void remove_entry(RecordFile* file) {
    for (int i = 0; i < g_open_file_count; ++i) {
        if (g_open_file_table[i] == file) {
            remove_entry_at(i);
            return;
        }
    }
}

// A zero-filled entry at the head of the table, mode 0 until the open succeeds; a device
// may ask for `device_room` bytes behind the record buffer (a serial port keeps its state
// and queues there).
RecordFile* make_entry(FileNumber number, std::uint16_t record_length, DeviceCode device,
                       std::size_t device_room = 0) {
    const std::size_t needed =
        k_entry_header_size + sizeof(RecordFile) + record_length + device_room;
    std::size_t size = 0;
    std::uint8_t* block = take_block(needed, &size);
    std::memset(block, 0, size);
    block[0] = static_cast<std::uint8_t>(size & 0xFF);
    block[1] = static_cast<std::uint8_t>(size >> 8);
    auto* file = new (block + k_entry_header_size) RecordFile{};
    file->number = static_cast<std::uint8_t>(number);
    file->mode = k_mode_closed;
    file->device_code = device;
    file->record_length = record_length;
    file->entry_size = static_cast<std::uint16_t>(size);
    std::copy_backward(g_open_file_table, g_open_file_table + g_open_file_count,
                       g_open_file_table + g_open_file_count + 1);
    g_open_file_table[0] = file;
    ++g_open_file_count;
    return file;
}

RecordFile* open_file_or_raise(FileNumber number, ErrorCode not_open_code) {
    RecordFile* file = find_open_file(number);
    if (file == nullptr) raise_error(not_open_code);
    return file;
}

std::uint32_t length_of(const RecordFile& file) {
    return file.control.size_low | (static_cast<std::uint32_t>(file.control.size_high) << 16);
}

void set_length(RecordFile& file, std::uint32_t length) {
    file.control.size_low = static_cast<std::uint16_t>(length & 0xFFFF);
    file.control.size_high = static_cast<std::uint16_t>(length >> 16);
}

// What an open of a disk file asks of the file services.
enum class DiskOpening {
    creating,       // read and written; a missing file is made
    existing,       // read and written; a missing file is a failure
    existing_read,  // only read; a missing file is a failure
};

FileOpenStatus open_disk_name(const FileName& name, DiskOpening opening, FileHandle* handle) {
    if (opening == DiskOpening::existing_read) return g_platform->open_file_to_read(name, handle);
    const FileOpenStatus status = g_platform->open_file(name, handle);
    if (status != FileOpenStatus::not_found || opening != DiskOpening::creating) return status;
    return g_platform->create_file(name, handle);
}

void open_disk_file(FileNumber number, const ParsedFileName& parsed, std::uint16_t record_length,
                    DiskOpening opening) {
    RecordFile* file = make_entry(number, record_length, k_device_disk);
    file->control.name = parsed.file;
    FileHandle handle = -1;
    // A file that is not there when it must be is one that can be neither opened nor made.
    if (open_disk_name(file->control.name, opening, &handle) != FileOpenStatus::opened) {
        raise_error(k_error_too_many_files);
    }
    file->control.handle = static_cast<std::int16_t>(handle);
    set_length(*file, g_platform->file_size(handle));
    file->mode = k_mode_random;
}

bool is_serial_port(DeviceCode device) {
    return device == k_device_com1 || device == k_device_com2;
}

void open_device(FileNumber number, const ParsedFileName& parsed, std::uint16_t record_length) {
    switch (parsed.device) {
        case k_device_keyboard:
            raise_error(k_error_bad_file_mode);  // the keyboard only gives input
        case k_device_screen: make_entry(number, 0, parsed.device)->mode = k_mode_output; return;
        default: break;
    }
    if (!device_available(parsed.device)) raise_error(k_error_device_unavailable);
    if (is_serial_port(parsed.device)) {
        if (serial_port_held(parsed.device)) raise_error(k_error_file_already_open);
        // Making the entry may reorganise the string space and move the name's bytes, so the
        // option text is copied out of them first.
        std::uint8_t options[k_max_option_text];
        std::memcpy(options, parsed.options, parsed.options_length);
        const std::uint16_t length = record_length == 0 ? k_default_record_length : record_length;
        RecordFile* file = make_entry(number, length, parsed.device, serial_entry_room(length));
        serial_open(*file, options, parsed.options_length);
        return;
    }
    // A printer opens in random mode with no record buffer; nothing is ever sent to it.
    make_entry(number, 0, parsed.device)->mode = k_mode_random;
}

// Fills the block buffer with block `block` of the file; bytes behind its end stay zero.
void load_block(RecordFile& file, std::uint32_t block) {
    std::memset(file.block_buffer, 0, sizeof file.block_buffer);
    g_platform->read_block(file.control.handle, block, file.block_buffer);
}

// Stores the first `stored` bytes of the block buffer as block `block` of the file.
void store_block(RecordFile& file, std::uint32_t block, std::uint32_t stored) {
    const BlockWriteStatus status =
        g_platform->write_block(file.control.handle, block, file.block_buffer, stored);
    switch (status) {
        case BlockWriteStatus::written:
            set_length(file, std::max(length_of(file), 128 * block + stored));
            file.written = 1;
            g_any_file_written = true;
            return;
        case BlockWriteStatus::device_error: raise_error(k_error_device_io);
        case BlockWriteStatus::no_handle: raise_error(k_error_too_many_files);
        default:
            file.mode = k_mode_closed;
            g_platform->close_file(file.control.handle);
            raise_error(k_error_disk_full);
    }
}

enum class Transfer { read, write };

void transfer_record(FileNumber number, std::int16_t record, Transfer direction) {
    RecordFile* file = find_open_file(number);
    if (file == nullptr || file->mode != k_mode_random) raise_error(k_error_bad_file_mode);
    if (is_serial_port(file->device_code)) {
        serial_transfer(
            *file, record,
            direction == Transfer::read ? SerialDirection::receive : SerialDirection::send);
        return;
    }
    if (file->device_code != k_device_disk) raise_error(k_error_illegal_function_call);
    if (record == 0) raise_error(k_error_bad_record_number);
    if (record < 0) raise_error(k_error_illegal_function_call);
    const std::uint32_t length = file->record_length;
    const std::uint32_t offset = (static_cast<std::uint32_t>(record) - 1) * length;
    if (length != 128 && offset >= k_max_record_offset) {
        raise_error(k_error_illegal_function_call);
    }
    std::uint32_t block = offset / 128;
    std::uint32_t within = offset % 128;
    std::uint8_t* buffer = record_buffer(*file);
    for (std::uint32_t moved = 0; moved < length;) {
        const std::uint32_t piece = std::min(128 - within, length - moved);
        if (direction == Transfer::read) {
            load_block(*file, block);
            std::memcpy(buffer + moved, file->block_buffer + within, piece);
        } else {
            if (piece < 128) load_block(*file, block);
            std::memcpy(file->block_buffer + within, buffer + moved, piece);
            // The block's bytes the file already holds are stored again, but the file grows
            // only to the end of the record: no zero bytes are added behind it.
            const std::uint32_t block_start = 128 * block;
            const std::uint32_t held =
                length_of(*file) > block_start ? std::min(128u, length_of(*file) - block_start) : 0;
            store_block(*file, block, std::max(held, within + piece));
        }
        moved += piece;
        within = 0;
        ++block;
    }
}

// The record length an open asks for, 0 standing for 128.
std::uint16_t disk_record_length(std::int16_t record_length) {
    const auto length = static_cast<std::uint16_t>(record_length);
    return length == 0 ? k_default_record_length : length;
}

// A number an open may take: 1 to 127 (-1 standing for 0), and not open already.
FileNumber number_to_open(FileNumber number) {
    const FileNumber checked = number == -1 ? FileNumber{0} : number;
    if (checked < 1 || checked > 127) raise_error(k_error_bad_file_number);
    if (find_open_file(checked) != nullptr) raise_error(k_error_file_already_open);
    return checked;
}

// The open disk file `number`, or raises 52.
RecordFile& open_disk_file_or_raise(FileNumber number) {
    RecordFile* file = find_open_file(number);
    if (file == nullptr || file->device_code != k_device_disk) raise_error(k_error_bad_file_number);
    return *file;
}

// Opens the device or the disk file a parsed name names under `number`, free by now.
void open_parsed_name(FileNumber number, const ParsedFileName& parsed, std::int16_t record_length,
                      DiskOpening opening) {
    if (parsed.device != k_device_disk) {
        open_device(number, parsed, static_cast<std::uint16_t>(record_length));
        return;
    }
    open_disk_file(number, parsed, disk_record_length(record_length), opening);
}

// The parse of a name to open: a disk file's name must say its file exactly.
ParsedFileName parse_name_to_open(const StringValue& name) {
    const ParsedFileName parsed = parse_file_name(name);
    if (parsed.device == k_device_disk && !names_typed_file_exactly(parsed)) {
        raise_error(k_error_bad_file_number);
    }
    return parsed;
}

}  // namespace

RecordFile* find_open_file(FileNumber number) {
    if (number < 1 || number > 127) return nullptr;  // no entry holds another number
    for (int i = 0; i < g_open_file_count;) {
        RecordFile* file = g_open_file_table[i];
        if (file->number != static_cast<std::uint8_t>(number)) {
            ++i;
            continue;
        }
        if (file->mode != k_mode_closed) return file;
        remove_entry_at(i);  // a failed open, or a file a full disk closed
    }
    return nullptr;
}

void open_record_file(const StringValue& mode, FileNumber number, const StringValue& name,
                      std::int16_t record_length, std::source_location site) {
    const RuntimeCall call(site);
    if (mode.length == 0) raise_error(k_error_bad_file_mode);
    const std::uint8_t letter = ascii_upper(mode.bytes[0]);
    if (letter != 'I' && letter != 'O' && letter != 'R' && letter != 'A') {
        raise_error(k_error_bad_file_mode);
    }
    const ParsedFileName parsed = parse_name_to_open(name);
    open_parsed_name(number_to_open(number), parsed, record_length, DiskOpening::creating);
    release_temporary(mode);
    release_temporary(name);
}

void open_existing_record_file(FileNumber number, const StringValue& name,
                               std::int16_t record_length, FileAccess access,
                               std::source_location site) {
    const RuntimeCall call(site);
    const ParsedFileName parsed = parse_name_to_open(name);
    const DiskOpening opening =
        access == FileAccess::read_only ? DiskOpening::existing_read : DiskOpening::existing;
    open_parsed_name(number_to_open(number), parsed, record_length, opening);
    release_temporary(name);
}

void open_record_file_copy(FileNumber open_number, FileNumber number, std::int16_t record_length,
                           std::source_location site) {
    const RuntimeCall call(site);
    // Entries never move: the data area's blocks for files are taken for good.
    const RecordFile& opened = open_disk_file_or_raise(open_number);
    const FileNumber checked = number_to_open(number);
    RecordFile* file = make_entry(checked, disk_record_length(record_length), k_device_disk);
    file->control.name = opened.control.name;
    FileHandle handle = -1;
    if (g_platform->duplicate_file(opened.control.handle, FileAccess::read_only, &handle) !=
        FileOpenStatus::opened) {
        raise_error(k_error_too_many_files);
    }
    file->control.handle = static_cast<std::int16_t>(handle);
    set_length(*file, g_platform->file_size(handle));
    file->mode = k_mode_random;
}

void reopen_record_file(FileNumber number, std::int16_t record_length, std::source_location site) {
    const RuntimeCall call(site);
    RecordFile* old_entry = &open_disk_file_or_raise(number);
    RecordFile* file = make_entry(number, disk_record_length(record_length), k_device_disk);
    file->control = old_entry->control;
    file->written = old_entry->written;
    // The handle goes over to the new entry: the old one is given up without a close.
    old_entry->mode = k_mode_closed;
    remove_entry(old_entry);
    file->mode = k_mode_random;
}

void read_record_file_bytes(FileNumber number, std::uint64_t offset, std::span<std::uint8_t> into,
                            std::source_location site) {
    const RuntimeCall call(site);
    const RecordFile& file = open_disk_file_or_raise(number);
    std::fill(into.begin(), into.end(), std::uint8_t{0});
    if (into.empty()) return;
    g_platform->read_bytes(file.control.handle, offset, into.data(), into.size());
}

NamedFile judge_named_file(const StringValue& name, std::source_location site) {
    const RuntimeCall call(site);
    const ParsedFileName parsed = parse_name_to_open(name);
    NamedFile named = NamedFile::device;
    if (parsed.device == k_device_disk) {
        switch (g_platform->probe_file(parsed.file)) {
            case FileProbe::file: named = NamedFile::disk_file; break;
            case FileProbe::empty: named = NamedFile::empty_file; break;
            case FileProbe::missing: named = NamedFile::no_file; break;
            case FileProbe::not_a_file: named = NamedFile::not_a_file; break;
            case FileProbe::ambiguous: named = NamedFile::several_files; break;
        }
    }
    release_temporary(name);
    return named;
}

void bind_fields(FileNumber number, std::initializer_list<FieldBinding> fields,
                 std::source_location site) {
    const RuntimeCall call(site);
    RecordFile* file = open_file_or_raise(number, k_error_bad_file_number);
    if (file->mode != k_mode_random) raise_error(k_error_bad_file_mode);
    std::uint16_t bytes_left = file->record_length;
    std::uint16_t next_offset = 0;
    for (const FieldBinding& field : fields) {
        if (field.width < 0) raise_error(k_error_illegal_function_call);
        const auto width = static_cast<std::uint16_t>(field.width);
        if (width > bytes_left) raise_error(k_error_field_overflow);
        std::uint8_t* bytes = record_buffer(*file) + next_offset;
        if (field.write_view != nullptr) {
            *field.write_view = {width, bytes};
        } else {
            release_string_block(*field.read_view);
            *field.read_view = {width, bytes};
        }
        bytes_left = static_cast<std::uint16_t>(bytes_left - width);
        next_offset = static_cast<std::uint16_t>(next_offset + width);
    }
}

void assign_left(const StringValue& source, const FieldView& target) {
    std::uint8_t* bytes = target.bytes;
    const std::uint16_t copied = std::min(source.length, target.length);
    if (copied != 0) std::memmove(bytes, source.bytes, copied);
    if (target.length > copied) std::memset(bytes + copied, ' ', target.length - copied);
    release_temporary(source);
}

void read_record(FileNumber number, std::int16_t record, std::source_location site) {
    const RuntimeCall call(site);
    transfer_record(number, record, Transfer::read);
}

void write_record(FileNumber number, std::int16_t record, std::source_location site) {
    const RuntimeCall call(site);
    transfer_record(number, record, Transfer::write);
}

void close_file(FileNumber number, std::source_location site) {
    const RuntimeCall call(site);
    RecordFile* file = find_open_file(number);
    if (file == nullptr) return;
    if (is_serial_port(file->device_code)) {
        serial_close(*file);  // a close that times out leaves the entry with mode 0
        remove_entry(file);
        return;
    }
    if (file->device_code != k_device_disk || file->close_attempts >= k_max_close_attempts) {
        remove_entry(file);
        return;
    }
    ++file->close_attempts;
    // What was written is on the disk before the close is done, so that nothing reports the
    // work finished while it is only in the host's memory. A failed flush is the close's
    // failure, reported once the file is closed.
    const FileFlushStatus flushed = file->written != 0
                                        ? g_platform->flush_file(file->control.handle)
                                        : FileFlushStatus::flushed;
    // A close that fails raises from inside the call: the entry then stays for one more
    // attempt by the end of the run.
    g_platform->close_file(file->control.handle);
    remove_entry(file);
    switch (flushed) {
        case FileFlushStatus::flushed: return;
        case FileFlushStatus::disk_full: raise_error(k_error_disk_full);
        case FileFlushStatus::media_error: raise_error(k_error_disk_media);
    }
}

void close_all_files(std::source_location site) {
    const RuntimeCall call(site);
    while (g_open_file_count > 0) {
        RecordFile* newest = g_open_file_table[0];
        if (newest->mode == k_mode_closed) {
            remove_entry_at(0);
            continue;
        }
        close_file(newest->number);
    }
}

std::uint32_t record_file_length(FileNumber number) {
    const RecordFile* file = find_open_file(number);
    return file == nullptr ? 0 : length_of(*file);
}

bool lock_record_file(FileNumber number) {
    const RecordFile* file = find_open_file(number);
    if (file == nullptr || file->device_code != k_device_disk) return true;
    return g_platform->lock_file(file->control.handle) != FileLockStatus::in_use;
}

bool record_files_written() { return g_any_file_written; }

void record_files_reset() {
    g_open_file_count = 0;
    g_any_file_written = false;
    g_free_block_count = 0;
}

int open_file_count() { return g_open_file_count; }

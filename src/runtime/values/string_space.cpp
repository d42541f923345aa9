// The string space; see string_space.h.
//
// Layout of the data area: the run-time's and the program's static data below the pool,
// the pool, and at the very top the room of the stack, as a 64 KB data segment would have
// it. Offsets are from the start of the data area.
#include "runtime/values/string_space.h"

#include <cstring>

#include "runtime/core/errors.h"

namespace {

constexpr std::size_t k_stack_size = 512;
constexpr std::size_t k_pool_start = k_data_area_size - k_stack_size - k_string_space_size;

// The bookkeeping word: with this bit set the block is free and the other bits hold its
// byte count halved; without it they hold the owner's id.
constexpr std::uint16_t k_free_block = 0x8000;
constexpr std::size_t k_header_size = 2;

// Owner ids: 1 to 15 are the temporary slots, the rest string variables.
constexpr std::uint16_t k_first_variable_id = k_temporary_slots + 1;
constexpr int k_max_variables = 128;

alignas(2) std::uint8_t g_data_area[k_data_area_size];
std::size_t g_pool_end = k_pool_start + k_string_space_size;  // moves down with reservations

struct TemporarySlot {
    StringValue value;
    bool in_use;
};
TemporarySlot g_slots[k_temporary_slots];

StringValue* g_variables[k_max_variables];
int g_variable_count = 0;

constexpr std::uint8_t k_empty_bytes[1] = {0};

std::size_t rounded_even(std::size_t n) { return (n + 1) & ~static_cast<std::size_t>(1); }

std::uint16_t read_word(std::size_t at) {
    return static_cast<std::uint16_t>(g_data_area[at] | (g_data_area[at + 1] << 8));
}

void write_word(std::size_t at, std::uint16_t word) {
    g_data_area[at] = static_cast<std::uint8_t>(word & 0xFF);
    g_data_area[at + 1] = static_cast<std::uint8_t>(word >> 8);
}

void write_free_header(std::size_t at, std::size_t payload) {
    write_word(at, static_cast<std::uint16_t>(k_free_block | (payload / 2)));
}

bool is_free_block(std::size_t at) { return (read_word(at) & k_free_block) != 0; }

StringValue& owner_of(std::uint16_t id) {
    if (id < k_first_variable_id) return g_slots[id - 1].value;
    return *g_variables[id - k_first_variable_id];
}

std::size_t payload_size(std::size_t at) {
    const std::uint16_t word = read_word(at);
    if ((word & k_free_block) != 0) return static_cast<std::size_t>(word & ~k_free_block) * 2;
    return rounded_even(owner_of(word).length);
}

std::size_t offset_of(const std::uint8_t* bytes) {
    return static_cast<std::size_t>(bytes - g_data_area);
}

std::uint16_t variable_id(StringValue& variable) {
    for (int i = 0; i < g_variable_count; ++i) {
        if (g_variables[i] == &variable) return static_cast<std::uint16_t>(k_first_variable_id + i);
    }
    // The table of variables is part of the string space's room.
    if (g_variable_count == k_max_variables) raise_error(k_error_out_of_string_space);
    g_variables[g_variable_count] = &variable;
    return static_cast<std::uint16_t>(k_first_variable_id + g_variable_count++);
}

// Moves every stored string down, in order, so that all free room forms one block at the
// top; every owner follows its bytes. Returns the offset of that free block, or the pool's
// end when the pool is full.
std::size_t reorganise_pool() {
    std::size_t destination = k_pool_start;
    for (std::size_t at = k_pool_start; at < g_pool_end;) {
        const std::size_t size = k_header_size + payload_size(at);
        if (!is_free_block(at)) {
            if (destination != at) {
                std::memmove(g_data_area + destination, g_data_area + at, size);
                owner_of(read_word(destination)).bytes = g_data_area + destination + k_header_size;
            }
            destination += size;
        }
        at += size;
    }
    if (destination < g_pool_end) {
        write_free_header(destination, g_pool_end - destination - k_header_size);
    }
    return destination;
}

// Takes the first free block of at least `payload` bytes for `owner`; returns the offset of
// its bytes, or 0 when no free block is large enough.
std::size_t take_free_block(std::size_t payload, std::uint16_t owner) {
    for (std::size_t at = k_pool_start; at < g_pool_end; at += k_header_size + payload_size(at)) {
        if (!is_free_block(at)) continue;
        const std::size_t room = payload_size(at);
        if (room < payload) continue;
        write_word(at, owner);
        // Room and payload are both even, so what is left is nothing or a whole free block.
        if (room > payload) {
            write_free_header(at + k_header_size + payload, room - payload - k_header_size);
        }
        return at + k_header_size;
    }
    return 0;
}

std::size_t allocate_block(std::size_t length, std::uint16_t owner) {
    const std::size_t payload = rounded_even(length);
    std::size_t bytes_at = take_free_block(payload, owner);
    if (bytes_at == 0) {
        reorganise_pool();
        bytes_at = take_free_block(payload, owner);
    }
    if (bytes_at == 0) raise_error(k_error_out_of_string_space);
    return bytes_at;
}

void free_block_of(const StringValue& value) {
    const std::size_t bytes_at = offset_of(value.bytes);
    write_free_header(bytes_at - k_header_size, rounded_even(value.length));
}

TemporarySlot* slot_of(const StringValue& value) {
    if (value.length == 0) return nullptr;
    for (TemporarySlot& slot : g_slots) {
        if (slot.in_use && slot.value.bytes == value.bytes) return &slot;
    }
    return nullptr;
}

}  // namespace

const StringValue k_empty_string = {0, k_empty_bytes};

void init_string_space() {
    g_variable_count = 0;
    for (TemporarySlot& slot : g_slots) slot = {k_empty_string, false};
    g_pool_end = k_pool_start + k_string_space_size;
    write_free_header(k_pool_start, k_string_space_size - k_header_size);
    g_raise_cleanup = release_all_temporaries;
}

const StringValue& allocate_temporary(std::uint16_t length) {
    if (length == 0) return k_empty_string;
    int free_slot = -1;
    for (int i = 0; i < k_temporary_slots && free_slot < 0; ++i) {
        if (!g_slots[i].in_use) free_slot = i;
    }
    if (free_slot < 0) raise_error(k_error_string_formula_too_complex);
    const std::size_t bytes_at = allocate_block(length, static_cast<std::uint16_t>(free_slot + 1));
    TemporarySlot& slot = g_slots[free_slot];
    slot = {{length, g_data_area + bytes_at}, true};
    return slot.value;
}

std::uint8_t* temporary_bytes(const StringValue& temporary) {
    return g_data_area + offset_of(temporary.bytes);
}

const StringValue& make_temporary(std::uint16_t length, const std::uint8_t* bytes,
                                  std::source_location site) {
    const RuntimeCall call(site);
    const StringValue& temporary = allocate_temporary(length);
    if (length != 0) std::memcpy(temporary_bytes(temporary), bytes, length);
    return temporary;
}

bool is_temporary(const StringValue& value) { return slot_of(value) != nullptr; }

void release_temporary(const StringValue& value) {
    TemporarySlot* slot = slot_of(value);
    if (slot == nullptr) return;
    free_block_of(slot->value);
    *slot = {k_empty_string, false};
}

void release_all_temporaries() {
    for (TemporarySlot& slot : g_slots) {
        if (slot.in_use) release_temporary(slot.value);
    }
}

void assign_string(StringValue& variable, const StringValue& value, std::source_location site) {
    const RuntimeCall call(site);
    if (value.length == 0) {
        release_string_block(variable);
        variable = k_empty_string;
        return;
    }
    const std::uint16_t owner = variable_id(variable);
    TemporarySlot* slot = slot_of(value);
    if (slot == nullptr) {
        // Making the copy may move `value` itself; its descriptor follows, so read it after.
        const StringValue& copy = allocate_temporary(value.length);
        std::memcpy(temporary_bytes(copy), value.bytes, value.length);
        slot = slot_of(copy);
    }
    release_string_block(variable);
    variable = slot->value;
    write_word(offset_of(variable.bytes) - k_header_size, owner);
    *slot = {k_empty_string, false};
}

void release_string_block(StringValue& variable) {
    if (variable.length == 0 || !is_in_string_space(variable.bytes)) return;
    // Only the block this variable owns: a stale copy of another's descriptor frees nothing.
    const std::size_t header_at = offset_of(variable.bytes) - k_header_size;
    for (int i = 0; i < g_variable_count; ++i) {
        if (g_variables[i] == &variable &&
            read_word(header_at) == static_cast<std::uint16_t>(k_first_variable_id + i)) {
            free_block_of(variable);
            return;
        }
    }
}

std::uint8_t* reserve_buffer_block(std::size_t size, std::source_location site) {
    const RuntimeCall call(site);
    const std::size_t needed = rounded_even(size);
    const std::size_t top_free = reorganise_pool();
    if (top_free >= g_pool_end || payload_size(top_free) < needed) {
        raise_error(k_error_out_of_memory);
    }
    write_free_header(top_free, payload_size(top_free) - needed);
    g_pool_end -= needed;
    return g_data_area + g_pool_end;
}

std::size_t string_space_free_bytes() {
    std::size_t free_bytes = 0;
    for (std::size_t at = k_pool_start; at < g_pool_end; at += k_header_size + payload_size(at)) {
        if (is_free_block(at)) free_bytes += k_header_size + payload_size(at);
    }
    return free_bytes;
}

int live_temporaries() {
    int live = 0;
    for (const TemporarySlot& slot : g_slots) live += slot.in_use ? 1 : 0;
    return live;
}

bool is_in_string_space(const std::uint8_t* bytes) {
    return bytes >= g_data_area + k_pool_start && bytes < g_data_area + g_pool_end;
}

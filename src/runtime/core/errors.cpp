// Raising a failure, finding the main routine's call it belongs to, and the messages of the
// codes; see errors.h.
#include "runtime/core/errors.h"

#include <cstring>

#include "runtime/core/run_state.h"
#include "runtime/platform/platform.h"

ErrorHandler current_error_handler = nullptr;
void (*g_raise_cleanup)() = nullptr;

namespace {

struct ErrorMessage {
    ErrorCode code;
    const char* text;
};

// Searched from the front; a code missing here is an "Unprintable error".
constexpr ErrorMessage k_error_messages[] = {
    {k_error_illegal_function_call, "Illegal function call"},
    {k_error_overflow, "Overflow"},
    {k_error_out_of_memory, "Out of memory"},
    {k_error_division_by_zero, "Division by zero"},
    {k_error_out_of_string_space, "Out of string space"},
    {k_error_string_formula_too_complex, "String formula too complex"},
    {k_error_device_timeout, "Device Timeout"},
    {k_error_field_overflow, "FIELD overflow"},
    {k_error_bad_file_number, "Bad file number"},
    {k_error_bad_file_mode, "Bad file mode"},
    {k_error_file_already_open, "File already open"},
    {k_error_device_io, "Device I/O Error"},
    {k_error_disk_full, "Disk full"},
    {k_error_bad_record_number, "Bad record number"},
    {k_error_bad_file_name, "Bad file name"},
    {k_error_too_many_files, "Too many files"},
    {k_error_device_unavailable, "Device Unavailable"},
    {k_error_communication_buffer_overflow, "Communication buffer overflow"},
    {k_error_disk_write_protect, "Disk Write Protect"},
    {k_error_disk_not_ready, "Disk not Ready"},
    {k_error_disk_media, "Disk Media Error"},
};

// How many run-time operations are running inside each other, and where the outermost one,
// the main routine's, was called.
int g_call_depth = 0;
std::source_location g_outermost_site;

// The file's own name, without the folders of the machine it was built on, so that the
// offset of a call does not depend on where the source was checked out.
const char* base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// A 16-bit number fixed for each call site: FNV-1a over the file name, the line and the
// column of the call.
std::uint16_t offset_of(const std::source_location& site) {
    std::uint32_t hash = 2166136261u;
    const auto mix = [&hash](std::uint32_t byte) {
        hash ^= byte;
        hash *= 16777619u;
    };
    for (const char* p = base_name(site.file_name()); *p != '\0'; ++p) {
        mix(static_cast<unsigned char>(*p));
    }
    for (const std::uint32_t part : {site.line(), site.column()}) {
        for (int shift = 0; shift < 32; shift += 8) mix((part >> shift) & 0xFF);
    }
    return static_cast<std::uint16_t>(hash ^ (hash >> 16));
}

ErrorLocation current_location() {
    // The main routine's code address in paragraphs, as a segment would give it.
    const auto segment = static_cast<std::uint16_t>(g_run.main_routine_address >> 4);
    if (g_call_depth == 0) return {segment, 0};
    return {segment, offset_of(g_outermost_site)};
}

}  // namespace

const char* error_message(ErrorCode code) {
    for (const ErrorMessage& entry : k_error_messages) {
        if (entry.code == code) return entry.text;
    }
    return "Unprintable error";
}

RuntimeCall::RuntimeCall(std::source_location site) {
    if (g_call_depth++ == 0) g_outermost_site = site;
}

RuntimeCall::~RuntimeCall() { --g_call_depth; }

ScopedErrorHandler::ScopedErrorHandler(ErrorHandler handler) : previous(current_error_handler) {
    current_error_handler = handler;
}

ScopedErrorHandler::~ScopedErrorHandler() { current_error_handler = previous; }

void raise_error(ErrorCode code) {
    const ErrorLocation location = current_location();
    if (g_raise_cleanup != nullptr) g_raise_cleanup();
    current_error_handler(code, location);
    // A handler that returns would let the failed operation go on as if it had succeeded.
    __builtin_trap();
}

void critical_error_handler(int kind) {
    switch (kind) {
        case k_critical_write_protected: raise_error(k_error_disk_write_protect);
        case k_critical_not_ready: raise_error(k_error_disk_not_ready);
        default: raise_error(k_error_disk_media);
    }
}

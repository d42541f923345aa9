// Raising a failure, and finding the main routine's call it belongs to; see errors.h.
#include "runtime/core/errors.h"

#include <cstring>

#include "runtime/core/run_state.h"
#include "runtime/values/string_space.h"

ErrorHandler current_error_handler = nullptr;

namespace {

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

RuntimeCall::RuntimeCall(std::source_location site) {
    if (g_call_depth++ == 0) g_outermost_site = site;
}

RuntimeCall::~RuntimeCall() { --g_call_depth; }

void raise_error(ErrorCode code) {
    const ErrorLocation location = current_location();
    release_all_temporaries();
    current_error_handler(code, location);
    // A handler that returns would let the failed operation go on as if it had succeeded.
    __builtin_trap();
}

// Fuzz target: the typed file name. Any bytes either are refused as malformed (52) or as a
// bad option text (64), or parse; a disk name that says its file exactly parses again, from
// the text of the name it gave, to the very same name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "runtime/files/file_name_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    current_error_handler = fuzz_throw_raised;
    ParsedFileName parsed;
    try {
        parsed = parse_file_name(fuzz_string(data, size));
    } catch (const FuzzRaised& raised) {
        if (raised.code != k_error_bad_file_number && raised.code != k_error_bad_file_name) {
            std::abort();
        }
        return 0;
    }
    if (parsed.device != k_device_disk || !names_typed_file_exactly(parsed)) return 0;
    // The drive and the typed file part, as the user would type them again.
    std::vector<std::uint8_t> again;
    if (parsed.file_part != data) {
        again.assign(data, parsed.file_part);
    }
    again.insert(again.end(), parsed.file_part, parsed.file_part + parsed.file_part_length);
    const ParsedFileName reparsed = parse_file_name(fuzz_string(again.data(), again.size()));
    if (reparsed.file.drive != parsed.file.drive ||
        std::memcmp(reparsed.file.name, parsed.file.name, sizeof parsed.file.name) != 0) {
        std::abort();
    }
    return 0;
}

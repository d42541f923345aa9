// Reading a typed file name; see file_name_parse.h.
#include "runtime/files/file_name_parse.h"

#include <string_view>

#include "runtime/core/errors.h"
#include "runtime/platform/text/ascii.h"

namespace {

constexpr std::uint8_t k_blank = ' ';
constexpr std::uint8_t k_first_drive_byte = '@';  // "@:" is the current drive
constexpr std::uint8_t k_last_drive_byte = 'Y';

[[noreturn]] void malformed() { raise_error(k_error_bad_file_number); }

// The 11 bytes of name and extension from the file part.
void fill_name(const std::uint8_t* part, std::uint16_t length, std::uint8_t name[11]) {
    for (int i = 0; i < 11; ++i) name[i] = k_blank;
    int stored = 0;  // bytes stored so far: 0 to 8 the name, 8 to 11 the extension
    for (std::uint16_t i = 0; i < length && stored < 11; ++i) {
        const std::uint8_t byte = part[i];
        if (byte < k_blank) malformed();
        if (byte != '.') {
            name[stored++] = byte;
            continue;
        }
        if (stored == 0) malformed();
        if (stored > 8) malformed();
        // With the name part full and the extension still empty (directly behind 8 name
        // bytes, or directly behind the first dot) a dot is passed over.
        stored = 8;  // the rest of the name part stays blank
    }
}

}  // namespace

ParsedFileName parse_file_name(const StringValue& name) {
    ParsedFileName parsed = {};
    parsed.device = k_device_disk;
    const std::uint8_t* bytes = name.bytes;
    std::uint16_t colon = name.length;
    for (std::uint16_t i = 0; i < name.length; ++i) {
        if (bytes[i] == ':') {
            colon = i;
            break;
        }
    }
    const std::uint8_t* part = bytes;
    std::uint16_t part_length = name.length;
    if (colon < name.length) {
        if (colon == 0) malformed();
        if (colon == 1) {
            const std::uint8_t drive = ascii_upper(bytes[0]);
            if (drive < k_first_drive_byte || drive > k_last_drive_byte) malformed();
            parsed.file.drive = static_cast<std::uint8_t>(drive - k_first_drive_byte);
        } else {
            const DeviceEntry* device =
                find_device(std::string_view(reinterpret_cast<const char*>(bytes), colon));
            if (device == nullptr) malformed();
            parsed.device = device->code;
        }
        part = bytes + colon + 1;
        part_length = static_cast<std::uint16_t>(name.length - colon - 1);
    }
    parsed.file_part = part;
    parsed.file_part_length = part_length;
    if (parsed.device == k_device_com1 || parsed.device == k_device_com2) {
        if (part_length > k_max_option_text) raise_error(k_error_bad_file_name);
        parsed.options = part;
        parsed.options_length = part_length;
        return parsed;
    }
    fill_name(part, part_length, parsed.file.name);
    return parsed;
}

bool names_typed_file_exactly(const ParsedFileName& parsed) {
    const std::uint8_t* name = parsed.file.name;
    std::uint8_t said[12];  // NAME.EXT: at most 8 + 1 + 3 bytes
    std::uint16_t length = 0;
    int name_end = 8;
    while (name_end > 0 && name[name_end - 1] == k_blank) --name_end;
    int extension_end = 11;
    while (extension_end > 8 && name[extension_end - 1] == k_blank) --extension_end;
    for (int i = 0; i < name_end; ++i) said[length++] = name[i];
    if (extension_end > 8) said[length++] = '.';
    for (int i = 8; i < extension_end; ++i) said[length++] = name[i];
    if (length != parsed.file_part_length) return false;
    for (std::uint16_t i = 0; i < length; ++i) {
        if (ascii_upper(said[i]) != ascii_upper(parsed.file_part[i])) return false;
    }
    return true;
}

// Fuzz target: a serial port's option text. Any text parses or is refused without harm, and
// blanks and the letter case of the text never change what it says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "runtime/files/serial_options.h"

namespace {

bool same(const std::optional<SerialOptions>& a, const std::optional<SerialOptions>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return a->divisor == b->divisor && a->line_control_bits == b->line_control_bits &&
           a->parity_code == b->parity_code && a->data_bits_code == b->data_bits_code &&
           a->rts_bit == b->rts_bit && a->cts_wait_ms == b->cts_wait_ms &&
           a->dsr_wait_ms == b->dsr_wait_ms && a->carrier_wait_ms == b->carrier_wait_ms &&
           a->line_feed == b->line_feed && a->parity_errors == b->parity_errors;
}

std::optional<SerialOptions> parse(const std::vector<std::uint8_t>& text) {
    return parse_serial_options(text.data(), static_cast<std::uint16_t>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 200) return 0;
    const std::vector<std::uint8_t> text(data, data + size);
    const std::optional<SerialOptions> options = parse(text);

    std::vector<std::uint8_t> spaced;   // a blank before every byte
    std::vector<std::uint8_t> swapped;  // the letters in the other case
    for (const std::uint8_t byte : text) {
        spaced.push_back(' ');
        spaced.push_back(byte);
        const bool letter = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
        swapped.push_back(letter ? static_cast<std::uint8_t>(byte ^ 0x20) : byte);
    }
    if (spaced.size() <= 0xFFFF && !same(options, parse(spaced))) std::abort();
    if (!same(options, parse(swapped))) std::abort();
    return 0;
}

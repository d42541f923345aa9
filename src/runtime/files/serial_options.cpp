// The serial option text; see serial_options.h.
//
// The text is first cleaned (blanks dropped, letters in upper case), then read
// field by field with one cursor. Every rule broken ends the reading with nothing.
#include "runtime/files/serial_options.h"

#include <vector>

#include "runtime/platform/text/ascii.h"
#include "runtime/platform/uart.h"

namespace {

// Turns the option text behind a serial port's name into the divisor, frame bits, line waits and
// flags that an open programs into the port. One TextReader carries the cursor through the whole
// parse: the positional fields come first, then the keywords, and a check of the separator after
// each field decides whether reading goes on. Settings start from the defaults, so a field left
// empty keeps its default value. The frame bits are worked out last, because the word lengths
// allowed depend on the parity.
constexpr int k_max_number_digits = 5;
constexpr std::uint16_t k_default_divisor = 384;
constexpr std::uint8_t k_default_line_control_bits = 3;  // 8-bit words, 1 stop bit
// Used for an empty data-bits field too: "300,N" gives 7-bit words, while "300" alone keeps the
// 8-bit default frame.
constexpr std::uint8_t k_default_data_bits = 7;          // once a parity field is given
constexpr std::uint16_t k_default_line_wait_ms = 1000;

struct SpeedDivisor {
    std::uint32_t speed;
    std::uint16_t divisor;
};

// Each divisor is 115,200 divided by the speed, cut to a whole number: 9600 gives 12, and 110
// gives 1047 from 1047.27. A speed outside this table is refused, not rounded to a near one.
constexpr SpeedDivisor k_speeds[] = {
    {75, 1536}, {110, 1047}, {150, 768}, {300, 384}, {600, 192},
    {1200, 96}, {1800, 64},  {2400, 48}, {4800, 24}, {9600, 12},
};

struct TextReader {
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;

    bool at_end() const { return position == bytes.size(); }
    std::uint8_t peek() const { return at_end() ? 0 : bytes[position]; }
    bool take(std::uint8_t byte) {
        // At the end peek() gives 0, which a zero byte in the text gives as well, so the end is
        // tested separately; without that, take(0) would step past the last byte.
        if (peek() != byte || at_end()) return false;
        ++position;
        return true;
    }
    bool at_digit() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

    // Up to five digits; nothing when there is none, or a sixth follows.
    std::optional<std::uint32_t> number() {
        if (!at_digit()) return std::nullopt;
        std::uint32_t value = 0;
        for (int digits = 0; at_digit(); ++digits) {
            // Five digits reach 99999 at most, so the value cannot overflow 32 bits, though it can
            // exceed the 16 bits of a wait count.
            if (digits == k_max_number_digits) return std::nullopt;
            value = value * 10 + static_cast<std::uint32_t>(bytes[position++] - '0');
        }
        return value;
    }
};

TextReader cleaned(const std::uint8_t* text, std::uint16_t length) {
    TextReader reader;
    for (std::uint16_t i = 0; i < length; ++i) {
        const std::uint8_t byte = text[i];
        // Blanks go before any field is read, so they may even split a number: "96 00" reads as
        // 9600.
        if (byte == ' ') continue;
        reader.bytes.push_back(ascii_upper(byte));
    }
    return reader;
}

// What may follow a field: the end, or a comma with more behind it.
enum class FieldEnd { end_of_text, comma, broken };

// Consumes the comma, so on FieldEnd::comma the cursor stands on the first byte of the next field,
// which may itself be a comma when that field is empty.
FieldEnd end_of_field(TextReader& reader) {
    if (reader.at_end()) return FieldEnd::end_of_text;
    if (!reader.take(',')) return FieldEnd::broken;
    return reader.at_end() ? FieldEnd::broken : FieldEnd::comma;  // a comma at the very end
}

std::optional<std::uint8_t> parity_of(std::uint8_t letter) {
    switch (letter) {
        case 'E': return k_parity_even;
        case 'O': return k_parity_odd;
        case 'N': return k_parity_none;
        case 'M': return k_parity_mark;
        case 'S': return k_parity_space;
        default: return std::nullopt;
    }
}

// The word-length bits of the frame, or nothing for a frame the 8250 cannot make.
std::optional<std::uint8_t> word_length_bits(std::uint8_t parity_code, std::uint32_t data_bits) {
    if (parity_code == k_parity_none) {
        if (data_bits < 5 || data_bits > 8) return std::nullopt;
        return static_cast<std::uint8_t>(data_bits - 5);
    }
    // With a parity bit the range shifts down by one: 4 to 7 data bits. Both 4 and 5 give code 0,
    // the shortest word; 7 gives 2.
    if (data_bits < 4 || data_bits > 7) return std::nullopt;
    return static_cast<std::uint8_t>(data_bits == 4 ? 0 : data_bits - 5);
}

// A keyword's wait count: the number behind it, or 0 when none follows.
std::optional<std::uint16_t> wait_count(TextReader& reader) {
    // A count of 0 turns the watch off, so "CS" alone stops watching CTS. "CS70000" passes the
    // digit limit but not the 16-bit one, and is refused.
    if (!reader.at_digit()) return std::uint16_t{0};
    const std::optional<std::uint32_t> value = reader.number();
    if (!value || *value > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

// One keyword behind the fourth position.
bool read_keyword(TextReader& reader, SerialOptions& options) {
    // The comma before guarantees only one byte, and the two reads below need two.
    if (reader.bytes.size() - reader.position < 2) return false;
    const std::uint8_t first = reader.bytes[reader.position];
    const std::uint8_t second = reader.bytes[reader.position + 1];
    reader.position += 2;
    std::optional<std::uint16_t> count;
    // Both letters are packed into one number so that a switch can compare them.
    switch (first << 8 | second) {
        case 'R' << 8 | 'S':
            options.rts_bit = 0;
            // Keywords apply in the order they stand, the later one winning: "RS,CS500" watches
            // CTS for 500 ms, "CS500,RS" does not watch it.
            options.cts_wait_ms = 0;
            return true;
        case 'L' << 8 | 'F': options.line_feed = true; return true;
        case 'P' << 8 | 'E': options.parity_errors = true; return true;
        case 'C' << 8 | 'S':
            count = wait_count(reader);
            if (count) options.cts_wait_ms = *count;
            return count.has_value();
        case 'D' << 8 | 'S':
            count = wait_count(reader);
            if (count) options.dsr_wait_ms = *count;
            return count.has_value();
        case 'C' << 8 | 'D':
            count = wait_count(reader);
            if (count) options.carrier_wait_ms = *count;
            return count.has_value();
        default: return false;
    }
}

}  // namespace

SerialOptions serial_default_options() {
    return {
        .divisor = k_default_divisor,
        .line_control_bits = k_default_line_control_bits,
        .parity_code = k_parity_even,
        .data_bits_code = k_default_data_bits - 4,
        .rts_bit = k_uart_mcr_rts,
        .cts_wait_ms = k_default_line_wait_ms,
        .dsr_wait_ms = k_default_line_wait_ms,
        .carrier_wait_ms = 0,
        .line_feed = false,
        .parity_errors = false,
    };
}

std::optional<SerialOptions> parse_serial_options(const std::uint8_t* text, std::uint16_t length) {
    SerialOptions options = serial_default_options();
    TextReader reader = cleaned(text, length);
    if (reader.at_end()) return options;

    // The speed; 75 and 110 send two stop bits unless the text says otherwise.
    bool two_stop_bits = false;
    // An empty speed field, as in ",N,8", keeps the default divisor of 384.
    if (reader.peek() != ',') {
        const std::optional<std::uint32_t> speed = reader.number();
        if (!speed) return std::nullopt;
        const SpeedDivisor* found = nullptr;
        for (const SpeedDivisor& entry : k_speeds) {
            if (entry.speed == *speed) found = &entry;
        }
        if (found == nullptr) return std::nullopt;
        options.divisor = found->divisor;
        two_stop_bits = *speed == 75 || *speed == 110;
    }
    const std::uint8_t stop_bit = two_stop_bits ? k_uart_lcr_two_stop_bits : 0;
    options.line_control_bits = static_cast<std::uint8_t>(k_default_line_control_bits | stop_bit);
    FieldEnd field_end = end_of_field(reader);
    if (field_end != FieldEnd::comma) {
        if (field_end == FieldEnd::broken) return std::nullopt;
        return options;  // a speed alone: the frame stays 8 data bits with even parity
    }

    // From the parity field on, the frame is built from the fields given.
    std::uint32_t data_bits = k_default_data_bits;
    // Starts from what the speed implied, so "110,N,8" keeps two stop bits and "110,N,8,1" sends
    // one.
    std::uint8_t stop_bits_bit = stop_bit;
    int position = 2;
    // Positions 2, 3 and 4 are parity, data bits and stop bits. The loop ends early when the text
    // does; a comma after position 4 leads to the keywords, so a keyword needs the earlier commas:
    // "300,,,,LF".
    for (; position <= 4 && field_end == FieldEnd::comma; ++position) {
        if (reader.peek() != ',') {
            if (position == 2) {
                const std::optional<std::uint8_t> parity = parity_of(reader.peek());
                if (!parity) return std::nullopt;
                ++reader.position;
                options.parity_code = *parity;
            } else {
                const std::optional<std::uint32_t> value = reader.number();
                if (!value) return std::nullopt;
                if (position == 3) {
                    // Not range-checked here; word_length_bits refuses a bad count once the text
                    // is read.
                    data_bits = *value;
                } else if (*value == 1 || *value == 2) {
                    stop_bits_bit = *value == 2 ? k_uart_lcr_two_stop_bits : 0;
                } else {
                    return std::nullopt;
                }
            }
        }
        field_end = end_of_field(reader);
        if (field_end == FieldEnd::broken) return std::nullopt;
    }
    while (field_end == FieldEnd::comma) {
        if (!read_keyword(reader, options)) return std::nullopt;
        field_end = end_of_field(reader);
        if (field_end == FieldEnd::broken) return std::nullopt;
    }

    // Must come before the two casts below: it limits data_bits to 4 to 8, so the subtraction
    // cannot wrap.
    const std::optional<std::uint8_t> word_bits = word_length_bits(options.parity_code, data_bits);
    if (!word_bits) return std::nullopt;
    options.data_bits_code = static_cast<std::uint8_t>(data_bits - 4);
    options.line_control_bits = static_cast<std::uint8_t>(*word_bits | stop_bits_bit);
    return options;
}

std::uint8_t serial_line_control(const SerialOptions& options) {
    // The parity code moves up to bits 3 to 5, clear of the frame bits: "300,E,7,1" gives 2 | 3 <<
    // 3, which is 26.
    return static_cast<std::uint8_t>(options.line_control_bits | options.parity_code << 3);
}

// Fuzz target: the two answer scanners over any line the editor can hold. Both stay inside
// the line and report a `next` between the start and the end; the integer scanner gives,
// for every line that is one plain decimal number, exactly the value of an independent
// reference of the rounding rule (the number taken to double precision, then rounded to the
// nearest integer, halves away from zero), or an overflow exactly where that lies outside
// -32768..32767.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "runtime/console/answer_scanner.h"

namespace {

// The reference's answer for a plain decimal number: its value, or nothing for an overflow.
struct Reference {
    bool applies;  // the text is one plain decimal number
    std::optional<int> value;
};

std::string decimal_of(unsigned __int128 n) {
    std::string text;
    do {
        text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
        n /= 10;
    } while (n != 0);
    return text;
}

// The p digits after the point of 0.5 - 2^-p (p from 38 to 55): where a fraction starts to
// round up once the number is taken to double precision.
std::string rounding_threshold(int p) {
    unsigned __int128 five_power = 1;
    for (int i = 0; i < p; ++i) five_power *= 5;
    // 0.5 = 5 followed by p - 1 zeros, over 10^p; 2^-p = 5^p over 10^p.
    std::string half = "5" + std::string(static_cast<std::size_t>(p - 1), '0');
    std::string subtrahend = decimal_of(five_power);
    subtrahend.insert(subtrahend.begin(), half.size() - subtrahend.size(), '0');
    int borrow = 0;
    for (std::size_t i = half.size(); i-- > 0;) {
        int digit = (half[i] - '0') - (subtrahend[i] - '0') - borrow;
        borrow = digit < 0 ? 1 : 0;
        half[i] = static_cast<char>('0' + digit + 10 * borrow);
    }
    return half;
}

// Whether the fraction digits `fraction` (the exact digits after the point) are at least
// `threshold`'s.
bool at_least(const std::string& fraction, const std::string& threshold) {
    for (std::size_t i = 0; i < threshold.size(); ++i) {
        const char digit = i < fraction.size() ? fraction[i] : '0';
        if (digit != threshold[i]) return digit > threshold[i];
    }
    return true;
}

Reference reference_of(const std::string& line) {
    std::string text;
    for (const char c : line) {
        if (c != ' ' && c != '\t' && c != '\n') text.push_back(c);
    }
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    std::string whole, fraction;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') whole.push_back(text[at++]);
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            fraction.push_back(text[at++]);
    }
    if (whole.empty() && fraction.empty()) return {false, std::nullopt};
    long long exponent = 0;
    if (at < text.size() &&
        (text[at] == 'E' || text[at] == 'e' || text[at] == 'D' || text[at] == 'd')) {
        ++at;
        bool exponent_negative = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            exponent_negative = text[at++] == '-';
        }
        std::string digits;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') digits.push_back(text[at++]);
        if (digits.empty()) return {false, std::nullopt};
        while (digits.size() > 1 && digits[0] == '0') digits.erase(digits.begin());
        exponent = digits.size() > 7 ? 10000000 : std::stoll(digits);
        if (exponent_negative) exponent = -exponent;
    }
    if (at != text.size()) return {false, std::nullopt};

    // value = digits x 10^scale, the digits without their leading zeros.
    std::string digits = whole + fraction;
    const long long scale = exponent - static_cast<long long>(fraction.size());
    while (!digits.empty() && digits[0] == '0') digits.erase(digits.begin());
    if (digits.empty()) {
        if (exponent - static_cast<long long>(fraction.size()) > 38) return {true, std::nullopt};
        return {true, 0};
    }
    std::string integer, fraction_digits;
    if (scale >= 0) {
        if (static_cast<long long>(digits.size()) + scale > 6) return {true, std::nullopt};
        integer = digits + std::string(static_cast<std::size_t>(scale), '0');
    } else if (static_cast<long long>(digits.size()) > -scale) {
        integer = digits.substr(0, digits.size() - static_cast<std::size_t>(-scale));
        fraction_digits = digits.substr(integer.size());
    } else {
        if (-scale - static_cast<long long>(digits.size()) > 60) return {true, 0};
        fraction_digits =
            std::string(static_cast<std::size_t>(-scale) - digits.size(), '0') + digits;
    }
    if (integer.size() > 6) return {true, std::nullopt};
    const long long n = integer.empty() ? 0 : std::stoll(integer);
    // For N of 1 or more, N + 0.5 lies inside (2^j, 2^(j+1)), where doubles lie 2^(j-52)
    // apart: a fraction of at least 0.5 - 2^(j-53) is taken to N + 0.5 (a tie goes to its
    // even significand) and rounds up. Below 0.5 = 2^-1 doubles lie 2^-54 apart.
    int j = -1;
    while ((2 * n + 1) >= (2LL << (j + 1))) ++j;
    const int threshold_digits = n == 0 ? 55 : 53 - j;
    const long long rounded =
        at_least(fraction_digits, rounding_threshold(threshold_digits)) ? n + 1 : n;
    const long long value = negative ? -rounded : rounded;
    if (value < -32768 || value > 32767) return {true, std::nullopt};
    return {true, static_cast<int>(value)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t line[k_line_buffer_size] = {};
    std::size_t length = 0;
    while (length < size && length < k_line_max_length && data[length] != 0) {
        line[length] = data[length];
        ++length;
    }
    const std::uint16_t start = size > 0 ? static_cast<std::uint16_t>(data[0] % 4) : 0;

    const ScannedString string_item = scan_string_item(line, start);
    if (string_item.start + string_item.length > length || string_item.next > length) std::abort();
    if (string_item.next < std::min<std::size_t>(start, length)) std::abort();

    const ScannedInt16 number = scan_int16_item(line, start);
    if (number.next > length || number.next < std::min<std::size_t>(start, length)) std::abort();
    if (number.result == NumberScan::overflow && number.value != 0) std::abort();

    const Reference reference =
        reference_of(std::string(reinterpret_cast<const char*>(line), length));
    const ScannedInt16 whole = scan_int16_item(line, 0);
    if (reference.applies) {
        if (whole.next != length) std::abort();
        if (reference.value.has_value() != (whole.result == NumberScan::value)) std::abort();
        if (reference.value && *reference.value != whole.value) std::abort();
    }
    return 0;
}

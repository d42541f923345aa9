// The answer scanners; see answer_scanner.h for what they read and what they leave to the
// question.
//
// Every read goes through a cursor that knows the line's length, so a typed byte is only
// ever looked at below the zero byte. The integer scanner reads one character at a time
// with no look-ahead: it only moves over a character it has taken into the number (or over
// a blank), which is why its `next` is exactly where the number's text stops.
//
// A decimal number is gathered as its significant digits (leading zeros dropped), the count
// of digits after the point and the written exponent, clamped. Its value is then classified
// by its count of integer digits, and only a number that may lie in the integer range is
// converted, by strtod on a copy "<digits>e<scale>" that this file builds. That conversion
// is correctly rounded; the copy has no decimal point, so the locale does not enter it, and
// never holds an exponent large enough to overflow a double. (Not std::from_chars: for a
// double it needs the maths library, one more shared library to load at every start.)
#include "runtime/console/answer_scanner.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "runtime/platform/text/ascii.h"

namespace {

constexpr std::uint8_t k_space = ' ';
constexpr std::uint8_t k_quote = '"';
constexpr std::uint8_t k_comma = ',';
// What the cursor reports at the end of the line.
constexpr std::uint8_t k_end = 0;

// The widest 16-bit pattern &H and &O digits may form.
constexpr std::uint32_t k_widest_pattern = 0xFFFF;
// A zero written with a larger exponent (less its digits after the point) is an overflow.
constexpr int k_largest_zero_exponent = 38;
// The written exponent is held within this bound. Any exponent this large makes a number of
// up to k_line_max_length digits either overflow or round to 0, exactly as the exponent
// written would, so the bound changes no result and keeps the arithmetic small.
constexpr int k_exponent_bound = 10000;
// A number with more integer digits than this is at least 100000: an overflow.
constexpr int k_most_integer_digits = 5;

bool is_blank(std::uint8_t ch) { return ch == k_space || ch == k_tab || ch == k_line_feed; }

bool is_decimal_digit(std::uint8_t ch) { return ch >= '0' && ch <= '9'; }

std::uint16_t skip_blanks_within(const std::uint8_t* line, std::uint16_t length,
                                 std::uint16_t position) {
    while (position < length && is_blank(line[position])) ++position;
    return position;
}

// Reading position over one line; `position` never passes `length`.
struct Cursor {
    const std::uint8_t* line;
    std::uint16_t length;
    std::uint16_t position;
};

Cursor cursor_at(const std::uint8_t* line, std::uint16_t position) {
    const std::uint16_t length = line_length(line);
    return Cursor{line, length, std::min(position, length)};
}

// Moves over blanks and returns the next character in upper case, k_end at the end of the
// line. Blanks count nowhere in a number, so this is the only way the scanner looks.
std::uint8_t peek(Cursor& cursor) {
    cursor.position = skip_blanks_within(cursor.line, cursor.length, cursor.position);
    return cursor.position < cursor.length ? ascii_upper(cursor.line[cursor.position]) : k_end;
}

// Takes the character `peek` just returned; called only when that was not k_end.
void take(Cursor& cursor) { ++cursor.position; }

bool is_type_mark(std::uint8_t ch) { return ch == '%' || ch == '#' || ch == '!'; }

bool is_exponent_letter(std::uint8_t ch) { return ch == 'E' || ch == 'D'; }

enum class Sign { positive, negative };

// A decimal number as written: value = significant x 10^(exponent - fraction_digits).
struct DecimalNumber {
    Sign sign;
    char significant[k_line_max_length];  // digits from the first non-zero one on
    int significant_count;
    int fraction_digits;  // every digit after the point, leading zeros included
    int exponent;         // as written, held within +-k_exponent_bound
};

struct IntResult {
    NumberScan result;
    std::int16_t value;
};

constexpr IntResult k_overflow = {NumberScan::overflow, 0};

void add_digit(DecimalNumber& number, std::uint8_t digit) {
    if (number.significant_count == 0 && digit == '0') return;
    // At most k_line_max_length digits can be typed, so the array never fills past its end;
    // the check keeps that true whatever a caller does.
    if (number.significant_count < k_line_max_length) {
        number.significant[number.significant_count++] = static_cast<char>(digit);
    }
}

// Reads an exponent part's optional sign and digits, the letter already taken.
int read_exponent(Cursor& cursor) {
    Sign sign = Sign::positive;
    std::uint8_t ch = peek(cursor);
    if (ch == '+' || ch == '-') {
        if (ch == '-') sign = Sign::negative;
        take(cursor);
    }
    int exponent = 0;
    for (ch = peek(cursor); is_decimal_digit(ch); ch = peek(cursor)) {
        exponent = std::min(exponent * 10 + (ch - '0'), k_exponent_bound);
        take(cursor);
    }
    return sign == Sign::negative ? -exponent : exponent;
}

IntResult evaluate_decimal(const DecimalNumber& number) {
    const int scale = number.exponent - number.fraction_digits;
    if (number.significant_count == 0) {
        return scale > k_largest_zero_exponent ? k_overflow : IntResult{NumberScan::value, 0};
    }
    // The value lies in [10^(integer_digits - 1), 10^integer_digits).
    const int integer_digits = number.significant_count + scale;
    if (integer_digits > k_most_integer_digits) return k_overflow;
    // Below 0.1, which rounds to 0.
    if (integer_digits < 0) return IntResult{NumberScan::value, 0};

    // Here scale lies within [-k_line_max_length, k_most_integer_digits].
    char text[k_line_max_length + 16];
    char* end = std::copy_n(number.significant, number.significant_count, text);
    *end++ = 'e';
    end = std::to_chars(end, text + sizeof text, scale).ptr;
    *end = '\0';
    const double magnitude = std::strtod(text, nullptr);

    // Halves go away from zero. The magnitude is below 10^k_most_integer_digits, so its whole
    // part and the fraction behind it are exact.
    const double whole = static_cast<double>(static_cast<std::int64_t>(magnitude));
    const double rounded = magnitude - whole >= 0.5 ? whole + 1.0 : whole;
    const double value = number.sign == Sign::negative ? -rounded : rounded;
    if (value < -32768.0 || value > 32767.0) return k_overflow;
    return IntResult{NumberScan::value, static_cast<std::int16_t>(value)};
}

// The number behind the ampersand, which is already taken.
IntResult scan_pattern(Cursor& cursor) {
    std::uint32_t base = 8;
    std::uint8_t ch = peek(cursor);
    if (ch == 'H') {
        base = 16;
        take(cursor);
    } else if (ch == 'O') {
        take(cursor);
    }

    std::uint32_t pattern = 0;
    bool too_wide = false;
    for (ch = peek(cursor);; ch = peek(cursor)) {
        std::uint32_t digit = base;
        if (is_decimal_digit(ch)) {
            digit = ch - '0';
        } else if (base == 16 && ch >= 'A' && ch <= 'F') {
            digit = ch - 'A' + 10;
        }
        if (digit >= base) break;
        take(cursor);
        // Once too wide the pattern stays as it is; the rest of the digits are still read.
        if (!too_wide) {
            pattern = pattern * base + digit;
            too_wide = pattern > k_widest_pattern;
        }
    }

    // Behind hexadecimal digits D and E were digits, so only octal ones take an exponent.
    bool has_exponent = false;
    int exponent = 0;
    if (is_type_mark(ch)) {
        take(cursor);
    } else if (base == 8 && is_exponent_letter(ch)) {
        take(cursor);
        has_exponent = true;
        exponent = read_exponent(cursor);
    }

    if (too_wide) return k_overflow;
    const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(pattern));
    if (!has_exponent) return IntResult{NumberScan::value, value};

    // The exponent scales the pattern's two's-complement value as it scales a decimal
    // number, so the value goes through the decimal rules with its digits.
    DecimalNumber number{};
    number.sign = value < 0 ? Sign::negative : Sign::positive;
    const int magnitude = std::abs(static_cast<int>(value));
    char digits[8];
    const char* digits_end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    for (const char* d = digits; d != digits_end; ++d) {
        add_digit(number, static_cast<std::uint8_t>(*d));
    }
    number.exponent = exponent;
    return evaluate_decimal(number);
}

IntResult scan_decimal(Cursor& cursor) {
    DecimalNumber number{};
    number.sign = Sign::positive;
    std::uint8_t ch = peek(cursor);
    if (ch == '+' || ch == '-') {
        if (ch == '-') number.sign = Sign::negative;
        take(cursor);
    }

    bool point_seen = false;
    for (ch = peek(cursor);; ch = peek(cursor)) {
        if (is_decimal_digit(ch)) {
            add_digit(number, ch);
            if (point_seen) ++number.fraction_digits;
        } else if (ch == '.' && !point_seen) {
            point_seen = true;
        } else {
            break;
        }
        take(cursor);
    }

    if (is_type_mark(ch)) {
        take(cursor);
    } else if (is_exponent_letter(ch)) {
        take(cursor);
        number.exponent = read_exponent(cursor);
    }
    return evaluate_decimal(number);
}

}  // namespace

std::uint16_t line_length(const std::uint8_t* line) {
    std::uint16_t length = 0;
    while (length < k_line_max_length && line[length] != 0) ++length;
    return length;
}

std::uint16_t skip_blanks(const std::uint8_t* line, std::uint16_t position) {
    const Cursor cursor = cursor_at(line, position);
    return skip_blanks_within(line, cursor.length, cursor.position);
}

ScannedString scan_string_item(const std::uint8_t* line, std::uint16_t position) {
    const Cursor cursor = cursor_at(line, position);
    const std::uint16_t length = cursor.length;
    const std::uint16_t first = skip_blanks_within(line, length, cursor.position);

    if (first < length && line[first] == k_quote) {
        const auto start = static_cast<std::uint16_t>(first + 1);
        std::uint16_t close = start;
        while (close < length && line[close] != k_quote) ++close;
        // Without a closing quote the item runs to the end of the line, blanks and all.
        const std::uint16_t next = close < length ? static_cast<std::uint16_t>(close + 1) : length;
        return ScannedString{start, static_cast<std::uint16_t>(close - start), next};
    }

    std::uint16_t stop = first;
    while (stop < length && line[stop] != k_comma) ++stop;
    std::uint16_t end = stop;
    while (end > first && is_blank(line[end - 1])) --end;
    return ScannedString{first, static_cast<std::uint16_t>(end - first), stop};
}

ScannedInt16 scan_int16_item(const std::uint8_t* line, std::uint16_t position) {
    Cursor cursor = cursor_at(line, position);
    IntResult number{NumberScan::value, 0};
    if (peek(cursor) == '&') {
        take(cursor);
        number = scan_pattern(cursor);
    } else {
        number = scan_decimal(cursor);
    }
    // The blanks behind the number belong to it.
    peek(cursor);
    return ScannedInt16{number.result, number.value, cursor.position};
}

// The date of last update; see update_date.h.
#include "dbase/update_date.h"

#include <cstdio>

namespace {

// Brings the header's three date bytes and a date field's eight digits to one calendar test,
// is_calendar_day. The century rule matters here: 1900 is no leap year, 2000 is.
bool is_leap_year(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

bool is_calendar_day(unsigned year, unsigned month, unsigned day) {
    constexpr std::uint8_t k_days_in_month[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be checked before it indexes the table of days.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    const unsigned days = k_days_in_month[month - 1] + (month == 2 && is_leap_year(year) ? 1u : 0u);
    return day <= days;
}

bool is_calendar_date_text(const std::uint8_t* digits) {
    unsigned parts[3] = {0, 0, 0};
    // Maps each digit's position to year, month or day: 19991231 gathers into 1999, 12 and 31.
    constexpr int k_part_of[8] = {0, 0, 0, 0, 1, 1, 2, 2};
    for (int at = 0; at < 8; ++at) {
        if (digits[at] < '0' || digits[at] > '9') return false;
        parts[k_part_of[at]] = parts[k_part_of[at]] * 10 + (digits[at] - '0');
    }
    return is_calendar_day(parts[0], parts[1], parts[2]);
}

bool is_update_date(std::uint8_t year_byte, std::uint8_t month, std::uint8_t day) {
    // A year byte of 0 may be the year 2000 written as its last two digits.
    if (year_byte == 0 && month == 2 && day == 29) return true;
    return is_calendar_day(1900u + year_byte, month, day);
}

std::optional<std::string> update_date_text(std::uint8_t year_byte, std::uint8_t month,
                                            std::uint8_t day) {
    if (!is_update_date(year_byte, month, day)) return std::nullopt;
    char text[16];
    // The year is at most 1900 + 255 = 2155, so the text is 10 characters and fits the buffer.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", 1900u + year_byte, unsigned{month},
                  unsigned{day});
    return text;
}

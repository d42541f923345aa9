// The date of last update that a dBASE III header holds in its bytes 1-3: the year less 1900,
// the month and the day, a byte each. The one rule of whether those bytes are a date, for the
// analysis's problem and for every report that shows the date.
//
// A date is a day the calendar has: a month from 1 to 12 and a day the month has, with
// February's 29th in the leap years of the Gregorian calendar. A year byte of 0 is 1900,
// which has no 29 February, but some writers put the year 2000 in as its last two digits,
// 00: that day is taken as a date too, so that no table of 2000 is called damaged.
//
// Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Whether `year` (1-9999), `month` and `day` name a day of the Gregorian calendar. The header's
// date and a date field's value are both judged by it.
bool is_calendar_day(unsigned year, unsigned month, unsigned day);
// Whether the eight bytes at `digits` are YYYYMMDD digits naming a day of the calendar, as a
// date field holds one.
bool is_calendar_date_text(const std::uint8_t* digits);

// Whether the header's bytes 1-3 are a day of the calendar.
bool is_update_date(std::uint8_t year_byte, std::uint8_t month, std::uint8_t day);

// The date as "YYYY-MM-DD" (the year 1900 + `year_byte`), or none when the bytes are no date.
std::optional<std::string> update_date_text(std::uint8_t year_byte, std::uint8_t month,
                                            std::uint8_t day);

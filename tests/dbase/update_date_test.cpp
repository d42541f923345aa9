// The date of last update: which header bytes are a day of the calendar, the text of one, and
// the analysis calling every other one a problem.
#include "dbase/update_date.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dbase/table_analysis.h"
#include "support/dbase_files.h"

namespace {

// One table of header date bytes drives two tests: the first passes each row straight to the date
// functions, the second writes the same bytes into a table file and searches the analysis for a
// date problem. A row without text must fail in both, so a new row is checked both ways.
struct DateCase {
    const char* rule;
    // The year byte counts from 1900: 126 gives 2026, and 255 gives 2155.
    std::uint8_t year_byte, month, day;
    std::optional<std::string> text;  // none: not a date
};

// Year byte 0 is the odd one: 29 February is accepted although 1900 had none, while 200 (2100)
// refuses it.
const DateCase k_dates[] = {
    {"a plain day", 126, 12, 22, "2026-12-22"},
    {"the first day the bytes can say", 0, 1, 1, "1900-01-01"},
    {"the last day the bytes can say", 255, 12, 31, "2155-12-31"},
    {"month 0", 126, 0, 22, std::nullopt},
    {"month 13", 126, 13, 1, std::nullopt},
    {"day 0", 126, 3, 0, std::nullopt},
    {"day 32", 126, 1, 32, std::nullopt},
    {"day 46", 59, 3, 46, std::nullopt},
    {"the 31st of a month of 30 days", 126, 4, 31, std::nullopt},
    {"the 30th of February", 59, 2, 30, std::nullopt},
    {"the 29th of February in a leap year", 124, 2, 29, "2024-02-29"},
    {"the 29th of February in a common year", 123, 2, 29, std::nullopt},
    {"the 29th of February of 2100, a century not divisible by 400", 200, 2, 29, std::nullopt},
    {"the 29th of February of year byte 0, 2000 as two digits", 0, 2, 29, "1900-02-29"},
    {"all three bytes zero, as a wiped header holds them", 0, 0, 0, std::nullopt},
};

TEST(UpdateDate, OnlyADayOfTheCalendarIsADate) {
    for (const DateCase& c : k_dates) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(is_update_date(c.year_byte, c.month, c.day), c.text.has_value());
        // Compares optionals, so a non-date must give no text at all; an empty string would fail.
        EXPECT_EQ(update_date_text(c.year_byte, c.month, c.day), c.text);
    }
}

TEST(UpdateDate, TheAnalysisCallsEveryDateThatIsNoneAProblem) {
    for (const DateCase& c : k_dates) {
        SCOPED_TRACE(c.rule);
        Bytes table = dbase_file(2, 32 * 2 + 33, 3);
        // Bytes 1 to 3 of the header hold year, month and day, after the version byte.
        table[1] = c.year_byte;
        table[2] = c.month;
        table[3] = c.day;
        const TableFacts facts = analyze_table(table_reader_over(table));
        bool date_invalid = false;
        for (const Finding& problem : facts.problems) {
            // Other problem codes are ignored, so only the date decides the result.
            date_invalid = date_invalid || problem.code == "date_invalid";
        }
        EXPECT_EQ(date_invalid, !c.text.has_value());
    }
}

}  // namespace

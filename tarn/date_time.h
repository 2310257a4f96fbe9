// The calendar time record: a UTC time in the proleptic Gregorian calendar,
// with its nanoseconds and a cached count of Unix seconds. No time zones.
#pragma once

#include "tarn/string.h"

#include <cstdint>
#include <ctime>

namespace tarn {

// Days of the year before the first of each month, and the length of each
// month; row 0 for common years, row 1 for leap years.
extern const uint16_t date_time_cumulative_days[2][12];
extern const uint8_t date_time_month_days[2][12];

// English names for the formatters, indexed by month - 1 and by the weekday
// with Sunday = 0.
extern const char* const date_time_month_names[12];
extern const char* const date_time_month_abbrevs[12];
extern const char* const date_time_weekday_names[7];
extern const char* const date_time_weekday_abbrevs[7];

// Ready-made formats for date_time::format_percent (ISO 8601 and RFC 1123
// shapes, always UTC).
extern const char* const date_time_ready_formats[8];

class date_time {
public:
    int64_t unix_seconds = 0;  // valid only while unix_valid is 1
    uint32_t nanoseconds = 0;  // 0 .. 999999999
    uint16_t year = 1970;      // 1 .. 65535
    uint8_t month = 1;         // 1 .. 12
    uint8_t day = 1;           // 1 .. days of the month
    uint8_t hour = 0;          // 0 .. 23
    uint8_t minute = 0;        // 0 .. 59
    uint8_t second = 0;        // 0 .. 61; 60 and 61 count as further seconds
    uint8_t leap_year = 0;     // recomputed whenever year changes
    uint8_t unix_valid = 1;    // unix_seconds matches the calendar fields

    // now: the current UTC time from the system clock, in steps of 100 ns,
    // with unix_seconds cached.
    static date_time now();

    // set_tm: the calendar fields from tm (tm_wday, tm_yday and tm_isdst are
    // ignored); nanoseconds become 0 and the cache is cleared. Throws
    // std::invalid_argument "Invalid date" when a field is out of range; the
    // record is then unchanged.
    void set_tm(std::tm tm);

    // set_calendar_from_unix: the calendar fields for a count of Unix seconds;
    // unix_seconds, nanoseconds and unix_valid are left alone. Throws
    // "Invalid date" (record unchanged) when the year falls outside 1..65535
    // or nanoseconds is out of range.
    date_time& set_calendar_from_unix(int64_t t);

    // to_unix_time: the Unix seconds of the calendar fields (negative before
    // 1970), cached in unix_seconds. Nanoseconds are not part of it.
    int64_t to_unix_time();

    // to_tm: the broken-down form, tm_wday with Sunday = 0, tm_isdst 0.
    std::tm to_tm() const;

    // set_date / set_time: store the values when they are valid and clear the
    // cache; return false and change nothing otherwise.
    bool set_date(uint16_t y, uint8_t m, uint8_t d);
    bool set_time(uint8_t h, uint8_t m, uint8_t s);

    // validate: throws std::invalid_argument "Invalid date" unless every
    // field, nanoseconds included, is in range.
    date_time& validate();

    static bool is_valid_date(uint16_t y, uint8_t m, uint8_t d, uint8_t leap);
    static bool is_valid_time(uint8_t h, uint8_t m, uint8_t s);

    void update_leap_year();

    // Calendar questions; they expect fields in range.
    unsigned day_of_year() const;   // 1 .. 366
    unsigned day_of_week() const;   // 1 .. 7, Sunday = 1
    unsigned days_in_month() const;
    unsigned days_in_year() const;  // 365 + leap_year

    // format_percent: strftime-style "%" directives, English and UTC only.
    tarn::string format_percent(const tarn::string& format) const;
    // format_pattern: runs of pattern letters (d, M, y, h, m, s, z, AP, ap),
    // literal text in single quotes.
    tarn::string format_pattern(const tarn::string& format) const;
    // format_letters: one letter per field, a backslash quotes the next
    // character. "U" fills the Unix-seconds cache, hence not const.
    tarn::string format_letters(const tarn::string& format);
};

namespace tarn_private {

// The ISO 8601 week (1 .. 53) and week-numbering year of a date, by the
// formatters' day-number arithmetic.
struct iso_week_date {
    unsigned week;
    int64_t year;
};
iso_week_date date_time_iso_week(const date_time& t);

// The day number shared by the calendar operations: 366 for 0001-01-01,
// 719528 for 1970-01-01.
int64_t date_time_day_number(const date_time& t);

}  // namespace tarn_private

}  // namespace tarn

/*
 * Converts between calendar fields and Unix seconds, and checks and sets those fields. Both
 * directions use day counts: civil_from_unix splits a count into a date, and date_time_day_number
 * turns a date back into a count, which also gives the weekday. The record carries two derived
 * values that must follow its fields: leap_year, which selects the table row, and unix_valid,
 * which tells whether unix_seconds can be returned without computing it. The setters refresh or
 * clear them, while code that writes the public fields directly has to do so itself.
 */
#include "tarn/date_time.h"

#include <stdexcept>
#include <time.h>

namespace tarn {

const uint16_t date_time_cumulative_days[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

const uint8_t date_time_month_days[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

namespace {

constexpr int64_t days_to_1970 = 719528;  // day number of 1970-01-01

[[noreturn]] void invalid_date()
{
    throw std::invalid_argument("Invalid date");
}

// 2000 is a leap year and 1900 is not.
bool is_leap(int64_t y)
{
    return y % 400 == 0 || (y % 4 == 0 && y % 100 != 0);
}

// Leap years from 1 to n.
int64_t leap_days(int64_t n)
{
    return n / 4 - n / 100 + n / 400;
}

// The tables are indexed only with a month in 1..12; an unchecked record
// reads January's row instead of memory outside the tables.
unsigned month_index(unsigned m)
{
    return m >= 1 && m <= 12 ? m - 1 : 0;
}

struct civil_time {
    int64_t year;
    unsigned month, day, hour, minute, second;
};

// Gregorian date of a day count from 1970-01-01 (era arithmetic: 400-year
// cycles of 146097 days, years starting in March), exact over all of int64
// divided by 86400.
civil_time civil_from_unix(int64_t t)
{
    int64_t days;
    int64_t secs;
    if (t >= 0) {
        days = t / 86400;
        secs = t % 86400;
    } else {
        // Rounds the day down for times before 1970: t = -1 gives u = 0, hence day -1 and second
        // 86399, the last second of 1969-12-31.
        int64_t u = ~t;  // -t - 1 without overflow at INT64_MIN
        days = -(u / 86400) - 1;
        secs = 86399 - u % 86400;
    }
    // Moves the origin to 0000-03-01, which puts the leap day at the end of each counted year. For
    // t = 0, z = 719468, era = 4, doe = 135080, yoe = 369, doy = 306 and mp = 10, which gives 1
    // January 1970.
    int64_t z = days + 719468;
    // Subtracting 146096 first makes the truncating division round down for negative z, so doe
    // stays in 0..146096.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    civil_time c;
    c.day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year that began in the year before, so they
    // add one.
    c.year = yoe + era * 400 + (c.month <= 2);
    c.hour = static_cast<unsigned>(secs / 3600);
    c.minute = static_cast<unsigned>(secs % 3600 / 60);
    c.second = static_cast<unsigned>(secs % 60);
    return c;
}

}  // namespace

namespace tarn_private {

// Relies on the stored leap_year instead of working it out, so a stale flag shifts dates after
// February by one day.
int64_t date_time_day_number(const date_time& t)
{
    int64_t y = t.year;
    return 365 * y + leap_days(y - 1) + date_time_cumulative_days[t.leap_year != 0][month_index(t.month)] +
           t.day;
}

}  // namespace tarn_private

date_time date_time::now()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    date_time t;
    // Drops the remainder below 100 ns, so the value is rounded down.
    t.nanoseconds = static_cast<uint32_t>(ts.tv_nsec - ts.tv_nsec % 100);
    t.set_calendar_from_unix(ts.tv_sec);
    // set_calendar_from_unix leaves the cache alone, so it is filled here from the same clock
    // reading.
    t.unix_seconds = ts.tv_sec;
    t.unix_valid = 1;
    return t;
}

void date_time::set_tm(std::tm tm)
{
    // Range checks on the full int values: narrowing first would let
    // tm_year 65536 + 70 pass as 1970.
    int64_t y = int64_t{tm.tm_year} + 1900;
    int64_t m = int64_t{tm.tm_mon} + 1;
    bool leap = is_leap(y);
    // The month is tested before the month table is indexed with m - 1, so the order of the
    // conditions matters. All tests come before the first store, which keeps the record unchanged
    // on failure.
    if (y < 1 || y > 65535 || m < 1 || m > 12 || tm.tm_mday < 1 ||
        tm.tm_mday > date_time_month_days[leap][m - 1] || tm.tm_hour < 0 || tm.tm_hour > 23 ||
        tm.tm_min < 0 || tm.tm_min > 59 || tm.tm_sec < 0 || tm.tm_sec > 61)
        invalid_date();
    unix_valid = 0;
    nanoseconds = 0;
    year = static_cast<uint16_t>(y);
    month = static_cast<uint8_t>(m);
    day = static_cast<uint8_t>(tm.tm_mday);
    hour = static_cast<uint8_t>(tm.tm_hour);
    minute = static_cast<uint8_t>(tm.tm_min);
    second = static_cast<uint8_t>(tm.tm_sec);
    leap_year = leap;
}

date_time& date_time::set_calendar_from_unix(int64_t t)
{
    civil_time c = civil_from_unix(t);
    // The year is checked while still 64 bits wide, before it is narrowed to 16 bits.
    if (c.year < 1 || c.year > 65535 || nanoseconds > 999999999)
        invalid_date();
    year = static_cast<uint16_t>(c.year);
    month = static_cast<uint8_t>(c.month);
    day = static_cast<uint8_t>(c.day);
    hour = static_cast<uint8_t>(c.hour);
    minute = static_cast<uint8_t>(c.minute);
    second = static_cast<uint8_t>(c.second);
    update_leap_year();
    return *this;
}

// For 1970-01-02 00:00:01 this is (719529 - 719528) * 86400 + 1 = 86401. While unix_valid is set
// the fields are not read, so clear it after changing them directly.
int64_t date_time::to_unix_time()
{
    if (!unix_valid) {
        unix_seconds = (tarn_private::date_time_day_number(*this) - days_to_1970) * 86400 + hour * 3600 +
                       minute * 60 + second;
        unix_valid = 1;
    }
    return unix_seconds;
}

std::tm date_time::to_tm() const
{
    std::tm tm{};
    tm.tm_sec = second;
    tm.tm_min = minute;
    tm.tm_hour = hour;
    tm.tm_mday = day;
    tm.tm_mon = month - 1;
    tm.tm_year = year - 1900;
    tm.tm_wday = static_cast<int>(day_of_week()) - 1;
    tm.tm_yday = static_cast<int>(day_of_year()) - 1;
    tm.tm_isdst = 0;
    return tm;
}

bool date_time::set_date(uint16_t y, uint8_t m, uint8_t d)
{
    // The leap flag comes from the new year, not from the record, so 29 February is accepted for
    // 2024 and refused for 2023.
    if (!is_valid_date(y, m, d, is_leap(y)))
        return false;
    year = y;
    month = m;
    day = d;
    update_leap_year();
    unix_valid = 0;
    return true;
}

bool date_time::set_time(uint8_t h, uint8_t m, uint8_t s)
{
    if (!is_valid_time(h, m, s))
        return false;
    hour = h;
    minute = m;
    second = s;
    unix_valid = 0;
    return true;
}

// February is checked against the stored leap_year, so after a direct change of year call
// update_leap_year first.
date_time& date_time::validate()
{
    if (!is_valid_date(year, month, day, leap_year) || !is_valid_time(hour, minute, second) ||
        nanoseconds > 999999999)
        invalid_date();
    return *this;
}

bool date_time::is_valid_date(uint16_t y, uint8_t m, uint8_t d, uint8_t leap)
{
    // The month range must be tested before the table lookup, which would otherwise read outside
    // the row.
    return y != 0 && m >= 1 && m <= 12 && d >= 1 && d <= date_time_month_days[leap != 0][m - 1];
}

bool date_time::is_valid_time(uint8_t h, uint8_t m, uint8_t s)
{
    return h <= 23 && m <= 59 && s <= 61;
}

void date_time::update_leap_year()
{
    leap_year = is_leap(year);
}

unsigned date_time::day_of_year() const
{
    return date_time_cumulative_days[leap_year != 0][month_index(month)] + day;
}

unsigned date_time::day_of_week() const
{
    // Day number 719528, 1970-01-01, gives 719527 % 7 = 4 and so returns 5, a Thursday.
    int64_t w = (tarn_private::date_time_day_number(*this) - 1) % 7;
    return static_cast<unsigned>(w < 0 ? w + 7 : w) + 1;
}

unsigned date_time::days_in_month() const
{
    return date_time_month_days[leap_year != 0][month_index(month)];
}

unsigned date_time::days_in_year() const
{
    return 365u + (leap_year != 0);
}

}  // namespace tarn

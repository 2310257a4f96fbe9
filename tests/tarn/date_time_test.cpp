/*
 * Checks the date_time record: conversion to and from Unix seconds and std::tm, validation, and
 * calendar questions such as weekday and month length. The record holds calendar fields beside a
 * cached Unix time, and unix_valid says whether that cache may be used. Many tests therefore clear
 * the flag to force a real calculation, or fill the cache first to see a setter drop it. Rejected
 * input must throw or return false and leave the whole record as it was.
 */
#include "tarn/date_time.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <time.h>

using tarn::date_time;

namespace {

struct calendar {
    int64_t unix;
    unsigned year, month, day, hour, minute, second, leap;
};

// Known conversions; the far ends of the proleptic calendar included.
const calendar known[] = {
    {0, 1970, 1, 1, 0, 0, 0, 0},
    {-1, 1969, 12, 31, 23, 59, 59, 0},
    {-86400, 1969, 12, 31, 0, 0, 0, 0},
    {951782400, 2000, 2, 29, 0, 0, 0, 1},
    {4102444800, 2100, 1, 1, 0, 0, 0, 0},
    {2147483648, 2038, 1, 19, 3, 14, 8, 0},
    {4294967296, 2106, 2, 7, 6, 28, 16, 0},
    {-62135596800, 1, 1, 1, 0, 0, 0, 0},
    {253402300799, 9999, 12, 31, 23, 59, 59, 0},
    {-12219292800, 1582, 10, 15, 0, 0, 0, 0},
    {2005949145599, 65535, 12, 31, 23, 59, 59, 0},
};

void expect_fields(const date_time& t, const calendar& c)
{
    EXPECT_EQ(t.year, c.year);
    EXPECT_EQ(t.month, c.month);
    EXPECT_EQ(t.day, c.day);
    EXPECT_EQ(t.hour, c.hour);
    EXPECT_EQ(t.minute, c.minute);
    EXPECT_EQ(t.second, c.second);
    EXPECT_EQ(t.leap_year, c.leap);
}

date_time make_date_time(uint16_t y, uint8_t mo, uint8_t d, uint8_t h = 0, uint8_t mi = 0, uint8_t s = 0)
{
    date_time t;
    EXPECT_TRUE(t.set_date(y, mo, d));
    EXPECT_TRUE(t.set_time(h, mi, s));
    return t;
}

// Compares field by field, as padding bytes may differ between equal records. The cached seconds
// and their flag are included, so a failed setter that merely dropped the cache is noticed too.
bool same_record(const date_time& a, const date_time& b)
{
    return a.unix_seconds == b.unix_seconds && a.nanoseconds == b.nanoseconds && a.year == b.year &&
           a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second && a.leap_year == b.leap_year && a.unix_valid == b.unix_valid;
}

// An exception of another type is not caught here and fails the test by itself.
void expect_invalid_date(const std::function<void()>& f)
{
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid date");
    }
}

}  // namespace

TEST(DateTime, Now)
{
    // time() reads the coarse clock, which can lag a tick behind the one now() reads.
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t before = ts.tv_sec;
    date_time t = date_time::now();
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t after = ts.tv_sec;
    EXPECT_EQ(t.unix_valid, 1);
    // now() delivers nanoseconds in steps of 100.
    EXPECT_EQ(t.nanoseconds % 100, 0u);
    EXPECT_LT(t.nanoseconds, 1000000000u);
    int64_t s = t.unix_seconds;
    EXPECT_GE(s, before);
    EXPECT_LE(s, after);
    EXPECT_EQ(t.to_unix_time(), s);
    date_time c;
    c.set_calendar_from_unix(s);
    // A default record starts with a valid cache of 0 and set_calendar_from_unix does not touch
    // it. Without clearing the flag, the next line would get 0 back instead of a value worked out
    // from the fields.
    c.unix_valid = 0;
    EXPECT_EQ(c.to_unix_time(), s);
    EXPECT_EQ(c.year, t.year);
    EXPECT_EQ(c.day, t.day);
    EXPECT_EQ(c.second, t.second);
}

TEST(DateTime, KnownConversionsBothWays)
{
    for (const calendar& c : known) {
        SCOPED_TRACE(c.unix);
        date_time t;
        // Cleared first so that to_unix_time below has to compute from the calendar fields; it
        // then stores the result and sets the flag.
        t.unix_valid = 0;
        t.set_calendar_from_unix(c.unix);
        expect_fields(t, c);
        EXPECT_EQ(t.unix_valid, 0) << "left alone";
        EXPECT_EQ(t.to_unix_time(), c.unix);
        EXPECT_EQ(t.unix_valid, 1);

        // The opposite direction: the record is built from the calendar fields alone, and the
        // setters leave the cache marked invalid.
        date_time u = make_date_time(static_cast<uint16_t>(c.year), static_cast<uint8_t>(c.month),
                           static_cast<uint8_t>(c.day), static_cast<uint8_t>(c.hour),
                           static_cast<uint8_t>(c.minute), static_cast<uint8_t>(c.second));
        EXPECT_EQ(u.unix_valid, 0);
        EXPECT_EQ(u.to_unix_time(), c.unix);
    }
}

// glibc's gmtime_r and timegm use the same proleptic calendar; random points
// over years 1 to 9999.
TEST(DateTime, AgreesWithGmtime)
{
    // The fixed seed gives the same points on every run, so a failure can be repeated.
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int64_t> dist(-62135596800, 253402300799);
    for (int n = 0; n < 20000; n++) {
        int64_t s = dist(rng);
        time_t tt = static_cast<time_t>(s);
        std::tm g;
        ASSERT_NE(gmtime_r(&tt, &g), nullptr);
        date_time t;
        t.set_calendar_from_unix(s);
        // to_tm also derives the weekday and the day of the year, which the record does not store;
        // both are compared with glibc below.
        std::tm m = t.to_tm();
        ASSERT_EQ(m.tm_year, g.tm_year) << s;
        ASSERT_EQ(m.tm_mon, g.tm_mon) << s;
        ASSERT_EQ(m.tm_mday, g.tm_mday) << s;
        ASSERT_EQ(m.tm_hour, g.tm_hour) << s;
        ASSERT_EQ(m.tm_min, g.tm_min) << s;
        ASSERT_EQ(m.tm_sec, g.tm_sec) << s;
        ASSERT_EQ(m.tm_wday, g.tm_wday) << s;
        ASSERT_EQ(m.tm_yday, g.tm_yday) << s;
        date_time back;
        back.set_tm(g);
        ASSERT_EQ(back.to_unix_time(), s);
    }
}

TEST(DateTime, UnixTimesOutsideTheYearRangeThrowAndLeaveTheRecord)
{
    // The first two lie one second outside the range, before year 1 and after year 65535. The
    // extreme values would overflow if an offset were applied before the range check.
    const int64_t bad[] = {-62135596801, 2005949145600, INT64_MIN, INT64_MAX, INT64_MIN + 1};
    for (int64_t s : bad) {
        SCOPED_TRACE(s);
        date_time t = make_date_time(2024, 3, 5, 7, 8, 9);
        date_time before = t;
        expect_invalid_date([&] { t.set_calendar_from_unix(s); });
        EXPECT_TRUE(same_record(t, before));
    }
    date_time t;
    // The time 0 itself is fine; the call is refused because the nanoseconds already in the record
    // make a full second.
    t.nanoseconds = 1000000000;
    expect_invalid_date([&] { t.set_calendar_from_unix(0); });
}

TEST(DateTime, SetTm)
{
    std::tm tm{};
    // tm counts years from 1900 and months from 0, so 124 and 1 mean February 2024.
    tm.tm_year = 124;
    tm.tm_mon = 1;
    tm.tm_mday = 29;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 60;
    tm.tm_wday = 6;  // ignored
    date_time t;
    // Set to show that set_tm resets the fraction, which std::tm cannot carry.
    t.nanoseconds = 5;
    t.set_tm(tm);
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 29);
    EXPECT_EQ(t.leap_year, 1);
    EXPECT_EQ(t.nanoseconds, 0u);
    EXPECT_EQ(t.unix_valid, 0);
    // A leap second counts as one more second: 2024-03-01T00:00:00.
    EXPECT_EQ(t.to_unix_time(), 1709251200);
}

// Each value would pass if it were narrowed into the 8- or 16-bit field first.
TEST(DateTime, SetTmValidatesBeforeNarrowing)
{
    std::tm good{};
    good.tm_year = 70;
    good.tm_mon = 0;
    good.tm_mday = 1;
    struct {
        // A pointer to member lets a table row name the field it spoils; the other fields keep
        // their good values. For example, a tm_year of 65606 plus 1900 is 67506, which cut to 16
        // bits is 1970, and a tm_mday of 257 cut to 8 bits is 1.
        int std::tm::*field;
        int value;
    } cases[] = {
        {&std::tm::tm_year, 65536 + 70},
        {&std::tm::tm_year, -1900},
        {&std::tm::tm_year, 65536 - 1900},
        {&std::tm::tm_year, INT_MAX},
        {&std::tm::tm_mon, 256},
        {&std::tm::tm_mon, -1},
        {&std::tm::tm_mday, 257},
        {&std::tm::tm_mday, 0},
        {&std::tm::tm_mday, 32},
        {&std::tm::tm_hour, 256},
        {&std::tm::tm_hour, 24},
        {&std::tm::tm_min, 256 + 5},
        {&std::tm::tm_sec, 256},
        {&std::tm::tm_sec, 62},
        {&std::tm::tm_sec, -1},
    };
    for (const auto& c : cases) {
        std::tm tm = good;
        tm.*c.field = c.value;
        date_time t = make_date_time(2024, 3, 5, 7, 8, 9);
        t.nanoseconds = 42;
        // Fills the cache, so the comparison below also proves that a rejected set_tm does not
        // invalidate it.
        t.to_unix_time();
        date_time before = t;
        expect_invalid_date([&] { t.set_tm(tm); });
        EXPECT_TRUE(same_record(t, before)) << c.value;
    }
    // Every field is within its own limits here; only the combination fails, since 2023 has no
    // February 29.
    std::tm feb = good;
    feb.tm_year = 123;
    feb.tm_mon = 1;
    feb.tm_mday = 29;
    date_time t;
    expect_invalid_date([&] { t.set_tm(feb); });
}

TEST(DateTime, SetDateAndSetTime)
{
    date_time t = make_date_time(2023, 1, 31);
    // With the cache valid beforehand, same_record can tell whether a refused date cleared it.
    t.to_unix_time();
    date_time before = t;
    struct {
        uint16_t y;
        uint8_t m, d;
    } bad[] = {{2023, 2, 29}, {2024, 13, 1}, {2024, 0, 1}, {2024, 1, 0}, {0, 1, 1}, {2023, 4, 31}, {1900, 2, 29}};
    for (const auto& b : bad) {
        EXPECT_FALSE(t.set_date(b.y, b.m, b.d)) << b.y << '-' << int(b.m) << '-' << int(b.d);
        EXPECT_TRUE(same_record(t, before));
    }
    EXPECT_TRUE(t.set_date(2024, 2, 29));
    EXPECT_EQ(t.leap_year, 1);
    EXPECT_EQ(t.unix_valid, 0);
    EXPECT_TRUE(t.set_date(2000, 2, 29));
    EXPECT_TRUE(t.set_date(65535, 12, 31));

    // The cache is filled again so that the cleared flag after set_time can only come from
    // set_time.
    t.to_unix_time();
    // Seconds up to 61 are accepted, and 62 is the first value refused.
    EXPECT_TRUE(t.set_time(23, 59, 61));
    EXPECT_EQ(t.unix_valid, 0);
    t.to_unix_time();
    before = t;
    EXPECT_FALSE(t.set_time(24, 0, 0));
    EXPECT_FALSE(t.set_time(0, 60, 0));
    EXPECT_FALSE(t.set_time(0, 0, 62));
    EXPECT_TRUE(same_record(t, before));

    EXPECT_TRUE(date_time::is_valid_date(2023, 2, 29, 1)) << "the caller's leap flag rules";
    EXPECT_FALSE(date_time::is_valid_date(2024, 2, 29, 0));
    EXPECT_TRUE(date_time::is_valid_time(23, 59, 61));
}

TEST(DateTime, Validate)
{
    date_time t = make_date_time(2024, 3, 5);
    // validate returns the record itself, so calls can be chained.
    EXPECT_EQ(&t.validate(), &t);
    t.nanoseconds = 999999999;
    t.validate();
    t.nanoseconds = 1000000000;
    expect_invalid_date([&] { t.validate(); });
    t.nanoseconds = 0;
    t.year = 2023;  // leap flag not recomputed: Feb 29 would pass with it
    t.month = 2;
    t.day = 29;
    t.update_leap_year();
    expect_invalid_date([&] { t.validate(); });
    // The day is repaired before the hour is spoiled, so that each check has a single cause; the
    // same is done for the year below.
    t.day = 28;
    t.hour = 24;
    expect_invalid_date([&] { t.validate(); });
    t.hour = 0;
    t.year = 0;
    expect_invalid_date([&] { t.validate(); });
}

TEST(DateTime, LeapYearRule)
{
    date_time t;
    // Centuries are leap years only when divisible by 400. Year 0 follows the rule as well,
    // although set_date refuses it.
    const struct {
        uint16_t year;
        uint8_t leap;
    } cases[] = {{1900, 0}, {2000, 1}, {2023, 0}, {2024, 1}, {2100, 0}, {2400, 1}, {0, 1}};
    for (const auto& c : cases) {
        t.year = c.year;
        t.update_leap_year();
        EXPECT_EQ(t.leap_year, c.leap) << c.year;
    }
}

TEST(DateTime, CalendarQuestions)
{
    // Weekdays run from 1 for Sunday to 7 for Saturday, so Thursday 1970-01-01 is 5.
    EXPECT_EQ(make_date_time(1970, 1, 1).day_of_week(), 5u);
    EXPECT_EQ(make_date_time(2000, 1, 1).day_of_week(), 7u);
    EXPECT_EQ(make_date_time(2024, 3, 3).day_of_week(), 1u);  // a Sunday
    EXPECT_EQ(make_date_time(1, 1, 1).day_of_week(), 2u);     // a Monday
    EXPECT_EQ(make_date_time(2024, 12, 31).day_of_year(), 366u);
    EXPECT_EQ(make_date_time(2023, 12, 31).day_of_year(), 365u);
    EXPECT_EQ(make_date_time(1900, 2, 1).days_in_month(), 28u);
    EXPECT_EQ(make_date_time(2000, 2, 1).days_in_month(), 29u);
    EXPECT_EQ(make_date_time(2024, 4, 1).days_in_month(), 30u);
    EXPECT_EQ(make_date_time(2024, 1, 1).days_in_year(), 366u);
    EXPECT_EQ(make_date_time(2100, 1, 1).days_in_year(), 365u);
    // Day numbers count from year 0, a leap year of 366 days, so the first day of year 1 is 366.
    // The 719162 days from there to 1970 give 719528.
    EXPECT_EQ(tarn::tarn_private::date_time_day_number(make_date_time(1, 1, 1)), 366);
    EXPECT_EQ(tarn::tarn_private::date_time_day_number(make_date_time(1970, 1, 1)), 719528);
}

TEST(DateTime, ToTm)
{
    std::tm tm = make_date_time(2024, 3, 1, 7, 8, 9).to_tm();
    EXPECT_EQ(tm.tm_mon, 2);
    EXPECT_EQ(tm.tm_year, 124);
    // tm_yday starts at 0: 31 days of January and 29 of February precede March 1, giving 60.
    // tm_wday also starts at 0, so Friday is 5, one less than day_of_week returns.
    EXPECT_EQ(tm.tm_yday, 60);
    EXPECT_EQ(tm.tm_wday, 5);
    EXPECT_EQ(tm.tm_mday, 1);
    EXPECT_EQ(tm.tm_hour, 7);
    EXPECT_EQ(tm.tm_min, 8);
    EXPECT_EQ(tm.tm_sec, 9);
    EXPECT_EQ(tm.tm_isdst, 0);
}

TEST(DateTime, CacheFollowsTheSetters)
{
    date_time t;
    EXPECT_EQ(t.to_unix_time(), 0) << "default record is the epoch";
    // The fields now say January 2 while the cache still says 0, and the cache wins until its flag
    // is cleared.
    t.set_calendar_from_unix(86400);
    EXPECT_EQ(t.to_unix_time(), 0) << "set_calendar_from_unix leaves the cache";
    t.unix_valid = 0;
    EXPECT_EQ(t.to_unix_time(), 86400);
    // set_time clears the flag by itself, so the new second shows up at once: 86400 + 1.
    EXPECT_TRUE(t.set_time(0, 0, 1));
    EXPECT_EQ(t.to_unix_time(), 86401);
}

// The calendar operations must not read outside their tables for a record
// that was filled field by field and never validated.
TEST(DateTime, UnvalidatedRecordStaysInBounds)
{
    // Only the weekday's range is checked; the other calls merely have to return, whatever they
    // compute from such fields.
    date_time t;
    t.month = 200;
    t.leap_year = 7;
    t.year = 0;
    t.unix_valid = 0;
    (void)t.day_of_year();
    (void)t.days_in_month();
    unsigned w = t.day_of_week();
    EXPECT_GE(w, 1u);
    EXPECT_LE(w, 7u);
    (void)t.to_unix_time();
    (void)t.to_tm();
}

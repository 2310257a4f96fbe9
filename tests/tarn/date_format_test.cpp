/*
 * Checks the text that date_time produces through its three format languages: percent conversions,
 * letter-run patterns and single letters. Most tests format one sample record against a table of
 * expected strings, then probe edges such as midnight, long years and stray escapes. The ISO week
 * test walks the calendar day by day and compares the library with a second calculation kept here.
 * The last test feeds out-of-range fields, which the formatters must survive.
 */
#include "tarn/date_time.h"

#include <gtest/gtest.h>

#include <string>

using tarn::date_time;

namespace {

// A rejected date or time is reported as a failure but does not stop the test, which goes on with
// whatever the record then holds.
date_time make(uint16_t y, uint8_t mo, uint8_t d, uint8_t h = 0, uint8_t mi = 0, uint8_t s = 0, uint32_t ns = 0)
{
    date_time t;
    EXPECT_TRUE(t.set_date(y, mo, d));
    EXPECT_TRUE(t.set_time(h, mi, s));
    t.nanoseconds = ns;
    return t;
}

// 2024-03-05 07:08:09.012345678 UTC: a Tuesday, day 65, ISO week 10.
date_time sample()
{
    return make(2024, 3, 5, 7, 8, 9, 12345678);
}

struct format_case {
    const char* format;
    const char* expected;
};

}  // namespace

TEST(DateFormat, Percent)
{
    // %U counts weeks from the first Sunday and %W from the first Monday. The sample is day 64
    // counted from zero and a Tuesday, so %U is (64 + 7 - 2) / 7 = 9 and %W is (64 + 7 - 1) / 7 =
    // 10. An unknown conversion such as %q disappears, while a lone % at the end is kept.
    const format_case cases[] = {
        {"%Y-%m-%dT%H:%M:%SZ", "2024-03-05T07:08:09Z"},
        {"%c", "Tue Mar 05 07:08:09 2024"},
        {"%e|%I|%p|%j|%u|%w", " 5|07|AM|065|2|2"},
        {"%q%Y", "2024"},
        {"50%", "50%"},
        {"%a %A %b %h %B", "Tue Tuesday Mar Mar March"},
        {"%C %y %G %g %V", "20 24 2024 24 10"},
        {"%D|%x|%F", "03/05/24|03/05/24|2024-03-05"},
        {"%r|%R|%T|%X", "07:08:09 AM|07:08|07:08:09|07:08:09"},
        {"%U %W", "09 10"},
        {"%z %Z %%", "+0000 GMT %"},
        {"a%nb%tc", "a\nb\tc"},
        {"", ""},
    };
    date_time t = sample();
    for (const format_case& c : cases)
        EXPECT_EQ(t.format_percent(c.format), c.expected) << c.format;
    // The length is given because a plain literal would end at the NUL. The percent sign stays,
    // the NUL is dropped, and the x after it is ordinary text, not the %x date.
    EXPECT_EQ(t.format_percent(tarn::string("%\0x", 3)), "%x") << "NUL after %";
    // On the 12-hour clock both hour 0 and hour 12 print as 12, and only the AM or PM mark tells
    // them apart; 23 becomes 11.
    EXPECT_EQ(make(2024, 3, 5, 0).format_percent("%I %p"), "12 AM");
    EXPECT_EQ(make(2024, 3, 5, 12).format_percent("%I %p"), "12 PM");
    EXPECT_EQ(make(2024, 3, 5, 23).format_percent("%I %p"), "11 PM");
}

TEST(DateFormat, ReadyFormats)
{
    const char* expected[8] = {
        "2024-03-05T07:08:09+00:00",     "2024-03-05T07:08:09+00:00",     "2024-03-05T07:08:09Z",
        "2024-03-05T07:08:09+00:00",     "Tue, 05 Mar 2024 07:08:09 +0000", "Tue, 05 Mar 2024 07:08:09 +0000",
        "Tue, 05 Mar 24 07:08:09 +0000", "Tue, 05 Mar 2024 07:08:09 GMT",
    };
    date_time t = sample();
    for (int k = 0; k < 8; k++)
        EXPECT_EQ(t.format_percent(tarn::date_time_ready_formats[k]), expected[k]) << k;
}

TEST(DateFormat, LongYears)
{
    // %Y pads to four digits but does not cut longer years. %C is the year divided by 100 and %y
    // the remainder: 12345 gives 123 and 45, and 7 gives 00 and 07.
    date_time t = make(12345, 6, 7);
    EXPECT_EQ(t.format_percent("%Y %C %y"), "12345 123 45");
    EXPECT_EQ(make(7, 1, 9).format_percent("%Y %C %y"), "0007 00 07");
}

TEST(DateFormat, Pattern)
{
    // A run of letters takes the longest field that fits, and the rest is read again: "ddddd" is
    // dddd then d, giving "Tuesday5". A single leftover y or z is printed as it stands. Quotes
    // hold literal text, an empty pair outside them prints one quote, and an unclosed quote runs
    // to the end.
    const format_case cases[] = {
        {"dddd, d MMMM yyyy h:mm:ss.zzz ap", "Tuesday, 5 March 2024 7:08:09.012 am"},
        {"dddd, d MMMM yyyy h:mm:ss.zzz", "Tuesday, 5 March 2024 7:08:09.012"},
        {"HH", "HH"},
        {"z", "12"},
        {"zz", "12z"},
        {"ddd dd MMM MM M", "Tue 05 Mar 03 3"},
        {"yyy|yyyyy|yy|y", "24y|2024y|24|y"},
        {"hh AP", "07 AM"},
        {"m s A a", "8 9 A a"},
        {"ddddd", "Tuesday5"},
        {"'day' d", "day 5"},
        {"''d", "'5"},
        {"'it''s'", "its"},
        {"d'", "5'"},
        {"'open d", "open d"},
        {"'ap' h", "ap 7"},
    };
    date_time t = sample();
    for (const format_case& c : cases)
        EXPECT_EQ(t.format_pattern(c.format), c.expected) << c.format;
    EXPECT_EQ(make(2024, 3, 5, 0).format_pattern("h ap"), "12 am");
    // An ap or AP anywhere in the pattern switches h and hh to the 12-hour clock, so hour 13 is 01
    // here and 13 in the next check.
    EXPECT_EQ(make(2024, 3, 5, 13).format_pattern("hh AP"), "01 PM");
    EXPECT_EQ(make(2024, 3, 5, 13).format_pattern("hh"), "13");
}

TEST(DateFormat, Milliseconds)
{
    const struct {
        uint32_t ms;
        const char *z, *zzz;
    } cases[] = {{0, "0", "000"}, {5, "5", "005"}, {10, "10", "010"}, {99, "99", "099"}, {100, "100", "100"},
                 {999, "999", "999"}};
    for (const auto& c : cases) {
        // The added 999999 ns is just short of one more millisecond, so the output must be cut and
        // not rounded: 999 ms would otherwise print as 1000.
        date_time t = make(2024, 1, 1, 0, 0, 0, c.ms * 1000000 + 999999);
        EXPECT_EQ(t.format_pattern("z"), c.z);
        EXPECT_EQ(t.format_pattern("zzz"), c.zzz);
    }
}

TEST(DateFormat, Letters)
{
    // u prints whole microseconds without padding: 12345678 ns gives 12345. A backslash makes the
    // next character literal, and one at the very end is dropped, so "ab\" gives am and a plain b.
    // Here z counts days from 1: 31 + 29 + 5 = 65.
    const format_case cases[] = {
        {"D, d M Y H:i:s O", "Tue, 05 Mar 2024 07:08:09 +0000"},
        {"jS \\o\\f F", "5th of March"},
        {"c", "2024-03-05T07:08:09+00:00"},
        {"u", "12345"},
        {"B", "338"},
        {"ab\\", "amb"},
        {"A a G g H h I Z", "AM am 7 7 07 07 0 0"},
        {"l N n m L t w z", "Tuesday 2 3 03 1 31 2 65"},
        {"o-W e T P", "2024-10 GMT GMT +00:00"},
        {"r", "Tue, 05 Mar 2024 07:08:09 +0000"},
        {"y U", "24 1709622489"},
        {"CEJKQRVXbfkpqvx-", "CEJKQRVXbfkpqvx-"},
    };
    date_time t = sample();
    for (const format_case& c : cases)
        EXPECT_EQ(t.format_letters(c.format), c.expected) << c.format;

    date_time before_1970 = make(1969, 12, 31, 23, 59, 59);
    EXPECT_EQ(before_1970.format_letters("U"), "-1");
    EXPECT_EQ(before_1970.unix_valid, 1) << "U fills the cache";
    // B splits the day into 1000 parts of 86.4 seconds on a clock one hour ahead of UTC. 23:00:00
    // UTC is therefore midnight and prints 000, and one second earlier is 86399 / 86.4, cut to
    // 999.
    EXPECT_EQ(make(2024, 3, 5, 23, 0, 0).format_letters("B"), "000");
    EXPECT_EQ(make(2024, 3, 5, 22, 59, 59).format_letters("B"), "999");
    EXPECT_EQ(make(2024, 3, 5, 12).format_letters("g h A"), "12 12 PM");
}

TEST(DateFormat, OrdinalSuffixes)
{
    // 11, 12 and 13 take "th" although they end in 1, 2 and 3; 21, 22 and 23 follow the last digit
    // again.
    const struct {
        uint8_t day;
        const char* suffix;
    } cases[] = {{1, "st"},  {2, "nd"},  {3, "rd"},  {4, "th"},  {10, "th"}, {11, "th"}, {12, "th"},
                 {13, "th"}, {20, "th"}, {21, "st"}, {22, "nd"}, {23, "rd"}, {30, "th"}, {31, "st"}};
    for (const auto& c : cases)
        EXPECT_EQ(make(2024, 1, c.day).format_letters("S"), c.suffix) << int(c.day);
}

TEST(DateFormat, IsoWeeks)
{
    // 2021-01-03 is a Sunday whose week has its Thursday on 2020-12-31, so it still belongs to
    // 2020. 2024-12-30 is a Monday whose Thursday is 2025-01-02, so it already belongs to 2025.
    EXPECT_EQ(make(2021, 1, 3).format_percent("%G-W%V"), "2020-W53");
    EXPECT_EQ(make(2024, 12, 30).format_percent("%G-W%V"), "2025-W01");
    EXPECT_EQ(make(2015, 12, 31).format_percent("%G-W%V"), "2015-W53");
    EXPECT_EQ(make(2026, 1, 1).format_percent("%G-W%V"), "2026-W01");
    EXPECT_EQ(make(1, 1, 1).format_percent("%G-W%V"), "0001-W01");
    EXPECT_EQ(make(9999, 12, 31).format_letters("o-\\WW"), "9999-W52");
}

namespace {

// Independent ISO 8601 calendar: the week belongs to the year of its
// Thursday, and counts from that year's first Thursday.
struct civil {
    int64_t y;
    unsigned m, d;
};

// Days since 1970-01-01. Years are taken to start in March, which puts the leap day last, and are
// grouped in eras of 400 years or 146097 days. For 1970-01-01 the shifted year is 1969, era 4,
// year 369 of the era, day 306: 584388 + 135080 - 719468 = 0.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: April
    // gives 155 / 5 = 31.
    int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int64_t year_of_day(int64_t z)
{
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    // The divisions take out the leap days so that dividing by 365 cannot overshoot near a year's
    // end.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    // Months 10 and 11 of the March-based year are January and February, which belong to the next
    // calendar year.
    return yoe + era * 400 + (mp >= 10);
}

}  // namespace

// Every day of years 1 to 9999 against the independent computation; the
// formatters' text on the days where weeks change years.
TEST(DateFormat, IsoWeeksAgreeWithIso8601Everywhere)
{
    const unsigned month_days[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                        {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
    date_time t;
    int64_t z = days_from_civil(1, 1, 1);
    int mismatches = 0;
    // The limit is tested once per year, so a broken year can report more than five mismatches
    // before the walk stops.
    for (unsigned y = 1; y <= 9999 && mismatches < 5; y++) {
        // The fields are written directly, so the leap flag must be refreshed by hand; it also
        // selects the row of month_days below.
        t.year = static_cast<uint16_t>(y);
        t.update_leap_year();
        for (unsigned m = 1; m <= 12; m++) {
            t.month = static_cast<uint8_t>(m);
            for (unsigned d = 1; d <= month_days[t.leap_year][m - 1]; d++, z++) {
                t.day = static_cast<uint8_t>(d);
                // Days since Monday. The second modulo is needed because z is negative before
                // 1970: z = -4, a Sunday, gives -1, then 6.
                int64_t monday0 = ((z + 3) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
                int64_t thursday = z - monday0 + 3;
                int64_t iso_year = year_of_day(thursday);
                int64_t iso_week = (thursday - days_from_civil(iso_year, 1, 1)) / 7 + 1;
                auto got = tarn::tarn_private::date_time_iso_week(t);
                if (got.year != iso_year || got.week != iso_week) {
                    ADD_FAILURE() << y << '-' << m << '-' << d << ": got " << got.year << "-W" << got.week
                                  << ", ISO " << iso_year << "-W" << iso_week;
                    mismatches++;
                }
                // Only the first three and last three days of a year can fall in another ISO year;
                // the window adds one day on each side.
                if ((m == 1 && d <= 4) || (m == 12 && d >= 28)) {
                    char expected[48];
                    snprintf(expected, sizeof expected, "%04lld-%02lld", static_cast<long long>(iso_year),
                             static_cast<long long>(iso_week));
                    tarn::string got_percent = t.format_percent("%G-%V");
                    if (got_percent != expected) {
                        ADD_FAILURE() << y << '-' << m << '-' << d << ": %G-%V gave " << got_percent;
                        mismatches++;
                    }
                }
            }
        }
    }
    // z moved one step per day, so this shows that the walk missed no day and that the month table
    // agrees with days_from_civil.
    EXPECT_EQ(z, days_from_civil(10000, 1, 1));
}

// Fields outside their ranges must not index the name tables out of bounds.
TEST(DateFormat, UnvalidatedRecordPrintsWithoutReadingOutOfBounds)
{
    date_time t;
    t.month = 13;
    EXPECT_EQ(t.format_percent("%b %B"), "? ?");
    EXPECT_EQ(t.format_pattern("MMM MMMM"), "? ?");
    EXPECT_EQ(t.format_letters("M F"), "? ?");
    // The output is ignored here: the calls only have to return, and a memory checker can see any
    // read past a table.
    for (uint8_t month : {0, 13, 255}) {
        t.month = month;
        for (uint16_t year : {0, 1, 65535}) {
            t.year = year;
            t.leap_year = 200;
            t.day = 255;
            t.hour = 255;
            (void)t.format_percent("%a%A%b%B%c%G%V%u%U%w%W%j%I");
            (void)t.format_pattern("ddd dddd MMM MMMM h AP");
            (void)t.format_letters("DlFMNoWwztSBgU");
        }
    }
}

// UTCTime and GeneralizedTime texts to and from seconds since 1970 in the
// proleptic Gregorian calendar.
#include "crypto/asn1/asn1.h"

namespace {

// Converts by way of a day number. Formatting splits the seconds into a day and a second of that
// day, then the day into a civil date; parsing reads pairs of digits and goes the opposite way.
// Day and era quotients round down, so times before 1970 need no separate path: -1 is day -1,
// second 86399. The parsers check neither digits nor ranges, so the caller must pass text of the
// right form.
int64_t floor_div(int64_t a, int64_t b) noexcept
{
    int64_t q = a / b;
    return q - ((a % b) != 0 && ((a < 0) != (b < 0)));
}

// Days since 1970-01-01 of a civil date, counting in 400-year eras that
// start on 1 March so that the leap day ends each year.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) noexcept
{
    // January and February belong to the year that began the previous March.
    y -= m <= 2;
    int64_t era = floor_div(y, 400);
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 era is 4, yoe 369 and doy 306, so 584388 + 135080 - 719468 gives 0.
    return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t* y, unsigned* m, unsigned* d) noexcept
{
    z += 719468;
    int64_t era = floor_div(z, 146097);
    int64_t doe = z - era * 146097;
    // The last term matters only on the era's final day: doe 146096 gives 145999 / 365 = 399,
    // where 146000 would give 400.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    *d = unsigned(doy - (153 * mp + 2) / 5 + 1);
    *m = unsigned(mp < 10 ? mp + 3 : mp - 9);
    *y = yoe + era * 400 + (*m <= 2);
}

char* put2(char* out, unsigned v) noexcept
{
    out[0] = char('0' + v / 10 % 10);
    out[1] = char('0' + v % 10);
    return out + 2;
}

unsigned digits2(const char* t) noexcept
{
    return unsigned(t[0] - '0') * 10 + unsigned(t[1] - '0');
}

int64_t seconds_of(int64_t year, const char* t) noexcept
{
    int64_t days = days_from_civil(year, digits2(t), digits2(t + 2));
    return days * 86400 + digits2(t + 4) * 3600 + digits2(t + 6) * 60 + digits2(t + 8);
}

}  // namespace

void der_time_format(char* out, int64_t seconds, int four_digit) noexcept
{
    int64_t days = floor_div(seconds, 86400);
    int64_t sod = seconds - days * 86400;
    int64_t year;
    unsigned month, day;
    civil_from_days(days, &year, &month, &day);
    if (four_digit) {
        out = put2(out, unsigned(year / 100));
        out = put2(out, unsigned(year % 100));
    } else {
        // Adding 100 keeps a negative year's remainder in range: -1 gives 99.
        out = put2(out, unsigned((year % 100 + 100) % 100));
    }
    out = put2(out, month);
    out = put2(out, day);
    out = put2(out, unsigned(sod / 3600));
    out = put2(out, unsigned(sod / 60 % 60));
    out = put2(out, unsigned(sod % 60));
    *out = 'Z';
}

// Fills all 13 characters, ending in Z with no terminating NUL.
void der_utc_time_format(char out[13], int64_t seconds) noexcept
{
    der_time_format(out, seconds, 0);
}

void der_generalized_time_format(char out[15], int64_t seconds) noexcept
{
    der_time_format(out, seconds, 1);
}

int64_t der_utc_time_parse(const char* text) noexcept
{
    unsigned yy = digits2(text);
    // The two-digit window is 1950 to 2049: 50 reads as 1950, 49 as 2049.
    return seconds_of(yy >= 50 ? 1900 + yy : 2000 + yy, text + 2);
}

int64_t der_generalized_time_parse(const char* text) noexcept
{
    return seconds_of(int64_t(digits2(text)) * 100 + digits2(text + 2), text + 4);
}

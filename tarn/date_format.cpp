// The three date-time formatters. English names, UTC designators only; no
// locale, time zone or environment is consulted.
#include "tarn/date_time.h"

#include <charconv>

namespace tarn {

const char* const date_time_month_names[12] = {"January", "February", "March",     "April",
                                               "May",     "June",     "July",      "August",
                                               "September", "October", "November", "December"};
const char* const date_time_month_abbrevs[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const date_time_weekday_names[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                "Thursday", "Friday", "Saturday"};
const char* const date_time_weekday_abbrevs[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// The zone parts (+00:00, Z, +0000, GMT) are literal text, correct because the record holds UTC.
// Entries 0, 1 and 3 are identical and entry 6 prints a two-digit year, so the position matters to
// code that picks a format by index.
const char* const date_time_ready_formats[8] = {
    "%Y-%m-%dT%H:%M:%S+00:00",     "%Y-%m-%dT%H:%M:%S+00:00",     "%Y-%m-%dT%H:%M:%SZ",
    "%Y-%m-%dT%H:%M:%S+00:00",     "%a, %d %b %Y %H:%M:%S +0000", "%a, %d %b %Y %H:%M:%S +0000",
    "%a, %d %b %y %H:%M:%S +0000", "%a, %d %b %Y %H:%M:%S GMT",
};

namespace {

// The % operator keeps the sign of the dividend, so -1 % 7 is -1; adding 7 turns that into 6. The
// result is therefore 0..6 and can index the weekday tables.
int64_t pmod7(int64_t v)
{
    int64_t r = v % 7;
    return r < 0 ? r + 7 : r;
}

int64_t leap_days(int64_t n)
{
    return n / 4 - n / 100 + n / 400;
}

// Facts every formatter derives from the record.
struct date_facts {
    int64_t weekday;      // Sunday = 0
    int64_t iso_weekday;  // Monday = 0
    int64_t yday;         // 1 .. 366
};

// Day number 366 is 0001-01-01, a Monday: (366 - 1) % 7 gives 1 with Sunday = 0, and (366 + 5) % 7
// gives 0 with Monday = 0. The two offsets must stay in step, since the week numbers rely on both.
// The leap_year flag must match the year, because the day number and the day of the year both read
// it.
date_facts facts_of(const date_time& t)
{
    int64_t d = tarn_private::date_time_day_number(t);
    return {pmod7(d - 1), pmod7(d + 5), t.day_of_year()};
}

// A record that failed validation still prints: an unknown month gets "?",
// as the C library's strftime does. Weekdays are always 0..6.
const char* month_name(const char* const* table, unsigned month)
{
    return month >= 1 && month <= 12 ? table[month - 1] : "?";
}

// The width is a minimum: 7 at width 2 gives "07", while 655 at width 2 stays "655". The 24-byte
// buffer holds the longest int64_t, 20 characters with its sign, so the to_chars result needs no
// error check.
void put_number(std::string& out, int64_t v, int width = 1, char pad = '0')
{
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    int n = static_cast<int>(r.ptr - buf);
    if (n < width)
        out.append(static_cast<size_t>(width - n), pad);
    out.append(buf, r.ptr);
}

// Hours 0 and 12 both give 12, and 13 gives 1.
int64_t hour12(unsigned hour)
{
    return hour % 12 == 0 ? 12 : hour % 12;
}

const char* am_pm(unsigned hour, bool upper)
{
    if (hour < 12)
        return upper ? "AM" : "am";
    return upper ? "PM" : "pm";
}

// Declared early because percent and percent_sub call each other.
void percent(const date_time& t, std::string& out, const char* f, size_t n);

// Expands a composite directive by running a fixed format through percent and appending to the
// same output. The formats passed here contain no composite directives themselves, so the
// recursion ends after one level; a new one must keep to that.
void percent_sub(const date_time& t, std::string& out, const char* sub)
{
    percent(t, out, sub, std::char_traits<char>::length(sub));
}

// Works on a pointer and length, so a NUL inside the format is ordinary text and does not end the
// scan. Output is only appended, which lets nested calls share the string.
void percent(const date_time& t, std::string& out, const char* f, size_t n)
{
    const date_facts fa = facts_of(t);
    for (size_t k = 0; k < n; k++) {
        if (f[k] != '%') {
            out += f[k];
            continue;
        }
        // A lone % at the very end has no directive letter and is printed as it is; this test also
        // keeps the read of the next character inside the format.
        if (k + 1 == n) {
            out += '%';
            break;
        }
        char c = f[++k];
        switch (c) {
        // A % followed by a NUL character prints the % and swallows the NUL.
        case '\0': out += '%'; break;
        case 'a': out += date_time_weekday_abbrevs[fa.weekday]; break;
        case 'A': out += date_time_weekday_names[fa.weekday]; break;
        case 'b':
        case 'h': out += month_name(date_time_month_abbrevs, t.month); break;
        case 'B': out += month_name(date_time_month_names, t.month); break;
        case 'c': percent_sub(t, out, "%a %b %d %H:%M:%S %Y"); break;
        // The width is only a minimum, so years from 10000 on give three digits: 65535 prints 655.
        case 'C': put_number(out, t.year / 100, 2); break;
        case 'd': put_number(out, t.day, 2); break;
        case 'D':
        case 'x': percent_sub(t, out, "%m/%d/%y"); break;
        case 'e': put_number(out, t.day, 2, ' '); break;
        case 'F': percent_sub(t, out, "%Y-%m-%d"); break;
        // The week-numbering year can differ from the calendar year around New Year: 2024-12-30
        // prints 25 here but 24 for %y.
        case 'g': put_number(out, tarn_private::date_time_iso_week(t).year % 100, 2); break;
        case 'G': put_number(out, tarn_private::date_time_iso_week(t).year, 4); break;
        case 'H': put_number(out, t.hour, 2); break;
        case 'I': put_number(out, hour12(t.hour), 2); break;
        case 'j': put_number(out, fa.yday, 3); break;
        case 'm': put_number(out, t.month, 2); break;
        case 'M': put_number(out, t.minute, 2); break;
        case 'n': out += '\n'; break;
        case 'p': out += am_pm(t.hour, true); break;
        case 'r': percent_sub(t, out, "%I:%M:%S %p"); break;
        case 'R': percent_sub(t, out, "%H:%M"); break;
        case 'S': put_number(out, t.second, 2); break;
        case 't': out += '\t'; break;
        case 'T':
        case 'X': percent_sub(t, out, "%H:%M:%S"); break;
        case 'u': put_number(out, fa.iso_weekday + 1); break;
        // Counts the Sundays up to and including this day; days before the first Sunday are in
        // week 00. Saturday 2024-01-06 gives (6 - 1 + 7 - 6) / 7 = 0, and Sunday 2024-01-07 gives
        // (7 - 1 + 7 - 0) / 7 = 1.
        case 'U': put_number(out, (fa.yday - 1 + 7 - fa.weekday) / 7, 2); break;
        case 'V': put_number(out, tarn_private::date_time_iso_week(t).week, 2); break;
        case 'w': put_number(out, fa.weekday); break;
        // The same count with Mondays: Monday 2024-01-01 gives (1 - 1 + 7 - 0) / 7 = 1.
        case 'W': put_number(out, (fa.yday - 1 + 7 - fa.iso_weekday) / 7, 2); break;
        case 'y': put_number(out, t.year % 100, 2); break;
        case 'Y': put_number(out, t.year, 4); break;
        case 'z': out += "+0000"; break;
        case 'Z': out += "GMT"; break;
        case '%': out += '%'; break;
        default: break;  // unknown directive: the pair is dropped
        }
    }
}

// Longest run of a pattern letter that the pattern table names.
size_t pattern_run(char c, size_t run)
{
    // A result of 0 means the letter is literal text. A run above the limit is split by the
    // caller: "ddddd" is taken as four letters and then one. For y only 2 and 4 are taken, so
    // "yyy" prints the two-digit year followed by a literal y.
    size_t max = 0;
    switch (c) {
    case 'd':
    case 'M': max = 4; break;
    case 'h':
    case 'm':
    case 's': max = 2; break;
    case 'z': max = 3; break;
    case 'y': return run >= 4 ? 4 : run >= 2 ? 2 : 0;
    default: return 0;
    }
    return run < max ? run : max;
}

// True when "AP" or "ap" occurs outside quoted text.
bool pattern_uses_12_hours(const std::string& f)
{
    for (size_t k = 0; k < f.size(); k++) {
        if (f[k] == '\'') {
            size_t close = f.find('\'', k + 1);
            // An unclosed quote makes the rest of the format literal, so no marker can follow it.
            // format_pattern treats such a quote the same way, and the two scans must agree.
            if (close == std::string::npos)
                return false;
            k = close;
        } else if (k + 1 < f.size() && ((f[k] == 'A' && f[k + 1] == 'P') || (f[k] == 'a' && f[k + 1] == 'p'))) {
            return true;
        }
    }
    return false;
}

// The record is not const because the U letter may fill its Unix-seconds cache. Unlike in percent,
// an unknown letter is printed as itself.
void letters(date_time& t, std::string& out, const std::string& f)
{
    const date_facts fa = facts_of(t);
    for (size_t k = 0; k < f.size(); k++) {
        char c = f[k];
        // A backslash prints the next character unchanged; at the end of the format it prints
        // nothing.
        if (c == '\\') {
            if (++k < f.size())
                out += f[k];
            continue;
        }
        switch (c) {
        case 'A': out += am_pm(t.hour, true); break;
        case 'a': out += am_pm(t.hour, false); break;
        case 'B': {
            // Biel mean time (UTC+1), 1000 beats a day: floor(seconds / 86.4).
            int64_t s = (t.hour + 1) % 24 * 3600 + t.minute * 60 + t.second;
            // Multiplying by 10 and dividing by 864 is the division by 86.4 in whole numbers. Noon
            // UTC is 13:00 in Biel, 46800 seconds, which gives 541.
            put_number(out, s * 10 / 864, 3);
            break;
        }
        // The T is quoted with a backslash because a bare T would print GMT. The nested format has
        // no c of its own, so the recursion ends.
        case 'c': letters(t, out, "Y-m-d\\TH:i:sP"); break;
        case 'D': out += date_time_weekday_abbrevs[fa.weekday]; break;
        case 'd': put_number(out, t.day, 2); break;
        case 'e':
        case 'T': out += "GMT"; break;
        case 'F': out += month_name(date_time_month_names, t.month); break;
        case 'G': put_number(out, t.hour); break;
        case 'g': put_number(out, hour12(t.hour)); break;
        case 'H': put_number(out, t.hour, 2); break;
        case 'h': put_number(out, hour12(t.hour), 2); break;
        case 'I':
        case 'Z': out += '0'; break;
        case 'i': put_number(out, t.minute, 2); break;
        case 'j': put_number(out, t.day); break;
        case 'L': out += t.leap_year ? '1' : '0'; break;
        case 'l': out += date_time_weekday_names[fa.weekday]; break;
        case 'M': out += month_name(date_time_month_abbrevs, t.month); break;
        case 'm': put_number(out, t.month, 2); break;
        case 'N': put_number(out, fa.iso_weekday + 1); break;
        case 'n': put_number(out, t.month); break;
        case 'O': out += "+0000"; break;
        case 'o': put_number(out, tarn_private::date_time_iso_week(t).year, 4); break;
        case 'P': out += "+00:00"; break;
        case 'r': percent_sub(t, out, "%a, %d %b %Y %H:%M:%S +0000"); break;
        case 'S': {
            unsigned last = t.day % 10;
            // Days 11 to 13 take "th" although they end in 1 to 3: 11 gives 11th, while 21 gives
            // 21st.
            bool teen = t.day / 10 % 10 == 1;
            out += teen || last == 0 || last > 3 ? "th" : last == 1 ? "st" : last == 2 ? "nd" : "rd";
            break;
        }
        case 's': put_number(out, t.second, 2); break;
        case 't': put_number(out, t.days_in_month()); break;
        // Uses the cached value when unix_valid is set, otherwise computes it and stores it in the
        // record.
        case 'U': put_number(out, t.to_unix_time()); break;
        case 'u': put_number(out, t.nanoseconds / 1000); break;
        case 'W': put_number(out, tarn_private::date_time_iso_week(t).week, 2); break;
        case 'w': put_number(out, fa.weekday); break;
        case 'Y': put_number(out, t.year, 4); break;
        case 'y': put_number(out, t.year % 100, 2); break;
        case 'z': put_number(out, fa.yday); break;
        default: out += c; break;
        }
    }
}

}  // namespace

namespace tarn_private {

tarn_private::iso_week_date date_time_iso_week(const date_time& t)
{
    const date_facts fa = facts_of(t);
    const int64_t y = t.year;
    const int64_t i = fa.iso_weekday;
    const int64_t j = fa.yday;
    // For the first three and last three days of a year the week may belong
    // to the neighbouring year. The unsigned compare makes the test true for
    // every January day (day - 28 wraps).
    if ((j <= 3 || j >= 363) && static_cast<uint64_t>(i) < static_cast<uint64_t>(int64_t{t.day} - 28)) {
        // On 29, 30 and 31 December the test above passes when the weekday is below 1, 2 or 3,
        // that is, when that week's Thursday falls in January. Monday 2024-12-30 has 0 < 2 and so
        // belongs to week 1 of 2025.
        if (j >= 363)
            return {1, y + 1};
        // 1 January is in week 1 when it falls on Monday to Thursday (i < 4); the limit moves up
        // by one for each of the next two days.
        if (i < t.day + 3)
            return {1, y};
        // The expression is the previous year's 1 January weekday, less one, with Monday = 0. For
        // Friday 2021-01-01 it is 1, as 2020 began on a Wednesday, so the date is in week 53 of
        // 2020.
        unsigned last = pmod7(365 * y + leap_days(y - 2) + 4) < 3 ? 53 : 52;
        return {last, y - 1};
    }
    // This counts the Mondays so far. When the year began on a Tuesday, Wednesday or Thursday, the
    // partial week before the first Monday is already week 1, so one is added. Monday 2020-01-06
    // gives (6 + 6 - 0) / 7 = 1, then 2.
    unsigned week = static_cast<unsigned>((j + 6 - i) / 7);
    if (pmod7(365 * y + leap_days(y - 1) + 5) <= 2)
        week++;
    return {week, y};
}

}  // namespace tarn_private

tarn::string date_time::format_percent(const tarn::string& format) const
{
    tarn::string out;
    percent(*this, out, format.data(), format.size());
    return out;
}

tarn::string date_time::format_pattern(const tarn::string& format) const
{
    tarn::string result;
    std::string& out = result;
    const std::string& f = format;
    // Whether h means 12-hour time must be known before the main loop, because the AP marker may
    // come after the hour, as in "h:mm AP".
    const bool twelve = pattern_uses_12_hours(f);
    const unsigned h = twelve ? static_cast<unsigned>(hour12(hour)) : hour;
    const date_facts fa = facts_of(*this);
    const int64_t ms = nanoseconds / 1000000;
    size_t k = 0;
    while (k < f.size()) {
        char c = f[k];
        if (c == '\'') {
            if (k + 1 == f.size()) {
                out += '\'';
                break;
            }
            // Two adjacent quotes outside quoted text print one quote. Inside quoted text the
            // first of them closes it, so 'a''b' prints ab.
            if (f[k + 1] == '\'') {
                out += '\'';
                k += 2;
                continue;
            }
            size_t close = f.find('\'', k + 1);
            if (close == std::string::npos) {
                out.append(f, k + 1);
                break;
            }
            out.append(f, k + 1, close - k - 1);
            k = close + 1;
            continue;
        }
        // Looks at the original hour, since h may already be reduced to 1..12. An A or a without
        // its P falls through and is printed as text.
        if ((c == 'A' || c == 'a') && k + 1 < f.size() && f[k + 1] == (c == 'A' ? 'P' : 'p')) {
            out += am_pm(hour, c == 'A');
            k += 2;
            continue;
        }
        size_t run = 1;
        while (k + run < f.size() && f[k + run] == c)
            run++;
        size_t take = pattern_run(c, run);
        if (take == 0) {
            out += c;
            k++;
            continue;
        }
        int width = take >= 2 ? 2 : 1;
        switch (c) {
        case 'd':
            if (take <= 2)
                put_number(out, day, width);
            else
                out += (take == 3 ? date_time_weekday_abbrevs : date_time_weekday_names)[fa.weekday];
            break;
        case 'M':
            if (take <= 2)
                put_number(out, month, width);
            else
                out += month_name(take == 3 ? date_time_month_abbrevs : date_time_month_names, month);
            break;
        case 'y':
            if (take == 2)
                put_number(out, year % 100, 2);
            else
                put_number(out, year, 4);
            break;
        case 'h': put_number(out, h, width); break;
        case 'm': put_number(out, minute, width); break;
        case 's': put_number(out, second, width); break;
        case 'z':
            // Seven milliseconds print as 7 for z, 7z for zz and 007 for zzz.
            put_number(out, ms, take == 3 ? 3 : 1);
            if (take == 2)
                out += 'z';
            break;
        }
        // Moves on only by the letters used, so the rest of a long run is read again as a new run.
        k += take;
    }
    return result;
}

tarn::string date_time::format_letters(const tarn::string& format)
{
    tarn::string out;
    letters(*this, out, format);
    return out;
}

}  // namespace tarn

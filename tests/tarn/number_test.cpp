// Integer parsing (end positions, ERANGE, saturation) and numbers to text.
#include "tarn/string.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>

namespace {

// One parse: the text, base, expected value, end offset and whether ERANGE is set.
struct ParseCase {
    const char* text;
    int base;
    // long long holds the limits of the 8, 16 and 32-bit types, signed or not, but not the
    // unsigned 64-bit maximum, which is tested without this table.
    long long value;
    // Counted from the start of the text, so skipped spaces and the sign are included once
    // something has been consumed.
    std::size_t end;
    bool erange;
};

// Runs a narrow and a wide parse of the same ASCII text and checks both.
template <class Parse, class WideParse>
void check(const char* kind, const ParseCase& c, Parse parse, WideParse wide_parse)
{
    const std::string narrow(c.text);
    // Widening one char at a time is correct only for ASCII, which is why the tables hold nothing
    // else.
    const std::wstring wide(narrow.begin(), narrow.end());

    // The parsers set errno on overflow but never clear it, so a stale ERANGE would fail the next
    // row.
    errno = 0;
    char* end = nullptr;
    const long long got = static_cast<long long>(parse(narrow.c_str(), &end, c.base));
    // Saved at once, because the checks below build messages and may call library code that
    // changes errno.
    const int narrow_errno = errno;
    EXPECT_EQ(got, c.value) << kind << " '" << c.text << "' base " << c.base;
    // end began as null, so this also requires the parser to set it when it rejects the text.
    EXPECT_EQ(std::size_t(end - narrow.c_str()), c.end) << kind << " '" << c.text << "' base " << c.base;
    EXPECT_EQ(narrow_errno == ERANGE, c.erange) << kind << " '" << c.text << "' base " << c.base;

    // Cleared again, or the ERANGE of the narrow parse would be taken for the wide one's.
    errno = 0;
    wchar_t* wend = nullptr;
    const long long wgot = static_cast<long long>(wide_parse(wide.c_str(), &wend, c.base));
    EXPECT_EQ(wgot, c.value) << "wide " << kind << " '" << c.text << "'";
    EXPECT_EQ(std::size_t(wend - wide.c_str()), c.end) << "wide " << kind << " '" << c.text << "'";
    EXPECT_EQ(errno == ERANGE, c.erange) << "wide " << kind << " '" << c.text << "'";
}

// Each kind names both a static function taking the text and a member reading its own buffer, so
// the lambdas choose the static one by its arguments. #kind puts the name into the failure
// message. The expansion ends without a semicolon; the caller supplies it.
#define CHECK_KIND(kind, cases)                                                                                   \
    for (const ParseCase& c : cases)                                                                              \
    check(#kind, c, [](const char* t, char** e, int b) { return tarn::string::kind(t, e, b); },                  \
          [](const wchar_t* t, wchar_t** e, int b) { return tarn::wstring::kind(t, e, b); })

}  // namespace

TEST(Number, SignedThirtyTwoBit)
{
    // A sign counts as consumed even with no digit after it: "--7" ends at 1 and " -" at 2, where
    // strtol would report the start. Base 0 picks the base from the prefix, so "09" is octal,
    // reads the 0 and stops at the 9. A base of 1, 37 or -1 gives 0 and end 0 without ERANGE. "zz"
    // in base 36 is 35 * 36 + 35 = 1295. After an overflow the remaining digits are still
    // consumed, so end lies behind the whole number.
    const ParseCase cases[] = {
        {"  -42xyz", 10, -42, 5, false},
        {"+7", 10, 7, 2, false},
        {"--7", 10, 0, 1, false},
        {" \t\n\v\f\r9", 10, 9, 7, false},
        {"", 10, 0, 0, false},
        {"   ", 10, 0, 3, false},
        {" -", 10, 0, 2, false},
        {"0x1A", 0, 26, 4, false},
        {"0X1A", 0, 0, 1, false},  // only a lowercase prefix; the '0' is an octal digit
        {"012", 0, 10, 3, false},
        {"09", 0, 0, 1, false},
        {"0", 0, 0, 1, false},
        {"-0x10", 0, -16, 5, false},
        {"0x", 16, 0, 2, false},
        {"0x", 0, 0, 2, false},
        {"ff", 16, 255, 2, false},
        {"FF", 16, 255, 2, false},
        {"0x1A", 16, 26, 4, false},
        {"1A", 16, 26, 2, false},
        {"12", 1, 0, 0, false},
        {"12", 37, 0, 0, false},
        {"12", -1, 0, 0, false},
        {"zz", 36, 1295, 2, false},
        {"102", 2, 2, 2, false},
        {"2147483647", 10, 2147483647, 10, false},
        {"2147483648", 10, 2147483647, 10, true},
        {"-2147483648", 10, -2147483648LL, 11, false},
        {"-2147483649", 10, -2147483648LL, 11, true},
        {"9999999999", 10, 2147483647, 10, true},
        {"-99999999999999999999999", 10, -2147483648LL, 24, true},
        {"7fffffff", 16, 2147483647, 8, false},
        {"80000000", 16, 2147483647, 8, true},
    };
    CHECK_KIND(to_int, cases);
    CHECK_KIND(to_long, cases);  // 32-bit range although long is wider here
    CHECK_KIND(to_int32, cases);
}

TEST(Number, UnsignedThirtyTwoBit)
{
    // Unsigned parses refuse a minus instead of wrapping as strtoul does: the result is 0 and end
    // goes back to 0, even when spaces were skipped first. A plus is accepted. Hexadecimal
    // 100000000 is 2^32, one more than fits.
    const ParseCase cases[] = {
        {"4294967295", 10, 4294967295LL, 10, false},
        {"4294967296", 10, 4294967295LL, 10, true},
        {"-1", 10, 0, 0, false},
        {"  -1", 10, 0, 0, false},
        {"+1", 10, 1, 2, false},
        {"ffffffff", 16, 4294967295LL, 8, false},
        {"100000000", 16, 4294967295LL, 9, true},
    };
    CHECK_KIND(to_uint, cases);
    CHECK_KIND(to_ulong, cases);
    CHECK_KIND(to_uint32, cases);
}

TEST(Number, EightAndSixteenBit)
{
    // Narrow types saturate at their own limits and report ERANGE; they do not truncate a wider
    // result. As uint8, 300 gives 255 and not 300 - 256 = 44.
    const ParseCase i8[] = {
        {"127", 10, 127, 3, false},  {"128", 10, 127, 3, true},   {"-128", 10, -128, 4, false},
        {"-129", 10, -128, 4, true}, {"300", 10, 127, 3, true},
    };
    // "-0" is refused like any other minus, although its value would fit.
    const ParseCase u8[] = {
        {"255", 10, 255, 3, false},
        {"256", 10, 255, 3, true},
        {"300", 10, 255, 3, true},
        {"-0", 10, 0, 0, false},
    };
    const ParseCase i16[] = {
        {"32767", 10, 32767, 5, false},
        {"32768", 10, 32767, 5, true},
        {"-32768", 10, -32768, 6, false},
        {"-32769", 10, -32768, 6, true},
    };
    const ParseCase u16[] = {
        {"65535", 10, 65535, 5, false},
        {"65536", 10, 65535, 5, true},
    };
    CHECK_KIND(to_int8, i8);
    CHECK_KIND(to_uint8, u8);
    CHECK_KIND(to_int16, i16);
    CHECK_KIND(to_uint16, u16);
}

TEST(Number, SixtyFourBit)
{
    // Each limit is paired with the number one beyond it. Both have the same length, so end is
    // equal and only ERANGE tells them apart.
    const ParseCase i64[] = {
        {"9223372036854775807", 10, std::numeric_limits<long long>::max(), 19, false},
        {"9223372036854775808", 10, std::numeric_limits<long long>::max(), 19, true},
        {"-9223372036854775808", 10, std::numeric_limits<long long>::min(), 20, false},
        {"-9223372036854775809", 10, std::numeric_limits<long long>::min(), 20, true},
    };
    CHECK_KIND(to_llong, i64);
    CHECK_KIND(to_int64, i64);

    errno = 0;
    char* end = nullptr;
    // Called directly because 2^64 - 1 does not fit the long long that the table and check use.
    EXPECT_EQ(tarn::string::to_uint64("18446744073709551615", &end, 10), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(tarn::string::to_ullong("18446744073709551616", &end, 10), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(errno, ERANGE);
    // end is at the terminating NUL, so all twenty digits were read despite the overflow.
    EXPECT_EQ(*end, '\0');

    // Needed because ERANGE is still set from the overflow above.
    errno = 0;
    // Sixteen f digits are 2^64 - 1. The signed parse saturates at its maximum and does not
    // reinterpret the bits as -1.
    EXPECT_EQ(tarn::string::hex_to_llong("ffffffffffffffff", nullptr), std::numeric_limits<long long>::max());
    EXPECT_EQ(errno, ERANGE);
}

TEST(Number, ErrnoIsNeverCleared)
{
    // A successful parse leaves an old ERANGE in place, so callers must set errno to 0 before the
    // call if they want to detect overflow.
    errno = ERANGE;
    EXPECT_EQ(tarn::string("12").to_int(nullptr, 10), 12);
    EXPECT_EQ(errno, ERANGE);
    errno = 0;
    // A bad base leaves errno alone too. With no end pointer the result cannot be told from a real
    // 0.
    EXPECT_EQ(tarn::string("12").to_int(nullptr, 99), 0);
    EXPECT_EQ(errno, 0);
}

TEST(Number, MembersReadTheirOwnBuffer)
{
    // The literal is split because "\034" would be a single octal escape. The string holds five
    // bytes, and the parse stops at the NUL in the middle.
    const tarn::string s("12\0" "34", 5);
    char* end = nullptr;
    EXPECT_EQ(s.to_int(&end, 10), 12);
    // The end pointer refers to the string's own buffer, not to a temporary copy, so it can be
    // compared with data().
    EXPECT_EQ(end, s.data() + 2);
    EXPECT_EQ(s.hex_to_uint(nullptr), 0x12u);
    // The hex forms work with or without the 0x prefix.
    EXPECT_EQ(tarn::string("0x1A").hex_to_int(nullptr), 26);
    EXPECT_EQ(tarn::string("1A").hex_to_uint16(nullptr), 26);
    EXPECT_EQ(tarn::string::hex_to_uint8("7f", nullptr), 127);

    EXPECT_EQ(tarn::istring(" 42").to_uint(nullptr, 10), 42u);
    EXPECT_EQ(tarn::secure_string("-9").to_int8(nullptr, 10), -9);
    EXPECT_EQ(tarn::iwstring(L"0x10").to_int(nullptr, 0), 16);
    wchar_t* wend = nullptr;
    const tarn::wstring w(L"77z");
    // Octal 77 is 7 * 8 + 7 = 63, and the z ends the number.
    EXPECT_EQ(w.to_int64(&wend, 8), 63);
    EXPECT_EQ(wend, w.data() + 2);
    // Only ASCII counts: a fullwidth digit is no digit.
    EXPECT_EQ(tarn::wstring(L"\xFF11").to_int(&wend, 10), 0);
}

TEST(Number, ToText)
{
    // signed char and unsigned char are written as numbers, plain char as a character. Floating
    // values get up to 19 significant digits, more than a double holds, so the stored binary value
    // shows: 1234567890123456789.0 prints as ...768 because doubles of that size are 256 apart.
    // From 10^19 upwards the exponent form is used.
    struct Case {
        tarn::string got;
        const char* want;
    } cases[] = {
        {tarn::to_string(static_cast<signed char>(-5)), "-5"},
        {tarn::to_string(static_cast<unsigned char>(200)), "200"},
        {tarn::to_string(int8_t(-128)), "-128"},
        {tarn::to_string(true), "true"},
        {tarn::to_string(false), "false"},
        {tarn::to_string(-9223372036854775807LL), "-9223372036854775807"},
        {tarn::to_string(18446744073709551615ULL), "18446744073709551615"},
        {tarn::to_string(0.1), "0.1000000000000000056"},
        {tarn::to_string(1e20), "1e+20"},
        {tarn::to_string(123.5), "123.5"},
        {tarn::to_string(2.0), "2"},
        {tarn::to_string(0.5f), "0.5"},
        {tarn::to_string(-0.0), "-0"},
        {tarn::to_string(1234567890123456789.0), "1234567890123456768"},
        {tarn::to_string(12345678901234567890.0), "1.234567890123456717e+19"},
        {tarn::to_string('c'), "c"},  // a plain char is a character
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);

    EXPECT_EQ(tarn::to_istring(static_cast<unsigned char>(7)), "7");
    EXPECT_EQ(tarn::to_istring(true), "TRUE");  // case-insensitive equality
    EXPECT_EQ(tarn::to_secure_string(static_cast<signed char>(-1)), "-1");
    EXPECT_EQ(tarn::to_secure_string(0.1), "0.1000000000000000056");
    EXPECT_EQ(tarn::to_wstring(static_cast<unsigned char>(255)), L"255");
    EXPECT_EQ(tarn::to_wstring(1e20), L"1e+20");
    EXPECT_EQ(tarn::to_iwstring(false), L"FALSE");
    // The result has to be a secure_string from the start; a plain string converted later would
    // leave the digits in an ordinary buffer as well.
    static_assert(std::is_same_v<decltype(tarn::to_secure_string(1)), tarn::secure_string>);
}

#undef CHECK_KIND

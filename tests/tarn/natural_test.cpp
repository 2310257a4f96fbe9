// Natural-order comparison in every string type.
#include "tarn/string.h"

#include <gtest/gtest.h>

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

struct Case {
    const char* a;
    const char* b;
    int sign;
};

// The cases that hold for the exact and the folded forms alike.
const Case common[] = {
    {"file9", "file10", -1},  {"file10", "file10a", -1}, {"x2y", "x10y", -1},  {"x007", "x7", 0},
    {"x007a", "x7b", -1},     {"a0", "a1", -1},          {"a00", "a0", 0},     {"a0", "a05", -1},
    {"12", "13", -1},         {"123", "13", 1},          {"abc", "abcd", -1},  {"", "", 0},
    {"a1", "aa", -1},         {"10", "9", 1},            {"0", "00", 0},       {"a", "", 1},
    {"99999999999999999999999999", "99999999999999999999999998", 1},
    {"v1.10.3", "v1.9.12", 1}, {"img007b", "img7a", 1},  {"x0y", "xy", -1},
};

std::wstring widen(const char* s) { return std::wstring(s, s + std::char_traits<char>::length(s)); }

}  // namespace

TEST(Natural, CoresOverEveryType)
{
    for (const Case& c : common) {
        const std::wstring wa = widen(c.a), wb = widen(c.b);
        EXPECT_EQ(sign(tarn::natural_compare(c.a, c.b)), c.sign) << c.a << " / " << c.b;
        EXPECT_EQ(sign(tarn::natural_compare_nocase(c.a, c.b)), c.sign) << c.a << " / " << c.b;
        EXPECT_EQ(sign(tarn::natural_compare(wa.c_str(), wb.c_str())), c.sign) << c.a << " / " << c.b;
        EXPECT_EQ(sign(tarn::natural_compare_nocase(wa.c_str(), wb.c_str())), c.sign) << c.a << " / " << c.b;
        EXPECT_EQ(sign(tarn::string(c.a).compare_natural(c.b)), c.sign) << c.a;
        EXPECT_EQ(sign(tarn::istring(c.a).compare_natural(c.b)), c.sign) << c.a;
        EXPECT_EQ(sign(tarn::secure_string(c.a).compare_natural(c.b)), c.sign) << c.a;
        EXPECT_EQ(sign(tarn::wstring(wa.c_str()).compare_natural(wb.c_str())), c.sign) << c.a;
        EXPECT_EQ(sign(tarn::iwstring(wa.c_str()).compare_natural(wb.c_str())), c.sign) << c.a;
        // Swapping the operands flips the sign.
        EXPECT_EQ(sign(tarn::natural_compare(c.b, c.a)), -c.sign) << c.a << " / " << c.b;
    }
    EXPECT_EQ(tarn::natural_compare("12", "13"), -1);  // the digit difference
    EXPECT_EQ(tarn::natural_compare("123", "13"), 1);
}

// The folded cores and the case-insensitive types: letters compare through
// their lowercase forms, the exact ones by code.
TEST(Natural, FoldedOverEveryFoldingType)
{
    const Case folded[] = {
        {"File10", "file10", 0}, {"apple", "Banana", -1}, {"B", "a", 1},
        {"IMG12.JPG", "img012.jpg", 0}, {"Z9", "z10", -1},
        {"_", "A", -1},  // letters fold to lowercase: '_' (0x5F) < 'a' (0x61)
    };
    for (const Case& c : folded) {
        const std::wstring wa = widen(c.a), wb = widen(c.b);
        EXPECT_EQ(sign(tarn::natural_compare_nocase(c.a, c.b)), c.sign) << c.a << " / " << c.b;
        EXPECT_EQ(sign(tarn::natural_compare_nocase(wa.c_str(), wb.c_str())), c.sign) << c.a << " / " << c.b;
        EXPECT_EQ(sign(tarn::istring(c.a).compare_natural(c.b)), c.sign) << c.a;
        EXPECT_EQ(sign(tarn::iwstring(wa.c_str()).compare_natural(wb.c_str())), c.sign) << c.a;
    }
    // The exact types see the case: 'a' (0x61) sorts after 'B' (0x42).
    EXPECT_GT(tarn::string("apple").compare_natural("Banana"), 0);
    EXPECT_GT(tarn::secure_string("apple").compare_natural("Banana"), 0);
    EXPECT_GT(tarn::wstring(L"apple").compare_natural(L"Banana"), 0);
}

// Wide digit runs of equal length decide at their first differing digit, by
// code unit; U+0030 is the only leading zero.
TEST(Natural, WideDigitRuns)
{
    EXPECT_EQ(tarn::natural_compare(L"x19", L"x21"), -1);
    EXPECT_EQ(tarn::natural_compare(L"x0012y", L"x12y"), 0);
    EXPECT_GT(tarn::natural_compare(L"x0012", L"x9"), 0);
    EXPECT_EQ(tarn::natural_compare_nocase(L"A007B", L"a7b"), 0);
}

TEST(Natural, CaseAndCharacterValues)
{
    EXPECT_NE(tarn::natural_compare("File10", "file10"), 0);
    EXPECT_EQ(tarn::natural_compare_nocase("File10", "file10"), 0);
    EXPECT_LT(tarn::natural_compare_nocase("apple", "Banana"), 0);
    EXPECT_GT(tarn::natural_compare("apple", "Banana"), 0);
    EXPECT_GT(tarn::natural_compare_nocase("B", "a"), 0);
    EXPECT_EQ(tarn::istring("IMG12.JPG").compare_natural("img12.jpg"), 0);
    EXPECT_EQ(tarn::iwstring(L"IMG12").compare_natural(L"img012"), 0);
    EXPECT_NE(tarn::wstring(L"IMG12").compare_natural(L"img12"), 0);

    // Narrow bytes 0x80-0xFF are negative; wide units are unsigned.
    EXPECT_GT(tarn::natural_compare("a", "a\xE9"), 0);
    EXPECT_LT(tarn::natural_compare("\xE9", "a"), 0);
    EXPECT_LT(tarn::natural_compare(L"a", L"a\u00E9"), 0);
    EXPECT_GT(tarn::natural_compare(L"\u00E9", L"a"), 0);
    EXPECT_NE(tarn::natural_compare_nocase("\xC9", "\xE9"), 0);  // only ASCII folds

    // Only '0'..'9' are digits and only '0' is a leading zero.
    EXPECT_GT(tarn::natural_compare(L"x\u0661", L"x1"), 0);
}

TEST(Natural, MemberFromPosition)
{
    const tarn::string s("prefix-file10");
    EXPECT_GT(s.compare_natural(7, "file9"), 0);
    EXPECT_EQ(s.compare_natural(7, "file010"), 0);
    EXPECT_LT(s.compare_natural(s.size(), "x"), 0);
    EXPECT_EQ(s.compare_natural(s.size(), ""), 0);
    EXPECT_EQ(tarn::string("a\0b", 3).compare_natural("a"), 0);  // an embedded NUL ends the text
    EXPECT_EQ(tarn::wstring(L"ab10").compare_natural(2, L"010"), 0);
}

// tarn::istring, tarn::wstring, tarn::iwstring and tarn::ichar_traits.
#include "tarn/string.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

using tarn::istring;
using tarn::iwstring;
using tarn::wstring;

namespace {

// The exact units, for checks that must see letter case.
std::string exact(const istring& s) { return std::string(s.data(), s.size()); }
std::wstring exact(const iwstring& s) { return std::wstring(s.data(), s.size()); }

}  // namespace

TEST(Wide, LayoutAndBases)
{
    static_assert(std::is_base_of_v<std::basic_string<char, tarn::ichar_traits<char>>, istring>);
    static_assert(std::is_base_of_v<std::wstring, wstring>);
    static_assert(std::is_base_of_v<std::basic_string<wchar_t, tarn::ichar_traits<wchar_t>>, iwstring>);
    static_assert(sizeof(istring) == sizeof(std::string) && sizeof(wstring) == sizeof(std::wstring));
    // This platform's library: 15 narrow and 3 wide characters live inside the object.
    EXPECT_EQ(istring().capacity(), 15u);
    EXPECT_EQ(wstring().capacity(), 3u);
    EXPECT_EQ(istring().max_size(), std::string().max_size());
    EXPECT_EQ(wstring().max_size(), std::wstring().max_size());
}

TEST(Wide, CaseInsensitiveComparison)
{
    EXPECT_TRUE(istring("Hello") == istring("hELLO"));
    EXPECT_LT(istring("ab").compare(istring("ABC")), 0);
    EXPECT_TRUE(istring("B") > istring("a"));
    EXPECT_TRUE(istring("Q") == 'q');
    EXPECT_FALSE(istring("qq") == 'q');
    EXPECT_TRUE(istring("qq") != 'Q');
    EXPECT_TRUE(istring() < 'a');
    EXPECT_TRUE(istring("b") > 'A');
    EXPECT_TRUE(istring("ABC") == "abc");
    EXPECT_EQ(istring("xAbc").compare(1, 2, "AB"), 0);

    // A NUL present in both stops the comparison; then lengths decide.
    const istring anb("a\0b", 3), anc("a\0c", 3), an("a\0", 2);
    EXPECT_TRUE(anb == anc);
    EXPECT_FALSE(anb == an);
    EXPECT_GT(anb.compare(an), 0);

    // Only ASCII folds.
    EXPECT_FALSE(istring("\xC9") == istring("\xE9"));
    EXPECT_FALSE(iwstring(L"\u00C9") == iwstring(L"\u00E9"));
    EXPECT_TRUE(iwstring(L"Stra\u00DFe") == iwstring(L"STRA\u00DFE"));

    // Searches inherited from the standard string fold too.
    EXPECT_EQ(istring("abCdef").find("cD"), 2u);
    EXPECT_EQ(istring("abcdef").find('E'), 4u);

    std::map<istring, int> m{{"b", 1}, {"A", 2}, {"a", 3}, {"C", 4}};
    EXPECT_EQ(m.size(), 3u);
    EXPECT_EQ(m.begin()->second, 2);
}

TEST(Wide, PlainTypeMembers)
{
    const std::string plain("ABC");
    const tarn::string own("abc");
    EXPECT_EQ(istring("abc").compare(plain), 0);
    EXPECT_TRUE(istring("abc") == own);
    EXPECT_TRUE(istring("abd") > plain);
    EXPECT_EQ(istring("xabc").compare(1, 3, plain), 0);
    EXPECT_THROW((void)istring("x").compare(2, 1, plain), std::out_of_range);

    istring s;
    s = plain;
    EXPECT_EQ(s, "abc");
    s += std::string("d");
    s.append(std::string("e")).prepend(std::string("<")).prepend(std::string("12345"), 4, 9);
    EXPECT_EQ(exact(s), "5<ABCde");
    s.assign(std::string("xyz"), 1, 1);
    EXPECT_EQ(s, "y");
    s.replace(0, 1, std::string("q")).replace(0, 0, std::string("abc"), 1, 1);
    EXPECT_EQ(s, "bq");
    s.replace(s.begin(), s.end(), std::string("AB"));
    EXPECT_EQ(s, "ab");
    s.insert(1, std::string("XYZ"), 0, 2);
    EXPECT_EQ(s, "aXYb");
    s.insert(0, std::string("XYZ"), 2, std::string::npos).insert(5, std::string("!"));
    EXPECT_EQ(s, "ZaXYb!");
    try {
        s.insert(9, std::string("!"));
        ADD_FAILURE();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "basic_string::replace: __pos (which is 9) > this->size() (which is 6)");
    }
    EXPECT_EQ(s, "ZaXYb!");

    static_assert(std::is_same_v<decltype(plain + istring("x")), istring>);
    static_assert(std::is_same_v<decltype(istring("x") + own), istring>);
    EXPECT_EQ(plain + istring("x"), "ABCX");
    EXPECT_EQ(istring("x") + own, "xabc");

    EXPECT_EQ(tarn::to_istring(std::string("abcdef"), 2, std::string::npos), "cdef");
    EXPECT_EQ(tarn::to_istring(std::string("abcdef"), 1, 3), "bc");
    EXPECT_EQ(tarn::to_istring(own), "ABC");
    EXPECT_EQ(tarn::to_istring('Z'), "z");
    EXPECT_THROW(tarn::to_istring(static_cast<const char*>(nullptr)), std::logic_error);

    EXPECT_EQ(iwstring(L"Abc").compare(wstring(L"aBC")), 0);
    EXPECT_EQ(tarn::to_iwstring(std::wstring(L"abcdef"), 1, 3), L"BC");
    EXPECT_TRUE(tarn::to_iwstring(wstring(L"Wide")) == std::wstring(L"WIDE"));
}

TEST(Wide, FoldedSearchAndAffixes)
{
    EXPECT_TRUE(istring("Name.TXT").ends_with(".txt"));
    EXPECT_TRUE(istring("Name.TXT").starts_with("nA"));
    EXPECT_TRUE(istring("x").starts_with(""));
    EXPECT_TRUE(istring("Ab").ends_with('B'));
    EXPECT_TRUE(iwstring(L"Ab").starts_with(L'a'));
    EXPECT_FALSE(wstring(L"Ab").starts_with(L'a'));
    EXPECT_THROW((void)istring("x").starts_with(static_cast<const char*>(nullptr)), std::logic_error);

    EXPECT_EQ(istring("xAy").find_first_of_set("a", 0, true, false, '|'), 1u);
    EXPECT_EQ(tarn::string("xAy").find_first_of_set("a", 0, true, false, '|'), tarn::string::npos);
    // The opening quote is exact, the closing one folded.
    EXPECT_EQ(istring("qa,Q,").find_first_of_set(",", 0, true, true, 'q'), 4u);
    EXPECT_EQ(istring("Qa,q,").find_first_of_set(",", 0, true, true, 'q'), 2u);

    istring s("axbXc");
    EXPECT_TRUE(s.replace_all("X", "yy"));
    EXPECT_EQ(exact(s), "ayybyyc");
    EXPECT_FALSE(s.replace_all("", "z"));
    wstring w(L"aXbx");
    EXPECT_TRUE(w.replace_all(L"x", L"-"));
    EXPECT_EQ(w, L"aXb-");
    iwstring iw(L"aXbx");
    EXPECT_TRUE(iw.replace_all(L"x", L"-"));
    EXPECT_EQ(exact(iw), L"a-b-");
}

TEST(Wide, CodeUnitOrder)
{
    EXPECT_LT(wstring(L"z"), wstring(L"\u00E9"));
    EXPECT_LT(wstring(L"\u00E9"), wstring(std::wstring(1, wchar_t(0xD800))));
    // Units compare unsigned, also where wchar_t as a signed type would not.
    EXPECT_LT(wstring(L"a"), wstring(std::wstring(1, wchar_t(0x80000000u))));
    EXPECT_EQ(wstring(L"ab").compare(L"ac"), -1);
    EXPECT_EQ(wstring(L"ab").compare(L"a"), 1);
    EXPECT_EQ(wstring(L"a").compare(wstring(L"abc")), -2);
    EXPECT_TRUE(wstring(L"b") > L'a');
    EXPECT_TRUE(wstring(L"a") == L'a');
    EXPECT_TRUE(wstring() <= L'\0');
}

TEST(Wide, Transforms)
{
    EXPECT_EQ(wstring(L" \t a b \r\n").trim(), L"a b");
    EXPECT_EQ(wstring(L"\u00A0x").trim(), L"\u00A0x");  // only ASCII white space
    EXPECT_EQ(wstring(L"   ").trim_left(), L"");
    EXPECT_EQ(wstring(L"abc").chop(1), L"ab");
    EXPECT_EQ(wstring(L"aZ\u00E9\u00C9").to_upper(), L"AZ\u00E9\u00C9");
    EXPECT_EQ(wstring(L"aZ\u00C9").to_lower(), L"az\u00C9");
    EXPECT_EQ(exact(iwstring(L"aB\u00E9").reversed()), L"\u00E9Ba");
    EXPECT_EQ(exact(istring(" Mixed ").trim().to_upper()), "MIXED");

    std::wostringstream os;
    os << wstring(L"w") << iwstring(L"W");
    EXPECT_EQ(os.str(), L"wW");
    std::ostringstream nos;
    nos << istring("Ab");
    EXPECT_EQ(nos.str(), "Ab");
}

TEST(Wide, PieceConverters)
{
    EXPECT_EQ(tarn::to_wstring(), L"");
    EXPECT_EQ(tarn::to_wstring(L'x'), L"x");
    EXPECT_EQ(tarn::to_wstring(L"text"), L"text");
    EXPECT_EQ(tarn::to_wstring(std::wstring(L"std")), L"std");
    EXPECT_EQ(tarn::to_iwstring(L"ABC"), L"abc");
    EXPECT_THROW(tarn::to_wstring(static_cast<const wchar_t*>(nullptr)), std::logic_error);
    EXPECT_EQ(L"<" + wstring(L"a") + L'>', L"<a>");
    EXPECT_EQ(wstring(L"ab").substr(1), L"b");
    EXPECT_EQ(wstring(L"k=v").after(1), L"v");
}

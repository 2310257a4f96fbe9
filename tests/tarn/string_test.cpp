// tarn::string: clamping members, standard exceptions, byte order, search.
#include "tarn/string.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>

using tarn::string;

namespace {

// Runs f and returns the type-tagged what() of the exception it throws.
template <class E>
std::string thrown(const std::function<void()>& f)
{
    // The handler for E has to come first: the expected type then yields the bare message, and any
    // other standard exception gets a tag that makes the comparison fail but still shows its text.
    // A call that throws nothing returns a fixed text, so a missing exception cannot pass
    // unnoticed.
    try {
        f();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("wrong type: ") + e.what();
    }
    return "nothing thrown";
}

}  // namespace

TEST(String, DerivesFromStdStringWithoutData)
{
    static_assert(std::is_base_of_v<std::string, string>);
    // A data member added to string would break this. The address comparison below shows that
    // str() refers to the base object itself, not to a copy.
    static_assert(sizeof(string) == sizeof(std::string));
    string s("abc");
    const std::string& base = s;
    EXPECT_EQ(base, "abc");
    EXPECT_EQ(&s.str(), &base);
}

TEST(String, ClampingMembers)
{
    // substr here accepts a start past the end and returns an empty text, where
    // std::string::substr would throw std::out_of_range.
    const string abc("abc");
    // after(pos) returns what follows the character at pos, so after(4) on "name=value" skips the
    // '=' at index 4. The npos case matters because npos + 1 wraps to 0: without special care a
    // failed find would return the whole text instead of nothing. npos - 1 is the neighbouring
    // value, which does not wrap and is simply past the end.
    struct Case {
        const char* what;
        string got;
        const char* want;
    } cases[] = {
        {"substr(5)", abc.substr(5), ""},
        {"substr(3)", abc.substr(3), ""},
        {"substr(npos)", abc.substr(string::npos), ""},
        {"substr(1, 1)", abc.substr(1, 1), "b"},
        {"substr(1, 99)", abc.substr(1, 99), "bc"},
        {"left(2)", abc.left(2), "ab"},
        {"left(10)", abc.left(10), "abc"},
        {"left of empty", string().left(3), ""},
        {"after '='", string("name=value").after(4), "value"},
        {"after trailing '='", string("name=").after(4), ""},
        {"after npos", string("name").after(string("name").find('=')), ""},
        {"after npos - 1", abc.after(string::npos - 1), ""},
        {"after last", abc.after(2), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;

    string s("abc");
    EXPECT_NO_THROW(s.erase(3, 1));
    EXPECT_EQ(s, "abc");
    // Position 7 is beyond the length of 3. std::string::erase would throw here, but this member
    // does nothing.
    EXPECT_NO_THROW(s.erase(7));
    EXPECT_EQ(s, "abc");
    s.erase(1, 0);
    EXPECT_EQ(s, "abc");
    s.erase(1);
    EXPECT_EQ(s, "a");
    s = "abcdef";
    s.erase(2, 100);
    EXPECT_EQ(s, "ab");
    s.erase();
    EXPECT_EQ(s, "");
}

TEST(String, StandardExceptionsWithTheirTexts)
{
    // The variable has type const char*, so the calls below pick the overloads that take a text
    // pointer.
    const char* null_text = nullptr;
    // The expected texts are those of libstdc++ and tie this test to it. Inserting a text reports
    // as basic_string::replace, while inserting repeated characters reports as
    // basic_string::insert. When both positions are out of range, the one in the source text is
    // reported: insert(9, "xy", 5, 1) complains about 5 against a length of 2, not about 9 against
    // 3.
    const std::string null_message = "basic_string: construction from null is not valid";
    struct Case {
        const char* what;
        // The case holds a callable and not a result, so the exception is raised inside thrown and
        // not while the table is being built.
        std::function<std::string()> run;
        std::string want;
    } cases[] = {
        {"insert(4, text)", [] { return thrown<std::out_of_range>([] { string("abc").insert(4, "x"); }); },
         "basic_string::replace: __pos (which is 4) > this->size() (which is 3)"},
        {"insert(4, str)", [] { return thrown<std::out_of_range>([] { string("abc").insert(4, string("x")); }); },
         "basic_string::replace: __pos (which is 4) > this->size() (which is 3)"},
        {"insert(pos, str, 5, n)",
         [] { return thrown<std::out_of_range>([] { string("abc").insert(9, string("xy"), 5, 1); }); },
         "basic_string::insert: __pos (which is 5) > this->size() (which is 2)"},
        {"insert(4, n, c)", [] { return thrown<std::out_of_range>([] { string("abc").insert(4, 2, 'x'); }); },
         "basic_string::insert: __pos (which is 4) > this->size() (which is 3)"},
        {"prepend(str, 3, n)", [] { return thrown<std::out_of_range>([] { string("abc").prepend(string("xy"), 3, 1); }); },
         "basic_string::insert: __pos (which is 3) > this->size() (which is 2)"},
        {"replace(5, ...)", [] { return thrown<std::out_of_range>([] { string("abc").replace(5, 1, "x"); }); },
         "basic_string::replace: __pos (which is 5) > this->size() (which is 3)"},
        {"replace pos2 first",
         [] { return thrown<std::out_of_range>([] { string("abc").replace(9, 1, string("xy"), 4, 1); }); },
         "basic_string::replace: __pos (which is 4) > this->size() (which is 2)"},
        {"assign(str, 3, n)", [] { return thrown<std::out_of_range>([] { string("abc").assign(string("xy"), 3, 1); }); },
         "basic_string::assign: __pos (which is 3) > this->size() (which is 2)"},
        {"compare(4, ...)", [] { return thrown<std::out_of_range>([] { (void)string("abc").compare(4, 1, "x"); }); },
         "basic_string::compare: __pos (which is 4) > this->size() (which is 3)"},
        {"compare(4, str)",
         [] { return thrown<std::out_of_range>([] { (void)string("abc").compare(4, 1, string("x")); }); },
         "basic_string::compare: __pos (which is 4) > this->size() (which is 3)"},
        {"string(str, 5)", [] { return thrown<std::out_of_range>([] { string s(string("abc"), 5); }); },
         "basic_string::basic_string: __pos (which is 5) > this->size() (which is 3)"},
        {"string(null)", [=] { return thrown<std::logic_error>([=] { string s(null_text); }); }, null_message},
        {"string(null, 2)", [=] { return thrown<std::logic_error>([=] { string s(null_text, 2); }); }, null_message},
        {"starts_with(null)", [=] { return thrown<std::logic_error>([=] { (void)string("a").starts_with(null_text); }); },
         null_message},
        {"ends_with(null)", [=] { return thrown<std::logic_error>([=] { (void)string("a").ends_with(null_text); }); },
         null_message},
        {"to_string(null)", [=] { return thrown<std::logic_error>([=] { tarn::to_string(null_text); }); }, null_message},
        {"null + string", [=] { return thrown<std::logic_error>([=] { (void)(null_text + string("a")); }); },
         null_message},
        {"append past max_size", [] {
             return thrown<std::length_error>([] {
                 // With 2 characters present, only max_size - 2 more would fit, so the length
                 // check must fail. It has to run before any copying, because the source "x" has
                 // just two readable bytes.
                 string s("ab");
                 volatile std::size_t huge = s.max_size();  // opaque: keeps the optimiser from tracing the copy
                 s.append("x", huge);
             });
         },
         "basic_string::append"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.run(), c.want) << c.what;

    // A null pointer is accepted when the count is 0, since nothing is read through it. The same
    // call with a count of 2 throws, as the table above shows.
    string s(null_text, 0);
    EXPECT_TRUE(s.empty());
}

TEST(String, FailedCheckChangesNothing)
{
    string s("abc");
    // Position 4 is past the length of 3. Both calls must check it before they touch the text, so
    // a single comparison afterwards covers them.
    EXPECT_THROW(s.insert(4, "x"), std::out_of_range);
    EXPECT_THROW(s.replace(4, 1, "x"), std::out_of_range);
    EXPECT_EQ(s, "abc");
    s.insert(3, "d");  // a position equal to the length is allowed
    EXPECT_EQ(s, "abcd");
}

TEST(String, InsertPrependReplaceAssign)
{
    string s("ad");
    s.insert(1, string("bc"));
    EXPECT_EQ(s, "abcd");
    // The numbers select part of the source: start at index 1 and take up to 5, which is cut to
    // the 2 characters "yz".
    s.insert(0, string("xyz"), 1, 5);
    EXPECT_EQ(s, "yzabcd");
    // After a C text, a single number is a length from its start and not a position, so one '-'
    // goes in.
    s.insert(2, "--", 1);
    EXPECT_EQ(s, "yz-abcd");
    // Each call puts its text in front of the result so far, so the last one ends up first. The
    // final call takes one character at index 3 of "12345", which is '4'. This gives the five
    // characters "4[!!<" that the next replace removes.
    s.prepend('<').prepend(2, '!').prepend("[").prepend(string("12345"), 3, 1);
    EXPECT_EQ(s, "4[!!<yz-abcd");
    s.replace(0, 5, "");
    EXPECT_EQ(s, "yz-abcd");
    s.replace(2, 1, 3, '+');
    EXPECT_EQ(s, "yz+++abcd");
    s.replace(s.begin(), s.begin() + 2, string("Q"));
    EXPECT_EQ(s, "Q+++abcd");
    // The count of 100 is cut to the rest of the text, and the trailing 1 takes only 'a' from
    // "ab".
    s.replace(1, 100, "ab", 1);
    EXPECT_EQ(s, "Qa");
    s.assign(3, 'z');
    EXPECT_EQ(s, "zzz");
    s.assign('c');
    EXPECT_EQ(s, "c");
    s = "text";
    s += '!';
    s += string("?");
    // The explicit length keeps the zero byte, which would otherwise end the text. The size is
    // then 4 + 1 + 1 + 2 = 8.
    s.append("\0x", 2);
    EXPECT_EQ(s.size(), 8u);
    // When the common part is equal, the result is the difference in length: 8 - 6 = 2.
    EXPECT_EQ(s.compare(string("text!?", 6)), 2);

    string e("abc");
    // Erasing through an iterator returns the position of the next character. The iterator passed
    // in must not be used afterwards.
    auto it = e.erase(e.begin() + 1);
    EXPECT_EQ(*it, 'c');
    EXPECT_EQ(e, "ac");
}

TEST(String, ByteOrderUnsignedPrefixFirst)
{
    EXPECT_EQ(string("ab").compare(string("abc")), -1);
    EXPECT_EQ(string("abc").compare("ab"), 1);
    EXPECT_EQ(string("abc").compare("abc"), 0);
    // Where bytes differ, only the sign is checked, because the size of the result is not
    // specified. The exact values 1 and -1 above come from length differences.
    EXPECT_LT(string("ab").compare("b"), 0);
    EXPECT_LT(string("ab"), string("abc"));
    EXPECT_LT(string("abc"), string("b"));
    // 0xE9 is 233 as an unsigned byte and sorts after 'z', which is 122. Compared as signed char
    // it would be -23 and sort before it.
    EXPECT_LT(string("z"), string("\xE9"));
    EXPECT_GT(string("\x80"), "\x7F");
    EXPECT_EQ(string("abc").compare(1, 2, "bc"), 0);
    // The count is cut to the end, so "bc" is compared with "b" and the result is the length
    // difference of 1.
    EXPECT_EQ(string("abc").compare(1, 5, string("b")), 1);

    // Map order is byte order.
    std::map<string, int> m{{"b", 0}, {"\xE9", 0}, {"abc", 0}, {"ab", 0}, {"", 0}, {"Z", 0}};
    // Joining the keys in iteration order lets one comparison check the whole sequence. The
    // brackets keep the empty key visible.
    std::string order;
    for (const auto& [k, v] : m)
        order += "[" + k.str() + "]";
    EXPECT_EQ(order, "[][Z][ab][abc][b][\xE9]");
}

TEST(String, ComparisonWithOneCharacter)
{
    const string nul(1, '\0');
    // The character counts as a text of length one, so "aa" does not equal 'a' although it begins
    // with it.
    EXPECT_TRUE(string("a") == 'a');
    EXPECT_FALSE(string("aa") == 'a');
    EXPECT_TRUE(string("aa") != 'a');
    EXPECT_TRUE(string("b") > 'a');
    EXPECT_TRUE(nul == '\0');
    EXPECT_TRUE(nul > '\0');
    EXPECT_TRUE(string() < 'a');
    EXPECT_TRUE(string() <= '\0');
    // An empty string holds no character at all, so it is not equal even to a zero character.
    EXPECT_FALSE(string() == '\0');
    EXPECT_TRUE(string("a") >= 'a');
}

TEST(String, StartsEndsWith)
{
    // An empty affix matches every text here, even an empty one. An affix longer than the text
    // fails on both sides, as "bc" does for "c".
    struct Case {
        const char* s;
        const char* affix;
        bool starts;
        bool ends;
    } cases[] = {
        {"abc", "", true, true},
        {"", "", true, true},
        {"abc", "ab", true, false},
        {"abc", "bc", false, true},
        {"c", "bc", false, false},
        {"abc", "abc", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(string(c.s).starts_with(c.affix), c.starts) << c.s << " / " << c.affix;
        EXPECT_EQ(string(c.s).ends_with(c.affix), c.ends) << c.s << " / " << c.affix;
    }
    // An empty text has no first or last character to look at, so both answers must be false
    // without reading one.
    EXPECT_FALSE(string().starts_with('a'));
    EXPECT_FALSE(string().ends_with('a'));
    EXPECT_TRUE(string("ab").starts_with('a'));
    EXPECT_TRUE(string("ab").ends_with('b'));
}

TEST(String, ReplaceAll)
{
    // The search runs from left to right and resumes behind each replacement: in "aaa" the first
    // two characters become 'b' and the last 'a' is too short to match. The result tells whether
    // anything was replaced, so an empty pattern gives false and leaves the text alone.
    struct Case {
        const char* s;
        const char* from;
        const char* to;
        const char* want;
        bool replaced;
    } cases[] = {
        {"abab", "ab", "x", "xx", true},
        {"cd", "ab", "x", "cd", false},
        {"aaa", "aa", "b", "ba", true},
        {"abc", "c", "", "ab", true},
        {"a.b.c", ".", "..", "a..b..c", true},  // replaced text is not searched again
        {"", "a", "b", "", false},
        {"abc", "", "x", "abc", false},  // an empty pattern matches nothing
        {"ab", "abc", "x", "ab", false},
    };
    for (const Case& c : cases) {
        string s(c.s);
        EXPECT_EQ(s.replace_all(c.from, c.to), c.replaced) << c.s << " " << c.from;
        EXPECT_EQ(s, c.want) << c.s << " " << c.from;
    }
}

TEST(String, FindFirstOfSet)
{
    // in_set chooses between finding a character of the set and finding the first one outside it.
    // With skip_quoted, text between two '|' is passed over: in "a|b,c|,d" the comma at index 3 is
    // hidden and the one at 6 is found. A quote that is never closed hides the rest, so the result
    // is npos. Returned positions count from the start of the text, not from pos.
    struct Case {
        const char* s;
        const char* set;
        std::size_t pos;
        bool in_set;
        bool skip_quoted;
        std::size_t want;
    } cases[] = {
        {"a|b,c|,d", ",", 0, true, true, 6},
        {"a|b,c", ",", 0, true, true, string::npos},
        {"a|b,c|,d", ",", 0, true, false, 3},
        {"  x", " ", 0, false, false, 2},
        {"abc", "xyz", 0, true, false, string::npos},
        {"abc", "c", 3, true, false, string::npos},
        {"a,b", ",", 2, true, false, string::npos},
    };
    for (const Case& c : cases)
        EXPECT_EQ(string(c.s).find_first_of_set(c.set, c.pos, c.in_set, c.skip_quoted, '|'), c.want) << c.s;
}

TEST(String, ConcatenationAndStreams)
{
    const string a("ab");
    const std::string b("cd");
    EXPECT_EQ(a + b, "abcd");
    EXPECT_EQ(b + a, "cdab");
    EXPECT_EQ(a + a, "abab");
    EXPECT_EQ("x" + a, "xab");
    EXPECT_EQ(a + "y", "aby");
    EXPECT_EQ('<' + a, "<ab");
    EXPECT_EQ(a + '>', "ab>");
    // With std::string on the left, the standard operator+ could also apply and return
    // std::string. The result must stay the derived type so that its extra members can be called
    // on it.
    static_assert(std::is_same_v<decltype(b + a), string>);
    static_assert(std::is_same_v<decltype("x" + a), string>);

    std::ostringstream os;
    // Padding counts all 3 characters, including the zero byte, so a width of 5 adds two fill
    // characters in front.
    os.width(5);
    os.fill('.');
    os << string("a\0b", 3);
    EXPECT_EQ(os.str(), std::string("..a\0b", 5));
}

TEST(String, PieceConverters)
{
    EXPECT_EQ(tarn::to_string(), "");
    EXPECT_EQ(tarn::to_string('c'), "c");
    EXPECT_EQ(tarn::to_string("text"), "text");
    EXPECT_EQ(tarn::to_string(std::string("std")), "std");
    EXPECT_EQ(tarn::to_string(string("own")), "own");
    // The type of the argument selects the form: a bool is written as a word and not as 1, and a
    // char as itself and not as its code.
    EXPECT_EQ(tarn::to_string("n=") + tarn::to_string(5) + tarn::to_string(' ') + tarn::to_string(true), "n=5 true");
}

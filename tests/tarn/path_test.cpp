// Path normalisation in every string type.
#include "tarn/string.h"

#include <gtest/gtest.h>

namespace {

struct path_case {
    const char* in;
    const char* want;
};

// A ".." cancels the name before it. At the root it is dropped, and in a relative path with
// nothing left to cancel it stays: in "a/b/../../.." two cancel and the third gives "../". A
// trailing "." or ".." leaves a slash unless the result is empty.
const path_case path_cases[] = {
    {"", ""},
    {"/", "/"},
    {"///", "/"},
    {"a/b/../c", "a/c"},
    {"/a/./b//c/", "/a/b/c/"},
    {"./a", "a"},
    {".", ""},
    {"./", ""},
    {"a/..", ""},
    {"a/b/..", "a/"},
    {"a/.", "a/"},
    {"..", "../"},
    {"../..", "../../"},
    {"../a", "../a"},
    {"a/../../b", "../b"},
    {"/..", "/"},
    {"/a/../..", "/"},
    {"/../a", "/a"},
    {"a/b/../../..", "../"},
    {"a//b", "a/b"},
    {"/a/b", "/a/b"},
    {"a/./", "a/"},
    {"../a/..", "../"},
    {"/a/b/../../c/./d/", "/c/d/"},
    {"...", "..."},
    {"a/.../b", "a/.../b"},
    {"..a/b", "..a/b"},
};

template <class S>
S make_path(const char* text)
{
    // Copying char by char widens ASCII text for the wide types.
    return S(std::basic_string<typename S::value_type>(text, text + std::char_traits<char>::length(text)).c_str());
}

template <class S>
void check_all(const char* type)
{
    for (const path_case& c : path_cases) {
        const S path = make_path<S>(c.in);
        const S got = path.normalize_path();
        const S want = make_path<S>(c.want);
        // Compared by character, because == on the case-insensitive types would accept a result in
        // the wrong case.
        EXPECT_TRUE(got.size() == want.size() && std::equal(got.begin(), got.end(), want.begin()))
            << type << ": '" << c.in << "' -> '" << std::string(got.begin(), got.end()) << "', want '" << c.want
            << "'";
        EXPECT_TRUE(path == make_path<S>(c.in)) << type << ": the path itself changed";
    }
}

}  // namespace

TEST(Path, EveryType)
{
    check_all<tarn::string>("string");
    check_all<tarn::istring>("istring");
    check_all<tarn::wstring>("wstring");
    check_all<tarn::iwstring>("iwstring");
    check_all<tarn::secure_string>("secure_string");
}

TEST(Path, OnlyForwardSlashSeparates)
{
    // The backslash is an ordinary character, so the whole text is one name and its dots mean
    // nothing.
    EXPECT_EQ(tarn::string("a\\..\\b").normalize_path(), "a\\..\\b");
    EXPECT_EQ(tarn::string("C:/x/../y").normalize_path(), "C:/y");
    static_assert(std::is_same_v<decltype(tarn::iwstring().normalize_path()), tarn::iwstring>);
}

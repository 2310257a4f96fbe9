// tarn::secure_allocator, tarn::secure_string and the secure stream: every
// buffer handed back to the heap is zero over its whole length, and a
// destroyed string leaves no text inside its object.
#include "tarn/string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

using tarn::secure_string;

namespace {

struct Release {
    std::size_t size;
    bool zero;
};

std::vector<Release>* releases = nullptr;

void observe(const void* p, std::size_t n) noexcept
{
    const auto* b = static_cast<const unsigned char*>(p);
    releases->push_back({n, std::all_of(b, b + n, [](unsigned char c) { return c == 0; })});
}

class Secure : public ::testing::Test {
protected:
    void SetUp() override
    {
        log_.reserve(64);
        releases = &log_;
        tarn::tarn_private::secure_release_observer = observe;
    }
    void TearDown() override
    {
        tarn::tarn_private::secure_release_observer = nullptr;
        releases = nullptr;
        for (const Release& r : log_)
            EXPECT_TRUE(r.zero) << "a released block of " << r.size << " bytes was not wiped";
    }
    // Checks and forgets what was released so far.
    void drain()
    {
        for (const Release& r : log_)
            EXPECT_TRUE(r.zero) << "a released block of " << r.size << " bytes was not wiped";
        log_.clear();
    }
    std::vector<std::size_t> sizes() const
    {
        std::vector<std::size_t> out;
        for (const Release& r : log_)
            out.push_back(r.size);
        return out;
    }
    std::vector<Release> log_;
};

// libstdc++'s string object: data pointer, length, then a 16-byte buffer
// that holds short texts (or the capacity of a heap text).
constexpr std::size_t inline_offset = 2 * sizeof(void*);
static_assert(sizeof(secure_string) == inline_offset + 16);

// Builds a secure string in raw storage with `make`, destroys it, and tells
// whether the object's text area is zero afterwards.
template <class Make>
bool object_zero_after_destruction(Make make)
{
    alignas(secure_string) unsigned char storage[sizeof(secure_string)];
    auto* s = new (storage) secure_string();
    make(*s);
    s->~secure_string();
    return std::all_of(storage + inline_offset, storage + sizeof storage, [](unsigned char c) { return c == 0; });
}

}  // namespace

TEST_F(Secure, ShortTextNeverTouchesTheHeap)
{
    EXPECT_TRUE(object_zero_after_destruction([](secure_string& s) { s = "0123456789"; }));
    EXPECT_TRUE(log_.empty());
}

TEST_F(Secure, HeapBufferWipedOnDestruction)
{
    EXPECT_TRUE(object_zero_after_destruction([](secure_string& s) { s.assign(100, 'k'); }));
    EXPECT_EQ(sizes(), std::vector<std::size_t>{101});
}

TEST_F(Secure, ResidueOfAnInlineTextIsWiped)
{
    // Growing from the inline buffer overwrites only part of it with the
    // capacity; the destructor must clear the rest.
    EXPECT_TRUE(object_zero_after_destruction([](secure_string& s) {
        s = "ABCDEFGHIJKLMN";
        s.str().append(30, 'x');
    }));
    // Moving a heap text into a string that held an inline one.
    EXPECT_TRUE(object_zero_after_destruction([](secure_string& s) {
        s = "ABCDEFGHIJKLMN";
        s = secure_string(40, 'y');
    }));
}

TEST_F(Secure, GrowthWipesTheOldBuffer)
{
    secure_string s(40, 'a');
    ASSERT_EQ(s.capacity(), 40u);
    s.push_back('b');
    EXPECT_GE(s.capacity(), 80u);
    EXPECT_EQ(sizes(), std::vector<std::size_t>{41});
    s.append(secure_string(200, 'c'));
    EXPECT_EQ(s.size(), 241u);
    EXPECT_EQ(log_.size(), 3u);  // the old buffer and the temporary
}

TEST_F(Secure, EraseStaysInPlaceUntilRelease)
{
    {
        secure_string s("0123456789abcdefghij");
        s.erase(0, 5);
        EXPECT_EQ(s, "56789abcdefghij");
        EXPECT_TRUE(log_.empty());
    }
    EXPECT_EQ(sizes(), std::vector<std::size_t>{21});
}

TEST_F(Secure, ShrinkingAndAssignment)
{
    secure_string small(20, 's');
    const secure_string big(40, 'b');
    small = big;  // needs more room: the old 21-byte buffer goes
    EXPECT_EQ(sizes(), std::vector<std::size_t>{21});
    EXPECT_EQ(small, big);

    small.resize(3);
    small.shrink_to_fit();  // a short text moves back into the object
    EXPECT_EQ(small.capacity(), 15u);
    EXPECT_EQ(sizes(), (std::vector<std::size_t>{21, 41}));

    secure_string roomy(100, 'r');
    roomy.resize(50);
    roomy.shrink_to_fit();
    EXPECT_EQ(roomy.capacity(), 50u);
    EXPECT_EQ(log_.back().size, 101u);
}

TEST_F(Secure, ReallocatingVector)
{
    {
        std::vector<secure_string> v;
        v.reserve(2);
        v.emplace_back(30, 'a');
        v.emplace_back(30, 'b');
        v.emplace_back(30, 'c');  // relocates the first two
        // Relocation moves the buffers over and wipes the old elements.
        EXPECT_TRUE(log_.empty());
        ASSERT_EQ(v.size(), 3u);
        log_.clear();
        EXPECT_EQ(v[0], secure_string(30, 'a'));
        EXPECT_EQ(v[1], secure_string(30, 'b'));
        EXPECT_EQ(v[2], secure_string(30, 'c'));
        drain();
    }
    EXPECT_EQ(sizes(), (std::vector<std::size_t>{31, 31, 31}));
}

TEST_F(Secure, ShrinkingAssignmentReleasesWiped)
{
    // A short text copied, moved or written over a heap text: the heap
    // buffer (41 bytes) is released wiped, now or at destruction, and no
    // residue of either text stays in the object.
    const secure_string shorter("short");
    EXPECT_TRUE(object_zero_after_destruction([&](secure_string& s) {
        s.assign(40, 'k');
        s = shorter;
    }));
    EXPECT_TRUE(object_zero_after_destruction([](secure_string& s) {
        s.assign(40, 'k');
        s = secure_string("short");
    }));
    EXPECT_TRUE(object_zero_after_destruction([](secure_string& s) {
        s.assign(40, 'k');
        s = "short";
        s.shrink_to_fit();
    }));
    EXPECT_EQ(sizes(), (std::vector<std::size_t>{41, 41, 41}));
}

namespace {

// Texts found non-zero in the freed arrays of a vector of secure strings.
int unwiped_elements = 0;

// A vector allocator that checks, as an array is freed, that the text area
// of every element slot is zero. Arrays start zeroed, so slots never used
// pass too.
template <class T>
struct checking_array_allocator {
    using value_type = T;
    checking_array_allocator() = default;
    template <class U>
    checking_array_allocator(const checking_array_allocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        T* p = std::allocator<T>().allocate(n);
        std::memset(static_cast<void*>(p), 0, n * sizeof(T));
        return p;
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        for (std::size_t i = 0; i < n; ++i) {
            const auto* b = reinterpret_cast<const unsigned char*>(p + i);
            unwiped_elements += !std::all_of(b + inline_offset, b + sizeof(T), [](unsigned char c) { return c == 0; });
        }
        std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    friend bool operator==(const checking_array_allocator&, const checking_array_allocator<U>&) noexcept
    {
        return true;
    }
};

}  // namespace

TEST_F(Secure, ReallocatingVectorOfShortTexts)
{
    // Texts of up to 15 characters live inside the elements, so relocation
    // leaves them in the old array unless the old elements wipe themselves.
    unwiped_elements = 0;
    {
        std::vector<secure_string, checking_array_allocator<secure_string>> v;
        for (const char* text : {"0123456789abcde", "short one", "x", "fifteen chars!!", "and a fifth"})
            v.emplace_back(text);  // capacity 1, 2, 4, 8: three relocations
        EXPECT_EQ(v[0], "0123456789abcde");
        EXPECT_EQ(v[4], "and a fifth");
    }
    EXPECT_EQ(unwiped_elements, 0);
    EXPECT_TRUE(log_.empty()) << "short texts never touch the heap";
}

TEST_F(Secure, GrowingOutputStream)
{
    std::string expected;
    {
        tarn::secure_ostringstream os;
        for (int i = 0; i < 200; ++i) {
            os << "0123456789";
            expected += "0123456789";
        }
        os << 1.5 << 'x';
        expected += "1.5x";
        EXPECT_EQ(os.str(), expected.c_str());
    }
    // 15 inline characters, then 512, 1024 and 2048.
    std::vector<std::size_t> s = sizes();
    EXPECT_NE(std::find(s.begin(), s.end(), 513u), s.end());
    EXPECT_NE(std::find(s.begin(), s.end(), 1025u), s.end());
    EXPECT_NE(std::find(s.begin(), s.end(), 2049u), s.end());
}

TEST_F(Secure, TransformsAndNumbersReleaseWiped)
{
    const secure_string secret("correct horse battery staple, correct horse battery staple");
    EXPECT_EQ(secret.base64_encode(0, true).base64_decode_strict(0, true), secret);
    EXPECT_EQ(secret.hex_encode().size(), 2 * secret.size());
    EXPECT_EQ(secret.xml_escape(0).xml_unescape(), secret);
    EXPECT_EQ(secret.url_encode("").url_decode(), secret);
    EXPECT_EQ(secret.to_upper().to_lower(), secret);
    EXPECT_EQ(tarn::to_secure_string(1234567.25), "1234567.25");
    EXPECT_EQ(secure_string("/a/./b/../c/").normalize_path(), "/a/c/");
    EXPECT_FALSE(log_.empty());
}

TEST_F(Secure, PlainStringsDoNotGoThroughTheAllocator)
{
    tarn::string plain(100, 'p');
    plain.str().append(200, 'q');
    EXPECT_TRUE(log_.empty());
}

TEST(SecureString, InterfaceAndLimits)
{
    static_assert(std::is_base_of_v<std::basic_string<char, std::char_traits<char>, tarn::secure_allocator<char>>,
                                    secure_string>);
    static_assert(sizeof(secure_string) == sizeof(std::string));
    // The allocator spans the whole size type: half of it, less one, for a string.
    EXPECT_EQ(secure_string().max_size(), std::size_t(-1) / 2);
    EXPECT_GE(secure_string().max_size(), tarn::string().max_size());
    try {
        secure_string s("ab");
        volatile std::size_t huge = s.max_size();  // opaque: keeps the optimiser from tracing the copy
        s.append("x", huge);
        ADD_FAILURE();
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "basic_string::append");
    }

    secure_string s("pass");
    s += secure_string("word");
    EXPECT_EQ(s, "password");
    EXPECT_LT(secure_string("a"), secure_string("\xE9"));
    EXPECT_EQ(s.substr(4), "word");
    EXPECT_EQ(tarn::to_secure_string('x') + "y", "xy");
    EXPECT_EQ(tarn::to_secure_string("t"), "t");
    std::ostringstream os;
    os << s;
    EXPECT_EQ(os.str(), "password");

    tarn::secure_allocator<char> a;
    EXPECT_TRUE(a == tarn::secure_allocator<int>());
}

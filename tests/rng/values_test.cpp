/*
 * Checks how random bytes become bounded integers, filled buffers, strings and shuffles. Two
 * sources feed the tests: a context from seeded(), for range and distribution checks, and
 * fixed_source, for results worked out by hand. A scoped_sources object has to exist before
 * seeded() runs, because the seed is taken from the table it installs. Where a call must not draw,
 * the test keeps a byte copy of the context and compares it with memcmp afterwards.
 */
#include "crypto/rng/internal.h"
#include "tests/rng/support.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <errno.h>
#include <map>
#include <set>
#include <string.h>
#include <string>
#include <vector>

using rng_test::scoped_sources;
using rng_test::seeded;

namespace {

// Pearson's chi-square statistic of counts against a uniform expectation.
double chi_square(const std::vector<uint64_t>& counts)
{
    // Each cell adds (count - expect)^2 / expect. Counts {4, 6} have expect 5 and give 1/5 + 1/5 =
    // 0.4. An empty vector or a zero total would divide by zero.
    uint64_t total = 0;
    for (uint64_t c : counts)
        total += c;
    double expect = double(total) / double(counts.size()), x2 = 0;
    for (uint64_t c : counts)
        x2 += (double(c) - expect) * (double(c) - expect) / expect;
    return x2;
}

// Upper 10^-7 points of chi-square for the degrees of freedom used below:
// the seed takes in the clocks, so the draws differ from run to run, and
// eight cases per run at the 0.1% points failed about once in a hundred runs.
double chi_square_limit(size_t df)
{
    static const std::map<size_t, double> limits = {
        {2, 32.24}, {4, 38.24}, {6, 43.34}, {8, 47.97}, {9, 50.17}, {12, 56.43},
    };
    // at() throws for a missing key, so a test with a new modulus m needs an entry for m - 1 in
    // the table first.
    return limits.at(df);
}

// A source of fixed bytes, repeated.
std::vector<uint8_t> fixed_bytes;
// Counts the bytes handed out since it was last set to 0, over all calls. The modulo wraps the
// list only, so tests can read the total demand here.
size_t fixed_at;
void fixed_source(rng_context*, uint8_t* out, uint32_t len) noexcept
{
    for (uint32_t i = 0; i < len; i++)
        out[i] = fixed_bytes[fixed_at++ % fixed_bytes.size()];
}

}  // namespace

// Small moduli through each width's bounded core and the fills: every count
// stays within the chi-square bound.
TEST(RngValues, RejectionIsUnbiased)
{
    scoped_sources src;
    rng_context ctx = seeded();
    constexpr int draws = 30000;

    // draw returns the value moved down to start at 0, so it can index the counts directly. For
    // "i32 5..-3" the smallest result is -3, so adding 3 maps the nine values to 0..8. That case
    // and fill_range pass the larger bound first, which covers swapped bounds as well.
    struct modulus_case {
        const char* name;
        uint32_t m;
        uint32_t (*draw)(rng_context*, uint32_t m);
    } cases[] = {
        {"u8 [10, 12]", 3, [](rng_context* c, uint32_t) { return uint32_t(rng_ctx_range_u8(c, 10, 12) - 10); }},
        {"u8 [0, 6]", 7, [](rng_context* c, uint32_t) { return uint32_t(rng_ctx_range_u8(c, 0, 6)); }},
        {"u16 [1000, 1004]", 5, [](rng_context* c, uint32_t) { return uint32_t(rng_ctx_range_u16(c, 1000, 1004) - 1000); }},
        {"u32 [0, 12]", 13, [](rng_context* c, uint32_t) { return rng_ctx_range_u32(c, 0, 12); }},
        {"u64 [2^40, 2^40 + 9]", 10, [](rng_context* c, uint32_t) { return uint32_t(rng_ctx_range_u64(c, 1ull << 40, (1ull << 40) + 9) - (1ull << 40)); }},
        {"i32 5..-3", 9, [](rng_context* c, uint32_t) { return uint32_t(rng_ctx_uniform_i32(c, 5, -3) + 3); }},
        {"fill_range [100, 106]", 7, [](rng_context* c, uint32_t) { uint8_t b; rng_ctx_fill_range(c, &b, 1, 106, 100); return uint32_t(b - 100); }},
        {"fill_alphabet n 5", 5, [](rng_context* c, uint32_t) { uint8_t b; rng_ctx_fill_alphabet(c, &b, 1, reinterpret_cast<const uint8_t*>("01234"), 5); return uint32_t(b - '0'); }},
    };
    for (const modulus_case& mc : cases) {
        std::vector<uint64_t> counts(mc.m);
        for (int i = 0; i < draws; i++) {
            uint32_t v = mc.draw(&ctx, mc.m);
            // Has to stop the test before the increment below: a value of m or more would write
            // past the end of counts.
            ASSERT_LT(v, mc.m) << mc.name;
            counts[v]++;
        }
        // The m counts must sum to draws, which leaves m - 1 degrees of freedom.
        EXPECT_LT(chi_square(counts), chi_square_limit(mc.m - 1)) << mc.name;
    }
}

// The rule itself on known bytes: 256 mod 3 = 1, so byte 0 is rejected.
TEST(RngValues, RejectionThreshold)
{
    // The accepted bytes are reduced mod 3 and added to 10: 1 gives 11, 2 gives 12, 3 and 255 give
    // 10, and 4 gives 11. The list holds seven bytes for five outputs, one 0 is dropped in the
    // middle and one at the start.
    fixed_bytes = {0, 1, 2, 3, 255, 0, 4};
    fixed_at = 0;
    uint8_t out[5];
    // The null context is fine here because fixed_source never looks at it.
    rng_fill_range_with(nullptr, out, 5, 10, 12, fixed_source);
    const uint8_t want[5] = {11, 12, 10, 10, 11};  // 1, 2, 3, 255, then 4 after 0
    EXPECT_EQ(memcmp(out, want, 5), 0);
    // Counts bytes fetched, not bytes used: seven would have been enough for the five outputs.
    EXPECT_EQ(fixed_at, 64u);  // one 64-byte batch

    // Shuffle of two elements draws j from [0, 1]: byte 0 swaps, byte 1 keeps.
    uint16_t pair[2] = {0xAAAA, 0xBBBB};
    // fixed_at keeps its old value, which does not matter with a one-byte list, since every
    // position gives the same byte.
    fixed_bytes = {0};
    rng_shuffle_with(nullptr, pair, 2, 2, fixed_source);
    EXPECT_EQ(pair[0], 0xBBBB);
    fixed_bytes = {1};
    rng_shuffle_with(nullptr, pair, 2, 2, fixed_source);
    EXPECT_EQ(pair[0], 0xBBBB);

    // 256 elements: one 2-byte draw for index 255 (0x0105 mod 256 = 5), then
    // 1-byte draws from index 254 down (7 mod 255 = 7; 0xFF never moves
    // 254 or 255 again). 2 + 254 bytes are four whole batches.
    uint8_t v[256];
    for (int i = 0; i < 256; i++)
        v[i] = uint8_t(i);
    // A draw rejects only the lowest bytes, fewer than the modulus, so 0xFF is accepted for every
    // index and no draw is repeated. That makes the total exact: 2 bytes for index 255 and one for
    // each index from 254 to 1.
    fixed_bytes.assign(256, 0xFF);
    fixed_bytes[0] = 0x05;
    fixed_bytes[1] = 0x01;
    fixed_bytes[2] = 0x07;
    fixed_at = 0;
    rng_shuffle_with(nullptr, v, 1, 256, fixed_source);
    // The first swap exchanges v[255] with v[5], which still holds 5. The second exchanges v[254]
    // with v[7], which still holds 7.
    EXPECT_EQ(v[255], 5);
    EXPECT_EQ(v[254], 7);
    EXPECT_EQ(fixed_at, 256u);
}

TEST(RngValues, IntegerEdges)
{
    scoped_sources src;
    rng_context ctx = seeded();
    rng_ctx_generate(&ctx, nullptr, 0);  // fill the buffer once more
    // Compared as raw bytes below, so a change to any part of the context counts as a draw.
    rng_context before = ctx;

    // Equal bounds return without drawing.
    EXPECT_EQ(rng_ctx_uniform_u16(&ctx, 7, 7), 7);
    EXPECT_EQ(rng_ctx_uniform_i64(&ctx, -5, -5), -5);
    EXPECT_EQ(memcmp(&ctx, &before, sizeof ctx), 0);

    // The full range is one plain draw of the width.
    rng_context copy = ctx;
    // ctx and copy start out equal and must stay in step: each line draws once from both, at the
    // same width. A line added for one context only would make all later comparisons fail. In the
    // signed case a draw of 0 gives 0x8000, which is -32768, and 0xFFFF wraps to 0x7FFF, which is
    // 32767.
    EXPECT_EQ(rng_ctx_range_u8(&ctx, 0, 255), rng_ctx_u8(&copy));
    EXPECT_EQ(rng_ctx_range_u64(&ctx, 0, UINT64_MAX), rng_ctx_u64(&copy));
    EXPECT_EQ(rng_ctx_uniform_u32(&ctx, UINT32_MAX, 0), rng_ctx_u32(&copy));
    // Signed: the smaller bound plus a plain draw of the width.
    EXPECT_EQ(rng_ctx_uniform_i16(&ctx, INT16_MAX, INT16_MIN),
              int16_t(uint16_t(rng_ctx_u16(&copy) + 0x8000)));
    // Equal bytes at the end show that both forms used up the same amount of output.
    EXPECT_EQ(memcmp(&ctx, &copy, sizeof ctx), 0);

    // Reversed and signed bounds.
    bool seen[9] = {};
    for (int i = 0; i < 500; i++) {
        // The two assertions keep v + 3 within 0..8 for the array. With 500 draws over nine
        // values, the chance that a correct generator misses one is below 10^-24.
        int32_t v = rng_ctx_uniform_i32(&ctx, 5, -3);
        ASSERT_GE(v, -3);
        ASSERT_LE(v, 5);
        seen[v + 3] = true;
    }
    EXPECT_TRUE(std::all_of(seen, seen + 9, [](bool b) { return b; }));
    for (int i = 0; i < 200; i++) {
        // The span of 200 does not fit in int8_t, so this fails if the width of the range is
        // computed as a signed 8-bit value.
        int8_t v = rng_ctx_uniform_i8(&ctx, 100, -100);
        ASSERT_GE(v, -100);
        ASSERT_LE(v, 100);
    }

    // Global forms.
    EXPECT_EQ(rng_uniform_u16(7, 7), 7);
    int64_t g = rng_uniform_i64(-2, 2);
    EXPECT_TRUE(g >= -2 && g <= 2);
}

TEST(RngValues, FillEdges)
{
    scoped_sources src;
    rng_context ctx = seeded();
    std::vector<uint8_t> out(300);

    rng_ctx_fill_range(&ctx, out.data(), 300, 200, 100);
    for (uint8_t b : out)
        ASSERT_TRUE(b >= 100 && b <= 200);
    rng_context before = ctx;
    // A range of one value, an alphabet of one letter and an empty alphabet leave nothing to
    // choose. The first two repeat their value, the last writes zeros, and the comparison after
    // them shows that none of the three touched the context.
    rng_ctx_fill_range(&ctx, out.data(), 300, 65, 65);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 65; }));
    rng_ctx_fill_alphabet(&ctx, out.data(), 300, reinterpret_cast<const uint8_t*>("Q"), 1);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 'Q'; }));
    rng_ctx_fill_alphabet(&ctx, out.data(), 300, nullptr, 0);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(memcmp(&ctx, &before, sizeof ctx), 0);

    // A 300-letter alphabet takes 2-byte draws; every index reachable.
    std::vector<uint8_t> alphabet(300);
    for (int i = 0; i < 300; i++)
        alphabet[i] = uint8_t(i);
    rng_ctx_fill_alphabet_with_data(&ctx, out.data(), 300, "x", 1, alphabet.data(), 300);
    ASSERT_EQ(rng_fill_range(out.data(), 300, 1, 2), 1);
    for (uint8_t b : out)
        ASSERT_TRUE(b == 1 || b == 2);
}

TEST(RngValues, Strings)
{
    scoped_sources src;
    rng_context ctx = seeded();
    char s[64];

    rng_context before = ctx;
    // The marker shows how far a call writes: size 1 stores just the terminator and leaves s[1]
    // alone.
    memset(s, 'z', sizeof s);
    rng_ctx_printable_string_with_data(&ctx, s, 1, "x", 1);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 'z');
    rng_ctx_printable_string_with_data(&ctx, s, 0, "x", 1);
    // The extra input "x" was passed in both calls, so this also shows that it is not mixed in
    // when there are no characters to make.
    EXPECT_EQ(memcmp(&ctx, &before, sizeof ctx), 0);

    // The size includes the terminator, so 11 gives ten characters. The range 0x21 to 0x7E leaves
    // out the space.
    rng_ctx_printable_string_with_data(&ctx, s, 11, "x", 1);
    EXPECT_EQ(strlen(s), 10u);
    for (int i = 0; i < 10; i++)
        EXPECT_TRUE(s[i] >= 0x21 && s[i] <= 0x7E);

    // Byte-range strings never hold a NUL inside, whatever the bounds.
    const uint8_t bounds[][2] = {{0, 9}, {9, 0}, {0, 0}, {255, 0}};
    for (const auto& b : bounds) {
        rng_ctx_range_string_with_data(&ctx, s, 64, nullptr, 0, b[0], b[1]);
        EXPECT_EQ(strlen(s), 63u) << int(b[0]) << ".." << int(b[1]);
        // A bound of 0 is raised to 1 at both ends. {9, 0} therefore gives bytes 1 to 9, and {0,
        // 0} gives a string of 63 bytes of value 1.
        uint8_t hi = std::max<uint8_t>(std::max(b[0], b[1]), 1);
        for (int i = 0; i < 63; i++)
            EXPECT_TRUE(uint8_t(s[i]) >= 1 && uint8_t(s[i]) <= hi);
    }

    rng_ctx_alphabet_string_with_data(&ctx, s, 20, nullptr, 0, "ab");
    EXPECT_EQ(strspn(s, "ab"), 19u);
    // With no letters to pick from, the result is the empty string, whatever the size.
    rng_ctx_alphabet_string_with_data(&ctx, s, 20, nullptr, 0, "");
    EXPECT_EQ(s[0], 0);
    ASSERT_EQ(rng_alphabet_string_with_data(s, 5, nullptr, 0, "c"), 1);
    EXPECT_STREQ(s, "cccc");
}

TEST(RngValues, ClassStrings)
{
    scoped_sources src;
    rng_context ctx = seeded();
    char s[32];
    // Each entry pairs the characters of a class with the least number of them the string must
    // hold.
    const rng_char_class letters_digits[] = {{"ab", 2}, {"0123456789", 3}};

    for (int round = 0; round < 20; round++) {
        // Size 9 leaves eight characters. The minimums take 2 + 3 = 5 of them, and the other three
        // may come from either class.
        ASSERT_EQ(rng_ctx_class_string_with_data(&ctx, s, 9, nullptr, 0, letters_digits, 2), 1);
        ASSERT_EQ(strlen(s), 8u);
        int letters = 0, digits = 0;
        for (int i = 0; i < 8; i++)
            (s[i] == 'a' || s[i] == 'b' ? letters : digits)++;
        EXPECT_GE(letters, 2);
        EXPECT_GE(digits, 3);
    }

    // Each case must return 0, set EINVAL and leave the buffer as it was. In the first, 4 + 5 = 9
    // characters are required but size 9 has room for only eight.
    struct failing {
        const char* name;
        uint32_t size;
        std::vector<rng_char_class> classes;
    } failures[] = {
        {"minimums above size - 1", 9, {{"ab", 4}, {"0123456789", 5}}},
        {"no classes", 9, {}},
        {"empty class with a minimum", 9, {{"", 1}, {"ab", 0}}},
        {"only empty classes", 9, {{"", 0}}},
        // 0xFFFFFFFF + 2 wraps to 1 in 32 bits.
        {"minimums wrap 32 bits", 9, {{"ab", 0xFFFFFFFF}, {"cd", 2}}},
    };
    for (const failing& f : failures) {
        // Both are set again for every case, so a result left by the case before cannot make this
        // one pass.
        memset(s, 'z', sizeof s);
        errno = 0;
        EXPECT_EQ(rng_ctx_class_string_with_data(&ctx, s, f.size, nullptr, 0, f.classes.data(),
                                                 uint32_t(f.classes.size())), 0) << f.name;
        EXPECT_EQ(errno, EINVAL) << f.name;
        EXPECT_EQ(s[0], 'z') << f.name;
    }
    // Size 0 also returns 0, but unlike the failures above it leaves errno alone.
    errno = 0;
    EXPECT_EQ(rng_ctx_class_string_with_data(&ctx, s, 0, nullptr, 0, letters_digits, 2), 0);
    EXPECT_EQ(errno, 0);

    // Distinct characters.
    const rng_char_class abc[] = {{"abc", 0}};
    for (int round = 0; round < 10; round++) {
        // Three distinct characters from a class of three must use each one once, so sorting gives
        // "abc" in every round.
        ASSERT_EQ(rng_ctx_class_string_unique_with_data(&ctx, s, 4, nullptr, 0, abc, 1), 1);
        std::string str(s);
        std::sort(str.begin(), str.end());
        EXPECT_EQ(str, "abc");
    }
    const rng_char_class two_of_three[] = {{"xy", 3}};
    errno = 0;
    // Size 5 needs four distinct characters and the class has three. The next failure fits the
    // size, but asks for three distinct characters from a class of two.
    EXPECT_EQ(rng_ctx_class_string_unique_with_data(&ctx, s, 5, nullptr, 0, abc, 1), 0);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(rng_ctx_class_string_unique_with_data(&ctx, s, 4, nullptr, 0, two_of_three, 1), 0);
    EXPECT_EQ(errno, EINVAL);
    // An empty string needs no characters, so having no classes is accepted at size 1.
    EXPECT_EQ(rng_ctx_class_string_unique_with_data(&ctx, s, 1, nullptr, 0, nullptr, 0), 1);
    EXPECT_EQ(s[0], 0);

    const rng_char_class mixed[] = {{"ABCDEFGH", 3}, {"12345678", 2}, {"!?", 0}};
    // Twelve of the 18 characters are used, at least three letters and two digits. The set drops
    // repeats, so its size of 12 proves that all are distinct.
    ASSERT_EQ(rng_class_string_unique_with_data(s, 13, "x", 1, mixed, 3), 1);
    std::string str(s);
    EXPECT_EQ(str.size(), 12u);
    EXPECT_EQ(std::set<char>(str.begin(), str.end()).size(), 12u);
}

TEST(RngValues, Shuffle)
{
    scoped_sources src;
    rng_context ctx = seeded();
    std::vector<uint32_t> v(1000);
    for (uint32_t i = 0; i < 1000; i++)
        v[i] = i;
    rng_ctx_shuffle(&ctx, v.data(), sizeof(uint32_t), 1000);
    std::vector<uint32_t> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t i = 0; i < 1000; i++)
        ASSERT_EQ(sorted[i], i);
    // Three distinct values sum to 3 only if they are 0, 1 and 2. A fair shuffle puts those first
    // about six times in 10^9, so a failure means the order hardly changed.
    EXPECT_NE(v[0] + v[1] + v[2], 3u);

    // Elements wider than the swap temporary.
    struct wide {
        uint8_t bytes[100];
    };
    std::vector<wide> w(5);
    for (int i = 0; i < 5; i++)
        memset(w[i].bytes, i, 100);
    // Every element is filled with its own number. A count of 100 shows that it moved as a whole,
    // and bits 0 to 4 together, 31, show that none was lost or doubled.
    ASSERT_EQ(rng_shuffle(w.data(), sizeof(wide), 5), 1);
    int seen = 0;
    for (const wide& e : w) {
        EXPECT_EQ(std::count(e.bytes, e.bytes + 100, e.bytes[0]), 100);
        seen |= 1 << e.bytes[0];
    }
    EXPECT_EQ(seen, 31);

    // Position counts of a 3-element shuffle are uniform.
    std::vector<uint64_t> first(3);
    // Counts which element lands in position 0; a fair shuffle puts each there about 3000 times.
    for (int i = 0; i < 9000; i++) {
        uint8_t t[3] = {0, 1, 2};
        rng_ctx_shuffle(&ctx, t, 1, 3);
        first[t[0]]++;
    }
    EXPECT_LT(chi_square(first), chi_square_limit(2));
}

/*
 * Checks the runtime's zero tests, case-blind comparison, equality and verify functions, and mask
 * helpers against simple references. Tables pair implementations with the CPU features they need,
 * and the per-row tests call them directly, so a form that dispatch would not pick here can still
 * be exercised. The data tests mostly share one pattern: build buffers with a known answer, change
 * one byte, check the result, and put the byte back before the next step. The dispatch tests work
 * on function pointers instead, first for made-up processors and then for the slots of the running
 * process.
 */
#include "crypto/runtime/ct.h"
#include "crypto/runtime/internal.h"
#include "tests/support/cpu_kinds.h"
#include "tests/support/cpu.h"
#include "tests/support/guard_page.h"
#include "tests/support/each_tier.h"

#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <vector>

using tarn_test::fake_cpu;
using tarn_test::slot_override;
using tarn_test::variant;

namespace {

constexpr size_t MAX_LEN = 1100;

// Both families share one signature and one contract, 1 for an all-zero run and 0 otherwise, so
// one table serves both. They differ in when they may stop reading, which first_unit_cases covers.
const variant<ct_is_zero_fn> zero_variants[] = {
    {"ct_is_zero_generic", ct_is_zero_generic, {}},
    {"ct_is_zero_avx2", ct_is_zero_avx2, {CPU_AVX2}},
    {"mem_is_zero_generic", mem_is_zero_generic, {}},
    {"mem_is_zero_avx2", mem_is_zero_avx2, {CPU_AVX2}},
};

const variant<ascii_equal_nocase_fn> nocase_variants[] = {
    {"ascii_equal_nocase_generic", ascii_equal_nocase_generic, {}},
    {"ascii_equal_nocase_sse2", ascii_equal_nocase_sse2, {CPU_SSE2}},
    {"ascii_equal_nocase_avx2", ascii_equal_nocase_avx2, {CPU_AVX2}},
    {"ascii_equal_nocase_slow256_avx2", ascii_equal_nocase_slow256_avx2, {CPU_AVX2}},
    {"ascii_equal_nocase_avx512", ascii_equal_nocase_avx512, {CPU_AVX2, CPU_AVX512BW}},
};

// Difference positions for one length: all of them for short runs and for
// one length on each side of the 256-byte switch and the longest; else the
// ends, the middle, and the bytes around vector and step boundaries.
std::vector<size_t> positions(size_t len)
{
    std::vector<size_t> pos;
    if (len <= 80 || len == 255 || len == 256 || len == 600 || len == MAX_LEN) {
        for (size_t i = 0; i < len; i++)
            pos.push_back(i);
        return pos;
    }
    // Only lengths above 80 get here, so len - 33 is at least 48 and none of the subtractions
    // wrap. The filter drops fixed offsets past the end: for len 100, 127 and up go. A position
    // can appear twice, as 64 does for len 128, which is harmless because callers restore the byte
    // after each use.
    for (size_t i : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(15), size_t(16), size_t(31),
                     size_t(32), size_t(63), size_t(64), size_t(127), size_t(128), size_t(255),
                     size_t(256), size_t(511), len / 2, len - 33, len - 32, len - 17, len - 16,
                     len - 5, len - 4, len - 2, len - 1})
        if (i < len)
            pos.push_back(i);
    return pos;
}

// The byte rule: equal, or an ASCII letter against its other case.
bool nocase_byte_equal(uint8_t p, uint8_t q)
{
    // Testing p alone is enough: flipping bit 5 of an ASCII letter gives another ASCII letter. '['
    // (0x5B) and '{' (0x7B) also differ by 0x20, but neither is a letter, so they stay unequal.
    bool letter = (p >= 'A' && p <= 'Z') || (p >= 'a' && p <= 'z');
    return p == q || (letter && (p ^ q) == 0x20);
}

// Mixed text: letters of both cases, digits, punctuation next to the letters
// in ASCII ('@', '[', '`', '{'), and bytes above 0x7F.
std::vector<uint8_t> mixed_text(size_t n, uint32_t seed)
{
    // The pool ends in a NUL that is not part of the text, hence the sizeof pool - 1 below.
    static const char pool[] = "AZaz@[`{09 -_~azAZqQmM";
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& c : v) {
        uint32_t r = rng();
        // The low three bits decide the kind of byte, about one in eight being 0x80 or above, and
        // the bits from 8 up choose its value, so the two choices do not share bits. The fixed
        // seed gives the same text on every run, which makes a failing length reproducible.
        c = (r & 7) == 0 ? uint8_t(0x80 | (r >> 8)) : uint8_t(pool[(r >> 8) % (sizeof pool - 1)]);
    }
    return v;
}

// The same text with the case of every other letter swapped.
std::vector<uint8_t> case_swapped(const std::vector<uint8_t>& v)
{
    std::vector<uint8_t> w = v;
    // Only even indexes change, so the result holds letters in swapped case beside letters in the
    // same case. Non-letters are left alone, which keeps the copy equal to v under the byte rule.
    for (size_t i = 0; i < w.size(); i += 2)
        if (nocase_byte_equal(w[i], w[i] ^ 0x20))
            w[i] ^= 0x20;
    return w;
}

}  // namespace

TARN_TEST_EACH_TIER(CtZero, EveryVariantFindsEachNonZeroByte, zero_variants, v)
{
    // One extra 32 bytes so the run can start at several alignments.
    std::vector<uint8_t> buf(MAX_LEN + 64, 0);
    SCOPED_TRACE(v.name);
    // The buffer must be all zero at the top of each pass, so every write below is undone. The
    // furthest byte touched is p[len] at shift 31 and len 1100, index 1131 of 1164.
    for (size_t len = 0; len <= MAX_LEN; len++) {
        for (size_t shift : {size_t(0), size_t(5), size_t(31)}) {
            uint8_t* p = buf.data() + shift;
            ASSERT_EQ(v.fn(p, len), 1) << "len " << len;
            // Non-zero bytes just outside the run are not read as part of it.
            if (shift)
                p[-1] = 0xFF;
            p[len] = 0xFF;
            ASSERT_EQ(v.fn(p, len), 1) << "len " << len << " neighbours";
            p[len] = 0;
            if (shift)
                p[-1] = 0;
            for (size_t i : positions(len)) {
                // The lowest and highest bits are tried separately: a form that gathered only sign
                // bits would miss 0x01, and one that lost the top bit while folding would miss
                // 0x80.
                for (uint8_t bit : {uint8_t(0x01), uint8_t(0x80)}) {
                    p[i] = bit;
                    ASSERT_EQ(v.fn(p, len), 0) << "len " << len << " pos " << i;
                    p[i] = 0;
                }
            }
        }
    }
}

TARN_TEST_EACH_TIER(CtZero, EdgeCases, zero_variants, v)
{
    // Only buf[0] is non-zero. A length of 0 must therefore answer 1 without regard to that byte,
    // while the full length must answer 0.
    uint8_t buf[300] = {1};
    EXPECT_EQ(v.fn(buf, 0), 1);
    EXPECT_EQ(v.fn(buf, 300), 0);
}

TEST(CtZero, DispatchedEdgeCases)
{
    uint8_t buf[300] = {1};
    EXPECT_EQ(ct_is_zero(buf, 0), 1);
    EXPECT_EQ(ct_is_zero(buf, 300), 0);
    EXPECT_EQ(mem_is_zero(buf + 1, 299), 1);
}

namespace {

// A zero-test variant together with the number of bytes it may read before it has to answer;
// name() and runnable() pass through to the variant.
struct first_unit_case {
    variant<ct_is_zero_fn> v;
    size_t readable;
    const char* name() const { return v.name; }
    bool runnable() const { return v.runnable(); }
};

const first_unit_case first_unit_cases[] = {
    {{"mem_is_zero_generic", mem_is_zero_generic, {}}, 4},
    {{"mem_is_zero_avx2", mem_is_zero_avx2, {CPU_AVX2}}, 32},
};

}  // namespace

// 300 bytes whose first byte is set and whose first unit (a word for the
// portable form, 32 bytes for AVX2) is the only readable part: the
// variable-time test answers from that unit alone.
TARN_TEST_EACH_TIER(CtZero, VariableTimeFormStopsAtTheFirstNonZeroUnit, first_unit_cases, r)
{
    tarn_test::guarded_page g;
    // The unit ends exactly where the page does, so a read beyond it faults even though the call
    // claims 300 bytes.
    uint8_t* p = g.end() - r.readable;
    memset(p, 0, r.readable);
    p[0] = 1;
    EXPECT_EQ(r.v.fn(p, 300), 0) << r.v.name;
    // Now only the last byte of the unit is set, p[3] for the word form and p[31] for AVX2. The
    // answer must come from the whole unit, not just its first byte.
    p[0] = 0;
    p[r.readable - 1] = 0x80;
    EXPECT_EQ(r.v.fn(p, 300), 0) << r.v.name;
}

TARN_TEST_EACH_TIER(CtNocase, EveryVariantMatchesReference, nocase_variants, v)
{
    SCOPED_TRACE(v.name);
    for (size_t len = 0; len <= MAX_LEN; len++) {
        // The three spare bytes leave room for the start offset len % 3, which is 0, 1 or 2. Both
        // pointers use the same offset so that their bytes still correspond.
        std::vector<uint8_t> a = mixed_text(len + 3, uint32_t(len));
        std::vector<uint8_t> b = case_swapped(a);
        const uint8_t* pa = a.data() + len % 3;
        uint8_t* pb = b.data() + len % 3;
        ASSERT_EQ(v.fn(pa, pb, len), 1) << "len " << len;
        for (size_t i : positions(len)) {
            // pb[i] may already be in the other case from pa[i]. With 'A' against 'a', flip 0x20
            // gives 'A' and still matches, while flip 0x01 gives '`' and does not. The expected
            // value therefore comes from the byte rule, not from the flip alone.
            uint8_t saved = pb[i];
            // Bit 5 on a non-letter, or any other bit, is a difference;
            // bit 5 on a letter is not.
            for (uint8_t flip : {uint8_t(0x20), uint8_t(0x01), uint8_t(0x80)}) {
                pb[i] = saved ^ flip;
                ASSERT_EQ(v.fn(pa, pb, len), nocase_byte_equal(pa[i], pb[i]) ? 1 : 0)
                    << "len " << len << " pos " << i << " flip " << int(flip);
            }
            pb[i] = saved;
        }
    }
}

TARN_TEST_EACH_TIER(CtNocase, EdgeCases, nocase_variants, v)
{
    SCOPED_TRACE(v.name);
    EXPECT_EQ(v.fn("x", "y", 0), 1);
    EXPECT_EQ(v.fn("Key", "kEY", 3), 1);
    EXPECT_EQ(v.fn("[", "{", 1), 0);
    // These are 'A' and 'a' with the top bit set. A fold that ignored bit 7 would wrongly match
    // them.
    EXPECT_EQ(v.fn("\xC1", "\xE1", 1), 0);
    // '@' and '`' sit just below 'A' and 'a', as '[' and '{' sit just above 'Z' and 'z', so these
    // pairs catch a letter range that is one too wide at either end.
    EXPECT_EQ(v.fn("@", "`", 1), 0);
    // Every byte pair against the rule, in runs long enough for each path.
    for (size_t len : {size_t(1), size_t(20), size_t(40), size_t(300), size_t(600)}) {
        // The equal filler leaves the result to the last byte, which lies in the tail of the run.
        std::vector<uint8_t> a(len, 'q'), b(len, 'q');
        for (int p = 0; p < 256; p++) {
            // q is p with bit 5 flipped, so the 52 letter values of p must match and the other 204
            // must not.
            int q = p ^ 0x20;
            a[len - 1] = uint8_t(p);
            b[len - 1] = uint8_t(q);
            ASSERT_EQ(v.fn(a.data(), b.data(), len), nocase_byte_equal(uint8_t(p), uint8_t(q)) ? 1 : 0)
                << "p " << p << " len " << len;
        }
    }
}

TEST(CtDispatch, ChoicesForMadeUpProcessors)
{
    cpu_info bw_no_state = fake_cpu({CPU_SSE2, CPU_AVX2, CPU_AVX512F, CPU_AVX512BW});
    // XCR0 bits 0 to 2 cover x87, SSE and AVX state only. The AVX-512 feature bits stay set, so
    // the choice has to fall back to AVX2 because of the operating system's state alone.
    bw_no_state.xcr0 = 0x7;
    // Expected pointers are listed as case-blind comparison, ct_is_zero, mem_is_zero. The last two
    // share a type, so swapping them would still compile. Among the Intel rows, 0x55, 0x6A and
    // 0x8C expect AVX2 and have tuning class 8 in the CPU tests, while 0x8F has class 0 there and
    // expects the AVX-512 form.
    struct row {
        const char* what;
        cpu_info ci;
        ct_choice want;
    } rows[] = {
        {"nothing", cpu_info{}, {ascii_equal_nocase_generic, ct_is_zero_generic, mem_is_zero_generic}},
        {"SSE2", fake_cpu({CPU_SSE2}), {ascii_equal_nocase_sse2, ct_is_zero_generic, mem_is_zero_generic}},
        {"AVX2", fake_cpu({CPU_SSE2, CPU_AVX2}), {ascii_equal_nocase_avx2, ct_is_zero_avx2, mem_is_zero_avx2}},
        {"AVX2, tuning class 2", fake_cpu({CPU_SSE2, CPU_AVX2}, "AuthenticAMD", 0x15, 0x02),
         {ascii_equal_nocase_slow256_avx2, ct_is_zero_avx2, mem_is_zero_avx2}},
        {"AVX-512BW", fake_cpu({CPU_SSE2, CPU_AVX2, CPU_AVX512F, CPU_AVX512BW}),
         {ascii_equal_nocase_avx512, ct_is_zero_avx2, mem_is_zero_avx2}},
        {"AVX-512BW without ZMM state", bw_no_state,
         {ascii_equal_nocase_avx2, ct_is_zero_avx2, mem_is_zero_avx2}},
        {"AVX-512F alone", fake_cpu({CPU_SSE2, CPU_AVX2, CPU_AVX512F}),
         {ascii_equal_nocase_avx2, ct_is_zero_avx2, mem_is_zero_avx2}},
        {"Skylake-SP (6/0x55): no zmm register for short work", tarn_test::skylake_sp_cpu(),
         {ascii_equal_nocase_avx2, ct_is_zero_avx2, mem_is_zero_avx2}},
        {"Ice Lake (6/0x6A)", tarn_test::ice_lake_sp_cpu(),
         {ascii_equal_nocase_avx2, ct_is_zero_avx2, mem_is_zero_avx2}},
        {"Tiger Lake (6/0x8C)", tarn_test::avx512_cpu("GenuineIntel", 6, 0x8C),
         {ascii_equal_nocase_avx2, ct_is_zero_avx2, mem_is_zero_avx2}},
        {"Sapphire Rapids (6/0x8F)", tarn_test::sapphire_rapids_cpu(0x8F),
         {ascii_equal_nocase_avx512, ct_is_zero_avx2, mem_is_zero_avx2}},
    };
    for (const row& r : rows) {
        // Only pointers are compared and nothing chosen is called, so rows for processors unlike
        // the test machine are fine.
        ct_choice got = ct_choose(r.ci);
        EXPECT_EQ(got.ascii_equal_nocase, r.want.ascii_equal_nocase) << r.what;
        EXPECT_EQ(got.ct_is_zero, r.want.ct_is_zero) << r.what;
        EXPECT_EQ(got.mem_is_zero, r.want.mem_is_zero) << r.what;
    }
}

TEST(CtDispatch, FirstCallFillsAllThreeSlots)
{
    // All three slots are pointed at their resolvers first, since an earlier test in the same
    // process may already have resolved them.
    slot_override<ascii_equal_nocase_fn> s1(ascii_equal_nocase_slot, ascii_equal_nocase_resolve);
    slot_override<ct_is_zero_fn> s2(ct_is_zero_slot, ct_is_zero_resolve);
    slot_override<ct_is_zero_fn> s3(mem_is_zero_slot, mem_is_zero_resolve);
    uint8_t zeros[40] = {};
    // Only mem_is_zero is called, yet the checks below expect the other two slots to be filled as
    // well.
    EXPECT_EQ(mem_is_zero(zeros, sizeof zeros), 1);
    ct_choice want = ct_choose(*cpu_info_get());
    EXPECT_EQ(ascii_equal_nocase_slot.get(), want.ascii_equal_nocase);
    EXPECT_EQ(ct_is_zero_slot.get(), want.ct_is_zero);
    EXPECT_EQ(mem_is_zero_slot.get(), want.mem_is_zero);
}

TEST(CtEqual, MatchesReferenceAtEveryLengthAndAlignment)
{
    alignas(16) uint8_t a[96], b[96];
    // 37 is odd, so the 96 values are all distinct modulo 256 and a comparison of the wrong
    // offsets cannot pass by chance.
    for (size_t i = 0; i < sizeof a; i++)
        a[i] = b[i] = uint8_t(i * 37 + 11);
    for (size_t sa : {0, 1, 4}) {
        for (size_t sb : {0, 2, 4}) {
            for (size_t n = 0; n <= 80; n++) {
                const uint8_t* pa = a + sa;
                uint8_t* pb = b + sb;
                // The start offsets differ between a and b, so b's window is rewritten for each
                // length. The largest extent is 4 + 80 = 84 bytes, within the 96.
                memcpy(pb, pa, n);
                ASSERT_EQ(ct_diff(pa, pb, n), 0u);
                ASSERT_EQ(ct_equal(pa, pb, n), 1);
                ASSERT_EQ(ct_equal_aligned(pa, pb, n), 1);
                for (size_t i = 0; i < n; i++) {
                    for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80)}) {
                        pb[i] ^= flip;
                        uint32_t d = ct_diff(pa, pb, n);
                        // One differing byte comes back as its own XOR whatever its index:
                        // flipping 0x80 at index 5 must give 0x80, not 0x8000. The bits of all
                        // word positions have to be folded into the low byte.
                        ASSERT_EQ(d, flip) << "n " << n << " i " << i;
                        ASSERT_EQ(ct_equal(pa, pb, n), 0);
                        ASSERT_EQ(ct_equal_aligned(pa, pb, n), 0);
                        pb[i] ^= flip;
                    }
                }
            }
        }
    }
}

TEST(CtEqual, CountedComparesLengthsAndBytes)
{
    for (size_t alen = 0; alen <= 40; alen++) {
        for (size_t blen = 0; blen <= 40; blen++) {
            // Exact-size heap blocks: ASan reports any read past b.
            std::vector<uint8_t> a(alen), b(blen);
            // Both buffers repeat "abc" from the start, so the shorter is a prefix of the longer.
            // With alen 6 and blen 3 even a cyclic read of b finds no differing byte, and only the
            // length check can give 0.
            for (size_t i = 0; i < alen; i++)
                a[i] = uint8_t('a' + i % 3);
            for (size_t i = 0; i < blen; i++)
                b[i] = uint8_t('a' + i % 3);
            int want = alen == blen ? 1 : 0;
            ASSERT_EQ(ct_equal_counted(a.data(), alen, b.data(), blen), want) << alen << " " << blen;
            ASSERT_EQ(ct_equal_counted_aligned(a.data(), alen, b.data(), blen), want) << alen << " " << blen;
            ASSERT_EQ(mem_equal_counted(a.data(), alen, b.data(), blen), want);
            if (alen == blen) {
                for (size_t i = 0; i < alen; i++) {
                    b[i] ^= 0x40;
                    ASSERT_EQ(ct_equal_counted(a.data(), alen, b.data(), blen), 0) << alen << " at " << i;
                    ASSERT_EQ(ct_equal_counted_aligned(a.data(), alen, b.data(), blen), 0) << alen << " at " << i;
                    ASSERT_EQ(mem_equal_counted(a.data(), alen, b.data(), blen), 0);
                    b[i] ^= 0x40;
                }
            }
        }
    }
}

TEST(CtEqual, EdgeCases)
{
    const uint8_t a[8] = {1, 2, 3};
    // a and a + 1 differ in their first byte, so these zero-length calls would fail if even one
    // byte were compared.
    EXPECT_EQ(ct_diff(a, a + 1, 0), 0u);
    EXPECT_EQ(ct_equal(a, a + 1, 0), 1);
    EXPECT_EQ(ct_equal_counted(a, 0, a + 1, 0), 1);
    EXPECT_EQ(ct_equal_counted_aligned(a, 0, a + 1, 0), 1);
    // b is not read when blen is 0.
    EXPECT_EQ(ct_equal_counted(a, 3, nullptr, 0), 0);
    EXPECT_EQ(ct_equal_counted_aligned(a, 3, nullptr, 0), 0);
    EXPECT_EQ(ct_equal_counted_aligned(a, 8, a, 3), 0);
    // "abcabc" against "abc" reads b cyclically, and the lengths differ.
    EXPECT_EQ(ct_equal_counted("abcabc", 6, "abc", 3), 0);
    EXPECT_EQ(ct_equal_counted_aligned("abcdabcd", 8, "abcd", 4), 0);
    EXPECT_EQ(mem_equal_counted("abc", 3, "abd", 3), 0);
}

TEST(CtVerify, EverySizeFlagsEachByte)
{
    using verify_fn = uint32_t(const uint8_t*, const uint8_t*) noexcept;
    // These functions return 0 for equal blocks and all ones for different ones, the opposite
    // sense to ct_equal, which returns 1 for equal.
    struct row {
        size_t n;
        verify_fn* fn;
    } rows[] = {{8, ct_verify_8},   {12, ct_verify_12}, {16, ct_verify_16}, {20, ct_verify_20},
                {28, ct_verify_28}, {32, ct_verify_32}, {48, ct_verify_48}, {64, ct_verify_64}};
    // One byte beyond the largest block leaves room both for b[r.n] at n = 64 and for a 64-byte
    // block starting at offset 1.
    uint8_t a[65], b[65];
    for (int i = 0; i < 65; i++)
        a[i] = b[i] = uint8_t(i * 5);
    for (const row& r : rows) {
        // Unaligned blocks too; the byte just past the block is never compared.
        b[r.n] ^= 1;
        // The changed byte b[n] is the last byte of the block that starts at offset 1, so that
        // call must flag it. It lies just past the block at offset 0, so the next call must return
        // 0.
        EXPECT_EQ(r.fn(a + 1, b + 1), 0xFFFFFFFFu) << r.n;
        EXPECT_EQ(r.fn(a, b), 0u) << r.n;
        b[r.n] ^= 1;
        for (size_t i = 0; i < r.n; i++) {
            b[i] ^= 0x10;
            EXPECT_EQ(r.fn(a, b), 0xFFFFFFFFu) << r.n << " at " << i;
            b[i] ^= 0x10;
        }
    }
}

TEST(CtHelpers, MasksSelectSwapAndLookup)
{
    EXPECT_EQ(ct_mask_u32(1), 0xFFFFFFFFu);
    EXPECT_EQ(ct_mask_u32(0), 0u);
    EXPECT_EQ(ct_mask_u64(1), ~uint64_t(0));
    // The values straddle the sign bit: 1 < 0x80000000 holds only for an unsigned comparison, and
    // 0 against 0xFFFFFFFF checks the borrow at full width.
    for (uint32_t x : {0u, 1u, 0x80000000u, 0xFFFFFFFFu, 12345u}) {
        EXPECT_EQ(ct_mask_zero_u32(x), x == 0 ? 0xFFFFFFFFu : 0u) << x;
        EXPECT_EQ(ct_mask_nonzero_u32(x), x != 0 ? 0xFFFFFFFFu : 0u) << x;
        // The set bits lie only in the upper half, so a form that cut the value to 32 bits would
        // report zero.
        EXPECT_EQ(ct_mask_zero_u64(uint64_t(x) << 32), x == 0 ? ~uint64_t(0) : 0u) << x;
        for (uint32_t y : {0u, 1u, 0x80000000u, 0xFFFFFFFFu, 12345u}) {
            EXPECT_EQ(ct_mask_eq_u32(x, y), x == y ? 0xFFFFFFFFu : 0u);
            EXPECT_EQ(ct_mask_lt_u32(x, y), x < y ? 0xFFFFFFFFu : 0u) << x << " < " << y;
            // The shifted x and y decide the order across the 32-bit boundary. When x equals y,
            // the low parts 5 and 3 decide instead: bx is larger by 2, so less-than must be false.
            uint64_t bx = uint64_t(x) << 31 | 5, by = uint64_t(y) << 31 | 3;
            EXPECT_EQ(ct_mask_lt_u64(bx, by), bx < by ? ~uint64_t(0) : 0u);
            EXPECT_EQ(ct_mask_eq_u64(bx, by), bx == by ? ~uint64_t(0) : 0u);
        }
    }
    EXPECT_EQ(ct_select_u32(ct_mask_u32(1), 7, 9), 7u);
    EXPECT_EQ(ct_select_u32(ct_mask_u32(0), 7, 9), 9u);
    EXPECT_EQ(ct_select_u64(ct_mask_u64(1), 7, 9), 7u);
    uint32_t x = 1, y = 2;
    ct_cswap_u32(0, &x, &y);
    EXPECT_EQ(x, 1u);
    ct_cswap_u32(0xFFFFFFFFu, &x, &y);
    EXPECT_EQ(x, 2u);
    EXPECT_EQ(y, 1u);
    uint64_t u = 3, w = 4;
    ct_cswap_u64(~uint64_t(0), &u, &w);
    EXPECT_EQ(u, 4u);

    uint8_t p[5] = {1, 2, 3, 4, 5}, q[5] = {9, 8, 7, 6, 5}, out[5];
    ct_select_bytes(out, 0xFFFFFFFFu, p, q, 5);
    EXPECT_EQ(memcmp(out, p, 5), 0);
    ct_select_bytes(out, 0, p, q, 5);
    EXPECT_EQ(memcmp(out, q, 5), 0);
    // The swap changes p and q themselves, so the checks after the zero mask expect the swapped
    // values to remain.
    ct_cswap_bytes(0xFFFFFFFFu, p, q, 5);
    EXPECT_EQ(p[0], 9);
    EXPECT_EQ(q[0], 1);
    ct_cswap_bytes(0, p, q, 5);
    EXPECT_EQ(p[0], 9);

    uint8_t table[7][3];
    for (int i = 0; i < 7; i++)
        for (int j = 0; j < 3; j++)
            table[i][j] = uint8_t(i * 16 + j + 1);
    for (size_t i = 0; i < 7; i++) {
        uint8_t entry[3];
        ct_table_lookup(entry, table, 7, 3, i);
        EXPECT_EQ(memcmp(entry, table[i], 3), 0) << i;
    }
    // Index 7 is one past the last row and must give all zeros. Starting from ones shows that the
    // output is really overwritten.
    uint8_t none[3] = {1, 1, 1};
    ct_table_lookup(none, table, 7, 3, 7);
    EXPECT_EQ(none[0] | none[1] | none[2], 0);
}

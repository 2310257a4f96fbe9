// Products and squares: schoolbook and Karatsuba against Python and against
// each other at every size around the thresholds.
#include "crypto/mp/internal.h"
#include "tests/mp/mp_util.h"

using mp_test::limbs;

namespace {

// Sizes the result at exactly one word per input word, which keeps vector equality against
// school() meaningful. The scratch gets one word more than mp_mul_scratch_words reports, so the
// vector is never empty even when that count is 0.
limbs product(const limbs& a, const limbs& b)
{
    limbs r(a.size() + b.size());
    limbs scratch(mp_mul_scratch_words((uint32_t)a.size(), (uint32_t)b.size()) + 1);
    mp_mul(r.data(), a.data(), (uint32_t)a.size(), b.data(), (uint32_t)b.size(), scratch.data());
    return r;
}

limbs school(const limbs& a, const limbs& b)
{
    limbs r(a.size() + b.size());
    mp_mul_schoolbook(r.data(), a.data(), (uint32_t)a.size(), b.data(), (uint32_t)b.size());
    return r;
}

// Same shape as product(), but through the squaring entry point and its own scratch count.
limbs square(const limbs& a)
{
    limbs r(2 * a.size());
    limbs scratch(mp_sqr_scratch_words((uint32_t)a.size()) + 1);
    mp_sqr(r.data(), a.data(), (uint32_t)a.size(), scratch.data());
    return r;
}

limbs square_school(const limbs& a)
{
    limbs r(2 * a.size());
    mp_sqr_schoolbook(r.data(), a.data(), (uint32_t)a.size());
    return r;
}

}  // namespace

TEST(MpMul, AgainstPythonAtEdgeSizes)
{
    mp_test::operands gen(101);
    mp_test::batch cases;
    for (uint32_t n : mp_test::edge_sizes()) {
        for (int k = 0; k < 3; k++) {
            limbs a = gen.random(n), b = gen.random(n);
            cases.add("mul", {mp_test::hex(a), mp_test::hex(b)}, mp_test::hex(product(a, b)),
                      "mul n=" + std::to_string(n));
            // The square is sent to the oracle as an ordinary "mul" of a by itself, so squaring
            // needs no operation of its own there.
            cases.add("mul", {mp_test::hex(a), mp_test::hex(a)}, mp_test::hex(square(a)),
                      "sqr n=" + std::to_string(n));
        }
        // Unequal lengths always take the schoolbook product.
        limbs a = gen.random(n), b = gen.random(n + 1);
        cases.add("mul", {mp_test::hex(a), mp_test::hex(b)}, mp_test::hex(product(a, b)),
                  "mul " + std::to_string(n) + "x" + std::to_string(n + 1));
    }
    cases.check();
}

TEST(MpMul, KaratsubaEqualsSchoolbookAtEverySize)
{
    mp_test::operands gen(102);
    // With schoolbook as the reference, a mismatch at one n points at the size where the recursion
    // goes wrong; the failing n is printed.
    for (uint32_t n = 1; n <= 136; n++) {
        limbs a = gen.random(n), b = gen.random(n);
        EXPECT_EQ(product(a, b), school(a, b)) << n;
        EXPECT_EQ(square(a), square_school(a)) << n;
    }
}

TEST(MpMul, KaratsubaCarryAndSignCases)
{
    // 47 to 49 and 63 to 65 straddle 48 and 64 by one word, and the odd sizes force halves of
    // unequal length.
    for (uint32_t n : {8u, 47u, 48u, 49u, 63u, 64u, 65u, 97u, 128u, 512u}) {
        // All-ones operands drive carries through every word: (2^(32n) - 1) squared is 2^(64n) -
        // 2^(32n+1) + 1.
        limbs ones(n, 0xFFFFFFFF), zero(n, 0);
        EXPECT_EQ(product(ones, ones), school(ones, ones)) << n;
        EXPECT_EQ(square(ones), square_school(ones)) << n;
        EXPECT_EQ(product(ones, zero), limbs(2 * n, 0)) << n;
        EXPECT_EQ(product(zero, ones), limbs(2 * n, 0)) << n;

        // Halves ordered both ways, so a0 - a1 and b0 - b1 take each sign
        // combination, and equal halves give a zero middle product.
        uint32_t lo = n / 2;
        // For odd n the upper part is one word longer: n = 49 gives lo = 24, so 24 words of low
        // and 25 of high.
        auto shaped = [&](mp_limb low, mp_limb high) {
            limbs x(n);
            for (uint32_t i = 0; i < n; i++)
                x[i] = i < lo ? low : high;
            return x;
        };
        limbs big_low = shaped(0xFFFFFFF0, 0x0000000F), big_high = shaped(0x0000000F, 0xFFFFFFF0),
              same = shaped(0x12345678, 0x12345678);
        // All nine ordered pairs run, so each shape appears on both sides of the product.
        for (const limbs* a : {&big_low, &big_high, &same})
            for (const limbs* b : {&big_low, &big_high, &same}) {
                EXPECT_EQ(product(*a, *b), school(*a, *b)) << n;
            }
        EXPECT_EQ(square(big_low), square_school(big_low)) << n;
        EXPECT_EQ(square(big_high), square_school(big_high)) << n;
    }
}

TEST(MpMul, EntryThresholds)
{
    // 7 words: schoolbook, scratch untouched (null is fine).
    limbs a(7, 0x89ABCDEF), b(7, 0x01234567), r(14);
    mp_mul(r.data(), a.data(), 7, b.data(), 7, nullptr);
    EXPECT_EQ(r, school(a, b));
    limbs s4(4, 0xFEDCBA98), r4(8);
    mp_sqr(r4.data(), s4.data(), 4, nullptr);
    EXPECT_EQ(r4, square_school(s4));
    // 8 words need exactly 18 scratch words; nothing past them is written.
    limbs a8(8, 0xFFFFFFFF), r8(16), scratch(19, 0xA5A5A5A5);
    mp_mul(r8.data(), a8.data(), 8, a8.data(), 8, scratch.data());
    EXPECT_EQ(r8, school(a8, a8));
    EXPECT_EQ(scratch[18], 0xA5A5A5A5u);
    // Zero-length operands zero the result.
    limbs z(3, 7);
    mp_mul_schoolbook(z.data(), a.data(), 3, b.data(), 0);
    EXPECT_EQ(z, limbs(3, 0));
}

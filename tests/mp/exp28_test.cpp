// The 28-bit Montgomery kernels against Python's exact product and against
// each other; every exponentiation kernel (portable, 28-bit with SSE2 or AVX2
// products, 52-bit IFMA, the IFMA pair) against Python's pow and the portable
// kernels; the kernel choice per processor; scratch sizes.
#include "crypto/mp/internal.h"
#include "tests/mp/mp_util.h"
#include "tests/support/cpu.h"
#include "tests/support/cpu_kinds.h"

#include <cstdlib>
#include <cstring>

using mp_test::hex;
using mp_test::limbs;
using tarn_test::machine_has;
using tarn_test::slot_override;

namespace {

// 64-byte aligned storage of n elements.
template <class T>
struct aligned {
    T* p;
    explicit aligned(size_t n) : p(static_cast<T*>(std::aligned_alloc(64, (n * sizeof(T) + 63) & ~size_t{63})))
    {
        memset(p, 0, n * sizeof(T));
    }
    ~aligned() { std::free(p); }
    aligned(const aligned&) = delete;
    aligned& operator=(const aligned&) = delete;
};

// A number below 2^(28L) as limbs (words of 28 bits) and its hex form.
std::string hex28(const uint32_t* limbs28, uint32_t L)
{
    limbs words((28 * L + 31) / 32 + 1);
    mp_from_limbs28(words.data(), (uint32_t)words.size(), limbs28, L);
    return hex(words);
}

struct kernel {
    const char* name;
    mp_mont28_fn* fn;
    cpu_feature needs;
};

const kernel kernels[] = {
    {"mul_sse2", mp_mont28_mul_sse2, CPU_SSE2},
    {"sqr_sse2_select", mp_mont28_sqr_sse2_select, CPU_SSE2},
    {"mul_avx2", mp_mont28_mul_avx2, CPU_AVX2},
};

// A kernel-level case: an odd modulus below 2^(28L - 4), operands below 2m.
struct kcase {
    uint32_t L;
    limbs m32;  // modulus words
    std::vector<uint32_t> m28, x28, y28;
    uint32_t m0inv;
};

uint32_t neg_inverse32(uint32_t m0)
{
    uint32_t x = m0;  // m * x = 1 mod 2^3
    for (int i = 0; i < 5; i++)
        x *= 2 - m0 * x;
    return 0 - x;
}

// Value v (words) in 28-bit limbs.
std::vector<uint32_t> to28(const limbs& v, uint32_t L)
{
    std::vector<uint32_t> r(L);
    mp_to_limbs28(r.data(), L, v.data(), (uint32_t)v.size());
    return r;
}

kcase make_case(mp_test::operands& gen, uint32_t L, int shape)
{
    kcase c;
    c.L = L;
    uint32_t bits = 28 * L - 4;
    uint32_t w = (bits + 31) / 32;
    c.m32 = gen.odd_modulus(w);
    if (bits % 32)
        c.m32[w - 1] &= (1u << (bits % 32)) - 1;
    c.m32[w - 1] |= 1u << ((bits - 1) % 32);
    c.m0inv = neg_inverse32(c.m32[0]);
    // 2m - 1, and operands below it.
    limbs twom(w + 1, 0);
    mp_add(twom.data(), c.m32.data(), c.m32.data(), w);
    twom[w] = c.m32[w - 1] >> 31;
    mp_sub_word(twom.data(), w + 1, 1);
    limbs x(w + 1), y(w + 1);
    // Below 2^bits, which is at most 2m (the top bit of m is bit bits - 1).
    for (limbs* v : {&x, &y}) {
        *v = gen.random(w + 1);
        (*v)[w] = 0;
        if (bits % 32)
            (*v)[w - 1] &= (1u << (bits % 32)) - 1;
    }
    if (shape == 1)
        x = twom;  // largest operands the exponentiations produce
    if (shape == 1)
        y = twom;
    if (shape == 2)
        std::fill(x.begin(), x.end(), 0);
    c.m28 = to28(c.m32, L);
    c.x28 = to28(x, L);
    c.y28 = to28(y, L);
    return c;
}

limbs words_of(const std::vector<uint32_t>& v28)
{
    limbs w((28 * v28.size() + 31) / 32 + 1);
    mp_from_limbs28(w.data(), (uint32_t)w.size(), v28.data(), (uint32_t)v28.size());
    return w;
}

// Runs kernel fn on the case; y may be given as the output array (aliasing).
std::vector<uint32_t> run(const kcase& c, mp_mont28_fn* fn, bool alias, uint32_t m0inv)
{
    uint32_t L = c.L;
    aligned<uint64_t> x(L + 4), m(L + 4), scratch(mp_mont28_scratch_unit(L));
    mp_limbs28_to_lanes(x.p, c.x28.data(), L);
    mp_limbs28_to_lanes(m.p, c.m28.data(), L);
    std::vector<uint32_t> out(L, 0xDEADBEEF), y = c.y28;
    if (alias) {
        fn(y.data(), x.p, y.data(), m.p, m0inv, L, scratch.p);
        return y;
    }
    fn(out.data(), x.p, y.data(), m.p, m0inv, L, scratch.p);
    return out;
}

}  // namespace

TEST(MpMont28, LimbCountAndConversions)
{
    for (uint32_t w = 1; w <= 512; w++) {
        uint32_t L = mp_mont28_limb_count(w);
        uint32_t spare = 28 * L - 32 * w;
        EXPECT_TRUE(spare >= 4 && spare <= 28 && spare % 4 == 0) << w;
    }
    struct {
        uint32_t w, L;
    } rows[] = {{2, 3}, {8, 10}, {16, 19}, {25, 29}, {26, 30}, {32, 37},
                {55, 63}, {56, 65}, {64, 74}, {128, 147}, {512, 586}};
    for (const auto& r : rows)
        EXPECT_EQ(mp_mont28_limb_count(r.w), r.L) << r.w;
    EXPECT_EQ(mp_mont28_scratch_unit(74), 468u);

    mp_test::operands gen(2801);
    for (uint32_t w : {1u, 2u, 7u, 9u, 64u, 512u}) {
        limbs a = gen.random(w), back(w);
        uint32_t L = mp_mont28_limb_count(w);
        std::vector<uint32_t> l28(L);
        mp_to_limbs28(l28.data(), L, a.data(), w);
        for (uint32_t v : l28)
            EXPECT_EQ(v >> 28, 0u);
        mp_from_limbs28(back.data(), w, l28.data(), L);
        EXPECT_EQ(back, a) << w;
    }
}

TEST(MpMont28, SmallRoutines)
{
    // Bits: across a word boundary, at the last word (the next one is not
    // read: it sits past the array), and fewer bits than the width.
    mp_limb e[2] = {0xF0000000u, 0x00000005u};
    EXPECT_EQ(mp_get_bits(e, 64, 30, 5), 0x17u);
    EXPECT_EQ(mp_get_bits(e, 35, 30, 5), 0x17u);
    EXPECT_EQ(mp_get_bits(e, 33, 30, 5), 0x7u);
    mp_limb last[1] = {0xC0000000u};
    EXPECT_EQ(mp_get_bits(last, 32, 30, 5), 0x3u);
    EXPECT_EQ(mp_get_bit(e, 32), 1u);
    EXPECT_EQ(mp_get_bit(e, 33), 0u);

    EXPECT_EQ(mp_round_up_64(0), 0u);
    EXPECT_EQ(mp_round_up_64(1), 64u);
    EXPECT_EQ(mp_round_up_64(64), 64u);
    EXPECT_EQ(mp_round_up_64(65), 128u);

    for (size_t len : {4u, 8u, 12u, 16u, 28u, 60u}) {
        uint8_t buf[72];
        memset(buf, 0xAB, sizeof buf);
        mp_wipe(buf + 4, len);
        for (size_t i = 0; i < sizeof buf; i++)
            EXPECT_EQ(buf[i], (i >= 4 && i < 4 + len) ? 0 : 0xAB) << len << " " << i;
    }

    mp_limb a[3] = {0, 0, 1}, b[3] = {1, 0, 0}, r[3];
    EXPECT_EQ(mp_sub_local(r, a, b, 3), 0u);
    EXPECT_EQ(r[0], 0xFFFFFFFFu);
    EXPECT_EQ(r[2], 0u);
    EXPECT_EQ(mp_sub_local(r, b, a, 3), 1u);
    mp_limb t[3] = {7, 8, 9};
    mp_ct_select_local(t, a, 3, 0);
    EXPECT_EQ(t[0], 7u);
    mp_ct_select_local(t, a, 3, mp_ct_barrier(0xFFFFFFFFu));
    EXPECT_EQ(t[2], 1u);
}

// Every kernel equals Python's exact product at the sizes around the
// squaring selector (90) and the block split (127), and at the extremes.
TEST(MpMont28, KernelsAgainstPython)
{
    mp_test::operands gen(2802);
    mp_test::batch cases;
    for (uint32_t L : {3u, 4u, 10u, 29u, 30u, 37u, 63u, 64u, 65u, 74u, 90u, 91u, 127u, 128u, 129u,
                       147u, 586u}) {
        for (int shape = 0; shape < 3; shape++) {
            kcase c = make_case(gen, L, shape);
            std::vector<uint32_t> ref = run(c, mp_mont28_mul_sse2, false, c.m0inv);
            for (uint32_t v : ref)
                EXPECT_EQ(v >> 28, 0u) << L;
            cases.add("amm", {hex28(c.x28.data(), L), hex28(c.y28.data(), L), hex(c.m32),
                              mp_test::hex(limbs{28 * L})},
                      hex28(ref.data(), L), "L=" + std::to_string(L));
            // Outputs stay below 2m.
            limbs out = words_of(ref), twom(out.size(), 0);
            limbs m = c.m32;
            m.resize(out.size(), 0);
            mp_add(twom.data(), m.data(), m.data(), (uint32_t)m.size());
            EXPECT_TRUE(mp_ct_lt(out.data(), twom.data(), (uint32_t)out.size())) << L;

            for (const kernel& k : kernels) {
                if (!machine_has(k.needs))
                    continue;
                // The selector's squaring path needs x = y.
                kcase cs = c;
                if (k.fn == mp_mont28_sqr_sse2_select)
                    cs.y28 = cs.x28;
                std::vector<uint32_t> want_out =
                    k.fn == mp_mont28_sqr_sse2_select ? run(cs, mp_mont28_mul_sse2, false, c.m0inv)
                                                      : ref;
                EXPECT_EQ(run(cs, k.fn, false, c.m0inv), want_out) << k.name << " L=" << L;
                EXPECT_EQ(run(cs, k.fn, true, c.m0inv), want_out) << k.name << " alias L=" << L;
                EXPECT_EQ(run(cs, k.fn, false, c.m0inv & 0x0FFFFFFF), want_out)
                    << k.name << " low m0inv L=" << L;
            }
        }
    }
    cases.check();
}

// The AVX2 kernel equals the SSE2 kernel for every L from 64 to 600 in steps;
// the dedicated square equals the general product up to 90 limbs.
TEST(MpMont28, AvxEqualsSse2)
{
    if (!machine_has(CPU_AVX2))
        GTEST_SKIP() << "mul_avx2: not supported by this processor";
    mp_test::operands gen(2803);
    for (uint32_t L = 64; L <= 600; L += 7) {
        kcase c = make_case(gen, L, 0);
        EXPECT_EQ(run(c, mp_mont28_mul_avx2, false, c.m0inv), run(c, mp_mont28_mul_sse2, false, c.m0inv))
            << L;
    }
}

TEST(MpMont28, SquareEqualsProduct)
{
    mp_test::operands gen(2803);
    for (uint32_t L = 3; L <= 90; L++) {
        kcase c = make_case(gen, L, L % 7 == 0 ? 1 : 0);
        c.y28 = c.x28;
        uint32_t Lc = c.L;
        aligned<uint64_t> x(Lc + 4), m(Lc + 4), s(mp_mont28_scratch_unit(Lc));
        mp_limbs28_to_lanes(x.p, c.x28.data(), Lc);
        mp_limbs28_to_lanes(m.p, c.m28.data(), Lc);
        std::vector<uint32_t> sq(Lc);
        mp_mont28_sqr_sse2(sq.data(), x.p, m.p, c.m0inv, Lc, s.p);
        EXPECT_EQ(sq, run(c, mp_mont28_mul_sse2, false, c.m0inv)) << L;
    }
}

namespace {

struct exp28_context {
    limbs m, r2;
    mp_mont_ctx ctx;
    explicit exp28_context(const limbs& modulus) : m(modulus), r2(modulus.size())
    {
        EXPECT_TRUE(mp_mont_init(&ctx, m.data(), r2.data(), (uint32_t)m.size()));
    }
    exp28_context(const exp28_context&) = delete;
};

std::string exp28_hex_bits(const limbs& e, uint32_t ebits)
{
    limbs x(e.begin(), e.begin() + (ebits + 31) / 32);
    if (ebits % 32 && !x.empty())
        x.back() &= (1u << (ebits % 32)) - 1;
    return x.empty() ? "0" : hex(x);
}

// Scratch large enough for every kernel.
uint32_t any_scratch(uint32_t n)
{
    uint32_t a = 35 * n + 2, b = 2 * mp_mont28_scratch_unit(mp_mont28_limb_count(n)) + 15;
    uint32_t c = mp_mont_exp_mulx_scratch_words(n);
    return a > b ? (a > c ? a : c) : (b > c ? b : c);
}

}  // namespace

// Every kernel, constant and variable time, equals the portable kernels and
// Python's pow at the limb counts around the product rule's switch points.
TEST(MpMont28, ExponentiationKernelsAgainstPortableAndPython)
{
    mp_test::operands gen(2804);
    mp_test::batch cases;
    // Word counts giving L = 3, 10, 29, 30, 37, 63, 65, 74, 90, 91, 127, 129,
    // 147 and 586; 12, 30, 31 and 33 put each count of 64-bit words mod 4
    // through the AVX2 table read; 31 and 32, 47 and 48, 63 and 64 take the
    // written-out products at 16, 24 and 32 64-bit words (with an odd and an
    // even word count), 30, 33, 46, 49 and 65 the sizes around them.
    for (uint32_t n : {2u, 8u, 12u, 25u, 26u, 30u, 31u, 32u, 33u, 46u, 47u, 48u, 49u, 55u, 56u,
                       63u, 64u, 65u, 78u, 79u, 111u, 112u, 128u, 512u}) {
        exp28_context c(gen.odd_modulus(n));
        limbs scratch(any_scratch(n));
        limbs mminus1 = c.m;
        mminus1[0] -= 1;
        limbs one(n, 0), ones(n, 0xFFFFFFFFu);
        one[0] = 1;
        struct shape {
            limbs base;
            uint32_t ebits;
            int exp;  // 0 random, 1 zero, 2 one, 3 all ones
        };
        std::vector<shape> shapes = {{gen.random(n), 32 * n, 0}, {ones, 32 * n - 5, 0},
                                     {limbs(n, 0), 77, 0},        {one, 64, 3},
                                     {mminus1, 32 * n, 3},        {gen.random(n), 6, 0},
                                     {gen.random(n), 5, 0},       {gen.random(n), 32 * n, 1},
                                     {gen.random(n), 32 * n, 2},  {c.m, 100, 0},
                                     {gen.random(n), 0, 0}};
        // Above 64 words (the slots' sizes) fewer cases and short exponents
        // take the same paths; the sanitizer builds run this too.
        if (n > 64)
            shapes = {shapes[0], shapes[3], shapes[4]};
        if (n == 512)
            shapes.pop_back();
        for (shape& s : shapes) {
            uint32_t cap = n > 64 ? 64 : n > 32 ? 300 : 32 * n;
            if (s.ebits > cap)
                s.ebits = cap;
            limbs e = gen.random((s.ebits + 31) / 32 + 1);
            if (s.exp == 1)
                std::fill(e.begin(), e.end(), 0);
            if (s.exp == 2) {
                std::fill(e.begin(), e.end(), 0);
                e[0] = 1;
            }
            if (s.exp == 3)
                std::fill(e.begin(), e.end(), 0xFFFFFFFFu);
            limbs want(n), want_v(n);
            mp_mont_exp_generic(want.data(), s.base.data(), e.data(), s.ebits, &c.ctx,
                                scratch.data());
            mp_mont_exp_vartime_generic(want_v.data(), s.base.data(), e.data(), s.ebits, &c.ctx,
                                        scratch.data());
            EXPECT_EQ(want, want_v) << n;
            std::string label = "n=" + std::to_string(n) + " ebits=" + std::to_string(s.ebits);
            cases.add("pow", {hex(s.base), exp28_hex_bits(e, s.ebits), hex(c.m)}, hex(want), label);
            for (const mp_exp_tier& t : mp_exp_tiers) {
                if (!machine_has(t.needs[0]) || !machine_has(t.needs[1]) ||
                    !machine_has(t.needs[2]))
                    continue;
                slot_override<mp_mont28_fn> m1(mp_mont28_mul_slot, t.mul28);
                slot_override<mp_mont28_fn> m2(mp_mont28_sqr_slot, t.sqr28);
                limbs r(n, 0x5A5A5A5A), rv(n, 0x5A5A5A5A);
                t.exp(r.data(), s.base.data(), e.data(), s.ebits, &c.ctx, scratch.data());
                t.exp_vartime(rv.data(), s.base.data(), e.data(), s.ebits, &c.ctx, scratch.data());
                EXPECT_EQ(r, want) << t.name << " " << label;
                EXPECT_EQ(rv, want) << t.name << " vartime " << label;
                if (&s != &shapes[0])
                    continue;
                // r the same array as the base.
                limbs alias = s.base;
                t.exp(alias.data(), alias.data(), e.data(), s.ebits, &c.ctx, scratch.data());
                EXPECT_EQ(alias, want) << t.name << " alias " << label;
            }
        }
    }
    cases.check();
}

// The lockstep IFMA pair equals two single exponentiations, and the front
// end takes it only for pairs of one size and one exponent length.
TEST(MpMont28, IfmaPair)
{
    if (!machine_has(CPU_AVX512IFMA))
        GTEST_SKIP() << "ifma pair: not supported by this processor";
    mp_test::operands gen(2805);
    for (uint32_t n : {2u, 5u, 7u, 16u, 32u, 48u, 64u, 100u}) {
        exp28_context c1(gen.odd_modulus(n)), c2(gen.odd_modulus(n));
        limbs scratch(any_scratch(n));
        limbs b1 = gen.random(n), b2 = gen.random(n);
        limbs e1 = gen.random(n), e2 = gen.random(n);
        limbs r1(n), r2(n), w1(n), w2(n);
        mp_mont_exp_pair_ifma(r1.data(), b1.data(), e1.data(), &c1.ctx, r2.data(), b2.data(),
                              e2.data(), &c2.ctx, 32 * n - 1);
        mp_mont_exp_generic(w1.data(), b1.data(), e1.data(), 32 * n - 1, &c1.ctx, scratch.data());
        mp_mont_exp_generic(w2.data(), b2.data(), e2.data(), 32 * n - 1, &c2.ctx, scratch.data());
        EXPECT_EQ(r1, w1) << n;
        EXPECT_EQ(r2, w2) << n;
        // Through the front end, with the IFMA kernel in the slot; unequal
        // exponent lengths take the single path.
        slot_override<mp_mont_exp_fn> s(mp_mont_exp_slot, mp_mont_exp_ifma);
        for (uint32_t bits2 : {32 * n - 1, 32 * n - 9}) {
            mp_mont_exp_generic(w2.data(), b2.data(), e2.data(), bits2, &c2.ctx, scratch.data());
            mp_mont_exp_pair(r1.data(), b1.data(), e1.data(), 32 * n - 1, &c1.ctx, r2.data(),
                             b2.data(), e2.data(), bits2, &c2.ctx, scratch.data());
            EXPECT_EQ(r1, w1) << n;
            EXPECT_EQ(r2, w2) << n;
        }
    }
}

TEST(MpMont28, KernelChoice)
{
    using tarn_test::fake_cpu;
    cpu_info none = fake_cpu({});
    cpu_info sse2 = fake_cpu({CPU_SSE, CPU_SSE2});
    cpu_info avx2 = fake_cpu({CPU_SSE, CPU_SSE2, CPU_AVX, CPU_AVX2});
    cpu_info avx2_no_os = avx2;
    avx2_no_os.xcr0 = 0;
    cpu_info avx2_slow = avx2;
    avx2_slow.tuning = CPU_TUNING_SLOW_256;
    cpu_info ifma = fake_cpu({CPU_SSE, CPU_SSE2, CPU_AVX, CPU_AVX2, CPU_AVX512F, CPU_AVX512IFMA});
    cpu_info ifma_no_os = ifma;
    ifma_no_os.xcr0 = 0x7;
    cpu_info bmi2_adx = fake_cpu({CPU_SSE, CPU_SSE2, CPU_BMI2, CPU_ADX});
    cpu_info bmi2_only = fake_cpu({CPU_SSE, CPU_SSE2, CPU_BMI2});
    cpu_info adx_only = fake_cpu({CPU_SSE, CPU_SSE2, CPU_ADX});
    cpu_info bmi2_adx_avx2 = fake_cpu({CPU_SSE, CPU_SSE2, CPU_AVX, CPU_AVX2, CPU_BMI2, CPU_ADX});
    cpu_info bmi2_adx_avx2_no_os = bmi2_adx_avx2;
    bmi2_adx_avx2_no_os.xcr0 = 0x3;
    cpu_info skylake_sp = tarn_test::skylake_sp_cpu();
    cpu_info zen5 = tarn_test::zen5_cpu();
    struct {
        const char* name;
        const cpu_info* ci;
        mp_mont_exp_fn* exp;
        mp_mont_exp_fn* exp_vartime;
        mp_mont28_fn* mul;
        mp_mont28_fn* sqr;
    } rows[] = {
        {"none", &none, mp_mont_exp_generic, mp_mont_exp_vartime_generic, mp_mont28_mul_sse2,
         mp_mont28_sqr_sse2_select},
        {"sse2", &sse2, mp_mont_exp_generic, mp_mont_exp_vartime_generic, mp_mont28_mul_sse2,
         mp_mont28_sqr_sse2_select},
        {"avx2", &avx2, mp_mont_exp_generic, mp_mont_exp_vartime_generic, mp_mont28_mul_avx2,
         mp_mont28_mul_avx2},
        {"avx2 without OS support", &avx2_no_os, mp_mont_exp_generic, mp_mont_exp_vartime_generic,
         mp_mont28_mul_sse2, mp_mont28_sqr_sse2_select},
        {"avx2 where 256-bit code is slow", &avx2_slow, mp_mont_exp_generic,
         mp_mont_exp_vartime_generic, mp_mont28_mul_sse2, mp_mont28_sqr_sse2_select},
        {"ifma", &ifma, mp_mont_exp_ifma, mp_mont_exp_vartime_ifma, mp_mont28_mul_avx2,
         mp_mont28_mul_avx2},
        {"ifma without OS support", &ifma_no_os, mp_mont_exp_generic, mp_mont_exp_vartime_generic,
         mp_mont28_mul_avx2, mp_mont28_mul_avx2},
        {"bmi2 and adx", &bmi2_adx, mp_mont_exp_mulx, mp_mont_exp_vartime_mulx,
         mp_mont28_mul_sse2, mp_mont28_sqr_sse2_select},
        {"bmi2, adx and avx2", &bmi2_adx_avx2, mp_mont_exp_mulx_avx2, mp_mont_exp_vartime_mulx,
         mp_mont28_mul_avx2, mp_mont28_mul_avx2},
        {"bmi2, adx and avx2 without OS support", &bmi2_adx_avx2_no_os, mp_mont_exp_mulx,
         mp_mont_exp_vartime_mulx, mp_mont28_mul_sse2, mp_mont28_sqr_sse2_select},
        {"bmi2 without adx", &bmi2_only, mp_mont_exp_generic, mp_mont_exp_vartime_generic,
         mp_mont28_mul_sse2, mp_mont28_sqr_sse2_select},
        {"adx without bmi2", &adx_only, mp_mont_exp_generic, mp_mont_exp_vartime_generic,
         mp_mont28_mul_sse2, mp_mont28_sqr_sse2_select},
        {"skylake-sp", &skylake_sp, mp_mont_exp_mulx_avx2, mp_mont_exp_vartime_mulx,
         mp_mont28_mul_avx2, mp_mont28_mul_avx2},
        {"zen 5", &zen5, mp_mont_exp_ifma, mp_mont_exp_vartime_ifma, mp_mont28_mul_avx2,
         mp_mont28_mul_avx2},
    };
    for (const auto& r : rows) {
        mp_mont_exp_choice c = mp_mont_exp_choose(r.ci);
        EXPECT_EQ(c.exp, r.exp) << r.name;
        EXPECT_EQ(c.exp_vartime, r.exp_vartime) << r.name;
        mp_mont28_choice k = mp_mont28_choose(r.ci);
        EXPECT_EQ(k.mul, r.mul) << r.name;
        EXPECT_EQ(k.sqr, r.sqr) << r.name;
    }
}

// Scratch words per tier (both slots forced), as one table; a buffer sized
// with one tier in the constant-time slot and another in the variable-time
// one serves both.
TEST(MpMont28, ScratchSizes)
{
    struct {
        uint32_t n;
        uint32_t portable, l28, mulx;
    } rows[] = {{1, 21, 21, 21},        {2, 40, 99, 40},       {7, 135, 171, 135},
                {8, 154, 183, 343},     {9, 317, 195, 421},    {64, 2242, 951, 2527},
                {512, 17922, 7095, 19999}};
    for (const mp_exp_tier& t : mp_exp_tiers) {
        mp_mont_exp_resolve_now();
        slot_override<mp_mont_exp_fn> s(mp_mont_exp_slot, t.exp);
        slot_override<mp_mont_exp_fn> sv(mp_mont_exp_vartime_slot, t.exp_vartime);
        for (const auto& row : rows) {
            mp_mont_ctx ctx = {nullptr, nullptr, 0, row.n, 32 * row.n};
            uint32_t want = t.exp == mp_mont_exp_generic ? row.portable
                            : t.exp == mp_mont_exp_mulx || t.exp == mp_mont_exp_mulx_avx2
                                ? row.mulx
                                                         : row.l28;
            EXPECT_EQ(mp_mont_exp_scratch_words(&ctx), want) << t.name << " " << row.n;
            EXPECT_EQ(mp_mont_exp_base2_scratch_words(&ctx), want + row.n) << t.name << " " << row.n;
        }
    }
    mp_mont_exp_resolve_now();
    slot_override<mp_mont_exp_fn> s(mp_mont_exp_slot, mp_mont_exp_ifma);
    slot_override<mp_mont_exp_fn> sv(mp_mont_exp_vartime_slot, mp_mont_exp_vartime_mulx);
    for (const auto& row : rows) {
        mp_mont_ctx ctx = {nullptr, nullptr, 0, row.n, 32 * row.n};
        EXPECT_EQ(mp_mont_exp_scratch_words(&ctx), row.l28 > row.mulx ? row.l28 : row.mulx)
            << row.n;
    }
}

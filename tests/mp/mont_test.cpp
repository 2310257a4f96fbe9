// Montgomery contexts, R^2 mod m, reduction and the Montgomery operations
// against Python.
#include "crypto/mp/internal.h"
#include "tests/mp/mp_util.h"
#include "tests/support/cpu.h"
#include "tests/support/cpu_kinds.h"
#include "tests/support/each_tier.h"

#include <cstring>
#include <utility>
#include <vector>

using mp_test::hex;
using mp_test::limbs;

namespace {

std::string words_hex(uint32_t n)
{
    return hex(limbs{n});
}

}  // namespace

TEST(MpMont, InitRejects)
{
    struct {
        limbs m;
        uint32_t words;
    } rows[] = {{{1}, 1}, {{2}, 1}, {{0}, 1}, {{0, 0}, 2}, {{6, 5}, 2}, {{7}, 0}};
    for (const auto& row : rows) {
        mp_mont_ctx ctx, before;
        std::memset(&ctx, 0x5C, sizeof ctx);
        before = ctx;
        limbs r2(2, 0x5C5C5C5C);
        EXPECT_FALSE(mp_mont_init(&ctx, row.m.data(), r2.data(), row.words));
        EXPECT_FALSE(mp_mont_init_vartime(&ctx, row.m.data(), r2.data(), row.words));
        EXPECT_EQ(std::memcmp(&ctx, &before, sizeof ctx), 0);
        EXPECT_EQ(r2, limbs(2, 0x5C5C5C5C));
    }
    limbs wide(513, 0xFFFFFFFF), r2(513);
    mp_mont_ctx ctx;
    EXPECT_FALSE(mp_mont_init(&ctx, wide.data(), r2.data(), 513));
}

TEST(MpMont, ModulusThree)
{
    mp_limb m = 3, r2 = 99;
    mp_mont_ctx ctx;
    ASSERT_TRUE(mp_mont_init(&ctx, &m, &r2, 1));
    EXPECT_EQ(ctx.modulus, &m);
    EXPECT_EQ(ctx.r2, &r2);
    EXPECT_EQ(ctx.bits, 2u);
    EXPECT_EQ(ctx.words, 1u);
    EXPECT_EQ(ctx.m0inv, 0x55555555u);
    EXPECT_EQ(r2, 1u);
    r2 = 99;
    ASSERT_TRUE(mp_mont_init_vartime(&ctx, &m, &r2, 1));
    EXPECT_EQ(r2, 1u);
}

TEST(MpMont, R2BothModesAgainstPython)
{
    mp_test::operands gen(501);
    mp_test::batch cases;
    auto check = [&](const limbs& m, uint32_t w, const std::string& label) {
        limbs r2c(w, 0xEEEEEEEE), r2v(w, 0xEEEEEEEE);
        mp_mont_ctx c1, c2;
        ASSERT_TRUE(mp_mont_init(&c1, m.data(), r2c.data(), w)) << label;
        ASSERT_TRUE(mp_mont_init_vartime(&c2, m.data(), r2v.data(), w)) << label;
        EXPECT_EQ(r2c, r2v) << label;
        EXPECT_EQ(c1.bits, mp_bit_length(m.data(), w));
        EXPECT_EQ((mp_limb)(c1.m0inv * m[0]), 0xFFFFFFFFu) << label;
        cases.add("r2", {hex(m), words_hex(w)}, hex(r2c), label);
    };
    for (uint32_t w : mp_test::edge_sizes()) {
        limbs m = gen.odd_modulus(w);
        check(m, w, "w=" + std::to_string(w));
        m[w - 1] |= 0x80000000;  // B = 32w: no shift
        check(m, w, "full w=" + std::to_string(w));
        if (w > 1) {
            m[w - 1] = 1;  // shift by 31
            check(m, w, "top one w=" + std::to_string(w));
            // Leading zero words: c < w, including c = 1.
            limbs z = gen.odd_modulus(w);
            z[w - 1] = 0;
            check(z, w, "zero top w=" + std::to_string(w));
            limbs one(w, 0);
            one[0] = gen.word() | 0x80000001;
            check(one, w, "one word in w=" + std::to_string(w));
        }
    }
    limbs big(512, 0xFFFFFFFF);  // B = 16384
    check(big, 512, "B=16384");
    big[511] = 1;  // B = 16353
    check(big, 512, "B=16353");
    cases.check();
}

TEST(MpMont, OperationsAgainstPython)
{
    mp_test::operands gen(502);
    mp_test::batch cases;
    for (uint32_t w : mp_test::edge_sizes()) {
        limbs m = gen.odd_modulus(w), r2(w);
        if (w > 2 && gen.below(2))
            m[w - 1] = 0;  // R stays 2^(32w) with leading zero words
        mp_mont_ctx ctx;
        ASSERT_TRUE(mp_mont_init(&ctx, m.data(), r2.data(), w));
        limbs scratch(2 * w), a = gen.below_mod(m), b = gen.below_mod(m), r(w);
        std::string W = words_hex(w), la = "w=" + std::to_string(w);
        mp_mont_mul(r.data(), a.data(), b.data(), &ctx, scratch.data());
        cases.add("montmul", {hex(a), hex(b), hex(m), W}, hex(r), "mul " + la);
        limbs x = a;
        mp_mont_mul_inplace(x.data(), b.data(), &ctx, scratch.data());
        EXPECT_EQ(x, r) << la;
        x = a;
        mp_mont_mul(x.data(), x.data(), x.data(), &ctx, scratch.data());
        mp_mont_sqr(r.data(), a.data(), &ctx, scratch.data());
        EXPECT_EQ(x, r) << la;
        cases.add("montmul", {hex(a), hex(a), hex(m), W}, hex(r), "sqr " + la);
        x = a;
        mp_mont_sqr_inplace(x.data(), &ctx, scratch.data());
        EXPECT_EQ(x, r) << la;

        // Encode accepts any w-word value; decode brings it back reduced.
        limbs any = gen.random(w), enc(w), dec(w);
        mp_mont_encode(enc.data(), any.data(), &ctx, scratch.data());
        mp_mont_decode(dec.data(), enc.data(), &ctx, scratch.data());
        cases.add("mod", {hex(any), hex(m)}, hex(dec), "encode/decode " + la);
        x = any;
        mp_mont_encode_inplace(x.data(), &ctx, scratch.data());
        EXPECT_EQ(x, enc);
        mp_mont_decode_inplace(x.data(), &ctx, scratch.data());
        EXPECT_EQ(x, dec);
        mp_mont_decode(dec.data(), any.data(), &ctx, scratch.data());
        cases.add("montmul", {hex(any), "1", hex(m), W}, hex(dec), "decode any " + la);

        // Long reduction at the chunk edges.
        for (uint32_t an : {0u, w > 1 ? w - 1 : 0, w, 2 * w + 1, 5 * w + 3}) {
            limbs big = gen.random(an), out(w, 0x12345678);
            mp_mont_mod_wide(out.data(), big.data(), an, &ctx);
            cases.add("mod", {an ? hex(big) : "0", hex(m)}, hex(out),
                      "mod_wide an=" + std::to_string(an) + " " + la);
        }
        limbs out(w);
        mp_mont_mod_wide(out.data(), m.data(), w, &ctx);
        EXPECT_EQ(out, limbs(w, 0)) << la;
    }
    cases.check();
}

TEST(MpMont, ReductionEdges)
{
    mp_test::operands gen(503);
    for (uint32_t w : {1u, 2u, 8u, 33u}) {
        limbs m = gen.odd_modulus(w), r2(w);
        mp_mont_ctx ctx;
        ASSERT_TRUE(mp_mont_init_vartime(&ctx, m.data(), r2.data(), w));
        // t = 0 gives 0.
        limbs t(2 * w, 0), r(w, 1);
        mp_mont_redc(r.data(), t.data(), &ctx);
        EXPECT_EQ(r, limbs(w, 0));
        // t = m * R - 1, the largest input, gives a value below m: (m*R - 1) / R
        // mod m = -R^-1 mod m.
        t.assign(2 * w, 0);
        std::copy(m.begin(), m.end(), t.begin() + w);
        mp_sub_word(t.data(), 2 * w, 1);
        mp_mont_redc(r.data(), t.data(), &ctx);
        EXPECT_EQ(mp_cmp(r.data(), w, m.data(), w), -1);
        // Check r * R + 1 = 0 mod m: encode(r) + 1 ... via decode(1) = R^-1.
        limbs one(w, 0), rinv(w), scratch(2 * w), neg(w);
        one[0] = 1;
        mp_mont_decode(rinv.data(), one.data(), &ctx, scratch.data());
        mp_mod_neg(neg.data(), rinv.data(), m.data(), w);
        EXPECT_EQ(r, neg) << w;
    }
}

TEST(MpMont, WideWordsMatchThe32BitLoops)
{
    mp_test::operands gen(504);
    for (uint32_t w : {2u, 4u, 8u, 48u, 64u, 512u}) {
        for (int k = 0; k < 3; k++) {
            limbs m = gen.odd_modulus(w), r2(w);
            if (k == 1)
                m.assign(w, 0xFFFFFFFF);  // top carries in every row
            if (k == 2)
                m[w - 1] = 0;
            mp_mont_ctx ctx;
            ASSERT_TRUE(mp_mont_init_vartime(&ctx, m.data(), r2.data(), w));
            limbs a = gen.below_mod(m), b = gen.below_mod(m);
            if (k == 1) {
                a = m;
                b = m;
                a[0] -= 1;
                b[0] -= 1;
            }
            limbs s1(2 * w), s2(2 * w), r1(w), rr(w);
            mp_mont_mul32(r1.data(), a.data(), b.data(), &ctx, s1.data());
            mp_mont_mul64(rr.data(), a.data(), b.data(), &ctx, s2.data());
            EXPECT_EQ(r1, rr) << w << " " << k;
            mp_mont_mul64(r1.data(), a.data(), a.data(), &ctx, s1.data());
            mp_mont_sqr64(rr.data(), a.data(), &ctx, s2.data());
            EXPECT_EQ(r1, rr) << w << " " << k;
            // The largest reduction input, m * R - 1.
            limbs t1(2 * w, 0);
            std::copy(m.begin(), m.end(), t1.begin() + w);
            mp_sub_word(t1.data(), 2 * w, 1);
            limbs t2 = t1;
            mp_mont_redc32(r1.data(), t1.data(), &ctx);
            mp_mont_redc64(rr.data(), t2.data(), &ctx);
            EXPECT_EQ(r1, rr) << w << " " << k;
        }
    }
}

// The MULX/ADX product and squaring equal the portable 64-bit product at
// every size class (16, 24 and 32 words are the RSA-2048, 3072 and 4096 CRT
// halves, 64 the 4096-bit modulus; 5, 6 and 7 take one to three limbs before
// the blocks of four; multiples of 8 run eight rows at a time, 8 in one
// block of the modulus, 40 and 128 in five and sixteen), with the edge operands: 0, 1, m - 1, a modulus of all-ones
// words (the reduction carries out of the top word in most rows) and one
// whose top word is small; the all-ones modulus takes both sides of the final
// subtraction (counted). At 16, 24 and 32 words the written-out forms run
// too, and the written-out squares at 48 and 64 words.
TEST(MpMont, MulxProductsEqualThePortableOnes)
{
    struct full_form {
        uint32_t N;
        void (*mul)(uint64_t*, const uint64_t*, const uint64_t*, const uint64_t*, uint64_t,
                    uint64_t*) noexcept;
        void (*sqr)(uint64_t*, const uint64_t*, const uint64_t*, uint64_t, uint64_t*) noexcept;
    };
    // At 48 and 64 words the squares alone are written out (mul null).
    const full_form full_forms[] = {{16, mp_mulx16_mont_mul, mp_mulx16_mont_sqr},
                                    {24, mp_mulx24_mont_mul, mp_mulx24_mont_sqr},
                                    {32, mp_mulx32_mont_mul, mp_mulx32_mont_sqr},
                                    {48, nullptr, mp_mulx48_mont_sqr},
                                    {64, nullptr, mp_mulx64_mont_sqr}};
    if (!tarn_test::machine_has(CPU_BMI2) || !tarn_test::machine_has(CPU_ADX))
        GTEST_SKIP() << "mulx: not supported by this processor";
    mp_test::operands gen(505);
    for (uint32_t N : {4u, 5u, 6u, 7u, 8u, 12u, 16u, 20u, 24u, 32u, 40u, 48u, 64u, 128u}) {
        const uint32_t w = 2 * N;
        for (int k = 0; k < 3; k++) {
            limbs m = gen.odd_modulus(w), r2(w);
            if (k == 1)
                m.assign(w, 0xFFFFFFFF);
            if (k == 2)
                m[w - 1] = 0x3;
            mp_mont_ctx ctx;
            ASSERT_TRUE(mp_mont_init_vartime(&ctx, m.data(), r2.data(), w));
            const uint64_t k0 = mp_mulx_k0(&ctx);
            limbs mminus1 = m, zero(w, 0), one(w, 0);
            mminus1[0] -= 1;
            one[0] = 1;
            std::vector<std::pair<limbs, limbs>> ops = {
                {zero, mminus1}, {one, mminus1}, {mminus1, mminus1}, {one, one}};
            for (int i = 0; i < 40; i++)
                ops.push_back({gen.below_mod(m), gen.below_mod(m)});
            uint32_t subtracted = 0, kept = 0;
            for (auto& [a, b] : ops) {
                limbs want(w), got(w), s(2 * w);
                std::vector<uint64_t> t(3 * N + 8);
                mp_mont_mul64(want.data(), a.data(), b.data(), &ctx, s.data());
                mp_mulx_mont_mul(reinterpret_cast<uint64_t*>(got.data()),
                                 reinterpret_cast<const uint64_t*>(a.data()),
                                 reinterpret_cast<const uint64_t*>(b.data()),
                                 reinterpret_cast<const uint64_t*>(m.data()), k0, N, t.data());
                EXPECT_EQ(got, want) << "mul N=" << N << " k=" << k;
                // In place, as the exponentiation calls it.
                limbs alias = a;
                mp_mulx_mont_mul(reinterpret_cast<uint64_t*>(alias.data()),
                                 reinterpret_cast<const uint64_t*>(alias.data()),
                                 reinterpret_cast<const uint64_t*>(b.data()),
                                 reinterpret_cast<const uint64_t*>(m.data()), k0, N, t.data());
                EXPECT_EQ(alias, want) << "mul in place N=" << N << " k=" << k;
                mp_mont_sqr64(want.data(), a.data(), &ctx, s.data());
                alias = a;
                mp_mulx_mont_sqr(reinterpret_cast<uint64_t*>(alias.data()),
                                 reinterpret_cast<const uint64_t*>(alias.data()),
                                 reinterpret_cast<const uint64_t*>(m.data()), k0, N, t.data());
                EXPECT_EQ(alias, want) << "sqr N=" << N << " k=" << k;
                for (const full_form& f : full_forms) {
                    if (f.N != N)
                        continue;
                    const uint64_t* m64 = reinterpret_cast<const uint64_t*>(m.data());
                    f.sqr(reinterpret_cast<uint64_t*>(got.data()),
                          reinterpret_cast<const uint64_t*>(a.data()), m64, k0, t.data());
                    EXPECT_EQ(got, want) << "sqr full N=" << N << " k=" << k;
                    alias = a;
                    f.sqr(reinterpret_cast<uint64_t*>(alias.data()),
                          reinterpret_cast<const uint64_t*>(alias.data()), m64, k0, t.data());
                    EXPECT_EQ(alias, want) << "sqr full in place N=" << N << " k=" << k;
                    if (!f.mul)
                        continue;
                    mp_mont_mul64(want.data(), a.data(), b.data(), &ctx, s.data());
                    f.mul(reinterpret_cast<uint64_t*>(got.data()),
                          reinterpret_cast<const uint64_t*>(a.data()),
                          reinterpret_cast<const uint64_t*>(b.data()), m64, k0, t.data());
                    EXPECT_EQ(got, want) << "mul full N=" << N << " k=" << k;
                    alias = b;
                    f.mul(reinterpret_cast<uint64_t*>(alias.data()),
                          reinterpret_cast<const uint64_t*>(a.data()),
                          reinterpret_cast<const uint64_t*>(alias.data()), m64, k0, t.data());
                    EXPECT_EQ(alias, want) << "mul full in place N=" << N << " k=" << k;
                }
                // Whether the product took the final subtraction: the
                // unreduced value is want + m exactly when want * R < a * b.
                limbs ab(2 * w), wantr(2 * w, 0);
                mp_mul_schoolbook(ab.data(), a.data(), w, b.data(), w);
                mp_mont_mul64(want.data(), a.data(), b.data(), &ctx, s.data());
                std::copy(want.begin(), want.end(), wantr.begin() + w);
                if (mp_cmp(wantr.data(), 2 * w, ab.data(), 2 * w) < 0)
                    subtracted++;
                else
                    kept++;
            }
            // With m = R - 1 the unreduced value is at least m about half
            // the time.
            if (k == 1) {
                EXPECT_GT(subtracted, 0u) << N;
                EXPECT_GT(kept, 0u) << N;
            }
        }
    }
}

// The lazy forms at 16, 24 and 32 words (squares also at 48 and 64) take any
// operands below 2^(64N) and leave m subtracted only when the sum carries out:
// the result must be congruent to the portable product of the operands reduced
// first. Edge operands: 0, 1, all-ones words (above m; the sum carries out for
// a modulus with its top bit set), m - 1 and m; random full-width words; and a
// chain of 60 squarings and products feeding each result back in, as the
// exponentiation does, checked against the portable chain. Moduli: random,
// all-ones words and one whose top word is small.
TEST(MpMont, MulxLazyProductsAreCongruent)
{
    struct lazy_form {
        uint32_t N;
        void (*mul)(uint64_t*, const uint64_t*, const uint64_t*, const uint64_t*, uint64_t,
                    uint64_t*) noexcept;
        void (*sqr)(uint64_t*, const uint64_t*, const uint64_t*, uint64_t, uint64_t*) noexcept;
    };
    // At 48 and 64 words the squares alone (mul null).
    const lazy_form forms[] = {{16, mp_mulx16_mont_mul_lazy, mp_mulx16_mont_sqr_lazy},
                               {24, mp_mulx24_mont_mul_lazy, mp_mulx24_mont_sqr_lazy},
                               {32, mp_mulx32_mont_mul_lazy, mp_mulx32_mont_sqr_lazy},
                               {48, nullptr, mp_mulx48_mont_sqr_lazy},
                               {64, nullptr, mp_mulx64_mont_sqr_lazy}};
    if (!tarn_test::machine_has(CPU_BMI2) || !tarn_test::machine_has(CPU_ADX))
        GTEST_SKIP() << "mulx: not supported by this processor";
    mp_test::operands gen(506);
    auto u64 = [](limbs& x) { return reinterpret_cast<uint64_t*>(x.data()); };
    for (const lazy_form& f : forms) {
        const uint32_t N = f.N, w = 2 * N;
        for (int k = 0; k < 3; k++) {
            limbs m = gen.odd_modulus(w), r2(w);
            if (k == 1)
                m.assign(w, 0xFFFFFFFF);
            if (k == 2)
                m[w - 1] = 0x3;
            mp_mont_ctx ctx;
            ASSERT_TRUE(mp_mont_init_vartime(&ctx, m.data(), r2.data(), w));
            const uint64_t k0 = mp_mulx_k0(&ctx);
            const uint64_t* m64 = reinterpret_cast<const uint64_t*>(m.data());
            // x mod m, for the portable products.
            auto reduced = [&](const limbs& x) {
                limbs r(w);
                mp_mod(r.data(), x.data(), w, m.data(), w);
                return r;
            };
            limbs mminus1 = m, zero(w, 0), one(w, 0), ones(w, 0xFFFFFFFF);
            mminus1[0] -= 1;
            one[0] = 1;
            std::vector<std::pair<limbs, limbs>> ops = {
                {zero, ones}, {one, ones},      {ones, ones}, {ones, mminus1},
                {m, ones},    {mminus1, mminus1}, {m, m},     {one, one}};
            for (int i = 0; i < 30; i++)
                ops.push_back({gen.random(w), gen.random(w)});
            std::vector<uint64_t> t(3 * N + 8);
            // Where the product is not written out (48 and 64 words), the
            // exponentiation's lazy steps take the eight-row product: below
            // 2^(64N) and congruent for any operands below 2^(64N).
            auto mul = [&](uint64_t* r, const uint64_t* a, const uint64_t* b) {
                if (f.mul)
                    f.mul(r, a, b, m64, k0, t.data());
                else
                    mp_mulx_mont_mul(r, a, b, m64, k0, N, t.data());
            };
            limbs s(2 * w), want(w), got(w), alias(w);
            for (auto& [a, b] : ops) {
                const limbs ar = reduced(a), br = reduced(b);
                mp_mont_mul64(want.data(), ar.data(), br.data(), &ctx, s.data());
                mul(u64(got), reinterpret_cast<const uint64_t*>(a.data()),
                    reinterpret_cast<const uint64_t*>(b.data()));
                EXPECT_EQ(reduced(got), want) << "mul N=" << N << " k=" << k;
                alias = a;
                mul(u64(alias), u64(alias), reinterpret_cast<const uint64_t*>(b.data()));
                EXPECT_EQ(alias, got) << "mul in place N=" << N << " k=" << k;
                mp_mont_sqr64(want.data(), ar.data(), &ctx, s.data());
                alias = a;
                f.sqr(u64(alias), u64(alias), m64, k0, t.data());
                EXPECT_EQ(reduced(alias), want) << "sqr N=" << N << " k=" << k;
            }
            // The chain: x = x^2, then x = x y, from an all-ones x.
            limbs x = ones, y = gen.random(w), xr = reduced(x), yr = reduced(y);
            for (int i = 0; i < 60; i++) {
                if (i % 3 == 2) {
                    mul(u64(x), u64(x), u64(y));
                    mp_mont_mul64(xr.data(), xr.data(), yr.data(), &ctx, s.data());
                } else {
                    f.sqr(u64(x), u64(x), m64, k0, t.data());
                    mp_mont_sqr64(xr.data(), xr.data(), &ctx, s.data());
                }
                ASSERT_EQ(reduced(x), xr) << "chain step " << i << " N=" << N << " k=" << k;
            }
        }
    }
}

namespace {

struct prod_row {
    const char* name;
    mp_mont_mul_fn* mul;
    mp_mont_sqr_fn* sqr;
    cpu_feature needs[2];
};

const prod_row prod_rows[] = {{"portable", mp_mont_mul64, mp_mont_sqr64, {CPU_SSE2, CPU_SSE2}},
                              {"mulx", mp_mont_mul_mulx, mp_mont_sqr_mulx, {CPU_BMI2, CPU_ADX}}};

}  // namespace

// The product slots: every content gives the portable 64-bit results through
// the front ends, below the MULX forms' 8 words (where they run the portable
// ones) and above, with operands at the reduction's edges.
TARN_TEST_EACH_TIER(MpMont, ProductSlotsGiveThePortableResults, prod_rows, t)
{
    mp_test::operands gen(506);
    tarn_test::slot_override<mp_mont_mul_fn> m(mp_mont_mul64_slot, t.mul);
    tarn_test::slot_override<mp_mont_sqr_fn> s(mp_mont_sqr64_slot, t.sqr);
    for (uint32_t w : {2u, 6u, 8u, 10u, 32u, 64u}) {
        limbs mod = gen.odd_modulus(w), r2(w);
        mp_mont_ctx ctx;
        ASSERT_TRUE(mp_mont_init_vartime(&ctx, mod.data(), r2.data(), w));
        limbs a = gen.below_mod(mod), b = mod;
        b[0] -= 1;
        limbs want(w), got(w), s1(2 * w), s2(2 * w);
        mp_mont_mul64(want.data(), a.data(), b.data(), &ctx, s1.data());
        mp_mont_mul(got.data(), a.data(), b.data(), &ctx, s2.data());
        EXPECT_EQ(got, want) << "mul " << w;
        mp_mont_sqr64(want.data(), b.data(), &ctx, s1.data());
        mp_mont_sqr(got.data(), b.data(), &ctx, s2.data());
        EXPECT_EQ(got, want) << "sqr " << w;
    }
}

TEST(MpMont, ProductChoice)
{
    using tarn_test::fake_cpu;
    cpu_info none = fake_cpu({CPU_SSE, CPU_SSE2});
    cpu_info bmi2 = fake_cpu({CPU_SSE, CPU_SSE2, CPU_BMI2});
    cpu_info adx = fake_cpu({CPU_SSE, CPU_SSE2, CPU_ADX});
    cpu_info both = fake_cpu({CPU_SSE, CPU_SSE2, CPU_BMI2, CPU_ADX});
    cpu_info skylake_sp = tarn_test::skylake_sp_cpu();
    cpu_info zen5 = tarn_test::zen5_cpu();
    struct {
        const char* name;
        const cpu_info* ci;
        mp_mont_mul_fn* mul;
        mp_mont_sqr_fn* sqr;
    } rows[] = {
        {"no bmi2, no adx", &none, mp_mont_mul64, mp_mont_sqr64},
        {"bmi2 without adx", &bmi2, mp_mont_mul64, mp_mont_sqr64},
        {"adx without bmi2", &adx, mp_mont_mul64, mp_mont_sqr64},
        {"bmi2 and adx", &both, mp_mont_mul_mulx, mp_mont_sqr_mulx},
        {"skylake-sp", &skylake_sp, mp_mont_mul_mulx, mp_mont_sqr_mulx},
        {"zen 5", &zen5, mp_mont_mul_mulx, mp_mont_sqr_mulx},
    };
    for (const auto& r : rows) {
        mp_mont_prod_choice c = mp_mont_prod_choose(r.ci);
        EXPECT_EQ(c.mul, r.mul) << r.name;
        EXPECT_EQ(c.sqr, r.sqr) << r.name;
    }
}

// Exponentiation front ends and portable kernels against Python's pow; the
// scratch-size rules and the kernel choice.
#include "crypto/mp/internal.h"
#include "tests/mp/exp_tier.h"
#include "tests/mp/mp_util.h"
#include "tests/support/cpu.h"
#include "tests/support/each_tier.h"
#include "tests/support/guard_page.h"

#include <cstring>

using mp_test::hex;
using mp_test::limbs;
using tarn_test::slot_override;

namespace {

// Pairs a modulus with its Montgomery context. The kernels are handed only ctx and reach the
// modulus through it, so the vectors m and r2 have to live, unresized, as long as ctx is used.
struct context {
    limbs m, r2;
    mp_mont_ctx ctx;
    context(const limbs& modulus) : m(modulus), r2(modulus.size())
    {
        // This runs after both vectors have their final size, since their storage goes into ctx.
        // EXPECT is used because gtest's ASSERT macros cannot return from a constructor; a failed
        // init is recorded and the test goes on.
        EXPECT_TRUE(mp_mont_init(&ctx, m.data(), r2.data(), (uint32_t)m.size()));
    }
    // A copy would get new vectors, while its ctx would still refer to the arrays of the source.
    context(const context&) = delete;
};

// An exponent of exactly ceil(ebits / 32) words (so a read past them shows
// under the sanitizers), with garbage above ebits in its top word.
limbs exponent(mp_test::operands& gen, uint32_t ebits)
{
    // Rounds up to whole words: 33 bits take 2 words, 32 take 1, and 0 bits give an empty vector
    // with no word that may be read.
    limbs e = gen.random((ebits + 31) / 32);
    // For ebits = 5 this sets bits 5 to 31 of the top word, so a kernel that reads beyond ebits
    // gets a wrong power. Multiples of 32 are left out because they have no spare bits: a shift by
    // 0 would overwrite the whole top word.
    if (ebits % 32 && !e.empty())
        e.back() |= 0xFFFFFFFFu << (ebits % 32);
    return e;
}

// The exponent as Python should see it, with the garbage that exponent() leaves above ebits masked
// off. The kernels get the unmasked words, so agreement with Python also shows that they ignore
// those bits.
std::string hex_bits(const limbs& e, uint32_t ebits)
{
    limbs x = e;
    // For ebits = 33 the mask is 1, which keeps only bit 0 of the second word.
    if (ebits % 32 && !x.empty())
        x.back() &= (1u << (ebits % 32)) - 1;
    // An empty exponent becomes "0", for which pow gives 1.
    return x.empty() ? "0" : hex(x);
}

}  // namespace

TEST(MpExp, FrontEndsAgainstPython)
{
    mp_test::operands gen(601);
    mp_test::batch cases;
    for (uint32_t n : mp_test::edge_sizes()) {
        context c(gen.odd_modulus(n));
        // One buffer serves both calls below, so the query has to cover the constant-time and the
        // variable-time slot alike.
        limbs scratch(mp_mont_exp_scratch_words(&c.ctx));
        // 23/24, 79/80 and 239/240 lie on either side of the points where mp_exp_window_bits
        // changes the width. 0 is the empty exponent, and 33 puts a single bit into a second word.
        std::vector<uint32_t> bit_counts = {0, 1, 5, 23, 24, 33, 79, 80, 239, 240};
        // Full-length exponents stop at 64 words, that is 2048 bits; larger moduli get at most 240
        // bits, which is already the widest window.
        if (n <= 64)
            bit_counts.push_back(32 * n);
        for (uint32_t ebits : bit_counts) {
            limbs base = gen.random(n), e = exponent(gen, ebits);
            limbs r(n), rv(n);
            mp_mont_exp(r.data(), base.data(), e.data(), ebits, &c.ctx, scratch.data());
            mp_mont_exp_vartime(rv.data(), base.data(), e.data(), ebits, &c.ctx, scratch.data());
            // Only r goes to Python, so this equality is what ties the variable-time result to
            // Python's answer.
            EXPECT_EQ(r, rv) << n << " " << ebits;
            cases.add("pow", {hex(base), hex_bits(e, ebits), hex(c.m)}, hex(r),
                      "exp n=" + std::to_string(n) + " ebits=" + std::to_string(ebits));
        }
    }
    // The cases are gathered over all sizes and checked here together, which is why each one
    // carries a label with its size and exponent length.
    cases.check();
}

TEST(MpExp, KernelsAtTheirSwitchPoints)
{
    mp_test::operands gen(602);
    mp_test::batch cases;
    // 8 and 9 words lie on either side of the step in the portable scratch size, from 19n + 2 to
    // 35n + 2 words (154 and 317 in ScratchSizes).
    for (uint32_t n : {1u, 2u, 8u, 9u}) {
        context c(gen.odd_modulus(n));
        // Calling the kernels directly bypasses the slots and their size query, so the buffer is
        // sized by hand for the larger of the two portable formulas.
        limbs scratch(19 * n + 2 > 35 * n + 2 ? 19 * n + 2 : 35 * n + 2);
        // The lengths reach all four window widths: up to 20 bits give 1, 25 to 65 give 3, 100
        // gives 4 and 300 gives 5. 300 bits are also more than the 288 of the largest modulus
        // here.
        for (uint32_t ebits : {1u, 4u, 5u, 8u, 10u, 20u, 25u, 31u, 32u, 33u, 64u, 65u, 100u, 300u}) {
            for (int shape = 0; shape < 3; shape++) {
                limbs base = gen.random(n), e = exponent(gen, ebits);
                if (shape == 1)
                    std::fill(e.begin(), e.end(), 0);  // zero below ebits: 1
                // A zero base gives 0 unless the random exponent is itself zero, which is likely
                // at 1 bit; then the expected answer is 1, as pow defines it.
                if (shape == 2)
                    std::fill(base.begin(), base.end(), 0);
                limbs r(n), rv(n);
                mp_mont_exp_generic(r.data(), base.data(), e.data(), ebits, &c.ctx, scratch.data());
                mp_mont_exp_vartime_generic(rv.data(), base.data(), e.data(), ebits, &c.ctx,
                                            scratch.data());
                EXPECT_EQ(r, rv) << n << " " << ebits;
                cases.add("pow", {hex(base), hex_bits(e, ebits), hex(c.m)}, hex(r),
                          "kernel n=" + std::to_string(n) + " ebits=" + std::to_string(ebits));
            }
        }
    }
    cases.check();
}

// Checks that a base need not be reduced and that the result may overwrite it. There is no Python
// here: the first result, r1, is the reference for the others.
TEST(MpExp, BaseAboveModulusAndAliasing)
{
    mp_test::operands gen(603);
    for (uint32_t n : {1u, 3u, 12u}) {
        limbs m = gen.odd_modulus(n);
        // Clearing the top bit keeps m below 2^(32n - 1), so a base with its top bit set is
        // certain to exceed it.
        m[n - 1] >>= 1;  // room for bases above m
        if (n == 1 && m[0] < 3)
            m[0] = 3;
        // For n = 1 the shift above moves the low bit out and can leave an even number, and
        // Montgomery arithmetic needs an odd modulus. The context is built only after this, from
        // the final value.
        m[0] |= 1;
        context c(m);
        limbs scratch(mp_mont_exp_scratch_words(&c.ctx));
        // 77 bits take three words, with 13 exponent bits and 19 garbage bits in the last one.
        limbs base = gen.random(n), reduced(n), e = exponent(gen, 77);
        base[n - 1] |= 0x80000000;
        mp_mod(reduced.data(), base.data(), n, m.data(), n);
        limbs r1(n), r2(n), r3(n);
        mp_mont_exp(r1.data(), base.data(), e.data(), 77, &c.ctx, scratch.data());
        mp_mont_exp(r2.data(), reduced.data(), e.data(), 77, &c.ctx, scratch.data());
        EXPECT_EQ(r1, r2);
        // With result and base in one array, a kernel that wrote the result before it had finished
        // reading the base would differ from r1.
        limbs alias = base;
        mp_mont_exp(alias.data(), alias.data(), e.data(), 77, &c.ctx, scratch.data());
        EXPECT_EQ(alias, r1);
        // The call above has replaced the base with the result, so it is restored for the
        // variable-time run.
        alias = base;
        mp_mont_exp_vartime(alias.data(), alias.data(), e.data(), 77, &c.ctx, scratch.data());
        EXPECT_EQ(alias, r1);
        // m itself as the base gives 0.
        mp_mont_exp(r3.data(), m.data(), e.data(), 77, &c.ctx, scratch.data());
        // The comparison is word by word, so a result left as m, which is 0 only modulo m, would
        // fail: the kernels must return the fully reduced value.
        EXPECT_EQ(r3, limbs(n, 0));
    }
}

TEST(MpExp, PairBase2AndDouble)
{
    mp_test::operands gen(604);
    mp_test::batch cases;
    for (uint32_t n : {1u, 2u, 9u, 32u}) {
        // The second modulus is one word shorter where n allows it, so the pair has to handle two
        // sizes with one scratch buffer. For n = 1 the sizes match, but the exponent lengths still
        // differ, 32 against 29 bits.
        context c1(gen.odd_modulus(n)), c2(gen.odd_modulus(n > 1 ? n - 1 : 1));
        uint32_t n2 = c2.ctx.words;
        limbs scratch(mp_mont_exp_pair_scratch_words(&c1.ctx, &c2.ctx));
        limbs b1 = gen.random(n), b2 = gen.random(n2);
        limbs e1 = exponent(gen, 32 * n), e2 = exponent(gen, 32 * n2 - 3);
        limbs r1(n), r2(n2);
        mp_mont_exp_pair(r1.data(), b1.data(), e1.data(), 32 * n, &c1.ctx, r2.data(), b2.data(),
                         e2.data(), 32 * n2 - 3, &c2.ctx, scratch.data());
        cases.add("pow", {hex(b1), hex_bits(e1, 32 * n), hex(c1.m)}, hex(r1), "pair first");
        cases.add("pow", {hex(b2), hex_bits(e2, 32 * n2 - 3), hex(c2.m)}, hex(r2), "pair second");

        // Base 2 has its own query, which asks for n words more than a plain exponentiation, so
        // the two calls get separate buffers.
        limbs s2(mp_mont_exp_base2_scratch_words(&c1.ctx)), s1(mp_mont_exp_scratch_words(&c1.ctx));
        limbs two(n, 0), p2(n), pe(n);
        two[0] = 2;
        mp_mont_exp_base2(p2.data(), e1.data(), 32 * n, &c1.ctx, s2.data());
        mp_mont_exp(pe.data(), two.data(), e1.data(), 32 * n, &c1.ctx, s1.data());
        // The base-2 entry must agree with the general one given an explicit 2; Python then checks
        // the shared value.
        EXPECT_EQ(p2, pe) << n;
        cases.add("pow", {"2", hex_bits(e1, 32 * n), hex(c1.m)}, hex(p2), "base 2");

        // The double exponentiation takes a fixed 35n words whichever kernels are in the slots, so
        // no query is made.
        limbs s35(35 * n);
        limbs g1 = gen.random(n), g2 = gen.random(n);
        // A length of 0 passes no exponent words at all, while zero1 and zero2 keep 40 bits of
        // length with the value 0. Both must contribute a factor of 1, but they reach it
        // differently: one has no bits to scan, the other has bits and never finds a one.
        struct {
            uint32_t bits1, bits2;
            bool zero1, zero2;
        } shapes[] = {{160, 20, false, false}, {0, 64, false, false}, {64, 0, false, false},
                      {0, 0, false, false},     {40, 40, true, false}, {40, 40, false, true},
                      {40, 40, true, true},     {240, 79, false, false}, {1, 1, false, false}};
        for (const auto& s : shapes) {
            limbs x1 = exponent(gen, s.bits1), x2 = exponent(gen, s.bits2);
            if (s.zero1)
                std::fill(x1.begin(), x1.end(), 0);
            if (s.zero2)
                std::fill(x2.begin(), x2.end(), 0);
            // The fill makes a result that was never written visible, for instance when both
            // exponents are empty and the answer is just 1.
            limbs r(n, 0xABCDABCD);
            mp_mont_exp2_vartime(r.data(), g1.data(), x1.data(), s.bits1, g2.data(), x2.data(),
                                 s.bits2, &c1.ctx, s35.data());
            cases.add("pow2",
                      {hex(g1), hex_bits(x1, s.bits1), hex(g2), hex_bits(x2, s.bits2), hex(c1.m)},
                      hex(r),
                      "exp2 " + std::to_string(s.bits1) + "/" + std::to_string(s.bits2));
        }
        // Windows of both exponents ending on the same bit.
        limbs same = {0x00000F1F, 0}, r(n);
        // 0xF1F is 1111 0001 1111 in binary. As both exponents have the same runs of ones at the
        // same positions, the multiplications by g1 and by g2 fall due at the same steps, and
        // neither may displace the other.
        mp_mont_exp2_vartime(r.data(), g1.data(), same.data(), 12, g2.data(), same.data(), 12,
                             &c1.ctx, s35.data());
        cases.add("pow2", {hex(g1), "f1f", hex(g2), "f1f", hex(c1.m)}, hex(r), "exp2 same");
    }
    cases.check();
}

// An exponent of zero must give the plain number 1, not its Montgomery form, both when its length
// is 0 and when 17 zero bits have to be scanned. The result is refilled with 5s before each call
// so that an untouched array cannot pass.
TEST(MpExp, ZeroBitsGiveOne)
{
    limbs m = {0xFFFFFFF1, 0x7}, r2(2), scratch(40), r(2, 5), e = {0};
    mp_mont_ctx ctx;
    // ASSERT, because each call below depends on a valid context.
    ASSERT_TRUE(mp_mont_init(&ctx, m.data(), r2.data(), 2));
    limbs base = {7, 1};
    mp_mont_exp(r.data(), base.data(), e.data(), 0, &ctx, scratch.data());
    EXPECT_EQ(r, (limbs{1, 0}));
    r = {5, 5};
    mp_mont_exp_vartime(r.data(), base.data(), e.data(), 0, &ctx, scratch.data());
    EXPECT_EQ(r, (limbs{1, 0}));
    r = {5, 5};
    mp_mont_exp_vartime(r.data(), base.data(), e.data(), 17, &ctx, scratch.data());
    EXPECT_EQ(r, (limbs{1, 0}));
    r = {5, 5};
    mp_mont_exp(r.data(), base.data(), e.data(), 17, &ctx, scratch.data());
    EXPECT_EQ(r, (limbs{1, 0}));
}

TEST(MpExp, ScratchSizes)
{
    // The portable kernels' sizes; every slot content's are in exp28_test.
    mp_mont_exp_resolve_now();
    // Both slots are forced because the query returns the larger need of the two; with only one
    // forced, the answer would depend on the processor.
    slot_override<mp_mont_exp_fn> portable(mp_mont_exp_slot, mp_mont_exp_generic);
    slot_override<mp_mont_exp_fn> portable_v(mp_mont_exp_vartime_slot,
                                             mp_mont_exp_vartime_generic);
    struct {
        // The rows follow 19n + 2 words up to n = 8 and 35n + 2 from n = 9, and base 2 adds n for
        // the base itself: 154 + 8 = 162, 317 + 9 = 326.
        uint32_t n, exp, base2;
    } rows[] = {{1, 21, 22}, {2, 40, 42}, {8, 154, 162}, {9, 317, 326}, {64, 2242, 2306},
                {512, 17922, 18434}};
    for (const auto& row : rows) {
        // The pointers are null because a size query works from the word count alone and must not
        // touch the modulus.
        mp_mont_ctx ctx = {nullptr, nullptr, 0, row.n, 32 * row.n};
        EXPECT_EQ(mp_mont_exp_scratch_words(&ctx), row.exp) << row.n;
        EXPECT_EQ(mp_mont_exp_base2_scratch_words(&ctx), row.base2) << row.n;
    }
    mp_mont_ctx small = {nullptr, nullptr, 0, 8, 256}, large = {nullptr, nullptr, 0, 9, 288};
    // The pair needs the larger of the two sizes, 317 words, not the sum of 154 and 317: one
    // buffer serves both exponentiations. The swapped call shows that the order of the contexts
    // does not matter.
    EXPECT_EQ(mp_mont_exp_pair_scratch_words(&small, &large), 317u);
    EXPECT_EQ(mp_mont_exp_pair_scratch_words(&large, &small), 317u);
}

TEST(MpExp, SizeQueryResolvesTheSlots)
{
    mp_mont_ctx ctx = {nullptr, nullptr, 0, 8, 256};
    // Puts the resolvers back into the slots, the state in which no kernel has been chosen. A
    // caller asks for the size before it exponentiates, so the query itself has to settle the
    // choice: at 8 words a portable answer of 154 would be too small if a MULX kernel, which needs
    // 343, were picked afterwards.
    slot_override<mp_mont_exp_fn> a(mp_mont_exp_slot, mp_mont_exp_resolve);
    slot_override<mp_mont_exp_fn> b(mp_mont_exp_vartime_slot, mp_mont_exp_vartime_resolve);
    EXPECT_GT(mp_mont_exp_scratch_words(&ctx), 0u);
    EXPECT_NE(mp_mont_exp_slot.get(), &mp_mont_exp_resolve);
    EXPECT_NE(mp_mont_exp_vartime_slot.get(), &mp_mont_exp_vartime_resolve);
}

// Every slot content (each tier's kernels, as the resolver stores them) at the
// sizes where the kernels branch: each exponentiation runs in exactly the
// scratch its query gives, with an unreadable page right after it and a
// canary before, and agrees with the portable kernels.
TARN_TEST_EACH_TIER(MpExp, KernelsStayInTheScratchTheQueriesGive, mp_exp_tiers, t)
{
    mp_test::operands gen(605);
    const uint32_t ebits = 240;  // the widest window
    // The six results of one run. The defaulted comparison covers them all at once, so a mismatch
    // below names the tier and size but not which exponentiation differed.
    struct results {
        limbs exp, vartime, pair1, pair2, two, joint;
        bool operator==(const results&) const = default;
    };
    auto run = [&](const mp_exp_tier& tier, const context& c, const context& c2, const limbs& base,
                   const limbs& base2, const limbs& e, const limbs& e2) {
        // The tier has to be forced before the queries below, since their answers depend on what
        // the slots hold. It lasts for one run only, so the tier under test and the reference run
        // can follow each other.
        mp_test::forced_exp_tier forced(tier);
        const uint32_t n = c.ctx.words;
        results got{limbs(n), limbs(n), limbs(n), limbs(c2.ctx.words), limbs(n), limbs(n)};
        const std::string where = std::string(tier.name) + " n=" + std::to_string(n);
        {
            // Each block has its own buffer of exactly the queried size; a shared, larger one
            // would hide an overrun by the call with the smaller need.
            tarn_test::guarded_words<mp_limb> s(mp_mont_exp_scratch_words(&c.ctx));
            mp_mont_exp(got.exp.data(), base.data(), e.data(), ebits, &c.ctx, s.data());
            mp_mont_exp_vartime(got.vartime.data(), base.data(), e.data(), ebits, &c.ctx, s.data());
            EXPECT_TRUE(s.canary_intact()) << where;
        }
        {
            tarn_test::guarded_words<mp_limb> s(mp_mont_exp_pair_scratch_words(&c.ctx, &c2.ctx));
            // 240 bits against 35 keep the front end from running the two in lockstep, so this
            // covers the single path, within the pair's scratch size.
            mp_mont_exp_pair(got.pair1.data(), base.data(), e.data(), ebits, &c.ctx, got.pair2.data(),
                             base2.data(), e2.data(), 35, &c2.ctx, s.data());
            EXPECT_TRUE(s.canary_intact()) << where << " pair";
        }
        {
            tarn_test::guarded_words<mp_limb> s(mp_mont_exp_base2_scratch_words(&c.ctx));
            mp_mont_exp_base2(got.two.data(), e.data(), ebits, &c.ctx, s.data());
            EXPECT_TRUE(s.canary_intact()) << where << " base 2";
        }
        {
            // Its documented fixed size.
            tarn_test::guarded_words<mp_limb> s(35 * n);
            // The same base is passed twice, so the result is base to the power e + e2, and the
            // two base arguments are one array.
            mp_mont_exp2_vartime(got.joint.data(), base.data(), e.data(), ebits, base.data(), e2.data(),
                                 35, &c.ctx, s.data());
            EXPECT_TRUE(s.canary_intact()) << where << " joint";
        }
        return got;
    };
    for (uint32_t n : {1u, 2u, 3u, 7u, 8u, 9u, 16u, 17u, 31u, 32u, 33u, 47u, 48u, 49u, 63u, 64u,
                       65u, 95u, 96u, 97u, 128u, 129u, 512u}) {
        // The second modulus is a word shorter, except at n = 1, so the pair's query sees unequal
        // sizes.
        context c(gen.odd_modulus(n)), c2(gen.odd_modulus(n > 1 ? n - 1 : 1));
        const limbs base = gen.random(n), base2 = gen.random(c2.ctx.words);
        const limbs e = exponent(gen, ebits), e2 = exponent(gen, 35);
        const results got = run(t, c, c2, base, base2, e, e2);
        EXPECT_EQ(got.exp, got.vartime) << t.name << " n=" << n;
        // The same inputs are run again on the first tier as reference. When t is that tier this
        // only repeats the run, so its correctness rests on the tests against Python.
        EXPECT_TRUE(got == run(mp_exp_tiers[0], c, c2, base, base2, e, e2)) << t.name << " n=" << n;
    }
}

TEST(MpExp, WindowWidths)
{
    // The width steps at 24, 80 and 240 bits, going from 1 straight to 3, and stays at 5 beyond
    // that. Other tests pick their exponent lengths by these limits, so a change here calls for
    // new lengths there.
    struct {
        uint32_t ebits, w;
    } rows[] = {{0, 1}, {23, 1}, {24, 3}, {79, 3}, {80, 4}, {239, 4}, {240, 5}, {4096, 5}};
    for (const auto& row : rows)
        EXPECT_EQ(mp_exp_window_bits(row.ebits), row.w) << row.ebits;
}

// Every kernel for public exponents with RSA's short exponents (as the RSA
// encryption, blinding and re-encryption check use them) and the edge bases,
// into a separate result and in place.
TARN_TEST_EACH_TIER(MpExp, PublicExponentsAgainstPython, mp_exp_tiers, t)
{
    mp_test::operands gen(604);
    mp_test::batch cases;
    // Forced before any scratch query, so that the sizes below belong to this tier's kernels.
    const mp_test::forced_exp_tier forced(t);
    for (uint32_t n : {1u, 2u, 3u, 16u, 17u, 32u, 64u, 128u}) {
        context c(gen.odd_modulus(n));
        limbs scratch(mp_mont_exp_scratch_words(&c.ctx));
        limbs m_minus_1 = c.m;
        // m is odd, so subtracting 1 from the lowest word cannot borrow from the next.
        m_minus_1[0] -= 1;
        // Zero, one, m - 1, all ones (above m: any n-word base is taken),
        // random ones below m.
        for (uint32_t shape = 0; shape < 7; shape++) {
            limbs base = shape == 0   ? limbs(n, 0)
                         : shape == 1 ? limbs(n, 0)
                         : shape == 2 ? m_minus_1
                         : shape == 3 ? limbs(n, 0xFFFFFFFFu)
                                      : gen.below_mod(c.m);
            if (shape == 1)
                base[0] = 1;
            // The lengths of the fixed exponents are exact: 65537 is 2^16 + 1 and takes 17 bits, 3
            // takes 2. The 35-bit exponent brings 29 garbage bits in its second word.
            struct {
                limbs e;
                uint32_t ebits;
            } exps[] = {{{65537}, 17}, {{3}, 2}, {{1}, 1}, {exponent(gen, 35), 35},
                        {exponent(gen, 32 * n), 32 * n}};
            for (auto& x : exps) {
                limbs r(n, 0xA5A5A5A5u);
                mp_mont_exp_vartime(r.data(), base.data(), x.e.data(), x.ebits, &c.ctx,
                                    scratch.data());
                cases.add("pow", {hex(base), hex_bits(x.e, x.ebits), hex(c.m)}, hex(r),
                          std::string(t.name) + " n=" + std::to_string(n) +
                              " ebits=" + std::to_string(x.ebits));
                // The in-place run works on a copy, because base is needed unchanged for the next
                // exponent.
                limbs alias = base;
                mp_mont_exp_vartime(alias.data(), alias.data(), x.e.data(), x.ebits, &c.ctx,
                                    scratch.data());
                EXPECT_EQ(alias, r) << t.name << " n=" << n << " ebits=" << x.ebits;
            }
        }
    }
    cases.check();
}

// The IFMA lockstep pair (the RSA CRT's two exponentiations) at every size
// form: register-resident products of 1 to 10 vectors and the memory-resident
// one above, full-length and shorter exponents, zero and m - 1 bases.
TEST(MpExp, IfmaPairAgainstPython)
{
    // The kernel is called directly, without the front end's choice, so a processor that lacks the
    // instructions must be skipped here.
    if (!tarn_test::machine_has(CPU_AVX512IFMA))
        GTEST_SKIP() << "ifma: not supported by this processor";
    mp_test::operands gen(605);
    mp_test::batch cases;
    for (uint32_t n : {2u, 7u, 8u, 16u, 31u, 32u, 48u, 64u, 96u, 130u, 160u}) {
        // Both moduli have the same number of words and the kernel takes a single ebits: lockstep
        // means that the two run through the same steps.
        context c1(gen.odd_modulus(n)), c2(gen.odd_modulus(n));
        // The shorter length leaves 5 garbage bits in the top word of each exponent.
        for (uint32_t ebits : {32 * n, 32 * n - 5}) {
            for (int shape = 0; shape < 3; shape++) {
                limbs b1 = gen.below_mod(c1.m), b2 = gen.below_mod(c2.m);
                // Each edge shape changes only one side, base 1 to zero or base 2 to m - 1, while
                // the other stays random, so values leaking from one exponentiation into the other
                // would show in one of the two Python cases.
                if (shape == 1)
                    std::fill(b1.begin(), b1.end(), 0);
                if (shape == 2) {
                    b2 = c2.m;
                    b2[0] -= 1;
                }
                limbs e1 = exponent(gen, ebits), e2 = exponent(gen, ebits);
                limbs r1(n), r2(n);
                mp_mont_exp_pair_ifma(r1.data(), b1.data(), e1.data(), &c1.ctx, r2.data(),
                                      b2.data(), e2.data(), &c2.ctx, ebits);
                const std::string what = "pair n=" + std::to_string(n) +
                                         " ebits=" + std::to_string(ebits) +
                                         " shape=" + std::to_string(shape);
                cases.add("pow", {hex(b1), hex_bits(e1, ebits), hex(c1.m)}, hex(r1), what + " first");
                cases.add("pow", {hex(b2), hex_bits(e2, ebits), hex(c2.m)}, hex(r2), what + " second");
            }
        }
    }
    cases.check();
}

// The double exponentiation through the front end with each tier in the
// slots: below 8 words, 7 and 9 words (the row products), 16, 96 and 128
// words (the eight-row products) and 31, 32, 47, 48, 63 and 64 words (the
// products written out at 16, 24 and 32 64-bit words, for an odd and an even
// word count) on the MULX kernel, two IFMA exponentiations there; exponents
// of unequal and equal lengths, one or both empty, DSA's 256 bits, and the
// edge bases.
TARN_TEST_EACH_TIER(MpExp, DoubleOnEveryTierAgainstPython, mp_exp_tiers, t)
{
    mp_test::operands gen(605);
    mp_test::batch cases;
    const mp_test::forced_exp_tier forced(t);
    for (uint32_t n : {2u, 7u, 8u, 9u, 16u, 31u, 32u, 47u, 48u, 63u, 64u, 96u, 128u}) {
        context c(gen.odd_modulus(n));
        limbs m_minus_1 = c.m;
        m_minus_1[0] -= 1;
        // 35n words must be enough on any tier, including those whose single exponentiation asks
        // for more through its own query.
        limbs scratch(35 * n);
        // 7 against 300 bits leaves the second exponent running alone for most of the scan, and at
        // n = 2 it is far longer than the 64-bit modulus. 33 bits put one exponent bit and 31
        // garbage bits into the second word.
        struct {
            uint32_t bits1, bits2;
            int base;  // 0 random, 1 zero, 2 m - 1, 3 all ones (above m)
        } shapes[] = {{256, 256, 0}, {256, 160, 0}, {7, 300, 0}, {0, 256, 0}, {256, 0, 0},
                      {0, 0, 0},     {256, 256, 1}, {256, 256, 2}, {33, 33, 3}, {1, 1, 0}};
        for (const auto& s : shapes) {
            limbs g1 = gen.random(n), g2 = gen.random(n);
            if (s.base == 1)
                g1.assign(n, 0);
            // With m - 1 as both bases the answer is 1 if the two exponents have an even sum and m
            // - 1 if it is odd. The other two edge cases change g1 only and leave g2 random.
            if (s.base == 2)
                g1 = g2 = m_minus_1;
            if (s.base == 3)
                g1.assign(n, 0xFFFFFFFFu);
            limbs x1 = exponent(gen, s.bits1), x2 = exponent(gen, s.bits2);
            limbs r(n, 0xABCDABCD);
            mp_mont_exp2_vartime(r.data(), g1.data(), x1.data(), s.bits1, g2.data(), x2.data(),
                                 s.bits2, &c.ctx, scratch.data());
            // Python gets the masked exponents, and the label names tier, size and both lengths,
            // enough to find the failing combination.
            cases.add("pow2",
                      {hex(g1), hex_bits(x1, s.bits1), hex(g2), hex_bits(x2, s.bits2), hex(c.m)},
                      hex(r),
                      std::string(t.name) + " n=" + std::to_string(n) + " " +
                          std::to_string(s.bits1) + "/" + std::to_string(s.bits2));
        }
    }
    cases.check();
}

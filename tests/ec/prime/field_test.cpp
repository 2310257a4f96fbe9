// The field layer: both kernel families and the generic pair give the same
// words, equal to Python's T or T - p, for any operands; fp_add; dispatch.
#include "tests/ec/ec_util.h"
#include "tests/support/cpu.h"

#include <gtest/gtest.h>

namespace {

using ec_test::field_fixture;
using ec_test::limbs;
using mp_test::hex;

struct pair_under_test {
    const char* name;
    fp_mul_fn* mul;
    fp_sqr_fn* sqr;
};

// Every implementation of word count n: the generic pair first.
std::vector<pair_under_test> pairs_for(uint32_t n)
{
    // The generic pair must stay at index 0: AllPairsAgreeWithPython takes pairs[0] as the
    // reference that the other pairs are compared with.
    std::vector<pair_under_test> v = {{"generic", fp_mul_generic, fp_sqr_generic}};
    if (fp_size_table_plain[n].mul)
        v.push_back({"plain", fp_size_table_plain[n].mul, fp_size_table_plain[n].sqr});
    // The kernel row is read apart from the dispatched SSE2 table, so a size whose dispatched row
    // holds a 64-bit routine still gets its SSE2 kernel tested. Where both rows hold the same
    // function, the check below keeps it from being listed twice.
    const fp_size_row& sse2 = fp_size_table_sse2_kernels[n];
    if (sse2.mul && tarn_test::machine_has(CPU_SSE2))
        v.push_back({"sse2", sse2.mul, sse2.sqr});
    // The SSE2 table's even rows hold the 64-bit kernels.
    if (fp_size_table_sse2[n].mul && fp_size_table_sse2[n].mul != sse2.mul)
        v.push_back({"x64", fp_size_table_sse2[n].mul, fp_size_table_sse2[n].sqr});
    return v;
}

// Runs mul(a, b) with a scratch full of garbage.
limbs run_mul(const pair_under_test& f, const prime_curve_descriptor& curve, const limbs& a,
              const limbs& b, uint32_t junk)
{
    // The junk varies between callers (0, 1, 2, 3, 7, all ones), so a routine that read a scratch
    // word before writing it would give differing results.
    std::vector<mp_limb> scratch(ECP_FIELD_SCRATCH_MAX, junk);
    // The context is filled in by hand so that it names the pair under test, whatever pair the
    // dispatched table would supply.
    ecp_field_ctx ctx{&curve, f.mul, f.sqr, scratch.data()};
    limbs r(a.size());
    f.mul(r.data(), a.data(), b.data(), &ctx);
    return r;
}

limbs run_sqr(const pair_under_test& f, const prime_curve_descriptor& curve, const limbs& a)
{
    std::vector<mp_limb> scratch(ECP_FIELD_SCRATCH_MAX, 0xA5A5A5A5u);
    ecp_field_ctx ctx{&curve, f.mul, f.sqr, scratch.data()};
    limbs r(a.size());
    f.sqr(r.data(), a.data(), &ctx);
    return r;
}

// Moduli for word count n: random odd ones, 2^(32n) - 1, and the named
// curve primes of that size.
std::vector<limbs> moduli_for(uint32_t n, mp_test::operands& gen)
{
    // The all-ones modulus is the largest that fits n words, so sums and accumulators overflow n
    // words there more readily than with a random modulus.
    std::vector<limbs> v = {gen.odd_modulus(n), gen.odd_modulus(n), limbs(n, 0xFFFFFFFFu)};
    for (const auto& c : ec_test::named_curves())
        if (c.words == n)
            v.push_back(ec_test::words_of(c.p, n));
    return v;
}

// Each size indexes the row tables in pairs_for, so it must stay below FP_SIZE_ROWS. A size with
// an empty row still runs, with the generic pair alone.
const uint32_t kSizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 16, 17, 18, 21};

TEST(EcField, AllPairsAgreeWithPython)
{
    mp_test::operands gen(23);
    mp_test::batch batch;
    for (uint32_t n : kSizes) {
        auto pairs = pairs_for(n);
        for (const limbs& m : moduli_for(n, gen)) {
            field_fixture f(m);
            // Twelve rounds give four of each operand mix: k % 3 == 0 reduces both, 1 leaves b
            // arbitrary, 2 leaves both arbitrary.
            for (int k = 0; k < 12; k++) {
                // Reduced, one reduced, or both arbitrary.
                limbs a = k % 3 == 2 ? gen.random(n) : gen.below_mod(m);
                limbs b = k % 3 == 0 ? gen.below_mod(m) : gen.random(n);
                // The reference is computed over zeroed scratch and the loop below uses all-ones
                // scratch, so the generic pair is also checked against itself for dependence on
                // old scratch words.
                limbs want = run_mul(pairs[0], f.curve, a, b, 0);
                for (const auto& pr : pairs) {
                    EXPECT_EQ(run_mul(pr, f.curve, a, b, 0xFFFFFFFFu), want)
                        << pr.name << " n=" << n << " m=" << hex(m);
                    // Squaring is held to the generic multiplication rather than to the generic
                    // squaring, so a mistake shared by the squaring routines would still show.
                    EXPECT_EQ(run_sqr(pr, f.curve, a), run_mul(pairs[0], f.curve, a, a, 7))
                        << pr.name << " sqr n=" << n;
                }
                if (k % 3 != 2) {
                    // With one operand below p, a * b < p * R, so T = (a * b + q * p) / R is below
                    // 2p and one subtraction brings it under p. With two arbitrary operands T can
                    // reach almost R + p, so T - p may still be p or more; that is why round 2 is
                    // left out.
                    EXPECT_EQ(mp_cmp(want.data(), n, m.data(), n), -1) << "not reduced, n=" << n;
                }
                batch.add("montT", {hex(a), hex(b), hex(m), hex(limbs{n})}, hex(want),
                          "n=" + std::to_string(n));
            }
        }
    }
    batch.check();
}

TEST(EcField, AliasingGivesTheSameWords)
{
    mp_test::operands gen(5);
    for (uint32_t n : kSizes) {
        limbs m = gen.odd_modulus(n);
        field_fixture f(m);
        for (const auto& pr : pairs_for(n)) {
            // The scratch is not refilled between the four calls below, so each one starts from
            // what the call before it left there.
            std::vector<mp_limb> scratch(ECP_FIELD_SCRATCH_MAX);
            ecp_field_ctx ctx{&f.curve, pr.mul, pr.sqr, scratch.data()};
            limbs a = gen.below_mod(m), b = gen.below_mod(m);
            limbs ab = run_mul(pr, f.curve, a, b, 1), aa = run_sqr(pr, f.curve, a);
            // The in-place call overwrites r, so r has to be loaded afresh before each case; ab
            // and aa were computed earlier with separate outputs.
            limbs r = a;
            pr.mul(r.data(), r.data(), b.data(), &ctx);
            EXPECT_EQ(r, ab) << pr.name << " r = a, n=" << n;
            r = b;
            pr.mul(r.data(), a.data(), r.data(), &ctx);
            EXPECT_EQ(r, ab) << pr.name << " r = b, n=" << n;
            r = a;
            pr.mul(r.data(), r.data(), r.data(), &ctx);
            EXPECT_EQ(r, aa) << pr.name << " r = a = b, n=" << n;
            r = a;
            pr.sqr(r.data(), r.data(), &ctx);
            EXPECT_EQ(r, aa) << pr.name << " sqr in place, n=" << n;
            EXPECT_EQ(run_mul(pr, f.curve, a, a, 2), aa) << pr.name << " mul(a, a), n=" << n;
        }
    }
}

TEST(EcField, EdgeOperands)
{
    mp_test::operands gen(9);
    for (uint32_t n : kSizes) {
        // p = 2^(32n) - 1, a = b = p - 1: (p-1)^2 / R = 1 mod p.
        limbs m(n, 0xFFFFFFFFu);
        field_fixture f(m);
        limbs pm1 = m;
        // The low word is all ones, so taking 1 from it cannot borrow.
        pm1[0] -= 1;
        limbs one(n, 0), zero(n, 0);
        one[0] = 1;
        limbs any = gen.random(n);
        for (const auto& pr : pairs_for(n)) {
            EXPECT_EQ(run_mul(pr, f.curve, pm1, pm1, 3), one) << pr.name << " n=" << n;
            // 0 and p are the same residue, but the expected words are those of 0. The other
            // operand is arbitrary and may be p or more.
            EXPECT_EQ(run_mul(pr, f.curve, zero, any, 3), zero) << pr.name << " n=" << n;
            // Times R mod p (the Montgomery one) gives back a reduced operand.
            limbs rmod(n);
            {
                std::vector<mp_limb> s(2 * n);
                // Here R = p + 1, so R mod p is 1 and the encoded one has the same words as the
                // plain one.
                mp_mont_encode(rmod.data(), one.data(), &f.curve.mont, s.data());
            }
            limbs x = gen.below_mod(m);
            EXPECT_EQ(run_mul(pr, f.curve, x, rmod, 3), x) << pr.name << " n=" << n;
        }
    }
}

TEST(EcField, KernelScratchHoldsTheAccumulator)
{
    // On p = 2^(32n) - 1, a = b = p - 1 the accumulator's top word is 1.
    for (uint32_t n : {4u, 5u, 8u, 17u}) {
        limbs m(n, 0xFFFFFFFFu), a = m;
        a[0] -= 1;
        field_fixture f(m);
        std::vector<mp_limb> s(ECP_FIELD_SCRATCH_MAX, 0x5Au);
        // The kernels are called straight from the table rows, so the context carries just the
        // curve and the scratch; a kernel that went back through ctx.mul or ctx.sqr would hit a
        // null pointer.
        ecp_field_ctx ctx{&f.curve, nullptr, nullptr, s.data()};
        limbs r(n);
        fp_size_table_plain[n].mul(r.data(), a.data(), a.data(), &ctx);
        // With R = 2^(32n), p = R - 1 and a = b = R - 2, a * b is R^2 - 4R + 4 and the multiple of
        // p added is 4. The sum is R^2, so T = R, whose word n is 1.
        EXPECT_EQ(s[n], 1u);
        EXPECT_EQ(s[n + 1], 1u);
        limbs plain_t(s.begin(), s.begin() + n + 1);
        if (tarn_test::machine_has(CPU_SSE2)) {
            std::vector<mp_limb> s2(ECP_FIELD_SCRATCH_MAX, 0x77u);
            // The second buffer has another fill value, so words left over from the plain run
            // cannot pass for the SSE2 kernel's.
            ctx.scratch = s2.data();
            fp_size_table_sse2_kernels[n].mul(r.data(), a.data(), a.data(), &ctx);
            EXPECT_EQ(limbs(s2.begin(), s2.begin() + n + 1), plain_t);
            EXPECT_EQ(s2[n + 1], 0x77u) << "SSE2 kernel wrote past n + 1 words";
        }
    }
}

TEST(EcField, AddTable)
{
    mp_test::operands gen(11);
    mp_test::batch batch;
    for (uint32_t n : kSizes) {
        for (const limbs& m : moduli_for(n, gen)) {
            limbs t(n), r(n), zero(n, 0);
            limbs a = gen.below_mod(m), b(n);
            // a + b = p gives 0.
            mp_sub(b.data(), m.data(), a.data(), n);
            fp_add(r.data(), a.data(), b.data(), m.data(), n, t.data());
            EXPECT_EQ(r, zero) << "n=" << n;
            // (p - 1) + (p - 1) = p - 2 (carries out of n words when p is near 2^(32n)).
            limbs pm1 = m, pm2 = m;
            // For the one-word p = 0xFFFFFFFF, p - 1 is 0xFFFFFFFE and its double is 0x1FFFFFFFC.
            // Dropping the carry before the comparison with p would lose 2^32; subtracting p gives
            // 0xFFFFFFFD, which is p - 2.
            mp_sub_word(pm1.data(), n, 1);
            mp_sub_word(pm2.data(), n, 2);
            fp_add(r.data(), pm1.data(), pm1.data(), m.data(), n, t.data());
            EXPECT_EQ(r, pm2) << "n=" << n;
            for (int k = 0; k < 4; k++) {
                limbs x = gen.below_mod(m), y = gen.below_mod(m);
                fp_add(r.data(), x.data(), y.data(), m.data(), n, t.data());
                batch.add("addmod", {hex(x), hex(y), hex(m)}, hex(r), "fp_add n=" + std::to_string(n));
                limbs s = x;
                fp_add(s.data(), s.data(), y.data(), m.data(), n, t.data());
                EXPECT_EQ(s, r) << "r = a";
                // fp_sub undoes it.
                fp_sub(s.data(), s.data(), y.data(), m.data(), n);
                EXPECT_EQ(s, x) << "fp_sub n=" << n;
            }
            limbs d(n);
            // The subtraction borrows, so p has to be added back: 0 - (p - 1) + p = 1.
            fp_sub(d.data(), zero.data(), pm1.data(), m.data(), n);
            limbs one(n, 0);
            one[0] = 1;
            EXPECT_EQ(d, one) << "0 - (p - 1) = 1, n=" << n;
        }
    }
    batch.check();
}

TEST(EcField, DispatchChoosesByFeature)
{
    EXPECT_EQ(fp_get_size_table_choose(tarn_test::fake_cpu({})), fp_get_size_table_plain);
    EXPECT_EQ(fp_get_size_table_choose(tarn_test::fake_cpu({CPU_SSE2})), fp_get_size_table_sse2);
    // The chooser returns a getter, hence the second pair of parentheses. This compares the tables
    // themselves and has to run before the overrides below replace the slot.
    EXPECT_EQ(fp_get_size_table(), fp_get_size_table_choose(*cpu_info_get())());
    for (uint32_t n = 0; n < FP_SIZE_ROWS; n++) {
        bool has = fp_size_table_plain[n].mul != nullptr;
        EXPECT_EQ(has, fp_size_table_sse2[n].mul != nullptr) << n;
        if (has) {
            // The plain kernels need n + 2 scratch words and the SSE2 table's n + 1;
            // KernelScratchHoldsTheAccumulator checks the same limits on the buffers.
            EXPECT_EQ(fp_size_table_plain[n].extra_words, n + 2);
            EXPECT_EQ(fp_size_table_sse2[n].extra_words, n + 1);
        } else {
            EXPECT_EQ(fp_size_table_plain[n].extra_words, 0u);
        }
    }
    {
        // The braces end this override before the SSE2 one is installed on the same slot.
        tarn_test::slot_override<fp_get_size_table_fn> force(fp_get_size_table_slot,
                                                             fp_get_size_table_plain);
        EXPECT_EQ(ecp_field_scratch_words(8), 10u);
        // Nine words report 20, not the 11 that n + 2 would give, so this size needs the larger
        // scratch.
        EXPECT_EQ(ecp_field_scratch_words(9), 20u);
    }
    tarn_test::slot_override<fp_get_size_table_fn> force(fp_get_size_table_slot,
                                                         fp_get_size_table_sse2);
    EXPECT_EQ(ecp_field_scratch_words(8), 9u);
    // Just pointers are compared here and no kernel is run, so these checks hold on a machine
    // without SSE2 too.
    for (uint32_t n : {4u, 6u, 8u, 10u, 12u, 16u})
        EXPECT_NE(fp_size_table_sse2[n].mul, fp_size_table_sse2_kernels[n].mul) << n << " takes x64";
    for (uint32_t n : {5u, 7u, 17u})
        EXPECT_EQ(fp_size_table_sse2[n].mul, fp_size_table_sse2_kernels[n].mul) << n;
    EXPECT_EQ(fp_mask_barrier(0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_EQ(fp_mask_barrier(0), 0u);
}

}  // namespace

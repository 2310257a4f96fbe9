// GF(2^233) arithmetic of the carry-less tiers against the Python polynomial
// model, the inversion chain and the tiers' agreement word for word.
#include "tests/ec/k233/k233_util.h"
#include "tests/support/each_tier.h"

using namespace k233_test;

namespace {

TARN_TEST_EACH_TIER(K233Field, NormalizeTopBit, tiers, t)
{
    // x^255 = x^(74 + 22) + x^22.
    fe top{}, want{}, got{};
    // Bit 31 of word 7 is bit 255, the highest that eight words hold. With 255 - 233 = 22, the
    // fold must set bits 22 and 74 + 22 = 96 and clear the old bit.
    top[7] = 0x80000000u;
    want[0] = 1u << 22;
    want[3] = 1u << 0;  // bit 96
    t.probe->normalize(got.data(), top.data());
    EXPECT_EQ(got, want) << t.name;
}

TARN_TEST_EACH_TIER(K233Field, MatchesModelAndTiersAgree, tiers, t)
{
    std::mt19937 rng(233);
    std::vector<fe> a, b;
    std::vector<std::string> lines;
    // All 233 bits set, its own square; then random pairs.
    fe ones{};
    // Seven full words give 224 bits and the low nine bits of word 7 the rest, so this is the
    // largest reduced element.
    for (uint32_t i = 0; i < 7; i++)
        ones[i] = ~0u;
    ones[7] = 0x1FF;
    a.push_back(ones);
    b.push_back(ones);
    a.push_back(fe{1});
    b.push_back(fe{2});
    for (int i = 0; i < 40; i++) {
        a.push_back(random_fe(rng));
        b.push_back(random_fe(rng));
    }
    for (size_t i = 0; i < a.size(); i++) {
        // Each pair adds three lines in a fixed order, so the answers for pair i stand at 3i
        // (product), 3i + 1 (square) and 3i + 2 (half-trace). A new operation here means changing
        // these indices below.
        lines.push_back("mul " + hex(a[i].data()) + " " + hex(b[i].data()));
        lines.push_back("sqr " + hex(a[i].data()));
        lines.push_back("ht " + hex(a[i].data()));
    }
    const std::vector<std::string> want = model(lines);
    ASSERT_EQ(want.size(), lines.size()) << "the Python model did not answer";
    for (size_t i = 0; i < a.size(); i++) {
        fe r{};
        t.probe->mul(r.data(), a[i].data(), b[i].data());
        EXPECT_EQ(hex(r.data()), want[3 * i]) << t.name << " mul " << i;
        t.probe->sqr(r.data(), a[i].data());
        EXPECT_EQ(hex(r.data()), want[3 * i + 1]) << t.name << " sqr " << i;
        // The second squaring routine is held to the same answer as the first, so the two may not
        // differ in any bit.
        t.probe->sqr_clmul(r.data(), a[i].data());
        EXPECT_EQ(hex(r.data()), want[3 * i + 1]) << t.name << " clmul sqr " << i;
        t.probe->halftrace(r.data(), a[i].data());
        EXPECT_EQ(hex(r.data()), want[3 * i + 2]) << t.name << " ht " << i;
    }
}

// f = x^233 + x^74 + 1 added to a, as a 256-bit value.
fe lazy(const fe& a)
{
    // The flipped bits are 0, 2 * 32 + 10 = 74 and 7 * 32 + 9 = 233. The result is congruent to a
    // but no longer reduced, and lazy of zero is f itself.
    fe r = a;
    r[0] ^= 1;
    r[2] ^= 1u << 10;
    r[7] ^= 1u << 9;
    return r;
}

TARN_TEST_EACH_TIER(K233Field, LazyOperandsGiveTheCanonicalResult, tiers, t)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 20; i++) {
        const fe a = random_fe(rng), b = random_fe(rng);
        fe r1{}, r2{};
        t.probe->mul(r1.data(), a.data(), b.data());
        // The raw words are compared without a normalise step, so the product of an unreduced
        // operand must come out already reduced.
        t.probe->mul(r2.data(), lazy(a).data(), b.data());
        EXPECT_EQ(r1, r2) << t.name;
        t.probe->sqr(r2.data(), lazy(a).data());
        t.probe->sqr(r1.data(), a.data());
        EXPECT_EQ(r1, r2) << t.name;
        // Any 256-bit value normalises to its residue.
        fe n1{}, n2{};
        t.probe->normalize(n1.data(), lazy(a).data());
        EXPECT_EQ(n1, a) << t.name;
        // With 256 bits nothing is masked off, so bits 233 to 255 may be set. Multiplying by 1
        // reduces w by another route, which gives the value to compare with.
        const fe w = random_fe(rng, 256);
        t.probe->normalize(n1.data(), w.data());
        t.probe->mul(n2.data(), w.data(), fe{1}.data());
        EXPECT_EQ(n1, n2) << t.name;
    }
}

TARN_TEST_EACH_TIER(K233Field, HalfTraceSolvesTheQuadratic, tiers, t)
{
    fe h{}, s{};
    // The half-trace h of c satisfies h^2 + h = c + Tr(c). The trace of 1 is 1 in a field of odd
    // degree, so c = 1 has no solution, and its half-trace is a sum of 117 ones, which is 1.
    t.probe->halftrace(h.data(), fe{1}.data());
    EXPECT_EQ(h, fe{1}) << t.name;
    // The element x has trace 0, so here h does solve the equation and h^2 + h gives x back.
    t.probe->halftrace(h.data(), fe{2}.data());
    t.probe->sqr(s.data(), h.data());
    for (int i = 0; i < 8; i++)
        s[i] ^= h[i];
    EXPECT_EQ(s, fe{2}) << t.name;
    t.probe->halftrace(h.data(), fe{}.data());
    EXPECT_EQ(h, fe{}) << t.name;
}

TARN_TEST_EACH_TIER(K233Field, Inversion, tiers, t)
{
    std::mt19937 rng(99);
    const fe f = lazy(fe{});
    std::vector<fe> inputs = {fe{1}, fe{2}};
    for (int i = 0; i < 20; i++)
        inputs.push_back(random_fe(rng));
    std::vector<std::string> lines;
    for (const fe& a : inputs)
        lines.push_back("inv " + hex(a.data()));
    const std::vector<std::string> want = model(lines);
    ASSERT_EQ(want.size(), lines.size());
    fe r{}, n{};
    // Zero has no inverse, but the routine must still return zero for it, and for f, which is zero
    // in unreduced form. The output is normalised first because only its residue is fixed.
    t.inv(r.data(), fe{}.data());
    t.probe->normalize(n.data(), r.data());
    EXPECT_EQ(n, fe{}) << t.name << " inverse of 0";
    t.inv(r.data(), f.data());
    t.probe->normalize(n.data(), r.data());
    EXPECT_EQ(n, fe{}) << t.name << " inverse of f";
    for (size_t i = 0; i < inputs.size(); i++) {
        t.inv(r.data(), inputs[i].data());
        t.probe->normalize(n.data(), r.data());
        EXPECT_EQ(hex(n.data()), want[i]) << t.name << " " << i;
        // A lazy operand gives a congruent result.
        fe r2{};
        t.inv(r2.data(), lazy(inputs[i]).data());
        t.probe->normalize(r2.data(), r2.data());
        EXPECT_EQ(r2, n) << t.name;
    }
}

TARN_TEST_EACH_TIER(K233Field, TiersAgreeWordForWord, tiers, t)
{
    std::mt19937 rng(5);
    // The first tier is the reference.
    const tier* first = &tiers[0];
    if (!tarn_test::row_runnable(*first))
        GTEST_SKIP() << first->name << " (the reference): not supported by this processor";
    std::mt19937 local(rng);
    for (int i = 0; i < 50; i++) {
        const fe a = random_fe(local, 256);
        fe r1{}, r2{};
        // The outputs are compared without normalising, so the tiers must leave the same unreduced
        // words, not just congruent ones.
        first->inv(r1.data(), a.data());
        t.inv(r2.data(), a.data());
        EXPECT_EQ(r1, r2) << t.name << " inversion (lazy words)";
    }
}

}  // namespace

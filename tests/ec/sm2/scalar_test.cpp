// SM2 scalar multiplications, the recoding, the table choice and the engine
// wrappers, through the entries under every table, against Python.
#include "tests/ec/sm2/sm2_util.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace sm2_test;

limbs mul_fixed(const limbs& k)
{
    limbs r(SM2_POINT_WORDS, 0xdead);
    std::vector<mp_limb> s(sm2_scratch_words());
    sm2_mul_fixed(r.data(), k.data(), table().data(), s.data());
    return r;
}
limbs mul_var(const limbs& k, const limbs& pt, const limbs* blind = nullptr)
{
    limbs r(SM2_POINT_WORDS, 0xdead);
    std::vector<mp_limb> s(sm2_scratch_words());
    sm2_mul_var(r.data(), k.data(), pt.data(), blind ? blind->data() : nullptr, s.data());
    return r;
}
limbs muladd(const limbs& u1, const limbs& u2, const limbs& q)
{
    limbs r(SM2_POINT_WORDS, 0xdead);
    sm2_muladd(r.data(), u1.data(), table().data(), u2.data(), q.data());
    return r;
}

limbs scalar_r_mod_p()
{
    return words("100000000000000000000000000000000ffffffff0000000000000001");
}

// A second point for [k]P: [3]G from the oracle.
limbs point_3g()
{
    const std::vector<std::string> out = mp_test::oracle({"mulg sm2 3"});
    return out.size() == 1 ? affine(out[0]) : limbs{};
}

// The sizes themselves are held to what the entries use by the fixed-curve
// suite's guard pages (tests/ec/fixed).
TEST(Sm2Scalar, ScratchWordsAndChoice)
{
    for (const member& m : members()) {
        forced_ops force(m.ops);
        EXPECT_EQ(sm2_scratch_words(), m.ops->scratch_words) << m.name;
    }
    EXPECT_EQ(sm2_ops_choose(tarn_test::fake_cpu({})), &sm2_ops_generic);
    EXPECT_EQ(sm2_ops_choose(tarn_test::fake_cpu({CPU_SSE2})), &sm2_ops_sse2);
    EXPECT_EQ(sm2_ops_choose(tarn_test::fake_cpu({CPU_SSE2, CPU_BMI2})), &sm2_ops_sse2);
    EXPECT_EQ(sm2_ops_choose(tarn_test::fake_cpu({CPU_SSE2, CPU_BMI2, CPU_ADX})), &sm2_ops_adx);
    // The first call that needs a table stores the machine's choice.
    forced_ops force(nullptr);
    EXPECT_EQ(sm2_scratch_words(), sm2_ops_choose(*cpu_info_get())->scratch_words);
    EXPECT_EQ(sm2_ops_slot.get(), sm2_ops_choose(*cpu_info_get()));
    // The engine's affine conversion fits in the plain table's scratch.
    EXPECT_LE(ecp_scratch_words(&sm2_curve), sm2_ops_generic.scratch_words);
    EXPECT_EQ(sm2_fixed_window_bits(256), 6u);
    EXPECT_EQ(sm2_fixed_window_bits(320), 6u);
    EXPECT_EQ(sm2_fixed_window_bits(321), 7u);
}

// The engine's table: 43 windows of 32 entries, sample entries by their
// rule from Python.
TEST(Sm2Scalar, TableEntriesFollowTheirRule)
{
    ASSERT_EQ(table().size(), 43u * 32 * 16);
    mp_test::batch b;
    for (const auto& [j, i] : std::vector<std::pair<uint32_t, uint32_t>>{
             {0, 0}, {0, 31}, {1, 0}, {7, 13}, {21, 30}, {42, 0}, {42, 31}}) {
        const mp_limb* e = table().data() + ((size_t)j * 32 + i) * 16;
        b.add("entry sm2", {"6", mp_test::hex(limbs{j}),
                        mp_test::hex(limbs{i})},
              hex(e) + " " + hex(e + 8), "entry");
    }
    b.check();
}

TARN_TEST_EACH_TIER(Sm2Scalar, FixedBaseEdges, ::sm2_test::members(), m)
{
    const limbs zero(SM2_WORDS, 0), one = words("1");
    limbs g_jac = affine_mont(g_affine());
    const limbs rp = scalar_r_mod_p();
    g_jac.insert(g_jac.end(), rp.begin(), rp.end());
    const limbs p = words(kP);
    limbs neg_g = g_affine();
    (void)mp_sub(neg_g.data() + 8, p.data(), neg_g.data() + 8, SM2_WORDS);
    forced_ops force(m.ops);
    // k = 0: 24 zero words, and no affine point (out untouched).
    const limbs r0 = mul_fixed(zero);
    EXPECT_EQ(r0, limbs(SM2_POINT_WORDS, 0)) << m.name;
    std::vector<mp_limb> s(sm2_scratch_words());
    limbs out(16, 0x77);
    EXPECT_FALSE(sm2_point_to_affine(out.data(), r0.data(), s.data())) << m.name;
    EXPECT_EQ(out, limbs(16, 0x77)) << m.name;
    // k = 1: G in Montgomery form with Z = R mod p, exactly.
    const limbs r1 = mul_fixed(one);
    EXPECT_EQ(r1, g_jac) << m.name;
    ASSERT_TRUE(sm2_point_to_affine(out.data(), r1.data(), s.data()));
    EXPECT_EQ(out, g_affine()) << m.name;
    // k = n - 1: -G; k = n: Z = 0.
    EXPECT_EQ(affine_hex(mul_fixed(n_plus(-1)).data()), hex(neg_g.data()) + " " + hex(neg_g.data() + 8))
        << m.name;
    EXPECT_TRUE(z_zero(mul_fixed(words(kN)))) << m.name;
}

TARN_TEST_EACH_TIER(Sm2Scalar, VariableBaseEdges, ::sm2_test::members(), m)
{
    const limbs zero(SM2_WORDS, 0), one = words("1");
    const limbs p3 = point_3g();
    ASSERT_FALSE(p3.empty()) << "oracle failed";
    limbs p3_jac = affine_mont(p3);
    const limbs rp = scalar_r_mod_p();
    p3_jac.insert(p3_jac.end(), rp.begin(), rp.end());
    std::mt19937_64 rng(21);
    limbs blind = random_below(rng, kN);
    forced_ops force(m.ops);
    EXPECT_EQ(mul_var(zero, p3), limbs(SM2_POINT_WORDS, 0)) << m.name;
    EXPECT_EQ(mul_var(zero, p3, &blind), limbs(SM2_POINT_WORDS, 0)) << m.name;
    // k = 1: (x', y', one) exactly; the blinding factor meets a top
    // window at infinity and changes nothing.
    EXPECT_EQ(mul_var(one, p3), p3_jac) << m.name;
    EXPECT_EQ(mul_var(one, p3, &blind), p3_jac) << m.name;
    EXPECT_TRUE(z_zero(mul_var(words(kN), p3))) << m.name;
    EXPECT_TRUE(z_zero(mul_var(words(kN), p3, &blind))) << m.name;
}

TARN_TEST_EACH_TIER(Sm2Scalar, MultiplesMatchPython, ::sm2_test::members(), m)
{
    std::mt19937_64 rng(22);
    const limbs p3 = point_3g();
    ASSERT_FALSE(p3.empty()) << "oracle failed";
    const std::string p3x = hex(p3.data()), p3y = hex(p3.data() + 8);
    // n - 6 meets equal points in the last addition of [k]P; n - 58 and n -
    // 29 are the like scalars of 6-bit windows; 2^256 - 1 is above n.
    std::vector<limbs> ks = {n_plus(-6), n_plus(-1), n_plus(-2), n_plus(-3), n_plus(-58),
                             n_plus(-29), words("64"), words("3f"), words("40"), words("1f"),
                             words("20"), words("2"), words(std::string(64, 'f')),
                             words("ffffffff")};
    for (int i = 0; i < 8; i++)
        ks.push_back(random_below(rng, kN));
    limbs blind = random_below(rng, kN);
    mp_test::batch b;
    forced_ops force(m.ops);
    for (const limbs& k : ks) {
        const std::string kh = hex(k), label = std::string(m.name) + " " + kh;
        const bool below_n = mp_cmp(k.data(), SM2_WORDS, words(kN).data(), SM2_WORDS) < 0;
        if (below_n)
            b.add("mulg sm2", {kh}, affine_hex(mul_fixed(k).data()), label + " fixed");
        b.add("mul sm2", {kh, p3x, p3y}, affine_hex(mul_var(k, p3).data()), label + " var");
        b.add("mul sm2", {kh, p3x, p3y}, affine_hex(mul_var(k, p3, &blind).data()),
              label + " var blinded");
        // P = G through the variable-base path equals the fixed-base one.
        if (below_n) {
            EXPECT_EQ(affine_hex(mul_var(k, g_affine()).data()),
                      affine_hex(mul_fixed(k).data()))
                << label;
        }
    }
    b.check();
}

TARN_TEST_EACH_TIER(Sm2Scalar, BlindingChangesCoordinatesNotPoint, ::sm2_test::members(), m)
{
    std::mt19937_64 rng(23);
    limbs k = random_below(rng, kN);
    k[7] |= 0x80000000;  // the top window's digit is not 0
    forced_ops force(m.ops);
    for (int t = 0; t < 3; t++) {
        const limbs blind = random_below(rng, kN);
        const limbs plain = mul_var(k, g_affine()), blinded = mul_var(k, g_affine(), &blind);
        EXPECT_NE(plain, blinded) << m.name;
        EXPECT_EQ(affine_hex(plain.data()), affine_hex(blinded.data())) << m.name;
    }
}

// A point of order 3 on y^2 = x^3 - 3x + b' (b' not SM2's): its odd
// multiples hit infinity, so the double-scalar path keeps them Jacobian.
limbs order3_point()
{
    const std::vector<std::string> out = mp_test::oracle({"order3 sm2"});
    if (out.size() != 1)
        return {};
    const std::string& line = out[0];
    const size_t sp = line.find(' ');
    return affine(line.substr(sp + 1));
}

TARN_TEST_EACH_TIER(Sm2Scalar, MulAdd, ::sm2_test::members(), m)
{
    std::mt19937_64 rng(25);
    const limbs q = point_3g(), q3 = order3_point();
    ASSERT_FALSE(q.empty()) << "oracle failed";
    ASSERT_FALSE(q3.empty()) << "oracle failed";
    const limbs zero(SM2_WORDS, 0), one = words("1"), n = words(kN), three = words("3");
    const limbs all_ones(SM2_WORDS, 0xffffffff);
    const std::string qx = hex(q.data()), qy = hex(q.data() + 8);
    mp_test::batch b;
    forced_ops force(m.ops);
    EXPECT_TRUE(z_zero(muladd(zero, zero, q))) << m.name;
    EXPECT_EQ(affine_hex(muladd(one, zero, q).data()), hex(g_affine().data()) + " " + hex(g_affine().data() + 8))
        << m.name;
    EXPECT_EQ(affine_hex(muladd(zero, one, q).data()), qx + " " + qy) << m.name;
    EXPECT_TRUE(z_zero(muladd(zero, n, q))) << m.name;
    EXPECT_TRUE(z_zero(muladd(zero, n, g_affine()))) << m.name;
    // u1 = n + 3 is 3, and the caller's words stay n + 3.
    const limbs u1 = n_plus(3);
    limbs copy = u1;
    EXPECT_EQ(muladd(copy, zero, q), muladd(three, zero, q)) << m.name;
    EXPECT_EQ(copy, u1) << m.name;
    EXPECT_EQ(affine_hex(muladd(copy, zero, q).data()), affine_hex(mul_fixed(three).data()));
    b.add("muladd sm2", {hex(all_ones), hex(all_ones), qx, qy},
          affine_hex(muladd(all_ones, all_ones, q).data()), std::string(m.name) + " all ones");
    for (int t = 0; t < 4; t++) {
        const limbs a = random_below(rng, kN), c = random_below(rng, kN);
        b.add("muladd sm2", {hex(a), hex(c), qx, qy}, affine_hex(muladd(a, c, q).data()), m.name);
        // Q = G with u1 = u2: the final addition meets equal points.
        b.add("muladd sm2", {hex(a), hex(a), hex(g_affine().data()), hex(g_affine().data() + 8)},
              affine_hex(muladd(a, a, g_affine()).data()), std::string(m.name) + " Q = G");
    }
    // Q of order 3: [u2 mod 3]Q alone, and [u1]G when 3 divides u2.
    const std::string x3 = hex(q3.data()), y3 = hex(q3.data() + 8);
    for (const char* u2 : {"1", "2", "4", "5", "b", "ffffffffffff"}) {
        b.add("mul sm2", {u2, x3, y3}, affine_hex(muladd(zero, words(u2), q3).data()),
              std::string(m.name) + " order 3, u2 = " + u2);
    }
    const limbs a = random_below(rng, kN);
    b.add("mulg sm2", {hex(a)}, affine_hex(muladd(a, words("c"), q3).data()),
          std::string(m.name) + " order 3, u2 = 12");
    EXPECT_TRUE(z_zero(muladd(zero, three, q3))) << m.name;
    b.check();
}

}  // namespace

namespace {

using namespace sm2_test;

// The published example of the SM2 signature on the recommended curve: the
// key pair dA, PA = [dA]G and the nonce k with x1 of [k]G.
TARN_TEST_EACH_TIER(Sm2Known, ExampleKeyPairAndNonce, ::sm2_test::members(), m)
{
    const limbs d = words("3945208f7b2144b13f36e38ac6d39f95889393692860b51a42fb81ef4df7c5b8");
    const std::string pa = "9f9df311e5421a150dd7d161e4bc5c672179fad1833fc076bb08ff356f35020 "
                           "ccea490ce26775a52dc6ea718cc1aa600aed05fbf35e084a6632f6072da9ad13";
    const limbs k = words("59276e27d506861a16680f3ad9c02dccef3cc1fa3cdbe4ce6d54b80deac1bc21");
    const std::string x1 = "4ebfc718e8d1798620432268e77feb6415e2ede0e073c0f4f640ecd2e149a73";
    const limbs zero(SM2_WORDS, 0);
    forced_ops force(m.ops);
    std::vector<mp_limb> s(sm2_scratch_words());
    limbs r(SM2_POINT_WORDS);
    sm2_mul_fixed(r.data(), d.data(), table().data(), s.data());
    EXPECT_EQ(affine_hex(r.data()), pa) << m.name;
    sm2_mul_var(r.data(), d.data(), g_affine().data(), nullptr, s.data());
    EXPECT_EQ(affine_hex(r.data()), pa) << m.name;
    sm2_muladd(r.data(), d.data(), table().data(), zero.data(), g_affine().data());
    EXPECT_EQ(affine_hex(r.data()), pa) << m.name;
    sm2_mul_fixed(r.data(), k.data(), table().data(), s.data());
    EXPECT_EQ(affine_hex(r.data()).substr(0, x1.size()), x1) << m.name;
    EXPECT_EQ(sm2_point_check_x(r.data(), words(x1).data()), 1) << m.name;
}

}  // namespace

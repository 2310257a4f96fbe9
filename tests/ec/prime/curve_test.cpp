// Curve set-up, the size functions, the point checks and the point formulas,
// under both field tables; affine results against the Python model.
#include "crypto/ec/prime/ecp.h"
#include "tests/ec/ec_util.h"
#include "tests/support/cpu.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using ec_test::curve_fixture;
using ec_test::curve_named;
using ec_test::field;
using ec_test::limbs;
using ec_test::named_curve;
using ec_test::words_of;
using mp_test::hex;

// Every test runs with each field table forced.
class EcTier : public ::testing::TestWithParam<bool> {
protected:
    // The skip comes before the override, so a machine without SSE2 never has that table forced.
    // The override sits in a member, not a local, because it must outlast SetUp and cover the
    // whole test body; destroying the fixture ends it.
    void SetUp() override
    {
        if (GetParam() && !tarn_test::machine_has(CPU_SSE2))
            GTEST_SKIP() << "the SSE2 table needs SSE2";
        force_ = std::make_unique<tarn_test::slot_override<fp_get_size_table_fn>>(
            fp_get_size_table_slot, GetParam() ? fp_get_size_table_sse2 : fp_get_size_table_plain);
    }
    std::unique_ptr<tarn_test::slot_override<fp_get_size_table_fn>> force_;
};
INSTANTIATE_TEST_SUITE_P(Tiers, EcTier, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& tier) { return tier.param ? "sse2" : "plain"; });

TEST_P(EcTier, SetupOfNamedCurves)
{
    // The expected kinds are 0 for a general a, 1 for a = p - 3 and 2 for a = 0. P-521/18 is the
    // same kind of curve as P-521 but held in a wider word count.
    struct row {
        const char* name;
        uint32_t kind;
    } rows[] = {{"P-256", 1}, {"P-384", 1}, {"P-521", 1}, {"P-521/18", 1}, {"secp256k1", 2},
                {"brainpoolP256r1", 0}, {"secp224k1", 2}};
    mp_test::batch batch;
    for (const auto& r : rows) {
        const named_curve& c = curve_named(r.name);
        curve_fixture f(c);
        EXPECT_EQ(f.curve.a_kind, r.kind) << r.name;
        EXPECT_EQ(f.curve.mont.words, c.words);
        EXPECT_EQ(f.curve.order_words, c.order_words);
        EXPECT_EQ(f.curve.order_bits, mp_bit_length(f.order.data(), c.order_words));
        // Set-up places R^2 in the first n words of the caller's buffer and a in the next n, and
        // the descriptor points into that buffer. The buffer therefore has to live as long as the
        // descriptor.
        EXPECT_EQ(f.curve.coeff_a, f.buffer.data() + f.n);
        batch.add("r2", {hex(f.p), hex(limbs{f.n})}, hex(f.buffer.data(), f.n), r.name);
        EXPECT_TRUE(ecp_point_on_curve(f.g().data(), &f.curve)) << r.name;
    }
    batch.check();
}

TEST(EcSetup, RejectionTable)
{
    const named_curve& c = curve_named("P-256");
    const limbs p0 = words_of(c.p, 8), a0 = words_of(c.a, 8), b0 = words_of(c.b, 8),
                n0 = words_of(c.order, 8);
    struct row {
        const char* what;
        uint32_t words, order_words;
        limbs p, a, b, order;
    };
    // Both originals are odd, so flipping bit 0 makes them even and changes nothing else. The
    // order 0x7F has 7 bits, one fewer than the least width that set-up accepts.
    limbs even_p = p0, even_order = n0, order7 = limbs(8, 0);
    even_p[0] ^= 1;
    even_order[0] ^= 1;
    order7[0] = 0x7F;
    limbs order_big(9, 0);  // bits(p) + 2 = 258 bits
    order_big[8] = 2;
    order_big[0] = 1;
    limbs p1(8, 0), p3(8, 0);
    p1[0] = 1;
    p3[0] = 3;
    // These values need 22 words, one more than the 21 that the sizes here go up to. The operands
    // really are that long, so a set-up that read them before checking the count would still stay
    // inside the vectors.
    limbs big(22, 0), big_a(22, 0), big_order(22, 0);
    big[21] = 1;
    big[0] = 0xFFFFFFFFu;
    big_order[0] = 0xFF;
    const row rows[] = {
        {"words 0", 0, 8, p0, a0, b0, n0},
        {"words 22", 22, 8, big, big_a, big_a, big_order},
        {"order words 0", 8, 0, p0, a0, b0, n0},
        {"order words + 2", 8, 10, p0, a0, b0, [&] { limbs v = n0; v.resize(10, 0); return v; }()},
        {"p = 1", 8, 8, p1, limbs(8, 0), limbs(8, 0), n0},
        {"p = 3", 8, 8, p3, limbs(8, 0), limbs(8, 0), n0},
        {"even p", 8, 8, even_p, a0, b0, n0},
        {"even order", 8, 8, p0, a0, b0, even_order},
        {"7-bit order", 8, 8, p0, a0, b0, order7},
        {"order of bits(p) + 2", 8, 9, p0, a0, b0, order_big},
        {"a = p", 8, 8, p0, p0, b0, n0},
        {"b = p", 8, 8, p0, a0, p0, n0},
    };
    for (const auto& r : rows) {
        prime_curve_descriptor d;
        // Descriptor and buffer start with a recognisable pattern, so a set-up that writes part of
        // its result and only then rejects the input is caught. The buffer has room for three
        // values of 22 words, the largest count in the table.
        memset(&d, 0x5C, sizeof d);
        prime_curve_descriptor before = d;
        limbs buffer(3 * 22, 0xC3C3C3C3u), buffer_before = buffer;
        EXPECT_FALSE(ecp_curve_setup(&d, r.p.data(), r.a.data(), r.b.data(), r.words,
                                     r.order.data(), r.order_words, buffer.data()))
            << r.what;
        EXPECT_EQ(memcmp(&d, &before, sizeof d), 0) << r.what;
        EXPECT_EQ(buffer, buffer_before) << r.what;
    }
}

TEST(EcSetup, AcceptedEdges)
{
    // p = 5 passes the p >= 5 check, but no order of 8 bits or more is at
    // most bits(5) + 1 = 4 bits wide, so set-up with p = 5 always fails.
    limbs p5 = {5}, zero = {0}, one = {1}, order = {0xFF}, buffer(3);
    prime_curve_descriptor d{};
    EXPECT_FALSE(ecp_curve_setup(&d, p5.data(), zero.data(), one.data(), 1, order.data(), 1,
                                 buffer.data()))
        << "an 8-bit order is wider than bits(5) + 1";
    limbs order3 = {7};
    EXPECT_FALSE(ecp_curve_setup(&d, p5.data(), zero.data(), one.data(), 1, order3.data(), 1,
                                 buffer.data()))
        << "order below 8 bits";
    // An 8-bit order passes on a p of 7 or more bits.
    limbs p127 = {127};
    // The order 0xFF meets both limits at once: 127 has 7 bits, so the widest order allowed is 7 +
    // 1 = 8 bits, and 8 bits is also the minimum.
    ASSERT_TRUE(ecp_curve_setup(&d, p127.data(), zero.data(), one.data(), 1, order.data(), 1,
                                buffer.data()));
    EXPECT_EQ(d.order_bits, 8u);
    EXPECT_EQ(d.a_kind, (uint32_t)ECP_A_ZERO);
    // The order of this curve is one bit longer than its 224-bit field and spills into an eighth
    // word. Code that sizes an order by the field's word count would lose that top bit.
    curve_fixture k(curve_named("secp224k1"));
    EXPECT_EQ(k.curve.mont.words, 7u);
    EXPECT_EQ(k.curve.order_words, 8u);
    EXPECT_EQ(k.curve.order_bits, 225u);
    // a = p - 3 on an otherwise general curve is recognised; a = 1 is general.
    limbs pm3 = k.p, a1(7, 0);
    // Only a changes here while b and the order stay those of secp224k1. Set-up still succeeds, so
    // it does not verify that the order belongs to the curve; that remains the caller's duty.
    mp_sub_word(pm3.data(), 7, 3);
    a1[0] = 1;
    limbs buf(21);
    ASSERT_TRUE(ecp_curve_setup(&d, k.p.data(), pm3.data(), k.b.data(), 7, k.order.data(), 8, buf.data()));
    EXPECT_EQ(d.a_kind, (uint32_t)ECP_A_MINUS3);
    ASSERT_TRUE(ecp_curve_setup(&d, k.p.data(), a1.data(), k.b.data(), 7, k.order.data(), 8, buf.data()));
    EXPECT_EQ(d.a_kind, (uint32_t)ECP_A_GENERAL);
}

TEST(EcSetup, SizeFunctions)
{
    // The scratch size depends on the field table in force: for 8 words the plain table needs 570
    // limbs and the SSE2 table 569. A buffer must be sized under the same table that the later
    // call will use, or under the larger figure.
    curve_fixture f(curve_named("P-256"));
    {
        tarn_test::slot_override<fp_get_size_table_fn> force(fp_get_size_table_slot,
                                                             fp_get_size_table_plain);
        EXPECT_EQ(ecp_scratch_words(&f.curve), 570u);
    }
    if (tarn_test::machine_has(CPU_SSE2)) {
        tarn_test::slot_override<fp_get_size_table_fn> force(fp_get_size_table_slot,
                                                             fp_get_size_table_sse2);
        EXPECT_EQ(ecp_scratch_words(&f.curve), 569u);
    }
    prime_curve_descriptor nine = f.curve;
    // Only the word count is altered, which is enough for a size query but leaves a descriptor
    // unfit for arithmetic. No table is forced, so 650 = 72 * 9 + 2 has to hold for whichever one
    // the machine selects.
    nine.mont.words = 9;
    EXPECT_EQ(ecp_scratch_words(&nine), 650u);
    // 43 windows of 6 bits cover a 256-bit order, as 42 would reach only 252 bits. Each window
    // holds 32 affine points of 2 * 8 = 16 words.
    EXPECT_EQ(ecp_fixed_table_words(&f.curve), 43u * 32 * 16);
    EXPECT_EQ(ecp_fixed_table_scratch_words(&f.curve), 128u * 8);
    prime_curve_descriptor d = f.curve;
    // 320 bits is the last width served by 6-bit windows: 54 * 6 = 324. At 321 bits the window
    // grows to 7 bits, so 46 windows suffice (46 * 7 = 322), but the points in each double to 64
    // and the build scratch doubles with them.
    d.order_bits = 320;
    EXPECT_EQ(ecp_fixed_table_words(&d), 54u * 32 * 16);
    d.order_bits = 321;
    EXPECT_EQ(ecp_fixed_table_words(&d), 46u * 64 * 16);
    EXPECT_EQ(ecp_fixed_table_scratch_words(&d), 256u * 8);
}

TEST_P(EcTier, OnCurve)
{
    for (const char* name : {"P-256", "secp256k1", "brainpoolP256r1", "P-384", "P-521/18", "secp224k1"}) {
        curve_fixture f(curve_named(name));
        limbs g = f.g();
        EXPECT_TRUE(ecp_point_on_curve(g.data(), &f.curve)) << name;
        limbs bad = g;
        // Raising y by one changes y^2 by 2y + 1, which is nonzero modulo p for these base points,
        // so the curve equation no longer holds.
        mp_add_word(bad.data() + f.n, f.n, 1);
        EXPECT_FALSE(ecp_point_on_curve(bad.data(), &f.curve)) << name;
        bad = g;
        std::copy(f.p.begin(), f.p.end(), bad.begin());
        EXPECT_FALSE(ecp_point_on_curve(bad.data(), &f.curve)) << name << " x = p";
        bad = g;
        std::copy(f.p.begin(), f.p.end(), bad.begin() + f.n);
        EXPECT_FALSE(ecp_point_on_curve(bad.data(), &f.curve)) << name << " y = p";
    }
}

// Names are compared as strings, since comparing the pointers would only compare addresses. Curves
// missing from the list, such as secp224k1 and P-521/18, are still checked against the Python
// model, just not against OpenSSL.
bool has_openssl_form(const char* name)
{
    for (const char* n : {"P-256", "P-384", "P-521", "secp256k1", "brainpoolP256r1", "brainpoolP384r1",
                          "brainpoolP512r1", "secp192r1", "secp224r1"})
        if (std::string(n) == name)
            return true;
    return false;
}

TEST_P(EcTier, Decompress)
{
    mp_test::operands gen(23);
    mp_test::batch batch;
    for (const auto& nc : ec_test::named_curves()) {
        curve_fixture f(nc);
        const uint32_t n = f.n;
        const std::string ph = hex(f.p), ah = hex(f.a), bh = hex(f.b);
        // The byte length is rounded up from the bit length of p, not taken from the word count:
        // P-521 gives (521 + 7) / 8 = 66 bytes, while its 17 words span 68.
        const uint32_t bytes = (mp_bit_length(f.p.data(), n) + 7) / 8;
        limbs g = f.g(), neg = g;
        // The other root is p - y. As p is odd, y and p - y have opposite parities, so each parity
        // bit picks exactly one of g and neg. Tags 2 and 3 must act like 0 and 1, because only the
        // low bit counts.
        mp_sub(neg.data() + n, f.p.data(), g.data() + n, n);
        // Both parities of G's x, and the tag bytes 2 and 3.
        for (uint8_t parity : {0, 1, 2, 3}) {
            limbs out(2 * n, 0xEEu);
            ASSERT_TRUE(ecp_point_decompress(out.data(), f.gx.data(), parity, &f.curve)) << nc.name;
            EXPECT_EQ(out, (g[n] & 1) == (parity & 1u) ? g : neg) << nc.name << " parity " << +parity;
        }
        // Random x of both parities against the model and, for the curves it
        // knows, OpenSSL; every point returned lies on the curve.
        int misses = 0;
        // About half of all x have no point on the curve. The loop makes at least 12 tries and
        // goes on until one has failed, so the failure path, which must leave out untouched, is
        // exercised on every curve.
        for (int i = 0; i < 12 || misses == 0; i++) {
            limbs x = ec_test::below(gen, f.p), out(2 * n, 0xEEu), before = out;
            const uint8_t parity = (uint8_t)(i & 1);
            bool ok = ecp_point_decompress(out.data(), x.data(), parity, &f.curve);
            // A dash stands for "no such point" in the batch, so the model has to agree on
            // failures as well as on roots.
            std::string got = ok ? hex(out.data() + n, n) : "-";
            if (ok) {
                EXPECT_EQ(limbs(out.begin(), out.begin() + n), x);
                EXPECT_TRUE(ecp_point_on_curve(out.data(), &f.curve)) << nc.name;
            } else {
                EXPECT_EQ(out, before) << nc.name << " out untouched";
                misses++;
            }
            batch.add("decompress", {ph, ah, bh, hex(x), parity ? "1" : "0"}, got, nc.name);
            if (has_openssl_form(nc.name))
                batch.add("ossl_decompress",
                          {nc.name, hex(x), parity ? "1" : "0", hex(limbs{bytes})}, got, nc.name);
        }
        // x = p fails.
        limbs out(2 * n, 0xEEu), before = out;
        EXPECT_FALSE(ecp_point_decompress(out.data(), f.p.data(), 0, &f.curve)) << nc.name;
        EXPECT_EQ(out, before);
    }
    batch.check();
}

// y^2 = x^3 + x + b over p = 1009 with b = -10, so x = 2 gives y = 0. The
// prime is 1 mod 8, which takes the general square-root method.
TEST_P(EcTier, DecompressZeroRoot)
{
    limbs p = {1009}, a = {1}, b = {999}, order = {257}, buffer(3);
    prime_curve_descriptor d{};
    ASSERT_TRUE(ecp_curve_setup(&d, p.data(), a.data(), b.data(), 1, order.data(), 1, buffer.data()));
    limbs x = {2}, out = {7, 7}, before = out;
    ASSERT_TRUE(ecp_point_decompress(out.data(), x.data(), 0, &d));
    EXPECT_EQ(out, (limbs{2, 0}));
    // Zero is its own negative, so y = 0 has no odd counterpart. Asking for parity 1 must fail
    // here; computing p - 0 would give the odd value 1009, which is not a reduced coordinate.
    EXPECT_FALSE(ecp_point_decompress(before.data(), x.data(), 1, &d));
    EXPECT_EQ(before, (limbs{7, 7}));
    // Every x below p: a root exactly when Euler's criterion says so.
    for (mp_limb v = 0; v < 1009; v++) {
        limbs xv = {v}, o(2);
        // The exponent 504 is (p - 1) / 2, so acc ends as 1 for a nonzero square and as 1008 for a
        // non-square; rhs = 0 is a square but gives acc = 0, hence the separate test. For v = 1,
        // rhs is 1 + 1 + 999 = 1001, or -8, which is a square because -1 and 2 both are when p is
        // 1 mod 8.
        uint64_t rhs = ((uint64_t)v * v % 1009 * v + v + 999) % 1009, e = 504, acc = 1, base = rhs;
        for (; e; e >>= 1, base = base * base % 1009)
            if (e & 1)
                acc = acc * base % 1009;
        const bool square = rhs == 0 || acc == 1;
        EXPECT_EQ(ecp_point_decompress(o.data(), xv.data(), 0, &d), square) << v;
        if (square) {
            // Parity 0 was requested, so the root returned must be the even one. Squaring it then
            // confirms the value without fixing which root-finding method was used.
            EXPECT_EQ(o[1] & 1, 0u);
            EXPECT_EQ((uint64_t)o[1] * o[1] % 1009, rhs) << v;
        }
    }
}

TEST_P(EcTier, ToAffineAndCheckX)
{
    mp_test::operands gen(31);
    for (const char* name : {"P-256", "secp256k1", "brainpoolP256r1", "P-384", "P-521", "P-521/18", "secp224k1"}) {
        curve_fixture f(curve_named(name));
        field fl(&f.curve);
        const uint32_t n = f.n;
        limbs g = f.g(), lambda = ec_test::below(gen, f.p);
        // Scaling G by a random lambda gives coordinates that differ from G's but stand for the
        // same point, so the conversion has to divide Z out properly to get G back.
        limbs jac = fl.jacobian(g, lambda);
        limbs scratch(ecp_scratch_words(&f.curve)), out(2 * n);
        ASSERT_TRUE(ecp_point_to_affine(out.data(), jac.data(), &f.curve, scratch.data())) << name;
        EXPECT_EQ(out, g) << name;
        limbs inplace = jac;
        ASSERT_TRUE(ecp_point_to_affine(inplace.data(), inplace.data(), &f.curve, scratch.data()));
        // Only the first 2n words are compared, because the result is affine and the old Z words
        // of the buffer are not part of it.
        EXPECT_EQ(limbs(inplace.begin(), inplace.begin() + 2 * n), g) << name << " in place";
        limbs inf = jac, keep(2 * n, 0x33u);
        std::fill(inf.begin() + 2 * n, inf.end(), 0);
        out = keep;
        EXPECT_FALSE(ecp_point_to_affine(out.data(), inf.data(), &f.curve, scratch.data()));
        EXPECT_EQ(out, keep) << name;
        EXPECT_TRUE(ecp_point_check_x(jac.data(), f.gx.data(), &f.curve)) << name;
        limbs gx1 = f.gx;
        mp_add_word(gx1.data(), n, 1);
        EXPECT_FALSE(ecp_point_check_x(jac.data(), gx1.data(), &f.curve)) << name;
        EXPECT_FALSE(ecp_point_check_x(inf.data(), f.gx.data(), &f.curve)) << name;
        // r = x + p, when it fits, is taken mod p.
        limbs xp(n);
        // The carry tells whether x + p still fits in n words. P-521 has 544 - 521 = 23 spare
        // bits, so the check runs there; for P-256 the sum overflows 256 bits and the check is
        // skipped.
        if (mp_add(xp.data(), f.gx.data(), f.p.data(), n) == 0) {
            EXPECT_TRUE(ecp_point_check_x(jac.data(), xp.data(), &f.curve)) << name;
        }
    }
}

// The point routines of one word count.
struct point_members {
    uint32_t n;
    decltype(&ecp_double_generic) dbl;
    decltype(&ecp_add_mixed_generic) mixed;
    decltype(&ecp_add_generic) add;
};
const point_members kMembers[] = {
    {4, ecp_double_4w, ecp_add_mixed_4w, ecp_add_4w},
    {5, ecp_double_5w, ecp_add_mixed_5w, ecp_add_5w},
    {6, ecp_double_6w, ecp_add_mixed_6w, ecp_add_6w},
    {7, ecp_double_7w, ecp_add_mixed_7w, ecp_add_7w},
    {8, ecp_double_8w, ecp_add_mixed_8w, ecp_add_8w},
    {10, ecp_double_10w, ecp_add_mixed_10w, ecp_add_10w},
    {12, ecp_double_12w, ecp_add_mixed_12w, ecp_add_12w},
    {16, ecp_double_16w, ecp_add_mixed_16w, ecp_add_16w},
    {17, ecp_double_17w, ecp_add_mixed_17w, ecp_add_17w},
};
// Returns null for a word count without its own routines, such as the 18 words of P-521/18. The
// runner then exercises the generic routines alone.
const point_members* members_for(uint32_t n)
{
    for (const auto& m : kMembers)
        if (m.n == n)
            return &m;
    return nullptr;
}

// Runs one routine through the generic member and the per-size member (when
// there is one) and checks both give the same words; returns the result.
struct runner {
    field& fl;
    const point_members* sized;
    // Room for six field elements of 21 words. The buffer is shared by successive calls and not
    // cleared between them, so a routine that relied on zeroed scratch would give wrong words
    // here.
    limbs scratch = limbs(6 * 21);
    limbs dbl(const limbs& p)
    {
        limbs out(p.size());
        ecp_double_generic(out.data(), p.data(), &fl.ctx, scratch.data());
        if (sized) {
            limbs o2(p.size());
            sized->dbl(o2.data(), p.data(), &fl.ctx, scratch.data());
            EXPECT_EQ(o2, out) << "double, n=" << fl.n;
        }
        limbs in = p;
        ecp_double_generic(in.data(), in.data(), &fl.ctx, scratch.data());
        EXPECT_EQ(in, out) << "double in place";
        return out;
    }
    // The caller chooses what the output holds beforehand, because the addition leaves X and Y
    // unwritten when P = -Q. Both routines must start from the same words, or the comparison would
    // fail on those leftovers.
    limbs add(const limbs& p, const limbs& q, const limbs& out_before)
    {
        limbs out = out_before;
        ecp_add_generic(out.data(), p.data(), q.data(), &fl.ctx, scratch.data());
        if (sized) {
            limbs o2 = out_before;
            sized->add(o2.data(), p.data(), q.data(), &fl.ctx, scratch.data());
            EXPECT_EQ(o2, out) << "add, n=" << fl.n;
        }
        return out;
    }
    // Besides the sum, this hands back the routine's mask, which must also agree between the
    // generic and the per-size routine. The value one is the Z that the affine Q is taken to have,
    // in the field's own representation.
    limbs mixed(const limbs& p, const limbs& q, bool check, uint32_t* mask, const limbs& out_before)
    {
        limbs out = out_before, one = fl.one();
        *mask = ecp_add_mixed_generic(out.data(), p.data(), q.data(), one.data(), &fl.ctx,
                                      scratch.data(), check);
        if (sized) {
            limbs o2 = out_before;
            uint32_t m2 = sized->mixed(o2.data(), p.data(), q.data(), one.data(), &fl.ctx,
                                       scratch.data(), check);
            EXPECT_EQ(o2, out) << "mixed, n=" << fl.n << " check=" << check;
            EXPECT_EQ(m2, *mask);
        }
        return out;
    }
};

// An empty vector stands for the point at infinity, and affine_hex turns it into the dash used in
// the batches.
limbs affine_of(const curve_fixture& f, const limbs& jac)
{
    limbs scratch(ecp_scratch_words(&f.curve)), out(2 * f.n);
    if (!ecp_point_to_affine(out.data(), jac.data(), &f.curve, scratch.data()))
        return {};
    return out;
}

std::string affine_hex(const limbs& a, uint32_t n)
{
    if (a.empty())
        return "-";
    return hex(a.data(), n) + " " + hex(a.data() + n, n);
}

bool z_is_zero(const limbs& jac, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++)
        if (jac[2 * n + i])
            return false;
    return true;
}

TEST_P(EcTier, FormulasMatchPythonAndPerSizeMembers)
{
    mp_test::operands gen(77);
    mp_test::batch batch;
    for (const auto& nc : ec_test::named_curves()) {
        curve_fixture f(nc);
        field fl(&f.curve);
        const uint32_t n = f.n;
        runner run{fl, members_for(n)};
        const std::string ph = hex(f.p), ah = hex(f.a);
        limbs g = f.g(), gm = fl.affine_mont(g);
        // Walk P_k: doubling, full and mixed additions of G with random Z.
        limbs acc = fl.jacobian(g, ec_test::below(gen, f.p));
        limbs acc_aff = g;
        // Each step computes 2P + G, so the multiples of G run 1, 3, 7, and so on up to 127. The
        // additions are 2G + G, 6G + G up to 126G + G, which never have P = Q or P = -Q for an
        // order of 8 bits or more, so mask must stay 0.
        for (int step = 0; step < 6; step++) {
            limbs d = run.dbl(acc);
            limbs d_aff = affine_of(f, d);
            batch.add("double", {ph, ah, affine_hex(acc_aff, n)}, affine_hex(d_aff, n), nc.name);
            limbs gj = fl.jacobian(g, ec_test::below(gen, f.p));
            limbs s = run.add(d, gj, limbs(3 * n, 0));
            limbs s_aff = affine_of(f, s);
            batch.add("add", {ph, ah, affine_hex(d_aff, n), affine_hex(g, n)}, affine_hex(s_aff, n),
                      nc.name);
            uint32_t mask = 1;
            for (bool check : {false, true}) {
                limbs m = run.mixed(d, gm, check, &mask, limbs(3 * n, 0));
                EXPECT_EQ(mask, 0u);
                // The sums are compared in affine form: gj carries a random Z and gm does not, so
                // the two additions reach the same point with different Jacobian words.
                EXPECT_EQ(affine_of(f, m), s_aff) << nc.name << " mixed check=" << check;
            }
            // Out aliasing P and Q in the full addition.
            limbs alias = d;
            ecp_add_generic(alias.data(), alias.data(), gj.data(), &fl.ctx, run.scratch.data());
            EXPECT_EQ(alias, s);
            alias = gj;
            ecp_add_generic(alias.data(), d.data(), alias.data(), &fl.ctx, run.scratch.data());
            EXPECT_EQ(alias, s);
            acc = s;
            acc_aff = s_aff;
        }
        // The general path on a = p - 3 or a = 0 gives the specialised words.
        if (f.curve.a_kind != ECP_A_GENERAL) {
            // The copy still points into the fixture's buffer for a, so only the choice of formula
            // differs. Comparing the raw words demands that both formulas give the same Z as well
            // as the same point.
            prime_curve_descriptor general = f.curve;
            general.a_kind = ECP_A_GENERAL;
            field fg(&general);
            limbs s1(3 * n), s2(3 * n);
            ecp_double_generic(s1.data(), acc.data(), &fl.ctx, run.scratch.data());
            ecp_double_generic(s2.data(), acc.data(), &fg.ctx, run.scratch.data());
            EXPECT_EQ(s1, s2) << nc.name;
        }
        // Infinity and Y = 0 double to Z = 0.
        limbs inf = acc;
        // The doubled Z is 2YZ, so it vanishes when either factor is zero. No special branch is
        // needed for a point at infinity or for one with Y = 0.
        std::fill(inf.begin() + 2 * n, inf.end(), 0);
        EXPECT_TRUE(z_is_zero(run.dbl(inf), n)) << nc.name;
        limbs y0 = acc;
        std::fill(y0.begin() + n, y0.begin() + 2 * n, 0);
        EXPECT_TRUE(z_is_zero(run.dbl(y0), n)) << nc.name;
    }
    batch.check();
}

TEST_P(EcTier, SpecialCases)
{
    mp_test::operands gen(99);
    for (const auto& nc : ec_test::named_curves()) {
        curve_fixture f(nc);
        field fl(&f.curve);
        const uint32_t n = f.n;
        runner run{fl, members_for(n)};
        limbs g = f.g(), gm = fl.affine_mont(g);
        limbs p = fl.jacobian(g, ec_test::below(gen, f.p));
        limbs q = fl.jacobian(g, ec_test::below(gen, f.p));
        limbs neg = g;  // -G
        mp_sub(neg.data() + n, f.p.data(), g.data() + n, n);
        limbs negj = fl.jacobian(neg, ec_test::below(gen, f.p)), negm = fl.affine_mont(neg);
        limbs inf = p;
        std::fill(inf.begin() + 2 * n, inf.end(), 0);
        // A recognisable fill for the outputs, which shows which words a routine left alone.
        limbs junk(3 * n, 0x4Du);
        limbs two_p = run.dbl(p);
        // Full addition.
        EXPECT_EQ(run.add(inf, q, junk), q) << nc.name << " P at infinity";
        EXPECT_EQ(run.add(p, inf, junk), p) << nc.name << " Q at infinity";
        EXPECT_EQ(run.add(inf, inf, junk), inf) << nc.name << " both at infinity";
        // Q is the same point as P under a different Z, so equality has to be found by
        // cross-multiplying and not by comparing words. The result must match the doubling of P
        // word for word.
        EXPECT_EQ(run.add(p, q, junk), two_p) << nc.name << " P = Q";
        // For opposite points only Z is set to zero. X and Y keep whatever the output held before,
        // so a caller must look at Z before using them.
        limbs opp = run.add(p, negj, junk);
        EXPECT_TRUE(z_is_zero(opp, n));
        EXPECT_EQ(limbs(opp.begin(), opp.begin() + 2 * n), limbs(junk.begin(), junk.begin() + 2 * n));
        // Mixed addition, check_special set.
        uint32_t mask = 7;
        limbs m = run.mixed(inf, gm, true, &mask, junk);
        // With P at infinity the sum is Q itself, brought to Jacobian form by appending Z = one.
        limbs want = gm, one = fl.one();
        want.insert(want.end(), one.begin(), one.end());
        EXPECT_EQ(m, want) << nc.name;
        EXPECT_EQ(mask, 0u);
        EXPECT_EQ(run.mixed(p, gm, true, &mask, junk), two_p) << nc.name;
        m = run.mixed(p, negm, true, &mask, junk);
        EXPECT_TRUE(z_is_zero(m, n));
        EXPECT_EQ(limbs(m.begin(), m.begin() + 2 * n), limbs(junk.begin(), junk.begin() + 2 * n));
        // check_special clear.
        m = run.mixed(p, gm, false, &mask, junk);
        // Without the special handling, P = Q yields all zeros and a full mask. The mask is what
        // distinguishes this case, where the caller still owes a doubling, from a true point at
        // infinity.
        EXPECT_EQ(m, limbs(3 * n, 0)) << nc.name;
        EXPECT_EQ(mask, 0xFFFFFFFFu);
        m = run.mixed(p, negm, false, &mask, junk);
        EXPECT_TRUE(z_is_zero(m, n));
        EXPECT_EQ(mask, 0u);
        // P at infinity also comes out with Z = 0, although the true sum is Q, and the mask stays
        // clear. A caller that passes false has to deal with this case itself.
        m = run.mixed(inf, gm, false, &mask, junk);
        EXPECT_TRUE(z_is_zero(m, n));
        EXPECT_EQ(mask, 0u);
        // Z1 = one: the mixed sum equals the full sum with Q's Z = one.
        limbs d = run.dbl(p), d_aff = affine_of(f, d);
        limbs d1 = fl.affine_mont(d_aff);
        d1.insert(d1.end(), one.begin(), one.end());
        limbs gj1 = gm;
        gj1.insert(gj1.end(), one.begin(), one.end());
        // With both Z values equal to one, the mixed and the full formula must agree word for
        // word, not just as points.
        EXPECT_EQ(run.mixed(d1, gm, false, &mask, junk), run.add(d1, gj1, junk)) << nc.name;
        // Mixed with out = P.
        limbs inplace = d;
        limbs sep = run.mixed(d, gm, false, &mask, junk);
        ecp_add_mixed_generic(inplace.data(), inplace.data(), gm.data(), one.data(), &fl.ctx,
                              run.scratch.data(), false);
        EXPECT_EQ(inplace, sep);
    }
}

}  // namespace

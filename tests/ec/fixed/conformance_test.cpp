// One conformance suite for the fixed prime curves, run at every member of
// every curve: base-point and variable-base multiples and the double-scalar
// entry against OpenSSL, the edges of each (infinity, doubling inside an
// addition, P + (-P), scalars around the order), the point checks, and
// scratch kept inside what scratch_words() asks for.
#include "crypto/mp/mp.h"
#include "tests/ec/fixed/curve_rows.h"
#include "tests/ec/fixed/openssl_oracle.h"
#include "tests/support/guard_page.h"
#include "tests/support/vectors.h"
#include "tests/support/each_tier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

namespace fixed_suite {
// It lives in the parameter type's own namespace so that GoogleTest finds it by argument-dependent
// lookup and prints the member's name instead of its raw bytes.
void PrintTo(const curve_member& cm, std::ostream* os) { *os << cm.name(); }
}  // namespace fixed_suite

namespace {

using namespace fixed_suite;

// The tests compare these strings instead of the vectors so that a failure prints readable
// numbers. An empty vector is how affine() reports infinity.
std::string text(const words& w)
{
    if (w.empty())
        return "infinity";
    static const char digits[] = "0123456789abcdef";
    std::string s;
    // Top word first, eight digits a word with leading zeros kept: {0x1f, 0} gives
    // "000000000000001f". Equal text thus means equal words and equal length.
    for (size_t i = w.size(); i-- > 0;)
        for (int b = 28; b >= 0; b -= 4)
            s += digits[(w[i] >> b) & 15];
    return s;
}

// Returns -1, 0 or 1, decided by the highest word that differs. The length comes from a, so b must
// have at least as many words.
int cmp(const words& a, const words& b)
{
    for (size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

// a + d or a - d (wrapping) for a small d.
words offset(const words& a, int64_t d)
{
    words r = a;
    // Here carry holds the part of the amount not yet applied. {0xFFFFFFFF, 0} plus 1 gives r[0] =
    // 0 with carry 1, then r[1] = 1; {0, 1} minus 1 borrows, giving {0xFFFFFFFF, 0}. What is left
    // after the top word is dropped, which is the wrap.
    uint64_t carry = d < 0 ? (uint64_t)-d : (uint64_t)d;
    for (size_t i = 0; i < r.size() && carry; i++) {
        if (d >= 0) {
            const uint64_t s = (uint64_t)r[i] + (carry & 0xFFFFFFFFu);
            r[i] = (mp_limb)s;
            carry = (carry >> 32) + (s >> 32);
        } else {
            const uint64_t sub = carry & 0xFFFFFFFFu;
            // The borrow has to be worked out before the next line overwrites r[i].
            const bool borrow = r[i] < sub;
            r[i] = (mp_limb)(r[i] - sub);
            carry = (carry >> 32) + borrow;
        }
    }
    return r;
}

class FixedCurveSuite : public ::testing::TestWithParam<curve_member> {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, and GoogleTest then leaves out the test body, so a member
        // the processor can't run is not forced or called.
        if (!tarn_test::row_runnable(GetParam()))
            GTEST_SKIP() << tarn_test::row_name(GetParam()) << ": not supported by this processor";
        // Held in a pointer because it can be created only after the check above. It stays in
        // force until the fixture is destroyed, which covers the whole test body.
        force_ = std::make_unique<forced>(GetParam());
    }
    const curve& c() const { return *GetParam().c; }
    uint32_t W() const { return c().W; }
    words num(uint64_t v) const
    {
        words r(W(), 0);
        r[0] = (mp_limb)v;
        r[1] = (mp_limb)(v >> 32);
        return r;
    }
    words random_below(const words& m, std::mt19937_64& rng) const
    {
        // Zero top words of m are left out of the draw and stay zero in the result. m must be
        // nonzero, or this loop would run off the low end.
        uint32_t top = W();
        while (m[top - 1] == 0)
            top--;
        for (;;) {
            words r(W(), 0);
            for (uint32_t i = 0; i < top; i++)
                r[i] = (mp_limb)rng();
            const mp_limb hi = m[top - 1];
            // Cuts the top word to the bit length of m, so that a draw falls below m about half
            // the time or better. For hi = 0x13, clz is 27, the shift is 4, and the mask is 32 - 1
            // = 0x1F. Draws not below m are thrown away rather than reduced, which keeps the
            // values evenly spread; zero can come out.
            r[top - 1] &= hi == 0xFFFFFFFFu ? hi : (mp_limb)((2ull << (31 - __builtin_clz(hi))) - 1);
            if (cmp(r, m) < 0)
                return r;
        }
    }
    // The affine form of a Jacobian result; empty at infinity, when the
    // conversion must also leave its output alone or zero it, as the curve says.
    words affine(const words& jacobian) const
    {
        // The 0x5A pattern makes an untouched output distinguishable from one that was zeroed.
        words out(2 * W(), 0x5A5A5A5Au), scratch(c().scratch_words());
        if (!c().to_affine(out.data(), jacobian.data(), scratch.data())) {
            EXPECT_EQ(out, words(2 * W(), c().infinity_zeroes ? 0 : 0x5A5A5A5Au)) << "output at infinity";
            return {};
        }
        return out;
    }
    words mul_g(const words& k) const
    {
        // Three coordinates of W words come back, X, Y and Z. Scratch is allocated afresh at the
        // size the curve reports.
        words out(3 * W()), scratch(c().scratch_words());
        c().mul_fixed(out.data(), k.data(), scratch.data());
        return affine(out);
    }
    words mul(const words& k, const words& pt, const words* blind = nullptr) const
    {
        // A null blind asks for the unblinded path. The value blinds the representation and not
        // the point, so the affine result must be the same with and without it.
        words out(3 * W()), scratch(c().scratch_words());
        c().mul_var(out.data(), k.data(), pt.data(), blind ? blind->data() : nullptr, scratch.data());
        return affine(out);
    }
    words muladd(const words& u1, const words& u2, const words& q) const
    {
        words out(3 * W());
        c().muladd(out.data(), u1.data(), u2.data(), q.data());
        return affine(out);
    }
    // ECDSA verification through the member's double-scalar entry: w = s^-1,
    // u1 = e w and u2 = r w mod n, the sum's x mod n against r, with ECDSA's
    // ranges for r and s. The digest has at most the order's bits.
    bool verify(const std::vector<uint8_t>& digest, const words& r, const words& s, const words& q) const
    {
        const words n = c().n(), zero(W(), 0);
        uint32_t nw = W();  // mp_mod wants the order's top word nonzero (P-521's W has one more)
        while (n[nw - 1] == 0)
            nw--;
        // These checks come first because the inversion below needs s nonzero mod n.
        if (r == zero || s == zero || cmp(r, n) >= 0 || cmp(s, n) >= 0)
            return false;
        words e(W(), 0), w(W(), 0), prod(2 * W()), u1(W(), 0), u2(W(), 0), x(W(), 0);
        // The digest is big-endian and the words are little-endian. For 32 bytes, digest[31] goes
        // to bits 0 to 7 of e[0] and digest[28] to bits 24 to 31. The digest must fit in W words.
        for (size_t i = 0; i < digest.size(); i++)
            e[i / 4] |= (mp_limb)digest[digest.size() - 1 - i] << (8 * (i % 4));
        EXPECT_TRUE(mp_mod_inverse_vartime(w.data(), s.data(), n.data(), nw));
        mp_mul_schoolbook(prod.data(), e.data(), W(), w.data(), W());
        // u1 is reduced before the second multiplication, which reuses prod.
        mp_mod(u1.data(), prod.data(), 2 * W(), n.data(), nw);
        mp_mul_schoolbook(prod.data(), r.data(), W(), w.data(), W());
        mp_mod(u2.data(), prod.data(), 2 * W(), n.data(), nw);
        const words sum = muladd(u1, u2, q);
        // Infinity has no x coordinate, and the vector is empty, so this must come before sum is
        // read.
        if (sum.empty())
            return false;
        // The x coordinate is reduced mod p, and p can be larger than n, so x may still be n or
        // more. Only the first W words of sum, its x, are passed.
        mp_mod(x.data(), sum.data(), W(), n.data(), nw);
        return x == r;
    }
    // Scalars below n: small ones, n - 1 and n - 2, digits of every sign in
    // every window, random ones.
    std::vector<words> scalars_below_n(std::mt19937_64& rng) const
    {
        const words n = c().n();
        std::vector<words> ks = {num(0), num(1), num(2), num(3), num(31), num(32), num(64), offset(n, -1),
                                 offset(n, -2)};
        for (uint32_t width : {5u, 6u, 7u}) {
            // Sets the top bit of each window of the given width; for width 5 these are bits 4, 9,
            // 14 and so on. The bound on bit + 8 keeps the highest set bit at least nine below the
            // order's bit length: with 256 bits and width 5 the last one is 244, so k stays below
            // n.
            words k(W(), 0);
            for (uint32_t bit = width - 1; bit + 8 < 32 * W() && bit + 8 < c().desc->order_bits; bit += width)
                k[bit / 32] |= 1u << (bit % 32);
            ks.push_back(k);
        }
        for (int i = 0; i < 6; i++)
            ks.push_back(random_below(n, rng));
        return ks;
    }

    // Random scalars of up to `bits` bits (the full width when bits is 0).
    std::vector<words> wide_scalars(uint32_t bits, std::mt19937_64& rng, int count) const
    {
        std::vector<words> ks;
        for (int i = 0; i < count; i++) {
            words k(W());
            for (auto& w : k)
                w = (mp_limb)rng();
            // Clears everything from position bits upwards. With bits at 0 the condition is false
            // at once and the words keep their full width.
            for (uint32_t b = bits; bits && b < 32 * W(); b++)
                k[b / 32] &= ~(1u << (b % 32));
            ks.push_back(k);
        }
        return ks;
    }

    // Empty until SetUp has found that the member can run.
    std::unique_ptr<forced> force_;
    ec_oracle oracle_{GetParam().c->openssl_name, GetParam().c->W};
};

TEST_P(FixedCurveSuite, BaseMultiplesMatchTheOracle)
{
    // Each test seeds its generator with a constant, and the standard fixes this engine's output,
    // so a failing scalar comes back on the next run.
    std::mt19937_64 rng(1);
    const words g = oracle_.generator();
    EXPECT_EQ(text(mul_g(num(1))), text(g));
    EXPECT_EQ(text(mul_g(num(0))), "infinity");
    // [n]G is infinity, so [n - 1]G must be -G: the same x, with y negated.
    EXPECT_EQ(text(mul_g(offset(c().n(), -1))), text(oracle_.negate(g)));
    std::vector<words> ks = scalars_below_n(rng);
    // A nonzero fixed_bits means that the entry also takes scalars at or above n, up to that many
    // bits. Where it is 0, the scalars stay below n.
    if (c().fixed_bits)
        for (const words& k : wide_scalars(c().fixed_bits, rng, 6))
            ks.push_back(k);
    for (const words& k : ks)
        EXPECT_EQ(text(mul_g(k)), text(oracle_.mul_g(k))) << text(k);
}

TEST_P(FixedCurveSuite, VariableBaseMatchesTheOracleWithAndWithoutBlinding)
{
    std::mt19937_64 rng(2);
    // The blinding values are field elements, hence the draw below p and not n. One is the edge
    // case that scales nothing.
    const words one = num(1), blind = random_below(c().p(), rng);
    std::vector<words> ks = scalars_below_n(rng);
    // At and just past the order: infinity, then P.
    ks.push_back(c().n());
    ks.push_back(offset(c().n(), 1));
    if (c().var_bits)
        for (const words& k : wide_scalars(c().var_bits, rng, 6))
            ks.push_back(k);
    for (const words& p : {oracle_.mul_g(num(5)), oracle_.mul_g(random_below(c().n(), rng))}) {
        for (const words& k : ks) {
            // The oracle's answer is computed once and held against three runs: unblinded, blinded
            // with one, and blinded with a random value.
            const std::string want = text(oracle_.mul(k, p));
            EXPECT_EQ(text(mul(k, p)), want) << text(k);
            EXPECT_EQ(text(mul(k, p, &one)), want) << text(k);
            EXPECT_EQ(text(mul(k, p, &blind)), want) << text(k);
        }
        EXPECT_EQ(text(mul(c().n(), p)), "infinity");
        EXPECT_EQ(text(mul(num(1), p)), text(p));
    }
}

TEST_P(FixedCurveSuite, MulAddEqualsSeparateMultiplesAdded)
{
    std::mt19937_64 rng(3);
    const words n = c().n(), g = oracle_.generator(), q = oracle_.mul_g(num(7));
    // The two scalars add up to n, so with G as the second point the sum cancels to infinity.
    const words k = num(12345), minus_k = offset(n, -12345);
    struct pair {
        words u1, u2;
    };
    // Zero, n and n + 1 as u2 give infinity, infinity and Q. u1 = n and n + 5 have to act as 0 and
    // 5.
    std::vector<pair> cases = {{num(0), num(0)}, {num(0), n}, {num(0), offset(n, 1)}, {num(1), num(1)},
                               {num(31), num(31)}, {n, num(9)}, {offset(n, 5), num(3)}, {k, minus_k}};
    for (int i = 0; i < 8; i++)
        cases.push_back({random_below(n, rng), random_below(n, rng)});
    // Any words: u1 is taken mod n, u2 as it stands.
    const std::vector<words> wide = wide_scalars(0, rng, 8);
    for (size_t i = 0; i + 1 < wide.size(); i += 2)
        cases.push_back({wide[i], wide[i + 1]});
    cases.push_back({words(W(), 0xFFFFFFFFu), words(W(), 0xFFFFFFFFu)});
    // With G itself as the second point, both halves of the sum work on multiples of the same
    // point, which brings out equal and opposite operands in the additions.
    for (const words& base : {q, g}) {
        for (const pair& cs : cases) {
            const words got = muladd(cs.u1, cs.u2, base);
            EXPECT_EQ(text(got), text(oracle_.mul_add(&cs.u1, &cs.u2, base)))
                << text(cs.u1) << " " << text(cs.u2);
            // The oracle comparison above covers all the cases; this second one is held to scalars
            // the separate entries accept. mul_g needs u1 below n, and the limit n + 2 still lets
            // u2 = n and n + 1 through.
            if (cmp(cs.u1, n) < 0 && (c().var_bits || cmp(cs.u2, offset(n, 2)) < 0)) {
                EXPECT_EQ(text(got), text(oracle_.add(mul_g(cs.u1), mul(cs.u2, base))))
                    << text(cs.u1) << " " << text(cs.u2);
            }
        }
    }
    // Q = G and u1 = u2: the sum doubles; u2 = n - u1: P + (-P).
    EXPECT_EQ(text(muladd(k, k, g)), text(mul_g(num(2 * 12345))));
    EXPECT_EQ(text(muladd(k, minus_k, g)), "infinity");
    EXPECT_EQ(text(muladd(k, k, oracle_.negate(g))), "infinity");
    // The same point reached two ways: 2 Q with nothing from G, and G + Q with Q = G, where the
    // addition has to double.
    EXPECT_EQ(text(muladd(num(0), num(2), g)), text(muladd(num(1), num(1), g)));
}

// Signatures OpenSSL makes, intact and altered (a bit of r, s or the digest,
// another key, s = n - s, r or s = n - 1), verified through the member
// against OpenSSL's verdict.
TEST_P(FixedCurveSuite, EcdsaVerificationAgreesWithOpenSsl)
{
    std::mt19937_64 rng(41);
    const words n = c().n();
    const uint32_t bits = c().desc->order_bits;
    // Keeps the digest within the order's bits, as verify() requires. An order of 224 bits gives
    // 28 bytes, one of 256 bits or more gives 32.
    const size_t length = std::min<size_t>(32, bits / 8);
    int valid = 0;
    for (int i = 0; i < 6; i++) {
        words d = random_below(n, rng), other = random_below(n, rng);
        // Setting the low bit rules out a zero private key, whose public point would be infinity.
        d[0] |= 1;
        other[0] |= 1;
        const words q = oracle_.mul_g(d), q2 = oracle_.mul_g(other);
        std::vector<uint8_t> digest(length);
        for (auto& b : digest)
            b = (uint8_t)rng();
        const words sig = oracle_.ecdsa_sign(d, digest);
        const words r(sig.begin(), sig.begin() + W()), s(sig.begin() + W(), sig.end());
        // Takes its argument by value, so r and s stay intact for the other variants. The flipped
        // bit may carry the value past n, in which case the range checks have to answer as OpenSSL
        // does.
        auto flip = [&](words v) {
            const uint32_t b = (uint32_t)(rng() % bits);
            v[b / 32] ^= 1u << (b % 32);
            return v;
        };
        std::vector<uint8_t> other_digest = digest;
        other_digest[rng() % length] ^= (uint8_t)(1u << (rng() % 8));
        // s is below n, so the subtraction can't borrow and its return value isn't needed.
        // Negating s negates the sum of the two multiples, which keeps its x, so (r, n - s)
        // verifies whenever (r, s) does.
        words neg_s(W(), 0);
        (void)mp_sub(neg_s.data(), n.data(), s.data(), W());
        struct variant {
            const char* what;
            const std::vector<uint8_t>& digest;
            words r, s, q;
        } variants[] = {{"intact", digest, r, s, q},
                        {"r bit", digest, flip(r), s, q},
                        {"s bit", digest, r, flip(s), q},
                        {"digest bit", other_digest, r, s, q},
                        {"other key", digest, r, s, q2},
                        {"n - s", digest, r, neg_s, q},
                        {"r = n - 1", digest, offset(n, -1), s, q},
                        {"s = n - 1", digest, r, offset(n, -1), q}};
        for (const variant& v : variants) {
            // The expected answer is OpenSSL's verdict and not a constant in the table, since
            // whether an altered signature still verifies is for the reference to say.
            const bool theirs = oracle_.ecdsa_verify(v.digest, v.r, v.s, v.q);
            EXPECT_EQ(verify(v.digest, v.r, v.s, v.q), theirs) << v.what << " " << text(v.r) << " " << text(v.s);
            valid += theirs;
        }
    }
    // Six rounds with two valid variants each make 12. Without this count, two verifiers that both
    // refused everything would pass.
    EXPECT_EQ(valid, 12);  // the intact signatures and their n - s twins
}

// Every member returns the portable member's Jacobian words, not just the
// same affine point.
TEST_P(FixedCurveSuite, MembersGiveThePortableMembersWords)
{
    std::mt19937_64 rng(24);
    const words n = c().n(), q = oracle_.mul_g(num(3)), blind = random_below(c().p(), rng);
    std::vector<words> ks = {offset(n, -6), offset(n, -18), num(100), num(1)};
    for (int i = 0; i < 4; i++)
        ks.push_back(random_below(n, rng));
    // Scalars below n through all four entries; full-width ones through
    // those that take them.
    auto run = [&](const words& k, const words& u) {
        const bool wide = cmp(k, n) >= 0;
        // The buffers start as zeros. When mul_fixed is left out for a wide k, its part of the
        // text is zeros on both sides and compares equal.
        words fixed(3 * W()), var(3 * W()), blinded(3 * W()), sum(3 * W()), scratch(c().scratch_words());
        if (!wide || c().fixed_bits)
            c().mul_fixed(fixed.data(), k.data(), scratch.data());
        c().mul_var(var.data(), k.data(), q.data(), nullptr, scratch.data());
        c().mul_var(blinded.data(), k.data(), q.data(), blind.data(), scratch.data());
        c().muladd(sum.data(), k.data(), u.data(), q.data());
        // The raw X, Y and Z words are joined without an affine conversion, so a member that
        // reached the same point with another Z would fail.
        return text(fixed) + " " + text(var) + " " + text(blinded) + " " + text(sum);
    };
    if (c().var_bits)
        for (const words& k : wide_scalars(c().var_bits, rng, 4))
            ks.push_back(k);
    for (const words& k : ks) {
        const words u = cmp(k, n) >= 0 ? wide_scalars(0, rng, 1)[0] : random_below(n, rng);
        // This must be computed before the next line puts the portable member in force. That
        // override ends with the loop body, so the next scalar starts on the member under test
        // again.
        const std::string mine = run(k, u);
        forced portable({GetParam().c, &c().members[0]});
        EXPECT_EQ(mine, run(k, u)) << text(k);
    }
}

TEST_P(FixedCurveSuite, PointChecksRejectWhatIsOffTheCurve)
{
    const words p = c().p(), g = oracle_.generator();
    const words gx(g.begin(), g.begin() + W()), gy(g.begin() + W(), g.end());
    auto point = [](const words& x, const words& y) {
        words r = x;
        r.insert(r.end(), y.begin(), y.end());
        return r;
    };
    EXPECT_TRUE(c().on_curve(g.data()));
    EXPECT_FALSE(c().on_curve(point(gx, offset(gy, 1)).data()));
    // (0, 0) would satisfy the equation only if b were zero.
    EXPECT_FALSE(c().on_curve(point(num(0), num(0)).data()));
    // A coordinate equal to p is zero mod p but not reduced, and the check must refuse it, as it
    // must the all-ones value.
    EXPECT_FALSE(c().on_curve(point(p, gy).data()));
    EXPECT_FALSE(c().on_curve(point(gx, p).data()));
    EXPECT_FALSE(c().on_curve(point(words(W(), 0xFFFFFFFFu), gy).data()));
    // x + p: the same residue, not reduced (where it fits in W words).
    const words neg_y = oracle_.negate(g);
    words xp(W());
    uint64_t carry = 0;
    for (uint32_t i = 0; i < W(); i++) {
        const uint64_t s = (uint64_t)gx[i] + p[i] + carry;
        xp[i] = (mp_limb)s;
        carry = s >> 32;
    }
    // A carry out means that x + p doesn't fit in W words and there is nothing to test. On P-256
    // the top words 0x6b17d1f2 and 0xffffffff already carry, so the case is left out there.
    if (carry == 0) {
        EXPECT_FALSE(c().on_curve(point(xp, gy).data()));
    }
    EXPECT_TRUE(c().on_curve(neg_y.data()));

    std::mt19937_64 rng(4);
    std::vector<words> pts = {g, oracle_.mul_g(num(2)), neg_y};
    for (int i = 0; i < 4; i++)
        pts.push_back(oracle_.mul_g(random_below(c().n(), rng)));
    for (const words& pt : pts) {
        const words x(pt.begin(), pt.begin() + W());
        // Word W is the lowest word of y. As p is odd, y and p - y differ in parity, so this bit
        // picks one of the two roots and its complement must give the negated point.
        const uint32_t parity = pt[W()] & 1;
        words out(2 * W(), 0);
        ASSERT_TRUE(c().decompress(out.data(), x.data(), parity));
        EXPECT_EQ(text(out), text(pt));
        ASSERT_TRUE(c().decompress(out.data(), x.data(), parity ^ 1));
        EXPECT_EQ(text(out), text(oracle_.negate(pt)));
        // Only the low bit of the parity's low byte counts.
        ASSERT_TRUE(c().decompress(out.data(), x.data(), 0x100 | parity));
        EXPECT_EQ(text(out), text(pt));
    }
    // The pattern shows whether a refused x leaves the output alone; it is checked once, after the
    // loop of small x values.
    words untouched(2 * W(), 0x77u);
    for (const words& x : {p, offset(p, 1), words(W(), 0xFFFFFFFFu)}) {
        EXPECT_FALSE(c().decompress(untouched.data(), x.data(), 0)) << text(x);
        EXPECT_FALSE(c().decompress(untouched.data(), x.data(), 1)) << text(x);
    }
    // About half of all x have no point; each answer agrees with the check.
    int roots = 0, none = 0;
    for (uint64_t v = 1; v <= 24; v++) {
        // A success writes a point into the buffer, so the pattern is restored afterwards. The
        // final comparison then speaks for the failures.
        if (c().decompress(untouched.data(), num(v).data(), 0)) {
            roots++;
            EXPECT_TRUE(c().on_curve(untouched.data())) << v;
            untouched.assign(2 * W(), 0x77u);
        } else {
            none++;
        }
    }
    EXPECT_EQ(untouched, words(2 * W(), 0x77u));
    // Both outcomes must have occurred, or the loop would have tested just one of them.
    EXPECT_GT(roots, 0);
    EXPECT_GT(none, 0);
}

TEST_P(FixedCurveSuite, CheckXAndInfinity)
{
    std::mt19937_64 rng(5);
    const words k = random_below(c().n(), rng);
    words jac(3 * W()), scratch(c().scratch_words());
    c().mul_fixed(jac.data(), k.data(), scratch.data());
    const words a = oracle_.mul_g(k), x(a.begin(), a.begin() + W());
    EXPECT_TRUE(c().check_x(jac.data(), x.data()));
    EXPECT_FALSE(c().check_x(jac.data(), offset(x, 1).data()));
    words no_z = jac;
    std::fill(no_z.begin() + 2 * W(), no_z.end(), 0);
    EXPECT_FALSE(c().check_x(no_z.data(), x.data())) << "Z = 0 is infinity";
    // An infinity the member produced itself, asked about x = 0. With Z = 0 the relation X = x Z^2
    // can hold for any x once X is 0, so the check has to look at Z as well.
    c().mul_fixed(jac.data(), num(0).data(), scratch.data());
    EXPECT_FALSE(c().check_x(jac.data(), num(0).data()));
    EXPECT_EQ(text(affine(jac)), "infinity");
}

// Each entry given exactly scratch_words() words, ending at an unreadable
// page after a canary: reaching past them faults, before them shows.
TEST_P(FixedCurveSuite, ScratchStaysInsideWhatItAsksFor)
{
    std::mt19937_64 rng(6);
    const words k = random_below(c().n(), rng), p = oracle_.mul_g(num(3)), blind = random_below(c().p(), rng);
    const uint32_t n = c().scratch_words();
    // The curve's function must report the size belonging to the member now in force, or the
    // guarded buffer would be measured for another one.
    ASSERT_EQ(n, GetParam().m->ops->scratch_words);
    tarn_test::guarded_words<mp_limb> scratch(n);
    words out(3 * W()), xy(2 * W());
    // One buffer serves all the calls and isn't cleared between them, so each entry also has to
    // cope with what the previous one left there.
    c().mul_fixed(out.data(), k.data(), scratch.data());
    EXPECT_TRUE(c().to_affine(xy.data(), out.data(), scratch.data()));
    EXPECT_EQ(text(xy), text(oracle_.mul_g(k)));
    c().mul_var(out.data(), k.data(), p.data(), blind.data(), scratch.data());
    EXPECT_TRUE(c().to_affine(xy.data(), out.data(), scratch.data()));
    EXPECT_EQ(text(xy), text(oracle_.mul(k, p)));
    // The result is not compared here; this call is made for its scratch use on the unblinded
    // path.
    c().mul_var(out.data(), k.data(), p.data(), nullptr, scratch.data());
    EXPECT_TRUE(scratch.canary_intact());
    // Not each curve has a table builder; where there is one, it states a scratch size of its own
    // and is held to it in the same way.
    if (c().table_build) {
        tarn_test::guarded_words<mp_limb> table_scratch(c().table_scratch_words());
        c().table_build(table_scratch.data());
        EXPECT_TRUE(table_scratch.canary_intact());
    }
}

// CAVP key pairs (FIPS 186-3): Q = [d]G, ten per curve.
class FixedCurveCavp : public FixedCurveSuite {};

TEST_P(FixedCurveCavp, KeyPairsThroughTheBasePoint)
{
    const std::string dir = tarn_test::vectors_path("cavp/ecdsa");
    std::ifstream in(dir + "/KeyPair.rsp");
    // A missing vector file fails the test instead of passing with nothing checked.
    ASSERT_TRUE(in) << dir << "/KeyPair.rsp";
    // Takes hex strings of at most 8 W digits and leaves the words above them zero, which gives
    // the W words that mul_g and the comparison expect.
    auto words_of = [&](const std::string& hex) {
        words r(W(), 0);
        uint32_t bit = 0;
        for (size_t i = hex.size(); i-- > 0; bit += 4) {
            const char ch = hex[i];
            r[bit / 32] |= (uint32_t)(ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10) << (bit % 32);
        }
        return r;
    };
    std::string line, section;
    words d, q;
    int checked = 0;
    while (std::getline(in, line)) {
        // With CRLF line ends the carriage return would stay on the line, spoil the section match
        // and be read as a hex digit.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A curve's section, not the method line after it ("[B.4.2 ...").
        if (line.rfind("[", 0) == 0 && line.rfind("[B.", 0) != 0)
            section = line;
        // Lines before the first section are passed over too, because section is still empty then.
        if (section != c().cavp)
            continue;
        if (line.rfind("d = ", 0) == 0) {
            d = words_of(line.substr(4));
        } else if (line.rfind("Qx = ", 0) == 0) {
            q = words_of(line.substr(5));
        } else if (line.rfind("Qy = ", 0) == 0) {
            const words qy = words_of(line.substr(5));
            q.insert(q.end(), qy.begin(), qy.end());
            // Qy is the last of the three lines in a key pair, so d and both coordinates are known
            // by now. The test relies on the order d, Qx, Qy.
            EXPECT_EQ(text(mul_g(d)), text(q)) << line;
            checked++;
        }
    }
    // Catches a section name that matches nothing, which would otherwise pass without a single
    // comparison.
    EXPECT_EQ(checked, 10);
}

INSTANTIATE_TEST_SUITE_P(Members, FixedCurveCavp,
                         ::testing::ValuesIn(members_where([](const curve& c) { return c.cavp != nullptr; })),
                         member_name{});

INSTANTIATE_TEST_SUITE_P(Members, FixedCurveSuite, ::testing::ValuesIn(curve_members()), member_name{});

}  // namespace

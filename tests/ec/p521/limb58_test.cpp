// The P-521 field in 58-bit limbs against OpenSSL's BIGNUM arithmetic over
// random and edge elements, and every variant against the portable one
// limb for limb on the scalar entries and through Wycheproof's ECDSA
// verdicts.
#include "crypto/ec/p521/field58_internal.h"
#include "crypto/hash/hash.h"
#include "crypto/pkey/pkey.h"
#include "tests/ec/openssl_ec.h"
#include "tests/ec/p521/p521_util.h"
#include "tests/support/wycheproof.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace {

using namespace p521_test;
using namespace openssl_ec;

using elem = std::array<uint64_t, 9>;
// Checks the field in nine 58-bit limbs and then the curve entries under each variant. Test
// elements are made as elem, packed by store into the 18-word limbs the field functions take, and
// unpacked by load to read single limbs. value rebuilds the integer from the limbs for OpenSSL,
// which repeats the operation without reduction; expect_value compares both results modulo p and
// checks the limb bound. The later tests force a variant with forced_ops, so the calls made while
// that object lives run on it.
constexpr uint64_t M58 = p521_f58::MASK58;
constexpr uint64_t TOP = M58 + (1ull << 12);  // largest working-form limb

// Unpacks nine 64-bit limbs from 18 mp_limb words, both 576 bits. Nothing is reduced, so a limb
// above 58 bits keeps its excess.
elem load(const mp_limb* e)
{
    elem x;
    p521_f58::load(x.data(), e);
    return x;
}
limbs store(const elem& x)
{
    limbs e(P521_LIMBS);
    p521_f58::store(e.data(), x.data());
    return e;
}

// The value of the limbs, computed by the oracle.
bn_ptr value(const elem& x)
{
    bn_ptr r(TARN_ORACLE_PTR(BN_new()));  // 0
    // Horner's scheme from the top limb down: shift what is there by 58 bits, then add the next
    // limb. Limbs may exceed 58 bits, as the addition carries the excess upwards.
    for (int i = 8; i >= 0; i--) {
        TARN_ORACLE_OK(BN_lshift(r.get(), r.get(), 58));
        TARN_ORACLE_OK(BN_add_word(r.get(), x[i]));
    }
    return r;
}

// The canonical value of an element through our conversion to words.
std::string words_hex(const limbs& e)
{
    limbs w(P521_WORDS);
    p521_f58::to_words(w.data(), e.data());
    return hex(w);
}

bn_ptr reduced(const BIGNUM* v)
{
    static const bn_ptr p = to_bn(kP);
    bn_ptr r(TARN_ORACLE_PTR(BN_new()));
    BN_CTX* ctx = TARN_ORACLE_PTR(BN_CTX_new());
    // BN_nnmod gives a result from 0 to p - 1 even for a negative v, which the differences below
    // produce whenever b is larger than a.
    const int ok = BN_nnmod(r.get(), v, p.get(), ctx);
    BN_CTX_free(ctx);
    TARN_ORACLE_OK(ok);
    return r;
}

// Edge elements: 0, 1, p - 1, p, 2p, all limbs 2^58 - 1 (2^522 - 1), all
// limbs at the working form's top, the top limb alone at it, alternating
// limbs, and limb 1 as a product leaves it.
std::vector<elem> edges()
{
    elem zero{}, one{1}, pm1, p, p2, ones, top, top8{}, alt{}, out1{};
    for (int i = 0; i < 9; i++) {
        // Eight limbs of 58 bits and a top one of 57 make 521 bits, all set: p.
        p[i] = i < 8 ? M58 : M58 >> 1;
        ones[i] = M58;
        top[i] = TOP;
        alt[i] = i % 2 ? TOP : 0;
    }
    pm1 = p;
    pm1[0] -= 1;
    p2 = ones;
    p2[0] -= 1;
    top8[8] = TOP;
    out1[1] = M58 + (1ull << 8);
    // The order matters to ProductInputs, which takes entries 0 and 6, zero and top, by index.
    return {zero, one, pm1, p, p2, ones, top, top8, alt, out1};
}

elem random_elem(std::mt19937_64& rng)
{
    elem x;
    const int style = (int)(rng() % 3);
    for (auto& l : x) {
        l = rng() % (TOP + 1);
        if (style == 0 && rng() % 2)
            l = TOP;
    }
    return x;
}

void expect_working(const limbs& e, const std::string& what)
{
    for (uint64_t l : load(e.data()))
        EXPECT_LE(l, TOP) << what;
}

// One operation checked against its value from the oracle.
void expect_value(const limbs& got, const BIGNUM* want, const std::string& what)
{
    // Both sides are reduced first, because the same element can sit in the limbs as v, v + p or
    // more.
    EXPECT_EQ(words_hex(got), bn_text(reduced(want).get())) << what;
    expect_working(got, what);
}

TEST(P521Limb58, FieldMatchesBignum)
{
    std::mt19937_64 rng(58);
    std::vector<elem> xs = edges();
    for (int i = 0; i < 40; i++)
        xs.push_back(random_elem(rng));
    bn_ptr t(TARN_ORACLE_PTR(BN_new()));
    BN_CTX* ctx = TARN_ORACLE_PTR(BN_CTX_new());
    for (size_t i = 0; i < xs.size(); i++) {
        const limbs a = store(xs[i]);
        const bn_ptr va = value(xs[i]);
        const std::string na = "a#" + std::to_string(i);
        limbs r(P521_LIMBS);
        p521_f58::sqr(r.data(), a.data());
        TARN_ORACLE_OK(BN_sqr(t.get(), va.get(), ctx));
        expect_value(r, t.get(), "sqr " + na);
        const uint64_t small[] = {2, 3, 4, 8};
        // The factor is a template argument, so a loop variable can't supply it and each value
        // needs its own call.
        for (uint64_t m : small) {
            if (m == 2)
                p521_f58::mul_small<2>(r.data(), a.data());
            else if (m == 3)
                p521_f58::mul_small<3>(r.data(), a.data());
            else if (m == 4)
                p521_f58::mul_small<4>(r.data(), a.data());
            else
                p521_f58::mul_small<8>(r.data(), a.data());
            TARN_ORACLE_PTR(BN_copy(t.get(), va.get()));
            TARN_ORACLE_OK(BN_mul_word(t.get(), m));
            expect_value(r, t.get(), std::to_string(m) + "a " + na);
        }
        // Taken from the reduced value, so p and 2p among the edges must count as zero as well as
        // 0 itself.
        const uint32_t zero = BN_is_zero(reduced(va.get()).get()) ? 0xffffffffu : 0;
        EXPECT_EQ(p521_f58::is_zero(a.data()), zero) << na;
        for (size_t j = 0; j < xs.size(); j++) {
            const limbs b = store(xs[j]);
            const bn_ptr vb = value(xs[j]);
            const std::string nb = na + " b#" + std::to_string(j);
            p521_f58::mul(r.data(), a.data(), b.data());
            TARN_ORACLE_OK(BN_mul(t.get(), va.get(), vb.get(), ctx));
            expect_value(r, t.get(), "mul " + nb);
            p521_f58::add(r.data(), a.data(), b.data());
            TARN_ORACLE_OK(BN_add(t.get(), va.get(), vb.get()));
            expect_value(r, t.get(), "add " + nb);
            p521_f58::sub(r.data(), a.data(), b.data());
            TARN_ORACLE_OK(BN_sub(t.get(), va.get(), vb.get()));
            expect_value(r, t.get(), "sub " + nb);
            const elem& c = xs[(i + 2 * j) % xs.size()];
            p521_f58::sub2(r.data(), a.data(), b.data(), store(c).data());
            // t still holds a - b from the sub check. Taking c away gives a - b - c here, and
            // taking it away again gives a - b - 2c for sub_twice, so these three checks must stay
            // in this order.
            TARN_ORACLE_OK(BN_sub(t.get(), t.get(), value(c).get()));
            expect_value(r, t.get(), "sub2 " + nb);
            p521_f58::sub_twice(r.data(), a.data(), b.data(), store(c).data());
            TARN_ORACLE_OK(BN_sub(t.get(), t.get(), value(c).get()));
            expect_value(r, t.get(), "sub_twice " + nb);
            // a - 8b and 4a - b, against the oracle's shifts.
            bn_ptr s(TARN_ORACLE_PTR(BN_new()));
            p521_f58::sub_mul8(r.data(), a.data(), b.data());
            TARN_ORACLE_OK(BN_lshift(s.get(), vb.get(), 3));
            TARN_ORACLE_OK(BN_sub(t.get(), va.get(), s.get()));
            expect_value(r, t.get(), "sub_mul8 " + nb);
            p521_f58::mul4_sub(r.data(), a.data(), b.data());
            TARN_ORACLE_OK(BN_lshift(s.get(), va.get(), 2));
            TARN_ORACLE_OK(BN_sub(t.get(), s.get(), vb.get()));
            expect_value(r, t.get(), "mul4_sub " + nb);
            p521_f58::mul3_sub3(r.data(), a.data(), b.data());
            TARN_ORACLE_OK(BN_sub(t.get(), va.get(), vb.get()));
            TARN_ORACLE_OK(BN_mul_word(t.get(), 3));
            expect_value(r, t.get(), "mul3_sub3 " + nb);
        }
    }
    BN_CTX_free(ctx);
}

// Products of the uncarried product inputs: a + b and 3a of working-form
// elements, and limbs anywhere below 2^60.
TEST(P521Limb58, ProductInputs)
{
    std::mt19937_64 rng(62);
    std::vector<elem> xs = edges();
    for (int i = 0; i < 20; i++)
        xs.push_back(random_elem(rng));
    std::vector<elem> wide;
    for (size_t i = 0; i < xs.size(); i++) {
        limbs s(P521_LIMBS), m3(P521_LIMBS);
        // Every element is added to its neighbour, the last one to the first. A sum stays at or
        // below 2 * TOP and a triple at or below 3 * TOP, which is 3 * 2^58 + 12285 and so below
        // the 2^60 limit of this test.
        p521_f58::add_for_product(s.data(), store(xs[i]).data(), store(xs[(i + 1) % xs.size()]).data());
        p521_f58::mul3_for_product(m3.data(), store(xs[i]).data());
        wide.push_back(load(s.data()));
        wide.push_back(load(m3.data()));
    }
    elem all{}, rnd{};
    for (int i = 0; i < 9; i++) {
        all[i] = (1ull << 60) - 1;
        rnd[i] = rng() >> 4;
    }
    wide.push_back(all);
    wide.push_back(rnd);
    bn_ptr t(TARN_ORACLE_PTR(BN_new()));
    BN_CTX* ctx = TARN_ORACLE_PTR(BN_CTX_new());
    for (size_t i = 0; i < wide.size(); i++) {
        // A wider limb would fall outside the input range the products are tested for, so the test
        // stops here instead of comparing further.
        for (uint64_t l : wide[i])
            ASSERT_LT(l, 1ull << 60) << i;
        const limbs a = store(wide[i]);
        const bn_ptr va = value(wide[i]);
        limbs r(P521_LIMBS);
        p521_f58::sqr(r.data(), a.data());
        TARN_ORACLE_OK(BN_sqr(t.get(), va.get(), ctx));
        expect_value(r, t.get(), "sqr #" + std::to_string(i));
        for (size_t j = 0; j < wide.size(); j++) {
            p521_f58::mul(r.data(), a.data(), store(wide[j]).data());
            TARN_ORACLE_OK(BN_mul(t.get(), va.get(), value(wide[j]).get(), ctx));
            expect_value(r, t.get(), "mul #" + std::to_string(i) + " #" + std::to_string(j));
        }
    }
    // The sums and triples hold the values.
    limbs s(P521_LIMBS);
    // The product checks read their operands back from the limbs, so they would not notice a wrong
    // sum. This one compares the sum itself, unreduced: 0 plus the element with all limbs at TOP.
    p521_f58::add_for_product(s.data(), store(xs[0]).data(), store(xs[6]).data());
    TARN_ORACLE_OK(BN_add(t.get(), value(xs[0]).get(), value(xs[6]).get()));
    EXPECT_EQ(bn_text(value(load(s.data())).get()), bn_text(t.get()));
    BN_CTX_free(ctx);
}

// Products in place, as the point formulas use them.
TEST(P521Limb58, InPlace)
{
    std::mt19937_64 rng(59);
    for (int t = 0; t < 20; t++) {
        const limbs a = store(random_elem(rng)), b = store(random_elem(rng));
        // want comes from a call with separate buffers, and the in-place call must give the same
        // limbs. An output limb written before the input it overlays was last read would show up
        // here.
        limbs want(P521_LIMBS), r = a;
        p521_f58::mul(want.data(), a.data(), b.data());
        p521_f58::mul(r.data(), r.data(), b.data());
        EXPECT_EQ(r, want);
        r = b;
        p521_f58::mul(r.data(), a.data(), r.data());
        EXPECT_EQ(r, want);
        p521_f58::sqr(want.data(), a.data());
        r = a;
        p521_f58::sqr(r.data(), r.data());
        EXPECT_EQ(r, want);
        p521_f58::sub(want.data(), a.data(), b.data());
        r = a;
        p521_f58::sub(r.data(), r.data(), b.data());
        EXPECT_EQ(r, want);
        // The doubling turns beta into 4 beta - X3 in place.
        p521_f58::mul4_sub(want.data(), a.data(), b.data());
        r = a;
        p521_f58::mul4_sub(r.data(), r.data(), b.data());
        EXPECT_EQ(r, want);
    }
}

// The conversions keep the value: words in and out, and 29-bit working
// limbs (at their top too) in and out.
TEST(P521Limb58, Conversions)
{
    std::mt19937_64 rng(60);
    const std::string p_hex = kP;
    for (int t = 0; t < 30; t++) {
        limbs w(P521_WORDS);
        for (auto& x : w)
            x = (mp_limb)rng();
        w[16] &= t % 2 ? 0x3ff : 0x1ff;  // bit 521 set in half of them
        w[17] = 0;
        limbs e(P521_LIMBS), back(P521_WORDS);
        p521_f58::from_words(e.data(), w.data());
        expect_working(e, "from_words");
        p521_f58::to_words(back.data(), e.data());
        limbs canonical(P521_WORDS);
        // to_words must reduce fully: with bit 521 set the input is p or more, and the reference,
        // reached through 29-bit limbs, is canonical.
        p521_field_to_words(canonical.data(), to_limbs(w).data());
        EXPECT_EQ(back, canonical);

        limbs e29(P521_LIMBS);
        for (auto& x : e29)
            x = t % 3 == 0 ? (1u << 29) + (1u << 7) - 1 : (mp_limb)(rng() % ((1u << 29) + (1u << 7)));
        limbs e58(P521_LIMBS), r29(P521_LIMBS);
        // Two neighbouring limbs at the maximum, 2^29 + 127, are worth 2^58 + 2^36 + 127 together,
        // more than TOP, so packing them in pairs is not enough and a carry must follow.
        p521_f58::from29(e58.data(), e29.data());
        expect_working(e58, "from29");
        EXPECT_EQ(words_hex(e58), limbs_hex(e29.data()));
        p521_f58::to29(r29.data(), e58.data());
        for (auto x : r29)
            EXPECT_LT(x, (1u << 29) + (1u << 7));
        EXPECT_EQ(limbs_hex(r29.data()), limbs_hex(e29.data()));
    }
}

limbs n_minus(uint32_t d)
{
    limbs n = words(kN);
    n[0] -= d;  // no borrow: the low word of n is large
    return n;
}

// Every variant gives the portable one's limbs on the three entries, for
// edge and random scalars, with and without the blinding factor.
TARN_TEST_EACH_TIER(P521Limb58, EntriesMatchGenericLimbs, ::p521_test::variants(), v)
{
    std::mt19937_64 rng(61);
    std::vector<mp_limb> scratch(p521_ops_sse2.scratch_words);  // the largest
    limbs q(36);
    {
        // Q = [3]G is computed once with the generic variant, so that all variants start from the
        // same affine words. The block ends this override before run sets its own.
        forced_ops force(&p521_ops_generic);
        limbs r(P521_POINT_LIMBS), three(P521_WORDS, 0);
        three[0] = 3;
        p521_mul_fixed(r.data(), three.data(), scratch.data());
        ASSERT_EQ(p521_point_to_affine(q.data(), r.data(), scratch.data()), 1);
    }
    // 0 and n both lead to the point at infinity, n - 1 to the negated point, and p is a scalar
    // larger than n.
    std::vector<limbs> ks = {limbs(P521_WORDS, 0), n_minus(1), n_minus(18), n_minus(0),
                             words("1"), words("2"), words(kP)};
    for (int t = 0; t < 6; t++) {
        limbs k(P521_WORDS);
        for (auto& x : k)
            x = (mp_limb)rng();
        k[16] &= 0x1ff;
        k[17] = 0;
        ks.push_back(k);
    }
    limbs blind(P521_WORDS);
    for (auto& x : blind)
        x = (mp_limb)rng();
    blind[16] &= 0xff;
    blind[17] = 0;
    auto run = [&](const fixed_curve_ops* ops, const limbs& k, const limbs& u) {
        forced_ops force(ops);
        // Four points: [k]G, [k]Q without and with the blinding factor, and [k]G + [u]Q. They are
        // returned without conversion to affine, so the comparison covers the internal coordinates
        // and not only the point they stand for.
        std::vector<limbs> out(4, limbs(P521_POINT_LIMBS));
        p521_mul_fixed(out[0].data(), k.data(), scratch.data());
        p521_mul_var(out[1].data(), k.data(), q.data(), nullptr, scratch.data());
        p521_mul_var(out[2].data(), k.data(), q.data(), blind.data(), scratch.data());
        p521_muladd(out[3].data(), k.data(), u.data(), q.data());
        return out;
    };
    for (size_t i = 0; i < ks.size(); i++) {
        // The shift by 3 gives muladd two different scalars from the list of 13. k = 0 meets u =
        // n, where both terms vanish, and k = n - 1 meets u = 1, which gives -G + 3G = 2G.
        const limbs& u = ks[(i + 3) % ks.size()];
        const auto want = run(&p521_ops_generic, ks[i], u);
        const auto got = run(v.ops, ks[i], u);
        for (int j = 0; j < 4; j++)
            EXPECT_EQ(got[j], want[j]) << "scalar " << i << " entry " << j;
    }
}

// Wycheproof's P-521 ECDSA verdicts, DER and r || s, with the variant forced.
TARN_TEST_EACH_TIER(P521Limb58, WycheproofEcdsa, ::p521_test::variants(), v)
{
    forced_ops force(v.ops);
    const std::string dir = tarn_test::vectors_path("wycheproof");
    size_t cases = 0;
    // raw picks the signature format for both the file name and the last argument of pkey_verify,
    // so the two agree.
    for (bool raw : {false, true}) {
        const std::string path =
            dir + "/ecdsa_secp521r1_sha512" + (raw ? "_p1363_test.json" : "_test.json");
        const auto doc = tarn_test::read_json(path);
        for (const auto& group : doc["testGroups"]) {
            // The hash passed to pkey_verify is fixed, so a group made for another hash would give
            // wrong verdicts.
            ASSERT_EQ(group["sha"], "SHA-512");
            const auto spki = tarn_test::unhex(group["publicKeyDer"].get<std::string>());
            pkey* key = pkey_public_from_memory(spki.data(), uint32_t(spki.size()), false);
            ASSERT_TRUE(key) << path;
            for (const auto& tc : group["tests"]) {
                tarn_test::expect_fields(tc, {"msg", "sig"});
                const auto msg = tarn_test::unhex(tc["msg"].get<std::string>());
                const auto sig = tarn_test::unhex(tc["sig"].get<std::string>());
                const std::string result = tc["result"];
                const bool ok = pkey_verify(key, HASH_SHA512, msg.data(), uint32_t(msg.size()), sig.data(),
                                            uint32_t(sig.size()), raw ? 1 : 0);
                // Either verdict is accepted for cases marked acceptable; they still count.
                if (result != "acceptable") {
                    EXPECT_EQ(ok, result == "valid") << path << " tcId " << tc["tcId"];
                }
                cases++;
            }
            pkey_public_release(key);
        }
    }
    // Guards against a pass with little or nothing tested, as when a file has lost its groups.
    EXPECT_GT(cases, 800u);
}

}  // namespace

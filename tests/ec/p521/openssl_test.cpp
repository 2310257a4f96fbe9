// P-521 entries against OpenSSL's EC_POINT_mul on secp521r1 for random
// scalars and points.
#include "tests/ec/p521/p521_util.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <memory>
#include <random>

namespace {

using namespace p521_test;

struct bn_free {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
struct point_free {
    void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
struct group_free {
    void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
using bn_ptr = std::unique_ptr<BIGNUM, bn_free>;
using point_ptr = std::unique_ptr<EC_POINT, point_free>;

bn_ptr to_bn(const limbs& w)
{
    BIGNUM* b = nullptr;
    const std::string h = hex(w);
    BN_hex2bn(&b, h.c_str());
    return bn_ptr(b);
}

// "x y" of an OpenSSL point in our hex form, "-" at infinity.
std::string affine(const EC_GROUP* g, const EC_POINT* p)
{
    if (EC_POINT_is_at_infinity(g, p))
        return "-";
    bn_ptr x(BN_new()), y(BN_new());
    EC_POINT_get_affine_coordinates(g, p, x.get(), y.get(), nullptr);
    auto text = [](const BIGNUM* b) {
        char* s = BN_bn2hex(b);
        std::string r(s);
        OPENSSL_free(s);
        for (auto& c : r)
            c = (char)tolower(c);
        const size_t nz = r.find_first_not_of('0');
        return nz == std::string::npos ? std::string("0") : r.substr(nz);
    };
    return text(x.get()) + " " + text(y.get());
}

limbs random_words(std::mt19937_64& rng, uint32_t bits)
{
    limbs k(P521_WORDS, 0);
    for (auto& w : k)
        w = (mp_limb)rng();
    for (uint32_t b = bits; b < 576; b++)
        k[b / 32] &= ~(1u << (b % 32));
    return k;
}

TEST(P521OpenSsl, EntriesAgreeWithEcPointMul)
{
    std::unique_ptr<EC_GROUP, group_free> group(EC_GROUP_new_by_curve_name(NID_secp521r1));
    ASSERT_TRUE(group);
    const EC_GROUP* g = group.get();
    std::mt19937_64 rng(41);
    P521_FOR_EACH_VARIANT(v)
    {
        forced_ops force(v.ops);
        std::vector<mp_limb> scratch(p521_scratch_words());
        for (int t = 0; t < 12; t++) {
            const limbs k = random_words(rng, 521), u1 = random_words(rng, 521),
                        u2 = random_words(rng, 521), kq = random_words(rng, 521);
            // [k]G.
            point_ptr r(EC_POINT_new(g));
            ASSERT_TRUE(EC_POINT_mul(g, r.get(), to_bn(k).get(), nullptr, nullptr, nullptr));
            limbs ours(P521_POINT_LIMBS);
            p521_mul_fixed(ours.data(), k.data(), scratch.data());
            EXPECT_EQ(affine_hex(ours.data()), affine(g, r.get())) << v.name << " [k]G";
            // A random point Q = [kq]G, then [k]Q.
            point_ptr q(EC_POINT_new(g));
            ASSERT_TRUE(EC_POINT_mul(g, q.get(), to_bn(kq).get(), nullptr, nullptr, nullptr));
            const std::string qh = affine(g, q.get());
            limbs qw = words(qh.substr(0, qh.find(' '))), qy = words(qh.substr(qh.find(' ') + 1));
            qw.insert(qw.end(), qy.begin(), qy.end());
            ASSERT_TRUE(EC_POINT_mul(g, r.get(), nullptr, q.get(), to_bn(k).get(), nullptr));
            p521_mul_var(ours.data(), k.data(), qw.data(), nullptr, scratch.data());
            EXPECT_EQ(affine_hex(ours.data()), affine(g, r.get())) << v.name << " [k]P";
            // [u1]G + [u2]Q.
            ASSERT_TRUE(
                EC_POINT_mul(g, r.get(), to_bn(u1).get(), q.get(), to_bn(u2).get(), nullptr));
            p521_muladd(ours.data(), u1.data(), u2.data(), qw.data());
            EXPECT_EQ(affine_hex(ours.data()), affine(g, r.get())) << v.name << " muladd";
        }
    }
}

}  // namespace

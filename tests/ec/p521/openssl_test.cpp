// P-521 entries against OpenSSL's EC_POINT_mul on secp521r1 for random
// scalars and points.
#include "tests/ec/openssl_ec.h"
#include "tests/ec/p521/p521_util.h"

#include <gtest/gtest.h>
#include <openssl/obj_mac.h>

#include <memory>
#include <random>

namespace {

using namespace p521_test;
using namespace openssl_ec;

// Draws random 521-bit numbers and compares each entry's result with OpenSSL's in affine form,
// since the projective coordinates of one point may differ between the two. The point Q is itself
// computed by OpenSSL as a random multiple of G, so the code under test has no part in making its
// own input. Points cross over as hex text and are cut into 18-word coordinates.
limbs random_words(std::mt19937_64& rng, uint32_t bits)
{
    limbs k(P521_WORDS, 0);
    for (auto& w : k)
        w = (mp_limb)rng();
    // Clears every bit from bits up to 575, the end of the 18 words; with 521, word 16 keeps nine
    // bits and word 17 becomes 0.
    for (uint32_t b = bits; b < 576; b++)
        k[b / 32] &= ~(1u << (b % 32));
    return k;
}

TARN_TEST_EACH_TIER(P521OpenSsl, EntriesAgreeWithEcPointMul, ::p521_test::variants(), v)
{
    group_ptr group(EC_GROUP_new_by_curve_name(NID_secp521r1));
    ASSERT_TRUE(group);
    const EC_GROUP* g = group.get();
    std::mt19937_64 rng(41);
    forced_ops force(v.ops);
    std::vector<mp_limb> scratch(p521_scratch_words());
    for (int t = 0; t < 12; t++) {
        const limbs k = random_words(rng, 521), u1 = random_words(rng, 521),
                    u2 = random_words(rng, 521), kq = random_words(rng, 521);
        // [k]G.
        point_ptr r(TARN_ORACLE_PTR(EC_POINT_new(g)));
        ASSERT_TRUE(EC_POINT_mul(g, r.get(), to_bn(hex(k)).get(), nullptr, nullptr, nullptr));
        limbs ours(P521_POINT_LIMBS);
        p521_mul_fixed(ours.data(), k.data(), scratch.data());
        EXPECT_EQ(affine_hex(ours.data()), affine(g, r.get())) << v.name << " [k]G";
        // A random point Q = [kq]G, then [k]Q.
        point_ptr q(TARN_ORACLE_PTR(EC_POINT_new(g)));
        ASSERT_TRUE(EC_POINT_mul(g, q.get(), to_bn(hex(kq)).get(), nullptr, nullptr, nullptr));
        const std::string qh = affine(g, q.get());
        // affine gives x and y in hex with a space between; the entries take them as 36 words, x
        // first.
        limbs qw = words(qh.substr(0, qh.find(' '))), qy = words(qh.substr(qh.find(' ') + 1));
        qw.insert(qw.end(), qy.begin(), qy.end());
        // A null first scalar drops the generator term, which leaves [k]Q alone.
        ASSERT_TRUE(EC_POINT_mul(g, r.get(), nullptr, q.get(), to_bn(hex(k)).get(), nullptr));
        p521_mul_var(ours.data(), k.data(), qw.data(), nullptr, scratch.data());
        EXPECT_EQ(affine_hex(ours.data()), affine(g, r.get())) << v.name << " [k]P";
        // [u1]G + [u2]Q.
        ASSERT_TRUE(
            EC_POINT_mul(g, r.get(), to_bn(hex(u1)).get(), q.get(), to_bn(hex(u2)).get(), nullptr));
        p521_muladd(ours.data(), u1.data(), u2.data(), qw.data());
        EXPECT_EQ(affine_hex(ours.data()), affine(g, r.get())) << v.name << " muladd";
    }
}

}  // namespace

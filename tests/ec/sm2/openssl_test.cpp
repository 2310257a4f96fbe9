// SM2 entries against OpenSSL's EC_POINT_mul on its SM2 group for random
// scalars and points, and keys made by `openssl genpkey -algorithm SM2`.
#include "tests/ec/openssl_ec.h"
#include "tests/ec/sm2/sm2_util.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <unistd.h>

namespace {

using namespace sm2_test;
using namespace openssl_ec;

struct pkey_free {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

TARN_TEST_EACH_TIER(Sm2OpenSsl, EntriesAgreeWithEcPointMul, ::sm2_test::members(), m)
{
    group_ptr group(EC_GROUP_new_by_curve_name(NID_sm2));
    ASSERT_TRUE(group) << "OpenSSL has no SM2 group";
    const EC_GROUP* g = group.get();
    std::mt19937_64 rng(41);
    forced_ops force(m.ops);
    std::vector<mp_limb> scratch(sm2_scratch_words());
    for (int t = 0; t < 16; t++) {
        const limbs k = random_below(rng, kN), u1 = random_below(rng, kN), u2 = random_below(rng, kN),
                    kq = random_below(rng, kN), blind = random_below(rng, kN);
        point_ptr r(TARN_ORACLE_PTR(EC_POINT_new(g)));
        limbs ours(SM2_POINT_WORDS);
        // [k]G.
        ASSERT_TRUE(EC_POINT_mul(g, r.get(), to_bn(hex(k)).get(), nullptr, nullptr, nullptr));
        sm2_mul_fixed(ours.data(), k.data(), table().data(), scratch.data());
        EXPECT_EQ(affine_hex(ours.data()), openssl_ec::affine(g, r.get())) << m.name << " [k]G";
        // A random point Q = [kq]G, then [k]Q with and without blinding.
        point_ptr q(TARN_ORACLE_PTR(EC_POINT_new(g)));
        ASSERT_TRUE(EC_POINT_mul(g, q.get(), to_bn(hex(kq)).get(), nullptr, nullptr, nullptr));
        const limbs qw = sm2_test::affine(openssl_ec::affine(g, q.get()));
        ASSERT_TRUE(EC_POINT_mul(g, r.get(), nullptr, q.get(), to_bn(hex(k)).get(), nullptr));
        sm2_mul_var(ours.data(), k.data(), qw.data(), nullptr, scratch.data());
        EXPECT_EQ(affine_hex(ours.data()), openssl_ec::affine(g, r.get())) << m.name << " [k]P";
        sm2_mul_var(ours.data(), k.data(), qw.data(), blind.data(), scratch.data());
        EXPECT_EQ(affine_hex(ours.data()), openssl_ec::affine(g, r.get())) << m.name << " [k]P blinded";
        // [u1]G + [u2]Q.
        ASSERT_TRUE(
            EC_POINT_mul(g, r.get(), to_bn(hex(u1)).get(), q.get(), to_bn(hex(u2)).get(), nullptr));
        sm2_muladd(ours.data(), u1.data(), table().data(), u2.data(), qw.data());
        EXPECT_EQ(affine_hex(ours.data()), openssl_ec::affine(g, r.get())) << m.name << " muladd";
    }
}

// d and the public point of keys made by openssl's genpkey: [d]G is the
// public key.
TARN_TEST_EACH_TIER(Sm2OpenSsl, GenpkeyKeysHaveTheirPublicPoint, ::sm2_test::members(), m)
{
    char dir[] = "/tmp/sm2_keys_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string path = std::string(dir) + "/key.pem";
    for (int t = 0; t < 4; t++) {
        const std::string cmd =
            "openssl genpkey -algorithm SM2 -out '" + path + "' 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) {
            unlink(path.c_str());
            rmdir(dir);
            FAIL() << "the oracle failed: " << cmd;
        }
        FILE* f = fopen(path.c_str(), "r");
        ASSERT_TRUE(f);
        std::unique_ptr<EVP_PKEY, pkey_free> key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
        fclose(f);
        ASSERT_TRUE(key);
        BIGNUM* d = nullptr;
        ASSERT_TRUE(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d));
        bn_ptr dp(d);
        uint8_t pub[65];
        size_t len = 0;
        ASSERT_TRUE(EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, pub,
                                                    sizeof pub, &len));
        ASSERT_EQ(len, 65u);
        ASSERT_EQ(pub[0], 4);
        limbs want(16);
        ASSERT_TRUE(mp_from_bytes_be(want.data(), 8, pub + 1, 32));
        ASSERT_TRUE(mp_from_bytes_be(want.data() + 8, 8, pub + 33, 32));
        const limbs dw = words(bn_text(d));
        forced_ops force(m.ops);
        std::vector<mp_limb> scratch(sm2_scratch_words());
        limbs pt(SM2_POINT_WORDS), xy(16);
        sm2_mul_fixed(pt.data(), dw.data(), table().data(), scratch.data());
        ASSERT_TRUE(sm2_point_to_affine(xy.data(), pt.data(), scratch.data()));
        EXPECT_EQ(xy, want) << m.name;
        sm2_mul_var(pt.data(), dw.data(), g_affine().data(), nullptr, scratch.data());
        ASSERT_TRUE(sm2_point_to_affine(xy.data(), pt.data(), scratch.data()));
        EXPECT_EQ(xy, want) << m.name;
        EXPECT_EQ(sm2_point_on_curve(want.data()), 1);
    }
    unlink(path.c_str());
    rmdir(dir);
}

}  // namespace

// SM2 keys made by `openssl genpkey -algorithm SM2` against the entries.
// Random multiples against EC_POINT_mul are in the fixed-curve suite
// (tests/ec/fixed).
#include "tests/ec/openssl_ec.h"
#include "tests/ec/sm2/sm2_util.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

using namespace sm2_test;
using namespace openssl_ec;

// d and the public point of keys made by openssl's genpkey: [d]G is the
// public key.
TARN_TEST_EACH_TIER(Sm2OpenSsl, GenpkeyKeysHaveTheirPublicPoint, ::sm2_test::members(), m)
{
    tarn_test::temp_dir dir("sm2_keys");
    const std::string path = dir.file("key.pem");
    for (int t = 0; t < 4; t++) {
        // Each pass writes a new key over the same path, so the four passes test four different
        // scalars.
        tarn_test::run_oracle("openssl genpkey -algorithm SM2 -out '" + path + "' 2>/dev/null");
        FILE* f = fopen(path.c_str(), "r");
        ASSERT_TRUE(f);
        tarn_test::owner<EVP_PKEY, EVP_PKEY_free> key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
        // Closed before the key is checked, because a failed ASSERT returns from the test at once
        // and would leave the file open.
        fclose(f);
        ASSERT_TRUE(key);
        BIGNUM* d = nullptr;
        ASSERT_TRUE(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d));
        // The call above allocated d because it was passed in as null; dp owns it from here, while
        // the raw pointer is still read below.
        bn_ptr dp(d);
        uint8_t pub[65];
        size_t len = 0;
        ASSERT_TRUE(EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, pub,
                                                    sizeof pub, &len));
        ASSERT_EQ(len, 65u);
        // A leading 4 marks the uncompressed encoding: x in bytes 1 to 32 and y in bytes 33 to 64,
        // both big-endian, 65 bytes in total.
        ASSERT_EQ(pub[0], 4);
        limbs want(16);
        ASSERT_TRUE(mp_from_bytes_be(want.data(), 8, pub + 1, 32));
        ASSERT_TRUE(mp_from_bytes_be(want.data() + 8, 8, pub + 33, 32));
        const limbs dw = words(bn_text(d));
        // Must come before the scratch is sized, since sm2_scratch_words() answers for the table
        // in force.
        forced_ops force(m.ops);
        std::vector<mp_limb> scratch(sm2_scratch_words());
        limbs pt(SM2_POINT_WORDS), xy(16);
        sm2_mul_fixed(pt.data(), dw.data(), table().data(), scratch.data());
        ASSERT_TRUE(sm2_point_to_affine(xy.data(), pt.data(), scratch.data()));
        EXPECT_EQ(xy, want) << m.name;
        // The variable-base path, unblinded and with G as its point, has to reach the same public
        // key.
        sm2_mul_var(pt.data(), dw.data(), g_affine().data(), nullptr, scratch.data());
        ASSERT_TRUE(sm2_point_to_affine(xy.data(), pt.data(), scratch.data()));
        EXPECT_EQ(xy, want) << m.name;
        EXPECT_EQ(sm2_point_on_curve(want.data()), 1);
    }
}

}  // namespace

// Key validation through the handle: RSA and RSA-PSS keys by their own
// checks, RSA-PSS keys also by the size rule of their parameters.
#include "tests/pkey/pkey_util.h"

#include <cerrno>

using namespace pkey_test;

namespace {

TEST(KeyCheck, RsaPrivateAndPublicHandles)
{
    PKEY_NEED_OPENSSL();
    std::string base = openssl_key("check-rsa", "-primes 3 2048");
    private_key k(pkey_private_from_file((base + ".pem").c_str(), false));
    ASSERT_TRUE(k);
    EXPECT_EQ(pkey_private_check(k.get()), 1);
    EXPECT_EQ(pkey_public_check(k.get()), 1);
    public_key pub(pkey_public_from_file((base + ".pub.pem").c_str(), false));
    ASSERT_TRUE(pub);
    EXPECT_EQ(pkey_public_check(pub.get()), 1);

    // A consistent key whose e is composite fails the public check only there.
    auto* rsa = static_cast<rsa_key*>(k->object);
    mp_limb* e = const_cast<mp_limb*>(rsa->e);
    const mp_limb saved = e[0];
    e[0] = 9;
    rsa->e_bits = 4;
    EXPECT_EQ(pkey_public_check(k.get()), 0);
    EXPECT_EQ(pkey_private_check(k.get()), 0);  // e d_i = 1 mod (p_i - 1) fails too
    e[0] = saved;
    rsa->e_bits = 17;
    EXPECT_EQ(pkey_private_check(k.get()), 1);
}

TEST(KeyCheck, RsaPssSizeRule)
{
    PKEY_NEED_OPENSSL();
    private_key k(pkey_private_from_file(openssl_pss_key("check-pss512", 512).c_str(), false));
    ASSERT_TRUE(k);
    ASSERT_EQ(pkey_type_of(k.get()), PKEY_RSA_PSS);
    pss_params& pss = pkey_full_of(k.get())->pss;
    // Unrestricted: the digest counted is MD5's, 16 bytes, in a 64-byte modulus.
    pss.restricted = 0;
    pss.salt_length = 46;
    EXPECT_EQ(pkey_private_check(k.get()), 1);
    EXPECT_EQ(pkey_public_check(k.get()), 1);
    pss.salt_length = 47;
    errno = 0;
    EXPECT_EQ(pkey_private_check(k.get()), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(pkey_public_check(k.get()), 0);
}

TEST(KeyCheck, UnknownTypeIsNotValid)
{
    pkey_full h{};
    h.head.reference_count = 1;
    for (uint32_t type : {0u, 10u, 99u}) {
        h.head.type = type;
        h.head.method = pkey_method_of(type);
        EXPECT_EQ(pkey_private_check(&h.head), 0) << type;
        EXPECT_EQ(pkey_public_check(&h.head), 0) << type;
    }
}

}  // namespace

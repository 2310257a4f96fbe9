// sect233k1 through the key layer with each K-233 tier forced: keys made by
// OpenSSL load, our signatures verify with OpenSSL and theirs with us, and
// ECDH matches `openssl pkeyutl -derive`.
#include "crypto/asn1/asn1.h"
#include "crypto/pkey/ec_internal.h"
#include "tests/ec/k233/k233_tables.h"
#include "tests/pkey/ec_binary_util.h"
#include "tests/pkey/pkey_util.h"

#include <string.h>

using namespace pkey_test;

TEST(EcK233, InteropWithOpenSslPerTier)
{
    PKEY_NEED_OPENSSL();
    const std::string base = temp_dir() + "/k233-tiers", peer = base + "-peer";
    int st = 0;
    openssl("ecparam -name sect233k1 -genkey -noout -out '" + base + ".pem'", &st);
    ASSERT_EQ(st, 0);
    openssl("pkey -in '" + base + ".pem' -pubout -out '" + base + ".pub.pem'", &st);
    ASSERT_EQ(st, 0);
    openssl("ecparam -name sect233k1 -genkey -noout -out '" + peer + ".pem'", &st);
    ASSERT_EQ(st, 0);
    openssl("pkey -in '" + peer + ".pem' -pubout -out '" + peer + ".pub.pem'", &st);
    ASSERT_EQ(st, 0);
    openssl("pkeyutl -derive -inkey '" + base + ".pem' -peerkey '" + peer + ".pub.pem' -out '" +
                peer + ".secret'",
            &st);
    ASSERT_EQ(st, 0);
    const std::string expected = read_file(peer + ".secret");
    // Messages signed by OpenSSL with the hash's id in the key layer.
    struct signed_msg {
        int32_t hash;
        std::string name, msg, path, theirs;
    };
    std::vector<signed_msg> msgs = {{9, "sha1", "K-233 message one", "", ""},
                                    {11, "sha256", "K-233 message", "", ""},
                                    {13, "sha512", "K-233 message three", "", ""}};
    for (signed_msg& m : msgs) {
        m.path = write_file("k233-msg-" + m.name, m.msg);
        openssl("dgst -" + m.name + " -sign '" + base + ".pem' -out '" + base + ".theirs' '" +
                    m.path + "'",
                &st);
        ASSERT_EQ(st, 0);
        m.theirs = read_file(base + ".theirs");
    }

    for (const k233_test::table_row& t : k233_test::all_tables) {
        K233_SKIP_TIER_IF_MISSING(t)
        SCOPED_TRACE(t.name);
        k233_test::force_tier force(t.ops);
        private_key k(pkey_private_from_file((base + ".pem").c_str(), true));
        ASSERT_TRUE(k) << "errno " << errno;
        public_key pub(pkey_public_from_file((base + ".pub.pem").c_str(), true));
        ASSERT_TRUE(pub);
        const auto* priv = static_cast<const ec_private_key*>(k->object);
        const auto* q = static_cast<const ec_public_key*>(pub->object);
        EXPECT_EQ(memcmp(priv->point, q->point, 16 * sizeof(mp_limb)), 0);

        for (const signed_msg& m : msgs) {
            SCOPED_TRACE(m.name);
            const uint32_t n = uint32_t(m.msg.size());
            buffer der(pkey_sign(k.get(), m.hash, m.msg.data(), n, 0));
            ASSERT_TRUE(der);
            const std::string sig_path = write_file("k233-sig", str(der.get()));
            openssl("dgst -" + m.name + " -verify '" + base + ".pub.pem' -signature '" + sig_path +
                        "' '" + m.path + "'",
                    &st);
            EXPECT_EQ(st, 0) << "ours, checked by openssl";
            EXPECT_TRUE(pkey_verify(pub.get(), m.hash, m.msg.data(), n, der->data, der->length, 0));
            EXPECT_FALSE(
                pkey_verify(pub.get(), m.hash, m.msg.data(), n - 1, der->data, der->length, 0));
            EXPECT_TRUE(pkey_verify(pub.get(), m.hash, m.msg.data(), n, m.theirs.data(),
                                    uint32_t(m.theirs.size()), 0))
                << "theirs, checked by us";
            EXPECT_FALSE(pkey_verify(pub.get(), m.hash, m.msg.data(), n - 1, m.theirs.data(),
                                     uint32_t(m.theirs.size()), 0));
        }

        public_key other(pkey_public_from_file((peer + ".pub.pem").c_str(), true));
        ASSERT_TRUE(other);
        for (bool randomise : {false, true}) {
            uint8_t out[EC_MAX_BYTES];
            ASSERT_TRUE(ecdh_shared_secret(out, priv,
                                           static_cast<const ec_public_key*>(other->object),
                                           randomise));
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), expected.size()), expected);
        }
    }
}

// A zero result of the double-scalar slot (here the sum at infinity on the
// subgroup path) fails verification for any r, in every tier.
TEST(EcK233, ZeroSumFailsVerification)
{
    expect_zero_sum_fails(OID_SECT233K1, k233_base_point, k233_test::all_tables, k233_ops_slot);
}

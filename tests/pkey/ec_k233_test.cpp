// sect233k1 through the key layer with each K-233 tier forced: keys made by
// OpenSSL load, our signatures verify with OpenSSL and theirs with us, and
// ECDH matches `openssl pkeyutl -derive`.
#include "crypto/asn1/asn1.h"
#include "crypto/ec/k233/internal.h"
#include "crypto/mp/mp.h"
#include "crypto/pkey/ec_internal.h"
#include "tests/pkey/pkey_util.h"
#include "tests/support/cpu.h"

#include <string.h>
#include <vector>

using namespace pkey_test;

namespace {

struct k233_tier {
    const char* name;
    const binary_curve_ops* ops;
    std::initializer_list<cpu_feature> needs;
};

const k233_tier k233_tiers[] = {
    {"generic", &k233_ops_generic, {}},
    {"sse41", &k233_ops_sse41, {CPU_SSE41, CPU_PCLMUL}},
    {"avx", &k233_ops_avx, {CPU_AVX, CPU_PCLMUL}},
    {"avx2", &k233_ops_avx2, {CPU_AVX2, CPU_PCLMUL, CPU_VPCLMUL}},
    {"avx512", &k233_ops_avx512, {CPU_AVX512F, CPU_AVX512VL, CPU_PCLMUL, CPU_VPCLMUL}},
};

// Whether the machine runs the tier (said on the output when not).
bool runnable(const k233_tier& t)
{
    for (cpu_feature f : t.needs)
        if (!tarn_test::machine_has(f)) {
            std::cout << "tier " << t.name << " not run: not supported by this processor\n";
            return false;
        }
    return true;
}

}  // namespace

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
    const std::string msg = "K-233 message";
    const std::string msg_path = write_file("k233-msg", msg);
    openssl("dgst -sha256 -sign '" + base + ".pem' -out '" + base + ".theirs' '" + msg_path + "'",
            &st);
    ASSERT_EQ(st, 0);
    const std::string theirs = read_file(base + ".theirs");

    for (const k233_tier& t : k233_tiers) {
        if (!runnable(t))
            continue;
        SCOPED_TRACE(t.name);
        tarn_test::slot_override<const binary_curve_ops> force(k233_ops_slot, t.ops);
        private_key k(pkey_private_from_file((base + ".pem").c_str(), true));
        ASSERT_TRUE(k) << "errno " << errno;
        public_key pub(pkey_public_from_file((base + ".pub.pem").c_str(), true));
        ASSERT_TRUE(pub);
        const auto* priv = static_cast<const ec_private_key*>(k->object);
        const auto* q = static_cast<const ec_public_key*>(pub->object);
        EXPECT_EQ(memcmp(priv->point, q->point, 16 * sizeof(mp_limb)), 0);

        buffer der(pkey_sign(k.get(), 11, msg.data(), uint32_t(msg.size()), 0));
        ASSERT_TRUE(der);
        const std::string sig_path = write_file("k233-sig", str(der.get()));
        openssl("dgst -sha256 -verify '" + base + ".pub.pem' -signature '" + sig_path + "' '" +
                    msg_path + "'",
                &st);
        EXPECT_EQ(st, 0) << "ours, checked by openssl";
        EXPECT_TRUE(pkey_verify(pub.get(), 11, msg.data(), uint32_t(msg.size()), der->data,
                                der->length, 0));
        EXPECT_FALSE(pkey_verify(pub.get(), 11, msg.data(), uint32_t(msg.size()) - 1, der->data,
                                 der->length, 0));
        EXPECT_TRUE(pkey_verify(pub.get(), 11, msg.data(), uint32_t(msg.size()), theirs.data(),
                                uint32_t(theirs.size()), 0))
            << "theirs, checked by us";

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

// A public key outside the prime-order subgroup, loaded without the check,
// takes slot 7's other path: the signature whose sum [u1]G + [u2]Q is the
// point of order 2 (24 zero words) fails, and one whose sum is 3G passes, on
// every tier.
TEST(EcK233, VerificationWithAKeyOfOrderTwiceN)
{
    const ec_curve_record* curve = nullptr;
    for (const ec_curve_record& c : ec_curve_table)
        if (strcmp(oid_name(c.id), "sect233k1") == 0)
            curve = &c;
    ASSERT_TRUE(curve);
    const oid_entry* oid = oid_entry_by_id(curve->id);
    ASSERT_TRUE(oid);
    // Q = G + (0, 1) and 3G, through the generic code.
    std::vector<uint32_t> scratch(K233_GENERIC_SCRATCH_MAX);
    const uint32_t one[8] = {1}, three[8] = {3}, t2[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
    uint32_t proj[24], q[16], g3[16];
    k233_muladd_generic(proj, one, one, t2);
    ASSERT_TRUE(k233_point_to_affine_generic(q, proj, scratch.data()));
    k233_mul_fixed_generic(proj, three, scratch.data());
    ASSERT_TRUE(k233_point_to_affine_generic(g3, proj, scratch.data()));
    uint8_t enc[61] = {0x04};
    ASSERT_TRUE(mp_to_bytes_be(enc + 1, 30, q, 8));
    ASSERT_TRUE(mp_to_bytes_be(enc + 31, 30, q + 8, 8));
    const ec_public_components pc{oid->contents, enc, oid->length, sizeof enc};
    ec_public_key* key = ec_public_from_bytes(&pc, false, 0);
    ASSERT_TRUE(key) << "errno " << errno;
    EXPECT_FALSE(ec_public_check(key));

    // SHA-256 digests: e is the digest's top 232 bits, bytes 0 to 28.
    uint32_t n[9] = {};
    memcpy(n, k233_order, 32);
    // u1 = e/s = -1, u2 = r/s = 1: the sum is -G + Q = (0, 1).
    uint8_t digest_t2[32] = {}, r_t2[29], s_t2[29];
    digest_t2[28] = 5;
    uint32_t v[9];
    memcpy(v, n, sizeof v);
    v[0] -= 5;
    ASSERT_TRUE(mp_to_bytes_be(r_t2, 29, v, 8));
    memcpy(s_t2, r_t2, 29);
    // u2 = 2, u1 = 1: the sum is G + 2Q = 3G; r = x(3G) mod n, s = r/2,
    // e = s.
    uint32_t x9[9] = {}, r[9], s[9];
    memcpy(x9, g3, 32);
    mp_mod(r, x9, 9, n, 8);
    r[8] = 0;
    if (r[0] & 1)
        (void)mp_add(r, r, n, 9);
    for (int i = 0; i < 9; i++)
        s[i] = r[i] >> 1 | (i < 8 ? r[i + 1] << 31 : 0);
    mp_mod(r, x9, 9, n, 8);
    uint8_t digest_3g[32] = {}, r_3g[29], s_3g[29];
    ASSERT_TRUE(mp_to_bytes_be(digest_3g, 29, s, 8));
    ASSERT_TRUE(mp_to_bytes_be(r_3g, 29, r, 8));
    ASSERT_TRUE(mp_to_bytes_be(s_3g, 29, s, 8));

    for (const k233_tier& t : k233_tiers) {
        if (!runnable(t))
            continue;
        SCOPED_TRACE(t.name);
        tarn_test::slot_override<const binary_curve_ops> force(k233_ops_slot, t.ops);
        EXPECT_FALSE(ecdsa_verify_digest(r_t2, s_t2, 11, digest_t2, 32, key));
        EXPECT_TRUE(ecdsa_verify_digest(r_3g, s_3g, 11, digest_3g, 32, key));
        digest_3g[0] ^= 1;
        EXPECT_FALSE(ecdsa_verify_digest(r_3g, s_3g, 11, digest_3g, 32, key));
        digest_3g[0] ^= 1;
        if (t.ops != &k233_ops_generic) {
            uint32_t u1[8], u2[8] = {1}, out[24];
            memcpy(u1, n, 32);
            u1[0] -= 1;
            t.ops->muladd(out, u1, u2, q);
            EXPECT_EQ(std::vector<uint32_t>(out, out + 24), std::vector<uint32_t>(24, 0));
        }
    }
    ec_key_free(key, 0, false);
}

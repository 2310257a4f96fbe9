// sect233k1 through the key layer with each K-233 tier forced: keys made by
// OpenSSL load, our signatures verify with OpenSSL and theirs with us, ECDH
// matches `openssl pkeyutl -derive`, and the curve's own point codec gives
// OpenSSL's encodings and the generic binary codec's results.
#include "crypto/asn1/asn1.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/ec/registry/registry.h"
#include "tests/ec/k233/k233_tables.h"
#include "tests/pkey/ec/ec_binary_util.h"
#include "tests/pkey/openssl_evp.h"
#include "tests/pkey/pkey_util.h"
#include "tests/support/each_tier.h"

#include <string.h>
#include <utility>
#include <vector>

using namespace pkey_test;

TARN_TEST_EACH_TIER(EcK233, InteropWithOpenSslPerTier, k233_test::all_tables, t)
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
    const evp_oracle::evp_key their_key = evp_oracle::read_key(base + ".pem");
    const evp_oracle::evp_key their_pub = evp_oracle::read_key(base + ".pub.pem", true);
    const std::string expected = evp_oracle::derive(
        their_key.get(), evp_oracle::read_key(peer + ".pub.pem", true).get());
    ASSERT_EQ(expected.size(), 30u) << "OpenSSL's secret";
    // Messages signed by OpenSSL with the hash's id in the key layer.
    struct signed_msg {
        int32_t hash;
        std::string name, msg, theirs;
    };
    std::vector<signed_msg> msgs = {{9, "sha1", "K-233 message one", ""},
                                    {11, "sha256", "K-233 message", ""},
                                    {13, "sha512", "K-233 message three", ""}};
    for (signed_msg& m : msgs)
        m.theirs = evp_oracle::sign(their_key.get(), m.name, m.msg);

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
        EXPECT_TRUE(evp_oracle::verifies(their_pub.get(), m.name, m.msg, str(der.get())))
            << "ours, checked by OpenSSL";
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

namespace {

using tarn_test::hex;

std::string str_of(const bytes& b) { return std::string(b.begin(), b.end()); }

// The SubjectPublicKeyInfo of a sect233k1 point encoding.
bytes k233_spki(const bytes& point)
{
    bytes bits = {0x00};
    bits.insert(bits.end(), point.begin(), point.end());
    return der_sequence({der_sequence({tlv(0x06, {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01}),
                                       tlv(0x06, {0x2B, 0x81, 0x04, 0x00, 0x1A})}),
                         tlv(0x03, bits)});
}

const char* const k233_forms[3] = {"compressed", "uncompressed", "hybrid"};
const uint32_t k233_lengths[3] = {31, 61, 61};

// A key of d = 1..8 (SEC 1 DER) with OpenSSL's public key of it in each form:
// its SubjectPublicKeyInfo and the point encoding that ends it.
struct k233_key_points {
    bytes sec1;
    std::string spki[3];
    bytes point[3];  // by our form number
};

// The same for every tier row: OpenSSL is asked once a process; a failed
// call throws, which fails the row.
const std::vector<k233_key_points>& openssl_k233_points()
{
    static std::vector<k233_key_points> keys;
    if (!keys.empty())
        return keys;
    std::vector<k233_key_points> made;
    for (uint8_t d = 1; d <= 8; d++) {
        bytes scalar(29, 0);
        scalar[28] = d;
        k233_key_points k;
        k.sec1 = der_sequence({der_integer({1}), tlv(0x04, scalar),
                               tlv(0xA0, tlv(0x06, {0x2B, 0x81, 0x04, 0x00, 0x1A}))});
        const evp_oracle::evp_key theirs =
            evp_oracle::decode_key(str_of(k.sec1), false, "K-233 d = " + std::to_string(d));
        for (int f = 0; f < 3; f++) {
            k.spki[f] = evp_oracle::spki_der(theirs.get(), k233_forms[f]);
            tarn_test::oracle_require(k.spki[f].size() >= k233_lengths[f], "openssl's public key");
            k.point[f] = bytes(k.spki[f].end() - k233_lengths[f], k.spki[f].end());
        }
        made.push_back(k);
    }
    keys = made;
    return keys;
}

}  // namespace

// The method table decodes and encodes through the curve's own codec. For
// the public keys of d = 1..8 that OpenSSL computes, in its compressed,
// uncompressed and hybrid forms: each decodes to our key of d, and our
// encoding in each form is OpenSSL's. On those and on broken encodings the
// K-233 codec answers as the generic binary codec does, in every tier.
TARN_TEST_EACH_TIER(EcK233, PointCodecMatchesOpenSslAndTheGenericCodec, k233_test::all_tables, t)
{
    PKEY_NEED_OPENSSL();
    const ec_curve_record* curve = ec_curve_by_id(OID_SECT233K1);
    ASSERT_TRUE(curve);
    const ec_context* ctx = ec_context_for_key(curve);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->methods->decode_point, &ec_k233_point_decode);
    EXPECT_EQ(ctx->methods->encode_point, &ec_k233_point_encode);
    const char* const forms[3] = {k233_forms[0], k233_forms[1], k233_forms[2]};
    const uint32_t lengths[3] = {k233_lengths[0], k233_lengths[1], k233_lengths[2]};
    const std::vector<k233_key_points>& keys = openssl_k233_points();
    int y_bits[2] = {};
    for (const k233_key_points& k : keys) {
        for (int f = 0; f < 3; f++)
            ASSERT_EQ(str_of(k233_spki(k.point[f])), k.spki[f]) << forms[f];
        y_bits[k.point[0][0] & 1]++;
    }
    ASSERT_TRUE(y_bits[0] && y_bits[1]) << "both compressed y bits are among the keys";

    // Broken encodings of the first key's point.
    const bytes& c = keys[0].point[0];
    const bytes& u = keys[0].point[1];
    const bytes& h = keys[0].point[2];
    std::vector<std::pair<std::string, bytes>> broken = {
        {"y with its last bit flipped", u},
        {"hybrid with the other y bit", h},
        {"x above 233 bits, compressed", c},
        {"x above 233 bits, uncompressed", u},
        {"compressed x = 0 with y bit 1", bytes(31, 0)},
        {"compressed, 30 octets", bytes(c.begin(), c.end() - 1)},
        {"uncompressed, 62 octets", u},
        {"prefix 05", u},
        {"the point at infinity", {0x00}},
    };
    broken[0].second[60] ^= 1;
    broken[1].second[0] ^= 1;
    broken[2].second[1] |= 0x02;
    broken[3].second[1] |= 0x02;
    broken[4].second[0] = 0x03;
    broken[6].second.push_back(0);
    broken[7].second[0] = 0x05;
    // An x with no point: the generic code's decompression finds none.
    bytes no_point(31, 0);
    no_point[0] = 0x02;
    mp_limb xy[16], x[8] = {};
    for (x[0] = 2; ec2m_point_decompress(xy, x, 0, ec_binary_curve(ctx)); x[0]++) {
    }
    ASSERT_TRUE(mp_to_bytes_be(no_point.data() + 1, 30, x, 8));
    broken.push_back({"an x with no point", no_point});

    SCOPED_TRACE(t.name);
    k233_test::force_tier force(t.ops);
    for (const k233_key_points& k : keys) {
        private_key own(pkey_private_from_memory(k.sec1.data(), uint32_t(k.sec1.size()), true));
        ASSERT_TRUE(own) << "errno " << errno;
        const auto* q = static_cast<const ec_public_key*>(own->object);
        for (uint32_t f = 0; f < 3; f++) {
            SCOPED_TRACE(forms[f]);
            const bytes spki = k233_spki(k.point[f]);
            public_key theirs(pkey_public_from_memory(spki.data(), uint32_t(spki.size()), true));
            ASSERT_TRUE(theirs) << "errno " << errno;
            EXPECT_TRUE(pkey_public_equal(theirs.get(), own.get()));
            uint8_t ours[61], generic[61];
            ec_k233_point_encode(ours, q->point, ctx, f);
            ec_binary_point_encode(generic, q->point, ctx, f);
            EXPECT_EQ(hex(ours, lengths[f]), hex(k.point[f]));
            EXPECT_EQ(hex(generic, lengths[f]), hex(k.point[f]));
            mp_limb a[16] = {}, b[16] = {};
            EXPECT_TRUE(ec_k233_point_decode(a, k.point[f].data(), lengths[f], ctx));
            EXPECT_TRUE(ec_binary_point_decode(b, k.point[f].data(), lengths[f], ctx));
            EXPECT_EQ(memcmp(a, q->point, sizeof a), 0);
            EXPECT_EQ(memcmp(b, q->point, sizeof b), 0);
        }
    }
    for (const auto& [what, enc] : broken) {
        SCOPED_TRACE(what);
        mp_limb a[16] = {};
        EXPECT_FALSE(ec_k233_point_decode(a, enc.data(), uint32_t(enc.size()), ctx));
        EXPECT_FALSE(ec_binary_point_decode(a, enc.data(), uint32_t(enc.size()), ctx));
        const bytes spki = k233_spki(enc);
        for (bool check : {false, true}) {
            errno = 0;
            EXPECT_EQ(pkey_public_from_memory(spki.data(), uint32_t(spki.size()), check), nullptr);
            EXPECT_EQ(errno, EINVAL);
        }
    }
    // x = 0, y bit 0: the point (0, 1) of order 2, outside the subgroup.
    bytes order_two(31, 0);
    order_two[0] = 0x02;
    mp_limb a[16] = {}, b[16] = {};
    EXPECT_TRUE(ec_k233_point_decode(a, order_two.data(), 31, ctx));
    EXPECT_TRUE(ec_binary_point_decode(b, order_two.data(), 31, ctx));
    EXPECT_EQ(memcmp(a, b, sizeof a), 0);
    const bytes spki = k233_spki(order_two);
    public_key loose(pkey_public_from_memory(spki.data(), uint32_t(spki.size()), false));
    EXPECT_TRUE(loose);
    errno = 0;
    EXPECT_EQ(pkey_public_from_memory(spki.data(), uint32_t(spki.size()), true), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

// A zero result of the double-scalar slot (here the sum at infinity on the
// subgroup path) fails verification for any r, in every tier.
TARN_TEST_EACH_TIER(EcK233, ZeroSumFailsVerification, k233_test::all_tables, t)
{
    expect_zero_sum_fails(OID_SECT233K1, k233_base_point, t, k233_ops_slot);
}

// A public key outside the prime-order subgroup, loaded without the check,
// takes slot 7's other path: the signature whose sum [u1]G + [u2]Q is the
// point of order 2 (24 zero words) fails, and one whose sum is 3G passes, on
// every tier.
TARN_TEST_EACH_TIER(EcK233, VerificationWithAKeyOfOrderTwiceN, k233_test::all_tables, t)
{
    const ec_curve_record* curve = ec_curve_by_id(OID_SECT233K1);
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

    SCOPED_TRACE(t.name);
    k233_test::force_tier force(t.ops);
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
    ec_key_free(key, 0, false);
}

// Binary curves through the key layer: contexts, the point codec, keys made
// by OpenSSL, ECDSA both ways and ECDH against `openssl pkeyutl -derive`.
#include "crypto/asn1/asn1.h"
#include "crypto/pkey/ec/internal.h"
#include "crypto/ec/registry/registry.h"
#include "tests/pkey/openssl_evp.h"
#include "tests/pkey/pkey_util.h"

#include <errno.h>
#include <string.h>

using namespace pkey_test;

namespace {

// Tests the binary curves at two levels: the methods of a curve's context (codec, scalar
// multiplication, subgroup check) and the key functions for signing, verifying and ECDH. Curves
// come from a walk over ec_curve_table or by name through the lookup here, which returns the
// table's own record, or null after recording a failure. The interop test has the openssl command
// write key files, loads them with both our loader and the EVP oracle, and compares what the two
// make of them. The generated-key test needs no outside program and checks our own keys against
// each other.
const ec_curve_record* binary_curve(const char* name)
{
    for (const ec_curve_record& c : ec_curve_table)
        if (strcmp(oid_name(c.id), name) == 0)
            return &c;
    // ADD_FAILURE marks the test as failed but does not return, and the ASSERT macros cannot be
    // used in a function that returns a value.
    ADD_FAILURE() << name;
    return nullptr;
}

// A key pair made by openssl: <base>.pem (SEC 1), .pub.pem, .pubc.pem
// (compressed point), .p8.der; and a peer, <base>-peer.pem and .pub.pem.
std::string openssl_binary_key(const std::string& curve)
{
    const std::string base = temp_dir() + "/ec2m-" + curve;
    const std::string peer = base + "-peer";
    const std::string cmd =
        "openssl ecparam -name " + curve + " -genkey -noout -out '" + base + ".pem' && " +
        "openssl pkey -in '" + base + ".pem' -pubout -out '" + base + ".pub.pem' && " +
        "openssl ec -in '" + base + ".pem' -pubout -conv_form compressed -out '" + base +
        ".pubc.pem' && openssl pkey -in '" + base + ".pem' -outform DER -out '" + base +
        ".p8.der' && openssl ecparam -name " + curve + " -genkey -noout -out '" + peer +
        ".pem' && openssl pkey -in '" + peer + ".pem' -pubout -out '" + peer + ".pub.pem'";
    int st = 0;
    // The parentheses make the redirection cover the whole chain; without them it would silence
    // just the last command.
    run_command("(" + cmd + ") 2>/dev/null", &st);
    // The path is returned even after a failure, and the callers' own assertions on the loaded
    // keys then stop the test.
    EXPECT_EQ(st, 0) << cmd;
    return base;
}

}  // namespace

TEST(EcBinary, EveryNamedCurveBuildsAndRoundTripsItsBasePoint)
{
    for (const ec_curve_record& rec : ec_curve_table) {
        // The cast to ec_binary_context below is valid for binary fields alone, so other records
        // must be skipped first.
        if (rec.field_type != EC_FIELD_BINARY)
            continue;
        const char* name = oid_name(rec.id);
        const ec_context* ctx = ec_context_get(&rec);
        ASSERT_TRUE(ctx) << name << " errno " << errno;
        EXPECT_EQ(ctx->field_bits, ec_curve_field_bits(&rec)) << name;
        const auto* bc = reinterpret_cast<const ec_binary_context*>(ctx);
        const uint32_t w = ctx->field_words, b = ec_field_bytes(ctx);
        // The top set bit of bound must be bit field_bits - 1. For 233 bits, w is 8 and the shift
        // is 232 % 32 = 8, so bound[7] has to lie between 0x100 and 0x1ff.
        EXPECT_EQ(ctx->bound[w - 1] >> ((ctx->field_bits - 1) % 32), 1u) << name;
        for (uint32_t form : {0u, 1u, 2u}) {
            uint8_t enc[1 + 2 * EC_MAX_BYTES];
            ctx->methods->encode_point(enc, bc->g, ctx, form);
            // Compressed is the lead byte and x, the other two forms add y: 31 and 61 bytes for a
            // 233-bit field.
            const uint32_t len = form == 0 ? 1 + b : 1 + 2 * b;
            mp_limb back[2 * EC_MAX_WORDS] = {};
            ASSERT_TRUE(ctx->methods->decode_point(back, enc, len, ctx)) << name << form;
            EXPECT_EQ(memcmp(back, bc->g, 2 * w * sizeof(mp_limb)), 0) << name << form;
            // The other y bit gives -G, or nothing for the hybrid form.
            enc[0] ^= 1;
            const bool other = ctx->methods->decode_point(back, enc, len, ctx);
            // Form 1 must fail as well: its lead byte goes from 0x04 to 0x05, which is no point
            // format.
            EXPECT_EQ(other, form == 0) << name << form;
        }
        // [n - 1]G = -G through the slots, and the subgroup check holds for G.
        std::vector<mp_limb> scratch(ctx->methods->scratch_words(ctx) + 4);
        mp_limb k[EC_MAX_ORDER_WORDS], p[2 * EC_MAX_WORDS];
        memcpy(k, ctx->order.modulus, ctx->order.words * sizeof(mp_limb));
        // The order is an odd prime and k[0] is its lowest word, so taking 1 away cannot borrow
        // from the next word.
        k[0] -= 1;
        ASSERT_TRUE(ctx->methods->mul_g(p, k, ctx, scratch.data())) << name;
        // Only x is compared, since on a binary curve -(x, y) is (x, x + y) and so -G shares its x
        // with G.
        EXPECT_EQ(memcmp(p, bc->g, w * sizeof(mp_limb)), 0) << name;
        // [n]G is the point at infinity, which has no affine coordinates; the slot reports it by
        // returning false.
        EXPECT_FALSE(ctx->methods->mul_point(p, ctx->order.modulus, bc->g, nullptr, ctx,
                                             scratch.data()))
            << name;
        EXPECT_TRUE(ctx->methods->check_subgroup(bc->g, rec.cofactor, ctx)) << name;
    }
}

TEST(EcBinary, CodecRejections)
{
    const ec_context* ctx = ec_context_get(binary_curve("sect233k1"));
    ASSERT_TRUE(ctx);
    const uint32_t b = ec_field_bytes(ctx);
    EXPECT_EQ(b, 30u);
    const auto* bc = reinterpret_cast<const ec_binary_context*>(ctx);
    uint8_t enc[1 + 2 * 30];
    ctx->methods->encode_point(enc, bc->g, ctx, 1);
    mp_limb p[16];
    EXPECT_FALSE(ctx->methods->decode_point(p, enc, 1 + b, ctx));  // 0x04 at compressed length
    enc[0] = 0x02;
    // The reverse mismatch: a compressed lead byte on an encoding long enough for x and y.
    EXPECT_FALSE(ctx->methods->decode_point(p, enc, 1 + 2 * b, ctx));
    enc[0] = 0x04;
    // The lead byte is valid again, so x alone is wrong now. enc[1] is the top byte of x and holds
    // bits 232 to 239, while a field element ends at bit 232. The decoder must refuse such an x
    // and not reduce it.
    enc[1] |= 0x02;  // bit 233 of x
    EXPECT_FALSE(ctx->methods->decode_point(p, enc, 1 + 2 * b, ctx));
    const uint8_t infinity = 0;
    // A single zero byte is the standard encoding of infinity, which cannot serve as a public key.
    EXPECT_FALSE(ctx->methods->decode_point(p, &infinity, 1, ctx));
    // x = 0 compressed: (0, 1) with bit 0, nothing with bit 1.
    uint8_t zero[31] = {0x02};
    // With x = 0 the curve equation leaves y^2 = b, and b is 1 here. That has a single root, so
    // there is no second point for bit 1 to select.
    EXPECT_TRUE(ctx->methods->decode_point(p, zero, 31, ctx));
    zero[0] = 0x03;
    EXPECT_FALSE(ctx->methods->decode_point(p, zero, 31, ctx));
    // The point of order 2 fails the subgroup check (cofactor 4).
    mp_limb t2[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
    // Words 0 to 7 are x and words 8 to 15 are y, so t2 is (0, 1). Its negative is (0, 0 + 1), the
    // point itself, hence order 2.
    EXPECT_FALSE(ctx->methods->check_subgroup(t2, 4, ctx));
    // c2pnb176w1 (cofactor 65390) takes [n]P: G passes, G + (0, sqrt b) fails.
    const ec_context* c176 = ec_context_get(binary_curve("c2pnb176w1"));
    ASSERT_TRUE(c176);
    const auto* b176 = reinterpret_cast<const ec_binary_context*>(c176);
    EXPECT_TRUE(c176->methods->check_subgroup(b176->g, 65390, c176));
    mp_limb x0[6] = {}, t[12];
    // x = 0 with y bit 0 decompresses to (0, sqrt b), the point of order 2. It is checked by
    // itself: as n is odd, [n]t is t again and not infinity. The 176-bit field takes 6 words, so t
    // has room for 12.
    ASSERT_TRUE(ec2m_point_decompress(t, x0, 0, &b176->curve));
    EXPECT_FALSE(c176->methods->check_subgroup(t, 65390, c176));
}

TEST(EcBinary, InteropWithOpenSsl)
{
    PKEY_NEED_OPENSSL();
    struct row {
        const char* curve;
        // The key layer's number for the hash. It must mean the same function as digest, the name
        // OpenSSL is given, or no signature would cross-verify.
        int32_t hash;
        const char* digest;
    } rows[] = {{"sect163k1", 9, "sha1"},    {"sect233r1", 11, "sha256"},
                {"sect233k1", 10, "sha224"}, {"sect283k1", 11, "sha256"},
                {"sect409r1", 12, "sha384"}, {"sect571r1", 13, "sha512"},
                {"c2pnb163v1", 11, "sha256"}, {"c2tnb191v1", 11, "sha256"}};
    for (const row& r : rows) {
        const std::string base = openssl_binary_key(r.curve);
        private_key k(pkey_private_from_file((base + ".pem").c_str(), true));
        ASSERT_TRUE(k) << r.curve << " errno " << errno;
        // The same private key in its other container, PKCS #8 in DER; that it loads is all that
        // is asked of it.
        private_key k8(pkey_private_from_file((base + ".p8.der").c_str(), true));
        ASSERT_TRUE(k8) << r.curve;
        public_key pub(pkey_public_from_file((base + ".pub.pem").c_str(), true));
        ASSERT_TRUE(pub) << r.curve;
        public_key pubc(pkey_public_from_file((base + ".pubc.pem").c_str(), true));
        ASSERT_TRUE(pubc) << r.curve;
        const auto* priv = static_cast<const ec_private_key*>(k->object);
        const auto* q = static_cast<const ec_public_key*>(pub->object);
        const uint32_t w = ec_context_of(q->curve)->field_words;
        // The public point held by the private key must equal the one in OpenSSL's public key
        // file, and so must the point recovered from the compressed file below.
        EXPECT_EQ(memcmp(priv->point, q->point, 2 * w * sizeof(mp_limb)), 0) << r.curve;
        EXPECT_EQ(memcmp(static_cast<const ec_public_key*>(pubc->object)->point, q->point,
                         2 * w * sizeof(mp_limb)),
                  0)
            << r.curve;
        const evp_oracle::evp_key their_key = evp_oracle::read_key(base + ".pem");
        const evp_oracle::evp_key their_pub = evp_oracle::read_key(base + ".pub.pem", true);
        for (int i = 0; i < 2; i++) {
            const std::string msg = "binary message " + std::to_string(i);
            buffer der(pkey_sign(k.get(), r.hash, msg.data(), uint32_t(msg.size()), 0));
            ASSERT_TRUE(der) << r.curve;
            EXPECT_TRUE(evp_oracle::verifies(their_pub.get(), r.digest, msg, str(der.get())))
                << r.curve << " ours, checked by OpenSSL";
            EXPECT_TRUE(pkey_verify(pub.get(), r.hash, msg.data(), uint32_t(msg.size()),
                                    der->data, der->length, 0));
            // One byte less of the message must break the signature, so that a verifier accepting
            // everything would be caught.
            EXPECT_FALSE(pkey_verify(pub.get(), r.hash, msg.data(), uint32_t(msg.size()) - 1,
                                     der->data, der->length, 0));
            const std::string theirs = evp_oracle::sign(their_key.get(), r.digest, msg);
            EXPECT_TRUE(pkey_verify(pub.get(), r.hash, msg.data(), uint32_t(msg.size()),
                                    theirs.data(), uint32_t(theirs.size()), 0))
                << r.curve << " theirs, checked by us";
        }
        public_key peer(pkey_public_from_file((base + "-peer.pub.pem").c_str(), true));
        ASSERT_TRUE(peer) << r.curve;
        const std::string expected = evp_oracle::derive(
            their_key.get(), evp_oracle::read_key(base + "-peer.pub.pem", true).get());
        // The secret is x at the full field length, for example (163 + 7) / 8 = 21 bytes for
        // sect163k1 and 72 for sect571r1. The size also bounds the comparison with out below.
        ASSERT_EQ(expected.size(), (ec_context_of(priv->curve)->field_bits + 7) / 8)
            << "OpenSSL's secret";
        for (bool randomise : {false, true}) {
            uint8_t out[EC_MAX_BYTES];
            ASSERT_TRUE(ecdh_shared_secret(out, priv,
                                           static_cast<const ec_public_key*>(peer->object),
                                           randomise))
                << r.curve;
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), expected.size()), expected)
                << r.curve;
        }
    }
}

TEST(EcBinary, GeneratedKeysAgreeAndCheck)
{
    for (const char* name : {"sect113r1", "sect239k1", "c2pnb176w1", "c2tnb431r1"}) {
        const ec_curve_record* c = binary_curve(name);
        ec_private_key* a = ec_generate(c, nullptr, 0, 0);
        ec_private_key* b = ec_generate(c, nullptr, 0, 0);
        ASSERT_TRUE(a && b) << name;
        EXPECT_TRUE(ec_private_check(a)) << name;
        uint8_t s1[EC_MAX_BYTES], s2[EC_MAX_BYTES];
        // The casts read a private key as a public one, which relies on the two structs sharing
        // their leading members. One side randomises and the other does not, yet the secrets must
        // match.
        ASSERT_TRUE(ecdh_shared_secret(s1, a, reinterpret_cast<const ec_public_key*>(b), true));
        ASSERT_TRUE(ecdh_shared_secret(s2, b, reinterpret_cast<const ec_public_key*>(a), false));
        EXPECT_EQ(memcmp(s1, s2, ec_field_bytes(ec_context_of(c))), 0) << name;
        uint8_t r[EC_MAX_BYTES], s[EC_MAX_BYTES];
        ASSERT_TRUE(ecdsa_sign(r, s, 11, "abc", 3, 1, a)) << name;
        EXPECT_TRUE(ecdsa_verify(r, s, 11, "abc", 3, reinterpret_cast<const ec_public_key*>(a)));
        // "abd" differs from the signed "abc" in its last letter alone.
        EXPECT_FALSE(ecdsa_verify(r, s, 11, "abd", 3, reinterpret_cast<const ec_public_key*>(a)));
        ec_key_free(a, 0, true);
        ec_key_free(b, 0, true);
    }
}

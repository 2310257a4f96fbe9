// EC key layer: keys, ECDSA and ECDH, checked against OpenSSL where it is
// present. The registry, its contexts and the point codec have their tests
// in tests/ec/registry/.
#include "crypto/asn1/asn1.h"
#include "crypto/ec/prime/ecp.h"
#include "crypto/pkey/ec/internal.h"
#include "tests/ec/registry/registry_util.h"
#include "tests/pkey/openssl_evp.h"
#include "tests/pkey/pkey_util.h"

#include <errno.h>
#include <string.h>

#include <sstream>

using namespace pkey_test;
using registry_test::curve_named;

// ---------------------------------------------------------------------------
// Keys through the loaders (OpenSSL-made), ECDSA and ECDH
// ---------------------------------------------------------------------------

namespace {

// A key made by openssl on `curve` once in the key store: <base>.sec1.pem
// (ecparam -genkey -noout), .sec1.der, .p8.pem (genpkey), .p8.der,
// .pub.pem, .pub.der, .pubc.pem (compressed point).
std::string openssl_ec_key(const std::string& curve)
{
    // Every later file is converted from key.sec1.pem, so all seven hold the same key and a test
    // may compare any two of them. The && links stop the chain at the first failing step.
    const std::string cmd =
        "openssl ecparam -name " + curve + " -genkey -noout -out key.sec1.pem && " +
        "openssl ec -in key.sec1.pem -outform DER -out key.sec1.der && " +
        "openssl pkey -in key.sec1.pem -out key.p8.pem && " +
        "openssl pkey -in key.sec1.pem -outform DER -out key.p8.der && " +
        "openssl pkey -in key.sec1.pem -pubout -out key.pub.pem && " +
        "openssl pkey -in key.sec1.pem -pubout -outform DER -out key.pub.der && " +
        "openssl ec -in key.sec1.pem -pubout -conv_form compressed -out key.pubc.pem";
    // The parentheses make the redirection cover the whole chain; without them only the last
    // command's stderr would be dropped. The result is a path stem, to which callers append a
    // suffix such as ".p8.der". The store name holds the curve, so tests that ask for the same
    // curve share one key.
    return made_once("ec-" + curve, "(" + cmd + ") 2>/dev/null") + "/key";
}

// Gives OpenSSL's name for a hash id of the key layer, so that both sides hash a message alike.
// Only 10 to 12 are matched by value: 13 reaches sha512 through the default, and so would any
// other id, 9 (SHA-1) included.
const char* openssl_digest(int32_t hash)
{
    switch (hash) {
    case 10: return "sha224";
    case 11: return "sha256";
    case 12: return "sha384";
    default: return "sha512";
    }
}

}  // namespace

// The SEC 1 PEM file gives the reference key. The other private encodings must load to the same
// curve and object contents, and the public encodings to the same point.
TEST(EcKeys, OpenSslKeysLoadInEveryForm)
{
    PKEY_NEED_OPENSSL();
    for (const char* curve : {"secp224r1", "prime256v1", "secp384r1", "secp521r1", "secp256k1", "SM2",
                              "brainpoolP256r1", "brainpoolP256t1", "brainpoolP384r1",
                              "brainpoolP384t1", "brainpoolP512r1", "brainpoolP512t1"}) {
        std::string base = openssl_ec_key(curve);
        errno = 0;
        private_key first(pkey_private_from_file((base + ".sec1.pem").c_str(), true));
        ASSERT_TRUE(first) << curve << " errno " << errno;
        // The casts of the handle's object below hold only for an EC key, so the type is checked
        // first.
        EXPECT_EQ(pkey_type_of(first.get()), PKEY_EC);
        for (const char* form : {".sec1.der", ".p8.pem", ".p8.der"}) {
            private_key k(pkey_private_from_file((base + form).c_str(), true));
            ASSERT_TRUE(k) << curve << form;
            const auto* a = static_cast<const ec_private_key*>(first->object);
            const auto* b = static_cast<const ec_private_key*>(k->object);
            EXPECT_EQ(a->curve, b->curve);
            // The length is the object's size less the fixed struct, so the comparison is not
            // limited to the two coordinates.
            EXPECT_EQ(memcmp(a->point, b->point, a->size - sizeof(ec_private_key)), 0);
        }
        for (const char* form : {".pub.pem", ".pub.der", ".pubc.pem"}) {
            errno = 0;
            public_key k(pkey_public_from_file((base + form).c_str(), true));
            ASSERT_TRUE(k) << curve << form << " errno " << errno;
            // Compares x and y only, 2 * field_words limbs, since a public key has no scalar. For
            // .pubc.pem a match also shows that y was recovered correctly from x and the y bit in
            // the prefix.
            EXPECT_EQ(memcmp(static_cast<const ec_public_key*>(k->object)->point,
                             static_cast<const ec_private_key*>(first->object)->point,
                             2 * ec_context_of(static_cast<const ec_public_key*>(k->object)->curve)
                                         ->field_words *
                                 sizeof(mp_limb)),
                      0);
        }
    }
}

// Two files that hold valid P-256 keys but must not load: one spells the curve out as explicit
// parameters instead of naming it by OID, the other puts a parameter block before the key. Both
// loads pass false as the last argument, so the refusal does not depend on asking for the stricter
// load.
TEST(EcKeys, ExplicitParametersAndParameterBlocksAreRefused)
{
    PKEY_NEED_OPENSSL();
    std::string base = temp_dir() + "/ec-explicit";
    int st = 0;
    run_command("openssl ecparam -name prime256v1 -genkey -noout -param_enc explicit -out '" +
                    base + ".pem' 2>/dev/null && openssl ecparam -name prime256v1 -genkey -out '" +
                    base + ".params.pem' 2>/dev/null",
                &st);
    ASSERT_EQ(st, 0);
    // errno is cleared before a call that should fail, because an EINVAL left by an earlier call
    // would otherwise satisfy the check below.
    errno = 0;
    EXPECT_FALSE(private_key(pkey_private_from_file((base + ".pem").c_str(), false)));
    EXPECT_EQ(errno, EINVAL);
    // Without -noout the file starts with an EC PARAMETERS block: only the
    // first PEM block is read.
    errno = 0;
    EXPECT_FALSE(private_key(pkey_private_from_file((base + ".params.pem").c_str(), false)));
    EXPECT_EQ(errno, EINVAL);
}

// Feeds scalars at both ends of the valid range 1 to n - 1 straight to the component loader, then
// pairs a scalar with a right and a wrong public point.
TEST(EcKeys, ScalarRangeAndPointMismatch)
{
    const ec_curve_record* c = curve_named("prime192v1");
    const oid_entry* oid = oid_entry_by_id(c->id);
    bytes n(ec_curve_param(c, EC_N), ec_curve_param(c, EC_N) + c->length);
    // Without a point the loader computes [d]G itself; with one it has to compare. The components
    // only borrow the buffers of d and the point, which stay alive for the call. A key that comes
    // back belongs to the caller, who releases it with ec_key_free.
    auto load = [&](const bytes& d, const uint8_t* point = nullptr, uint32_t plen = 0) {
        ec_private_components comp{oid->contents, point, oid->length, plen, d.data(),
                                   uint32_t(d.size())};
        return ec_private_from_bytes(&comp, false, 0);
    };
    errno = 0;
    ec_private_key* one = load(bytes{1});
    ASSERT_TRUE(one);
    ASSERT_EQ(n.size(), 24u);
    bytes n_minus_1 = n;
    // Taking one from the last byte is enough: n is an odd prime, so that byte is not zero and no
    // borrow can reach the byte before it.
    n_minus_1[23] = uint8_t(n_minus_1[23] - 1);
    bytes zero_led = n_minus_1;
    zero_led.insert(zero_led.begin(), 0);
    bytes long_scalar = n_minus_1;
    // Both 25-byte scalars are one byte longer than n. With a leading 0 the value is still n - 1
    // and must load; with a leading 1 it is 2^192 + n - 1 and must not. Length alone therefore
    // cannot decide the outcome.
    long_scalar.insert(long_scalar.begin(), 1);
    struct row {
        const char* what;
        bytes d;
        bool ok;
    } rows[] = {{"d = 0", bytes{0}, false}, {"d = n", n, false}, {"d = n - 1", n_minus_1, true},
                {"leading zero", zero_led, true}, {"too long", long_scalar, false}};
    for (const row& r : rows) {
        errno = 0;
        ec_private_key* k = load(r.d);
        EXPECT_EQ(k != nullptr, r.ok) << r.what;
        if (!r.ok) {
            EXPECT_EQ(errno, EINVAL) << r.what;
        }
        // For the refused rows k is null here, so the loop relies on ec_key_free accepting a null
        // key. The last argument is true for private keys throughout these tests and false for
        // public ones.
        ec_key_free(k, 0, true);
    }
    // A given point must be [d]G: [d+1]G is refused.
    const ec_context* ctx = ec_context_of(c);
    // An uncompressed point (form 1) on this curve takes 1 + 24 + 24 = 49 bytes: the prefix, then
    // x and y.
    uint8_t g1[49], g2[49];
    ctx->methods->encode_point(g1, one->point, ctx, 1);
    ec_private_key* two = load(bytes{2});
    ctx->methods->encode_point(g2, two->point, ctx, 1);
    ec_private_key* ok = load(bytes{1}, g1, 49);
    EXPECT_TRUE(ok);
    errno = 0;
    // 2G is a valid point of the curve, so decoding alone would accept it. The refusal has to come
    // from comparing it with [1]G, and that happens even though the load passes false for its
    // check argument.
    EXPECT_EQ(load(bytes{1}, g2, 49), nullptr);
    EXPECT_EQ(errno, EINVAL);
    ec_key_free(ok, 0, true);
    ec_key_free(one, 0, true);
    ec_key_free(two, 0, true);
}

// The multiplication slots return affine points, and the point at infinity has no affine form.
// They must therefore report failure when the product is infinity, here for the scalars 0 and n.
TEST(EcKeys, MulGRefusesZeroAndN)
{
    const ec_curve_record* c = curve_named("prime192v1");
    errno = 0;
    // No key of this curve has been loaded in this test, so the context is obtained through
    // ec_context_for_key and checked. The tests that call ec_context_of do so after a key has been
    // loaded or made on the curve.
    const ec_context* ctx = ec_context_for_key(c);
    ASSERT_TRUE(ctx);
    alignas(16) mp_limb scratch[2048];
    mp_limb point[2 * EC_MAX_WORDS], k[EC_MAX_ORDER_WORDS] = {};
    EXPECT_FALSE(ctx->methods->mul_g(point, k, ctx, scratch));
    memcpy(k, ctx->order.modulus, ec_order_words(ctx) * sizeof(mp_limb));
    EXPECT_FALSE(ctx->methods->mul_g(point, k, ctx, scratch));
    // The general multiplication gets G as its base, so [n]G is infinity here as well. The cast to
    // ec_prime_context is valid only because prime192v1 is a curve over a prime field.
    EXPECT_FALSE(ctx->methods->mul_point(point, k, reinterpret_cast<const ec_prime_context*>(ctx)->g,
                                         nullptr, ctx, scratch));
}

// Our signatures verify with OpenSSL; OpenSSL's verify with ours; both forms.
TEST(EcSignatures, InteropWithOpenSsl)
{
    PKEY_NEED_OPENSSL();
    struct row {
        const char* curve;
        int32_t hash;
        // The byte length of one signature integer, so a raw signature has 2 * o bytes.
        uint32_t o;
    } rows[] = {{"secp224r1", 10, 28},       {"prime256v1", 11, 32},      {"secp384r1", 12, 48},
                {"secp521r1", 13, 66},       {"secp256k1", 11, 32},       {"brainpoolP256r1", 11, 32}, {"brainpoolP256t1", 11, 32},
                {"brainpoolP384r1", 12, 48}, {"brainpoolP384t1", 12, 48}, {"brainpoolP512r1", 13, 64},
                {"brainpoolP512t1", 13, 64}};
    for (const row& r : rows) {
        std::string base = openssl_ec_key(r.curve);
        errno = 0;
        private_key k(pkey_private_from_file((base + ".sec1.pem").c_str(), false));
        ASSERT_TRUE(k) << r.curve;
        public_key pub(pkey_public_from_file((base + ".pub.pem").c_str(), false));
        ASSERT_TRUE(pub);
        // For most rows the bit count is 8 * o. P-521 fills 66 bytes only in part: 8 * 66 - 7 =
        // 521.
        EXPECT_EQ(pkey_bits(k.get()), 8 * r.o - (r.o == 66 ? 7 : 0));
        EXPECT_EQ(pkey_usage(k.get()), 0x13u);
        const evp_oracle::evp_key their_key = evp_oracle::read_key(base + ".sec1.pem");
        const evp_oracle::evp_key their_pub = evp_oracle::read_key(base + ".pub.pem", true);
        for (int i = 0; i < 3; i++) {
            // The three messages have 9, 46 and 83 bytes: "message 0" alone, then the same pattern
            // followed by 37 and 74 times 'x'.
            std::string msg = "message " + std::to_string(i) + std::string(size_t(i * 37), 'x');
            // Ours, DER form, checked by OpenSSL.
            buffer der(pkey_sign(k.get(), r.hash, msg.data(), uint32_t(msg.size()), 0));
            ASSERT_TRUE(der);
            EXPECT_TRUE(evp_oracle::verifies(their_pub.get(), openssl_digest(r.hash), msg,
                                             str(der.get())))
                << r.curve;
            // Ours, raw form: 2o bytes, verified by us after a DER round trip too.
            buffer raw(pkey_sign(k.get(), r.hash, msg.data(), uint32_t(msg.size()), 1));
            ASSERT_TRUE(raw);
            // The raw form is r || s at fixed width, for instance 132 bytes on P-521. A DER
            // signature varies in length because its integers are written without padding, so no
            // exact length is checked for it.
            EXPECT_EQ(raw->length, 2 * r.o);
            EXPECT_TRUE(pkey_verify(pub.get(), r.hash, msg.data(), uint32_t(msg.size()),
                                    raw->data, raw->length, 1));
            // Dropping the last message byte changes the digest, so the same signature must fail.
            // The next check keeps the message and drops a signature byte instead, which breaks
            // the fixed 2 * o length.
            EXPECT_FALSE(pkey_verify(pub.get(), r.hash, msg.data(), uint32_t(msg.size()) - 1,
                                     raw->data, raw->length, 1));
            EXPECT_FALSE(pkey_verify(pub.get(), r.hash, msg.data(), uint32_t(msg.size()),
                                     raw->data, raw->length - 1, 1));
            // OpenSSL's, verified by us.
            const std::string theirs = evp_oracle::sign(their_key.get(), openssl_digest(r.hash), msg);
            // The final 0 selects the DER form, which is what OpenSSL's signing call returns.
            EXPECT_TRUE(pkey_verify(pub.get(), r.hash, msg.data(), uint32_t(msg.size()),
                                    theirs.data(), uint32_t(theirs.size()), 0))
                << r.curve;
        }
    }
}

// Signing and verification must both refuse an unknown hash id with EINVAL. The second half uses a
// valid signature to pin down which values of s and r verification accepts.
TEST(EcSignatures, HashIdsOutsideTheRegistryAreRefused)
{
    const ec_curve_record* c = curve_named("prime192v1");
    const oid_entry* oid = oid_entry_by_id(c->id);
    bytes d = {7};
    ec_private_components comp{oid->contents, nullptr, oid->length, 0, d.data(), 1};
    errno = 0;
    ec_private_key* key = ec_private_from_bytes(&comp, false, 0);
    ASSERT_TRUE(key);
    uint8_t r[24], s[24], digest[64] = {};
    // The id is a signed integer, so a negative value is tried along with two positive ones. The
    // digest length stays at 32 throughout, which leaves the id as the only thing that changes.
    for (int32_t hash : {6, 34, -1}) {
        errno = 0;
        EXPECT_FALSE(ecdsa_sign_digest(r, s, hash, digest, 32, 0, key));
        EXPECT_EQ(errno, EINVAL);
        errno = 0;
        EXPECT_FALSE(ecdsa_verify_digest(r, s, hash, digest, 32,
                                         reinterpret_cast<const ec_public_key*>(key)));
        EXPECT_EQ(errno, EINVAL);
    }
    // A signature whose s is replaced by n - s still verifies (no low-s rule).
    ASSERT_TRUE(ecdsa_sign_digest(r, s, 11, digest, 32, 1, key));
    // A private key is passed as a public one by casting, here and in later tests. This depends on
    // the two structs agreeing in the fields that the public functions read, such as curve and
    // point.
    const auto* pub = reinterpret_cast<const ec_public_key*>(key);
    EXPECT_TRUE(ecdsa_verify_digest(r, s, 11, digest, 32, pub));
    const ec_context* ctx = ec_context_of(c);
    mp_limb sv[6], nv[6];
    // Replacing s by n - s negates u1 = e/s and u2 = r/s modulo n. The sum [u1]G + [u2]Q becomes
    // its own negative, which has the same x, so r still matches. Six 32-bit limbs hold the 24
    // bytes.
    ASSERT_TRUE(mp_from_bytes_be(sv, 6, s, 24));
    // nv stays equal to n after the subtraction, because the result goes to sv. It is used again
    // below as the out-of-range r.
    memcpy(nv, ctx->order.modulus, sizeof nv);
    (void)mp_sub(sv, nv, sv, 6);
    ASSERT_TRUE(mp_to_bytes_be(s, 24, sv, 6));
    EXPECT_TRUE(ecdsa_verify_digest(r, s, 11, digest, 32, pub));
    // r = n is refused before any point is computed.
    ASSERT_TRUE(mp_to_bytes_be(r, 24, nv, 6));
    // s still holds the accepted value n - s from the step before, so r is the only part of this
    // signature that is wrong.
    EXPECT_FALSE(ecdsa_verify_digest(r, s, 11, digest, 32, pub));
    ec_key_free(key, 0, true);
}

// Our key comes from the shared store, while the peer's key is made afresh in the temporary
// directory. Both sides derive from the same two files, and the results must agree byte for byte.
TEST(EcDh, EqualsOpenSslDerive)
{
    PKEY_NEED_OPENSSL();
    for (const char* curve : {"secp224r1", "prime256v1", "secp384r1", "secp521r1", "prime192v1", "secp256k1",
                              "brainpoolP256r1", "brainpoolP256t1", "brainpoolP384r1",
                              "brainpoolP384t1", "brainpoolP512r1", "brainpoolP512t1"}) {
        std::string a = openssl_ec_key(curve);
        std::string b = temp_dir() + "/ec-peer-" + curve;
        int st = 0;
        run_command(std::string("openssl ecparam -name ") + curve + " -genkey -noout -out '" + b +
                        ".pem' 2>/dev/null && openssl pkey -in '" + b + ".pem' -pubout -out '" + b +
                        ".pub.pem'",
                    &st);
        ASSERT_EQ(st, 0);
        errno = 0;
        private_key priv(pkey_private_from_file((a + ".sec1.pem").c_str(), false));
        ASSERT_TRUE(priv) << curve;
        public_key peer(pkey_public_from_file((b + ".pub.pem").c_str(), false));
        ASSERT_TRUE(peer);
        const auto* d = static_cast<const ec_private_key*>(priv->object);
        const auto* q = static_cast<const ec_public_key*>(peer->object);
        // The temporary keys from read_key live until the end of the full expression, so the
        // pointers taken with get() are valid throughout the derive call.
        std::string expected = evp_oracle::derive(evp_oracle::read_key(a + ".sec1.pem").get(),
                                                  evp_oracle::read_key(b + ".pub.pem", true).get());
        // The secret is the x coordinate padded to the field's byte length, rounded up: for P-521
        // (521 + 7) / 8 = 66 bytes. Leading zero bytes are kept, so the size is the same for every
        // key of a curve.
        ASSERT_EQ(expected.size(), (ec_context_of(d->curve)->field_bits + 7) / 8)
            << "OpenSSL's secret";
        // Randomising may change only the intermediate values, so both settings must give the same
        // secret. Only the first expected.size() bytes of out are compared, since the buffer is
        // sized for the largest field.
        for (bool randomise : {false, true}) {
            uint8_t out[EC_MAX_BYTES];
            ASSERT_TRUE(ecdh_shared_secret(out, d, q, randomise)) << curve;
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), expected.size()), expected)
                << curve;
        }
    }
}

// Nonce mode 1 (flags 3: r || s, RFC 6979) against the Python model of
// tests/gen/ecdsa_rfc6979.py on the curves of RFC 6979 A.2.3 to A.2.7, all
// five hashes, "sample" and "test"; the model itself reproduces A.2.5.
TEST(EcSignatures, Rfc6979MatchesTheModel)
{
    const char* rfc_key = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
    struct row {
        const char* curve;
        const char* d;
    } rows[] = {
        {"prime192v1", "6fab034934e4c0fc9ae67f5b5659a9d7d1fefd187ee09fd4"},
        {"secp224r1", "f220266e1105bfe3083e03ec7a3a654651f45e37167e88600bf257c1"},
        {"prime256v1", rfc_key},
        {"secp384r1", "6b9d3dad2e1b8c1c05b19875b6659f4de23c3b667bf297ba9aa47740787137d8"
                      "96d5724e4c70a825f872c9ea60d2edf5"},
        {"secp521r1", "00fad06daa62ba3b25d2fb40133da757205de67f5bb0018fee8c86e1b68c7e75ca"
                      "a896eb32f1f47c70855836a6d16fcc1466f6d8fbec67db89ec0c08b0e996b83538"},
        {"SM2", "3945208f7b2144b13f36e38ac6d39f95889393692860b51a42fb81ef4df7c5b8"},
    };
    // The names must be the ones the model prints, because they are looked up below with at(),
    // which throws for an unknown name.
    const std::map<std::string, int32_t> hashes = {
        {"sha1", 9}, {"sha224", 10}, {"sha256", 11}, {"sha384", 12}, {"sha512", 13}};
    // The model's ten lines for each key in turn, from one process.
    std::string keys;
    for (const row& r : rows)
        keys += std::string(" ") + r.curve + " " + r.d;
    const std::vector<std::string> model = tarn_test::oracle_lines(
        run_command(python() + " '" TARN_SOURCE_DIR "/tests/gen/ecdsa_rfc6979.py'" + keys));
    // Five hashes times two messages give ten lines a key, 60 for the six rows. The loop below
    // indexes the lines by position, so a short answer has to stop the test here.
    ASSERT_EQ(model.size(), 10 * std::size(rows));
    for (size_t i = 0; i < std::size(rows); i++) {
        const row& r = rows[i];
        const ec_curve_record* c = curve_named(r.curve);
        const oid_entry* oid = oid_entry_by_id(c->id);
        bytes d = tarn_test::unhex(r.d);
        ec_private_components comp{oid->contents, nullptr, oid->length, 0, d.data(),
                                   uint32_t(d.size())};
        errno = 0;
        // Keys that go on to pkey_ec_private_wrap are made with PKEY_FULL_ROOM, while those used
        // bare pass 0. The wrapped key is released through its handle, so ec_key_free is not
        // called for it.
        private_key key(pkey_ec_private_wrap(ec_private_from_bytes(&comp, false, PKEY_FULL_ROOM)));
        ASSERT_TRUE(key) << r.curve;
        std::string text;
        for (size_t l = 10 * i; l < 10 * i + 10; l++)
            text += model[l] + "\n";
        std::istringstream in(text);
        std::string hash, msg, expected;
        int lines = 0;
        // Each line holds three fields separated by blanks: the hash name, the message, and r || s
        // in hex.
        while (in >> hash >> msg >> expected) {
            buffer sig(pkey_sign(key.get(), hashes.at(hash), msg.data(), uint32_t(msg.size()),
                                 PKEY_SIGN_RAW_RS | PKEY_SIGN_NONCE_RFC6979));
            ASSERT_TRUE(sig);
            EXPECT_EQ(tarn_test::hex(sig->data, sig->length), expected)
                << r.curve << " " << hash << " " << msg;
            // With a nonce derived from the key and the digest, signing the same message again
            // must give identical bytes.
            buffer again(pkey_sign(key.get(), hashes.at(hash), msg.data(), uint32_t(msg.size()),
                                   PKEY_SIGN_RAW_RS | PKEY_SIGN_NONCE_RFC6979));
            EXPECT_EQ(str(sig.get()), str(again.get()));
            // Ties the model to the published vector. The check is on expected, but our signature
            // was already compared with it, so it is covered too.
            if (std::string(r.d) == rfc_key && hash == "sha256" && msg == "sample") {
                EXPECT_EQ(expected,  // RFC 6979 A.2.5, P-256, SHA-256, "sample"
                          "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"
                          "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8");
            }
            lines++;
        }
        // The reading loop ends quietly at the first incomplete line, so the count proves that all
        // ten signatures were checked.
        EXPECT_EQ(lines, 10);
        // Mode 2 adds random bytes: two signatures differ and both verify.
        buffer a(pkey_sign(key.get(), 11, "m", 1, PKEY_SIGN_RAW_RS | PKEY_SIGN_NONCE_RFC6979_RANDOM));
        buffer b(pkey_sign(key.get(), 11, "m", 1, PKEY_SIGN_RAW_RS | PKEY_SIGN_NONCE_RFC6979_RANDOM));
        ASSERT_TRUE(a && b);
        EXPECT_NE(str(a.get()), str(b.get()));
        EXPECT_TRUE(pkey_verify(key.get(), 11, "m", 1, a->data, a->length, 1));
        EXPECT_TRUE(pkey_verify(key.get(), 11, "m", 1, b->data, b->length, 1));
    }
}

// A point of small order ([n]P of a random curve point, from Python) loads
// without checks, fails the subgroup check, and ECDH refuses it whatever
// the key's check flag.
TEST(EcDh, SmallOrderPeerIsRefused)
{
    struct row {
        const char* curve;
        const char* point;
    } rows[] = {
        {"secp112r2", "04b1fd8de127d4656b573eb513984cabef523f2529fc56dcd0b051eea9"},
        {"secp128r2", "04ea1e91cc9229e872d1e910ce3edcb3183bab92e13d680699a87a2c3d39e42f14"},
    };
    for (const row& r : rows) {
        const ec_curve_record* c = curve_named(r.curve);
        // With cofactor 4 the curve has 4n points, so [n]P has an order that divides 4. This is
        // what makes the points in the table small.
        ASSERT_EQ(c->cofactor, 4);
        const oid_entry* oid = oid_entry_by_id(c->id);
        bytes point = tarn_test::unhex(r.point);
        ec_public_components pc{oid->contents, point.data(), oid->length,
                                uint32_t(point.size())};
        errno = 0;
        // Decoding only requires a point on the curve, so the unchecked load succeeds. The same
        // components with the check turned on are refused below.
        ec_public_key* peer = ec_public_from_bytes(&pc, false, 0);
        ASSERT_TRUE(peer) << r.curve;
        EXPECT_FALSE(ec_public_check(peer));
        errno = 0;
        EXPECT_EQ(ec_public_from_bytes(&pc, true, 0), nullptr);
        EXPECT_EQ(errno, EINVAL);
        bytes d = {0x01, 0x23, 0x45};
        ec_private_components kc{oid->contents, nullptr, oid->length, 0, d.data(), 3};
        ec_private_key* key = ec_private_from_bytes(&kc, true, 0);
        ASSERT_TRUE(key);
        uint8_t out[EC_MAX_BYTES];
        errno = 0;
        // For a point whose order divides 4, [d]P depends only on d mod 4. Here d = 0x012345 is 1
        // mod 4, so [d]P would be P itself and the output would not be a secret at all.
        EXPECT_FALSE(ecdh_shared_secret(out, key, peer, false));
        EXPECT_EQ(errno, EINVAL);
        // Its own point is in the subgroup and agrees.
        EXPECT_TRUE(ecdh_shared_secret(out, key, reinterpret_cast<const ec_public_key*>(key),
                                       true));
        ec_key_free(key, 0, true);
        ec_key_free(peer, 0, false);
    }
}

// ---------------------------------------------------------------------------
// SM2 keys: openssl's genpkey keys, generated keys, ECDSA and ECDH
// ---------------------------------------------------------------------------

namespace {

// x([d]Q) on SM2 from the Python model of tests/gen/ecdsa_rfc6979.py, at 32
// bytes.
std::string sm2_model_x(const bytes& d, const uint8_t* q_x, const uint8_t* q_y)
{
    // The scalar and the two coordinates are passed as hex arguments after the script text. The
    // format %064x pads x to 64 digits, so a value with leading zero bytes still compares equal to
    // a 32-byte secret in hex.
    const std::string out = run_command(
        python() + " -c \"import sys; sys.path.insert(0, '" TARN_SOURCE_DIR "/tests/gen'); "
        "import ecdsa_rfc6979 as m; p, a, b, gx, gy, n = m.curve('SM2'); "
        "print('%064x' % m.mul(int(sys.argv[1], 16), (int(sys.argv[2], 16), "
        "int(sys.argv[3], 16)), p, a)[0])\" " +
            tarn_test::hex(d.data(), d.size()) + " " + tarn_test::hex(q_x, 32) + " " +
            tarn_test::hex(q_y, 32));
    // A good answer is 64 hex digits and a newline, 65 characters in all, with the first character
    // that is not a hex digit at index 64. Anything else, such as a Python error, throws here
    // instead of being compared as a coordinate.
    tarn_test::oracle_require(out.size() == 65 && out.find_first_not_of("0123456789abcdef") == 64,
                              "the SM2 model's x");
    return out.substr(0, 64);
}

// The 32-byte big-endian scalar and the uncompressed point of a key.
bytes scalar_of(const ec_private_key* key)
{
    // The sizes are fixed for a 256-bit order: 32 bytes from 8 limbs. The helper does not suit
    // curves of another size. It uses EXPECT because a failed ASSERT returns without a value,
    // which a function returning bytes cannot do.
    bytes d(32);
    EXPECT_TRUE(mp_to_bytes_be(d.data(), 32, key->scalar, 8));
    return d;
}
bytes point_of(const ec_public_key* key)
{
    // 65 bytes hold the prefix, x from offset 1 and y from offset 33. Callers use these offsets to
    // pass the coordinates to the model.
    bytes q(65);
    const ec_context* ctx = ec_context_of(key->curve);
    ctx->methods->encode_point(q.data(), key->point, ctx, 1);
    return q;
}

// Sign and verify a message through the key handles, raw and DER.
void sign_and_verify(pkey* priv, pkey* pub, const std::string& what)
{
    // Bit 0 of the flags selects raw r || s instead of DER, and 3 adds the RFC 6979 nonce to the
    // raw form. Verification needs to know only the form, so it receives flags & 1: 0, 1 and 1.
    for (uint32_t flags : {0u, 1u, 3u}) {
        const std::string msg = "SM2 message " + std::to_string(flags);
        buffer sig(pkey_sign(priv, 11, msg.data(), uint32_t(msg.size()), flags));
        // A failed ASSERT leaves only this helper, not the test that called it; the failure is
        // still recorded.
        ASSERT_TRUE(sig) << what;
        EXPECT_TRUE(pkey_verify(pub, 11, msg.data(), uint32_t(msg.size()), sig->data,
                                sig->length, flags & 1))
            << what << " flags " << flags;
        EXPECT_FALSE(pkey_verify(pub, 11, msg.data(), uint32_t(msg.size()) - 1, sig->data,
                                 sig->length, flags & 1))
            << what << " flags " << flags;
    }
}

}  // namespace

// Keys from genpkey are loaded from PEM, checked against OpenSSL's own public points, and then
// used for ECDSA and ECDH. The Python model serves as the independent reference for the shared
// secret.
TEST(EcSm2, GenpkeyKeysSignVerifyAndAgree)
{
    PKEY_NEED_OPENSSL();
    const std::string a = temp_dir() + "/sm2-a", b = temp_dir() + "/sm2-b";
    int st = 0;
    run_command("openssl genpkey -algorithm SM2 -out '" + a + ".pem' 2>/dev/null && " +
                    "openssl genpkey -algorithm SM2 -out '" + b + ".pem' 2>/dev/null && " +
                    "openssl pkey -in '" + a + ".pem' -pubout -out '" + a + ".pub.pem' && " +
                    "openssl pkey -in '" + b + ".pem' -pubout -out '" + b + ".pub.pem'",
                &st);
    ASSERT_EQ(st, 0);
    private_key ka(pkey_private_from_file((a + ".pem").c_str(), true));
    private_key kb(pkey_private_from_file((b + ".pem").c_str(), true));
    ASSERT_TRUE(ka) << "errno " << errno;
    ASSERT_TRUE(kb);
    public_key pa(pkey_public_from_file((a + ".pub.pem").c_str(), true));
    public_key pb(pkey_public_from_file((b + ".pub.pem").c_str(), true));
    ASSERT_TRUE(pa);
    ASSERT_TRUE(pb);
    EXPECT_EQ(pkey_ec_named_curve(ka.get()), PKEY_CURVE_SM2);
    EXPECT_EQ(pkey_bits(ka.get()), 256u);
    const auto* da = static_cast<const ec_private_key*>(ka->object);
    const auto* db = static_cast<const ec_private_key*>(kb->object);
    const auto* qa = static_cast<const ec_public_key*>(pa->object);
    const auto* qb = static_cast<const ec_public_key*>(pb->object);
    // [d]G computed on loading equals openssl's public point.
    EXPECT_EQ(point_of(reinterpret_cast<const ec_public_key*>(da)), point_of(qa));
    // Runs the public key check directly, apart from the one requested at loading.
    EXPECT_TRUE(ec_public_check(qa));
    sign_and_verify(ka.get(), pa.get(), "genpkey key");
    // ECDH both ways, blinded or not, equals the model's x([da]Qb).
    uint8_t ab[EC_MAX_BYTES], ba[EC_MAX_BYTES];
    // Both directions must agree, since [da]Qb and [db]Qa are the same point. After the loop ab
    // holds the result of the last pass, the randomised one, and that is what the model is
    // compared with.
    for (bool randomise : {false, true}) {
        ASSERT_TRUE(ecdh_shared_secret(ab, da, qb, randomise));
        ASSERT_TRUE(ecdh_shared_secret(ba, db, qa, randomise));
        EXPECT_EQ(tarn_test::hex(ab, 32), tarn_test::hex(ba, 32));
    }
    const bytes qbytes = point_of(qb);
    EXPECT_EQ(tarn_test::hex(ab, 32), sm2_model_x(scalar_of(da), qbytes.data() + 1,
                                                  qbytes.data() + 33));
}

// Covers the path without OpenSSL's tools: two generated keys must be valid, distinct, usable for
// signing and able to agree on a secret that the model confirms.
TEST(EcSm2, GeneratedKeysSignVerifyAndAgree)
{
    const ec_curve_record* c = curve_named("SM2");
    const uint8_t input[] = "sm2 generation";
    // sizeof counts the terminating zero, so the span has 15 bytes for the 14 visible characters.
    const byte_span part{input, sizeof input};
    ec_private_key* k1 = ec_generate(c, &part, 1, 0);
    ASSERT_TRUE(k1) << "errno " << errno;
    ec_private_key* k2 = ec_generate(c, &part, 1, 0);
    ASSERT_TRUE(k2);
    const auto* q1 = reinterpret_cast<const ec_public_key*>(k1);
    const auto* q2 = reinterpret_cast<const ec_public_key*>(k2);
    EXPECT_TRUE(ec_public_check(q1));
    // Both keys were generated from the same input, so a difference shows that the input alone
    // does not determine the scalar.
    EXPECT_NE(scalar_of(k1), scalar_of(k2));
    uint8_t r[32], s[32], digest[32];
    for (int i = 0; i < 32; i++)
        digest[i] = uint8_t(7 * i + 1);
    // The mode chooses how the nonce is made; 1 is the deterministic RFC 6979 one. Verification
    // takes no mode, and a signature by k1 must fail under the unrelated point of k2.
    for (uint32_t mode : {0u, 1u}) {
        ASSERT_TRUE(ecdsa_sign_digest(r, s, 11, digest, 32, mode, k1));
        EXPECT_TRUE(ecdsa_verify_digest(r, s, 11, digest, 32, q1));
        EXPECT_FALSE(ecdsa_verify_digest(r, s, 11, digest, 32, q2));
    }
    uint8_t a[EC_MAX_BYTES], b[EC_MAX_BYTES];
    // One side randomises and the other does not, so equal results also show that the setting does
    // not affect the secret.
    ASSERT_TRUE(ecdh_shared_secret(a, k1, q2, true));
    ASSERT_TRUE(ecdh_shared_secret(b, k2, q1, false));
    EXPECT_EQ(tarn_test::hex(a, 32), tarn_test::hex(b, 32));
    const bytes q = point_of(q2);
    const std::string model = sm2_model_x(scalar_of(k1), q.data() + 1, q.data() + 33);
    if (!model.empty()) {
        EXPECT_EQ(tarn_test::hex(a, 32), model);
    }
    // [k]G at infinity (k = 0 and k = n) is reported, not returned.
    const ec_context* ctx = ec_context_of(c);
    // The caller supplies the working memory for the slots, and scratch_words gives the number of
    // limbs this context needs.
    std::vector<mp_limb> scratch(ctx->methods->scratch_words(ctx));
    mp_limb point[2 * EC_MAX_WORDS], k[EC_MAX_ORDER_WORDS] = {};
    EXPECT_FALSE(ctx->methods->mul_g(point, k, ctx, scratch.data()));
    // SM2's order has 256 bits, which is 8 limbs. The rest of k was zeroed at its declaration and
    // stays zero.
    memcpy(k, ctx->order.modulus, 8 * sizeof(mp_limb));
    EXPECT_FALSE(ctx->methods->mul_g(point, k, ctx, scratch.data()));
    // Multiplying by n gives infinity for any point of the prime-order group, so the general slot
    // is tested with a public key rather than with G.
    EXPECT_FALSE(ctx->methods->mul_point(point, k, q1->point, nullptr, ctx, scratch.data()));
    ec_key_free(k1, 0, true);
    ec_key_free(k2, 0, true);
}

// The fifteen NIST names (FIPS 186-4 D.1), and none for curves that share
// a NIST curve's parameters under another OID.
TEST(EcComponents, NistNames)
{
    struct row {
        const char* curve;
        const char* name;
    } rows[] = {{"prime192v1", "P-192"}, {"secp224r1", "P-224"}, {"prime256v1", "P-256"},
                {"secp384r1", "P-384"},  {"secp521r1", "P-521"}, {"sect163k1", "K-163"},
                {"sect233k1", "K-233"},  {"sect283k1", "K-283"}, {"sect409k1", "K-409"},
                {"sect571k1", "K-571"},  {"sect163r2", "B-163"}, {"sect233r1", "B-233"},
                {"sect283r1", "B-283"},  {"sect409r1", "B-409"}, {"sect571r1", "B-571"},
                {"brainpoolP256r1", nullptr}, {"secp256k1", nullptr}, {"sect163r1", nullptr},
                {"wap-wsg-idm-ecid-wtls10", nullptr}, {"wap-wsg-idm-ecid-wtls12", nullptr}};
    for (const row& r : rows) {
        const oid_entry* oid = oid_entry_by_id(curve_named(r.curve)->id);
        // The lookup is given only the encoded OID, not the curve parameters. That is why a curve
        // equal to a NIST curve in everything but its OID has to come back without a name.
        const char* got = pkey_nist_curve_name(oid->contents, oid->length);
        if (r.name)
            EXPECT_STREQ(got, r.name) << r.curve;
        else
            EXPECT_EQ(got, nullptr) << r.curve;
    }
}

// Every pkey_curve value names its curve both ways; other curves have none.
TEST(EcComponents, KeyLayerCurveNumbers)
{
    struct row {
        pkey_curve curve;
        const char* name;
    } rows[] = {{PKEY_CURVE_PRIME192V1, "prime192v1"},
                {PKEY_CURVE_SECP224R1, "secp224r1"},
                {PKEY_CURVE_PRIME256V1, "prime256v1"},
                {PKEY_CURVE_SECP384R1, "secp384r1"},
                {PKEY_CURVE_SECP521R1, "secp521r1"},
                {PKEY_CURVE_SECT233R1, "sect233r1"},
                {PKEY_CURVE_SECT233K1, "sect233k1"},
                {PKEY_CURVE_SECP256K1, "secp256k1"},
                {PKEY_CURVE_BRAINPOOLP256R1, "brainpoolP256r1"},
                {PKEY_CURVE_BRAINPOOLP384R1, "brainpoolP384r1"},
                {PKEY_CURVE_BRAINPOOLP512R1, "brainpoolP512r1"},
                {PKEY_CURVE_SM2, "SM2"},
                {PKEY_CURVE_OTHER, "brainpoolP256t1"},
                {PKEY_CURVE_OTHER, "wap-wsg-idm-ecid-wtls12"}};
    for (const row& r : rows) {
        const ec_curve_record* c = curve_named(r.name);
        // PKEY_CURVE_OTHER stands for many curves and cannot be turned back into one, so those
        // rows are checked only from key to number.
        if (r.curve != PKEY_CURVE_OTHER) {
            EXPECT_EQ(pkey_curve_oid(r.curve), c->id) << r.name;
        }
        ec_private_key* k = ec_generate(c, nullptr, 0, PKEY_FULL_ROOM);
        ASSERT_TRUE(k) << r.name;
        private_key key(pkey_ec_private_wrap(k));
        EXPECT_EQ(pkey_ec_named_curve(key.get()), r.curve) << r.name;
    }
    EXPECT_EQ(pkey_curve_oid(PKEY_CURVE_OTHER), 0u);
    // The value just past PKEY_CURVE_SM2 names no curve and must give 0, as PKEY_CURVE_OTHER does,
    // rather than read beyond the known entries.
    EXPECT_EQ(pkey_curve_oid(PKEY_CURVE_SM2 + 1), 0u);
}

// Exports and imports of a key on a generic curve: the public copy, the
// component record in every form, x and y trimmed and full.
TEST(EcComponents, RoundTrips)
{
    const ec_curve_record* c = curve_named("prime192v1");
    const oid_entry* oid = oid_entry_by_id(c->id);
    bytes d = tarn_test::unhex("1f6b2c5d0e9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d3e2f10");
    ec_private_components kc{oid->contents, nullptr, oid->length, 0, d.data(),
                             uint32_t(d.size())};
    errno = 0;
    private_key key(pkey_ec_private_wrap(ec_private_from_bytes(&kc, true, PKEY_FULL_ROOM)));
    ASSERT_TRUE(key);
    EXPECT_EQ(pkey_ec_named_curve(key.get()), PKEY_CURVE_PRIME192V1);
    EXPECT_EQ(pkey_bits(key.get()), 192u);
    const auto* ek = static_cast<const ec_private_key*>(key->object);
    // Two coordinates of six 32-bit limbs each, 48 bytes in all.
    const size_t point_bytes = 2 * 6 * sizeof(mp_limb);
    public_key pub(pkey_public_from_private(key.get()));
    ASSERT_TRUE(pub);
    EXPECT_EQ(memcmp(static_cast<const ec_public_key*>(pub->object)->point, ek->point, point_bytes),
              0);
    // The size is the sum of the OID, the point with its prefix byte, and the 24-byte scalar. The
    // OID of prime192v1 has 8 bytes, which gives 8 + 1 + 48 + 24 = 81 uncompressed and 8 + 1 + 24
    // + 24 = 57 compressed.
    EXPECT_EQ(ec_private_export_size(ek, 1), oid->length + 1 + 48 + 24);
    EXPECT_EQ(ec_private_export_size(ek, 0), oid->length + 1 + 24 + 24);
    for (uint32_t form : {0u, 1u, 2u}) {
        std::unique_ptr<ec_public_components, decltype(&free)> rec(
            pkey_ec_public_components(key.get(), form), free);
        ASSERT_TRUE(rec);
        // Form 0 is compressed, 1 + 24 bytes. Forms 1 and 2, uncompressed and hybrid, both carry x
        // and y, 1 + 48 bytes, and differ only in the prefix.
        EXPECT_EQ(rec->point_length, form == 0 ? 25u : 49u);
        public_key back(pkey_ec_public_from_components(rec.get(), true));
        ASSERT_TRUE(back) << form;
        EXPECT_EQ(
            memcmp(static_cast<const ec_public_key*>(back->object)->point, ek->point, point_bytes),
            0);
    }
    // Both splitters have the same signature, which lets one loop variable hold either function.
    // The import has to restore the same point from coordinates of either length.
    for (auto* split : {pkey_ec_point_xy_trimmed, pkey_ec_point_xy_full}) {
        std::unique_ptr<ec_point_xy, decltype(&free)> xy(split(key.get()), free);
        ASSERT_TRUE(xy);
        public_key back(pkey_ec_public_from_xy(xy.get(), true));
        ASSERT_TRUE(back);
        EXPECT_EQ(
            memcmp(static_cast<const ec_public_key*>(back->object)->point, ek->point, point_bytes),
            0);
    }
    // An x one byte longer than the field: accepted with a zero first byte only.
    std::unique_ptr<ec_point_xy, decltype(&free)> xy(pkey_ec_point_xy_full(key.get()), free);
    bytes x(xy->x, xy->x + xy->x_length);
    x.insert(x.begin(), 0);
    // The copy still points at the y of xy, so xy has to stay alive while longer is in use. Only x
    // is replaced.
    ec_point_xy longer = *xy;
    // The pointer is taken after the insert, which may move the vector's storage. Writing x[0]
    // later moves nothing, so longer sees the changed byte without being set up again.
    longer.x = x.data();
    longer.x_length = uint32_t(x.size());
    EXPECT_TRUE(public_key(pkey_ec_public_from_xy(&longer, false)));
    x[0] = 1;
    errno = 0;
    // With a first byte of 1 the value is at least 2^192, too large for the field. It must be
    // refused even though the check argument is false.
    EXPECT_FALSE(public_key(pkey_ec_public_from_xy(&longer, false)));
    EXPECT_EQ(errno, EINVAL);
}

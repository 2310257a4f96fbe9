// The signing and verification dispatch: flag words, optional values, the
// RSA-PSS restriction rule and the hash-id rule, as tables over RSA and
// RSA-PSS keys made by openssl.
#include "tests/pkey/pkey_util.h"

#include <cerrno>
#include <cstring>
#include <functional>

using namespace pkey_test;

namespace {

const char dispatch_message[] = "eyJhbGciOiJQUzI1NiJ9.eyJzdWIiOiJ4In0";
// The terminating zero is not signed: the array has 37 bytes, the message 36.
const uint32_t dispatch_message_length = sizeof dispatch_message - 1;

// A failed load is recorded but does not stop the test, because EXPECT_TRUE only notes it. Callers
// must assert on the handle before they use it.
private_key dispatch_load(const std::string& path)
{
    errno = 0;
    private_key k(pkey_private_from_file(path.c_str(), false));
    EXPECT_TRUE(k) << path << ": errno " << errno;
    return k;
}

// RSA-PSS keys: unrestricted, and restricted to SHA-256, MGF1-SHA-256, salt 32.
std::string pss_key(bool restricted)
{
    return restricted ? openssl_pss_key("pss-restricted", 2048, "sha256", 32)
                      : openssl_pss_key("pss-open", 2048);
}

// The PSS parameters a signature was made with, found by verifying it.
bool pss_made_with(pkey* key, const byte_buffer* sig, int32_t hash, int32_t mgf1,
                   uint32_t salt, uint8_t trailer)
{
    // Calls the RSA layer directly with explicit parameters, bypassing the flag handling under
    // test. A dispatcher that chose wrong values the same way in signing and verifying would still
    // be caught here. The signature length is not passed on, so the buffer must hold a full
    // modulus.
    return rsa_pss_verify(sig->data, hash, mgf1, salt, trailer, dispatch_message, dispatch_message_length,
                          rsa_of(key));
}

// Each row signs through the dispatch and checks the result against parameters written out by
// hand, then crosses the message and digest forms. The low two flag bits choose the padding: 0 is
// PKCS #1 v1.5, 1 is PSS with MGF1-SHA-1, 2 with MGF1-SHA-256, 3 with MGF1 over the signing hash.
// Bits 0x10, 0x04 and 0x08 take MGF1 hash, salt length and trailer from the arguments.
TEST(SignDispatch, RsaFlagsAndOptionalValues)
{
    PKEY_NEED_OPENSSL();
    private_key k = dispatch_load(openssl_key("rsa2048", "2048") + ".pem");
    ASSERT_TRUE(k);
    pkey* key = k.get();

    const struct {
        const char* what;
        int32_t hash;
        uint32_t flags;
        // Values are packed in the order MGF1, salt, trailer, and an absent one leaves no gap.
        // With 3 | 0x04 the salt 7 is the first argument; with 3 | 0x1C the list {10, 5, 0x33}
        // gives MGF1 hash 10, salt 5 and trailer 0x33.
        std::vector<int> args;
        // PSS parameters the signature must verify with (mgf1 0: PKCS #1 v1.5).
        int32_t mgf1;
        // Without flag 0x04 the salt is as long as the digest: 32 for hash 11, 48 for 12, 64 for
        // 13.
        uint32_t salt;
        uint8_t trailer;
    } rows[] = {
        {"RS256", 11, 0, {}, 0, 0, 0},
        {"RS512", 13, 0, {}, 0, 0, 0},
        {"PS256: MGF1 over the hash, salt = digest", 11, 3, {}, 11, 32, 0xBC},
        {"PS384", 12, 3, {}, 12, 48, 0xBC},
        {"MGF1-SHA-1", 11, 1, {}, 9, 32, 0xBC},
        {"MGF1-SHA-256 with SHA-512", 13, 2, {}, 11, 64, 0xBC},
        {"MGF1 from the arguments", 11, 3 | 0x10, {13}, 13, 32, 0xBC},
        {"salt from the arguments", 11, 3 | 0x04, {7}, 11, 7, 0xBC},
        {"trailer from the arguments", 11, 3 | 0x08, {0xCC}, 11, 32, 0xCC},
        {"all three, in order", 12, 3 | 0x1C, {10, 5, 0x33}, 10, 5, 0x33},
        {"MGF1 argument ignored without padding 3", 11, 1 | 0x10, {}, 9, 32, 0xBC},
    };
    for (const auto& r : rows) {
        // Missing values become 0. In the row that ignores the MGF1 argument this matters: 0 is no
        // valid hash id, so signing would fail if the argument were read.
        int a0 = r.args.size() > 0 ? r.args[0] : 0, a1 = r.args.size() > 1 ? r.args[1] : 0,
            a2 = r.args.size() > 2 ? r.args[2] : 0;
        buffer sig(pkey_sign(key, r.hash, dispatch_message, dispatch_message_length, r.flags, a0, a1, a2));
        ASSERT_TRUE(sig) << r.what << ": errno " << errno;
        // A 2048-bit modulus gives 256 bytes, whatever the hash or padding.
        EXPECT_EQ(sig->length, 256u) << r.what;
        if (r.mgf1 == 0) {
            EXPECT_TRUE(rsa_pkcs1_v15_verify(sig->data, r.hash, dispatch_message, dispatch_message_length,
                                             rsa_of(key)))
                << r.what;
        } else {
            EXPECT_TRUE(pss_made_with(key, sig.get(), r.hash, r.mgf1, r.salt, r.trailer))
                << r.what;
            // A changed trailer must also make the usual one fail, otherwise the trailer might not
            // be checked at all.
            if (r.trailer != 0xBC) {
                EXPECT_FALSE(pss_made_with(key, sig.get(), r.hash, r.mgf1, r.salt, 0xBC));
            }
        }
        EXPECT_TRUE(pkey_verify(key, r.hash, dispatch_message, dispatch_message_length, sig->data, sig->length,
                                r.flags, a0, a1, a2))
            << r.what;
        // The digest forms agree with the message forms.
        uint8_t digest[64];
        // 64 bytes hold the longest digest in the table, that of SHA-512.
        hash_digest(r.hash, digest, dispatch_message, dispatch_message_length);
        EXPECT_TRUE(pkey_verify_digest(key, r.hash, digest, uint32_t(hash_digest_size(r.hash)),
                                       sig->data, sig->length, r.flags, a0, a1, a2))
            << r.what;
        buffer sig2(pkey_sign_digest(key, r.hash, digest, uint32_t(hash_digest_size(r.hash)),
                                     r.flags, a0, a1, a2));
        ASSERT_TRUE(sig2) << r.what;
        // The argument 0 says that the input is the message; expect_hash_refused passes 1 together
        // with a digest.
        EXPECT_TRUE(pkey_verify_ex(key, r.hash, dispatch_message, dispatch_message_length, 0, sig2->data,
                                   sig2->length, r.flags, a0, a1, a2))
            << r.what;
        // PKCS #1 v1.5 has no random part, so both forms must give the same bytes. PSS signatures
        // differ by their salt and are only verified.
        if (r.mgf1 == 0) {
            EXPECT_EQ(str(sig.get()), str(sig2.get())) << r.what;
        }
    }

    // Salt length 0 signs deterministically; a random salt does not.
    buffer s1(pkey_sign(key, 11, dispatch_message, dispatch_message_length, 3 | 0x04, 0));
    buffer s2(pkey_sign(key, 11, dispatch_message, dispatch_message_length, 3 | 0x04, 0));
    EXPECT_EQ(str(s1.get()), str(s2.get()));
    // Here the salt is 32 random bytes, so two equal signatures are not a realistic outcome.
    buffer s3(pkey_sign(key, 11, dispatch_message, dispatch_message_length, 3));
    buffer s4(pkey_sign(key, 11, dispatch_message, dispatch_message_length, 3));
    EXPECT_NE(str(s3.get()), str(s4.get()));
}

// Each form of signing and verification refuses a hash id with EINVAL.
void expect_hash_refused(pkey* key, int32_t hash, uint32_t flags, const std::string& what)
{
    uint8_t digest[64] = {};
    // The length fits the 2048-bit keys of the callers. A wrong length gives EINVAL too, and would
    // hide whether the hash id was the reason.
    uint8_t sig[256] = {1};
    // errno is cleared before each call, so an EINVAL left by the previous one cannot satisfy the
    // check.
    errno = 0;
    EXPECT_EQ(pkey_sign(key, hash, dispatch_message, dispatch_message_length, flags), nullptr) << what;
    EXPECT_EQ(errno, EINVAL) << what;
    errno = 0;
    EXPECT_EQ(pkey_sign_digest(key, hash, digest, 32, flags), nullptr) << what;
    EXPECT_EQ(errno, EINVAL) << what;
    errno = 0;
    EXPECT_EQ(pkey_sign_ex(key, hash, dispatch_message, dispatch_message_length, 0, flags), nullptr) << what;
    EXPECT_EQ(errno, EINVAL) << what;
    errno = 0;
    EXPECT_FALSE(pkey_verify(key, hash, dispatch_message, dispatch_message_length, sig, 256, flags)) << what;
    EXPECT_EQ(errno, EINVAL) << what;
    errno = 0;
    EXPECT_FALSE(pkey_verify_digest(key, hash, digest, 32, sig, 256, flags)) << what;
    EXPECT_EQ(errno, EINVAL) << what;
    errno = 0;
    EXPECT_FALSE(pkey_verify_ex(key, hash, digest, 32, 1, sig, 256, flags)) << what;
    EXPECT_EQ(errno, EINVAL) << what;
}

TEST(SignDispatch, RefusalsAndEdgeCases)
{
    PKEY_NEED_OPENSSL();
    private_key rsa = dispatch_load(openssl_key("rsa2048", "2048") + ".pem");
    private_key open = dispatch_load(pss_key(false));
    private_key restricted = dispatch_load(pss_key(true));
    // The handles are dereferenced below, so a failed load has to end the test here.
    ASSERT_TRUE(rsa && open && restricted);
    EXPECT_EQ(pkey_type_of(open.get()), PKEY_RSA_PSS);
    EXPECT_EQ(pkey_type_of(restricted.get()), PKEY_RSA_PSS);
    const pss_params& rp = pkey_full_of(restricted.get())->pss;
    EXPECT_EQ(rp.hash_id, 11);
    EXPECT_EQ(rp.mgf1_hash_id, 11);
    EXPECT_EQ(rp.salt_length, 32);
    EXPECT_EQ(rp.trailer, 0xBC);
    EXPECT_EQ(rp.restricted, 1);
    // An unrestricted key still carries parameters: SHA-1 for both hashes and salt 20. They act as
    // defaults, not limits, as the rows below show.
    const pss_params& op = pkey_full_of(open.get())->pss;
    EXPECT_EQ(op.hash_id, 9);
    EXPECT_EQ(op.mgf1_hash_id, 9);
    EXPECT_EQ(op.salt_length, 20);
    EXPECT_EQ(op.restricted, 0);

    // The hash-id rule: registry hashes with a digest only (7..33); -1 belongs to Ed448.
    for (pkey* key : {rsa.get(), open.get(), restricted.get()})
        for (int32_t hash : {-1, 0, 1, 2, 3, 4, 5, 6, 34, 1000, INT32_MIN})
            for (uint32_t flags : {0u, 3u})
                expect_hash_refused(key, hash, flags,
                                    "hash " + std::to_string(hash) + " flags " +
                                        std::to_string(flags) + " type " +
                                        std::to_string(key->type));

    // With flags 0 a PSS key signs with its own parameters. For the restricted key, hash, MGF1
    // hash and trailer must match, while its salt length is a minimum: 31 is refused, 40 signs.
    const struct {
        const char* what;
        pkey* key;
        int32_t hash;
        uint32_t flags;
        int arg0, arg1;
        int err;  // 0: signs
        // For a signature: PSS parameters it verifies with.
        int32_t mgf1;
        // For the unrestricted key with flags 0, the expected salts fit the larger of the key's 20
        // and the digest length: SHA-512 gives 64, SHA-1 gives 20, and MD5 with its 16-byte digest
        // also gives 20. MGF1 stays at the key's hash 9.
        uint32_t salt;
    } rows[] = {
        {"MGF1 argument 0", rsa.get(), 11, 3 | 0x10, 0, 0, EINVAL, 0, 0},
        {"MGF1 argument 6", rsa.get(), 11, 3 | 0x10, 6, 0, EINVAL, 0, 0},
        {"MGF1 argument 34", rsa.get(), 11, 3 | 0x10, 34, 0, EINVAL, 0, 0},
        {"MGF1 argument -1", rsa.get(), 11, 3 | 0x10, -1, 0, EINVAL, 0, 0},
        {"restricted, its own parameters", restricted.get(), 11, 0, 0, 0, 0, 11, 32},
        {"restricted, PS256 flags", restricted.get(), 11, 3, 0, 0, 0, 11, 32},
        {"restricted, another hash", restricted.get(), 12, 0, 0, 0, EINVAL, 0, 0},
        {"restricted, MGF1-SHA-1", restricted.get(), 11, 1, 0, 0, EINVAL, 0, 0},
        {"restricted, shorter salt", restricted.get(), 11, 0x04, 31, 0, EINVAL, 0, 0},
        {"restricted, longer salt", restricted.get(), 11, 0x04, 40, 0, 0, 11, 40},
        {"restricted, another trailer", restricted.get(), 11, 0x08, 0xCC, 0, EINVAL, 0, 0},
        {"unrestricted, SHA-512: salt 64", open.get(), 13, 0, 0, 0, 0, 9, 64},
        {"unrestricted, SHA-1: salt 20", open.get(), 9, 0, 0, 0, 0, 9, 20},
        {"unrestricted, MD5: the key's salt 20", open.get(), 7, 0, 0, 0, 0, 9, 20},
        {"unrestricted, PS256 flags", open.get(), 11, 3, 0, 0, 0, 11, 32},
    };
    for (const auto& r : rows) {
        errno = 0;
        buffer sig(pkey_sign(r.key, r.hash, dispatch_message, dispatch_message_length, r.flags, r.arg0, r.arg1));
        if (r.err) {
            EXPECT_FALSE(sig) << r.what;
            EXPECT_EQ(errno, r.err) << r.what;
            // The bytes are no real signature, but the length is right. EINVAL must therefore come
            // from the parameters, as it did in signing.
            uint8_t s[256] = {1};
            errno = 0;
            EXPECT_FALSE(pkey_verify(r.key, r.hash, dispatch_message, dispatch_message_length, s, 256, r.flags,
                                     r.arg0, r.arg1))
                << r.what;
            EXPECT_EQ(errno, r.err) << r.what;
            continue;
        }
        ASSERT_TRUE(sig) << r.what << ": errno " << errno;
        EXPECT_TRUE(pss_made_with(r.key, sig.get(), r.hash, r.mgf1, r.salt, 0xBC)) << r.what;
        EXPECT_TRUE(pkey_verify(r.key, r.hash, dispatch_message, dispatch_message_length, sig->data, sig->length,
                                r.flags, r.arg0, r.arg1))
            << r.what;
    }

    // A key whose own MGF1 id is outside the registry's digests.
    pkey_full_of(open.get())->pss.mgf1_hash_id = 5;
    // Flags 0 makes signing take the MGF1 id from the key, so the bad id 5 is reached although
    // hash 11 is valid.
    errno = 0;
    EXPECT_EQ(pkey_sign(open.get(), 11, dispatch_message, dispatch_message_length, 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
    // Puts the loaded value back, so the key is usable again.
    pkey_full_of(open.get())->pss.mgf1_hash_id = 9;

    // pkey_verify_digest with a 31-byte SHA-256 digest; an empty signature;
    // a signature that is not the modulus length.
    uint8_t digest[32] = {}, s[257] = {};
    errno = 0;
    // The digest length must match the hash exactly: SHA-256 needs 32 bytes.
    EXPECT_FALSE(pkey_verify_digest(rsa.get(), 11, digest, 31, s, 256, 0));
    EXPECT_EQ(errno, EINVAL);
    // 1234 is a marker that shows whether errno was written. An empty signature is simply false
    // and leaves it alone, unlike the wrong lengths below, which set EINVAL.
    errno = 1234;
    EXPECT_FALSE(pkey_verify(rsa.get(), 11, dispatch_message, dispatch_message_length, s, 0, 0));
    EXPECT_EQ(errno, 1234);
    // The buffer s has 257 bytes, so the longest of these lengths still stays inside it.
    for (uint32_t len : {255u, 257u, 1u}) {
        errno = 0;
        EXPECT_FALSE(pkey_verify(rsa.get(), 11, dispatch_message, dispatch_message_length, s, len, 0)) << len;
        EXPECT_EQ(errno, EINVAL) << len;
    }
    // A well-formed but wrong signature is false with errno untouched.
    buffer good(pkey_sign(rsa.get(), 11, dispatch_message, dispatch_message_length, 0));
    ASSERT_TRUE(good);
    // One flipped bit keeps the length at 256, so the call passes the length check and fails in
    // the verification itself.
    good->data[100] ^= 1;
    errno = 1234;
    EXPECT_FALSE(pkey_verify(rsa.get(), 11, dispatch_message, dispatch_message_length, good->data, 256, 0));
    EXPECT_EQ(errno, 1234);
}

TEST(SignDispatch, TypesWithoutSigner)
{
    // Handles of types that cannot sign: none, unknown and the agreement types.
    const struct {
        uint32_t type;
        int err;
    } rows[] = {{PKEY_NONE, EINVAL}, {42, EINVAL}, {PKEY_DH, EINVAL}, {PKEY_X25519, EINVAL}};
    for (const auto& r : rows) {
        // The handle is built by hand on the stack, with everything not set below zero. There is
        // no key material behind it, so the refusal has to come from the type alone. It is never
        // released.
        pkey_full h{};
        h.head.type = r.type;
        // The lookup also runs for the unknown type 42 and must cope with it.
        h.head.method = pkey_method_of(r.type);
        h.head.reference_count = 1;
        uint8_t sig[64] = {1};
        // Hash 11 is valid for signing, so the hash-id rule cannot be what refuses these calls.
        int32_t hash = 11;
        errno = 0;
        EXPECT_EQ(pkey_sign(&h.head, hash, dispatch_message, dispatch_message_length, 0), nullptr) << r.type;
        EXPECT_EQ(errno, r.err) << r.type;
        errno = 0;
        EXPECT_FALSE(pkey_verify(&h.head, hash, dispatch_message, dispatch_message_length, sig, 64, 0)) << r.type;
        EXPECT_EQ(errno, r.err) << r.type;
    }
}

}  // namespace

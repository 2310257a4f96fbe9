// RSA PKCS #1 v1.5 and PSS verification under an arbitrary public key of
// an arbitrary signature and message. Input: hash byte (ids -3..36, the
// invalid ones included); mode (bits 0-1 the padding: PKCS #1 v1.5, PSS
// with MGF1-SHA-1, MGF1-SHA-256, MGF1 over the hash; bit 2 the salt length
// and bit 3 the trailer taken from the next two bytes); salt; trailer; e
// with a length byte; n with two; the message with one; the signature. The
// message and digest entries agree; a signature that verifies is below n and
// stops verifying when the message gains a byte.
#include "crypto/hash/hash.h"
#include "crypto/pkey/pkey.h"
#include "fuzz/fuzz_input.h"

#include <cstring>

using fuzz_input::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1200)
        return 0;
    fuzz_input::reader in{data, size};
    const int32_t hash = int32_t(in.byte() % 40) - 3;
    const uint8_t mode = in.byte();
    const int salt = in.byte();
    const int trailer = in.byte();
    size_t e_length = 0, n_length = 0, m_length = 0, sig_length = 0;
    const uint8_t* e = in.field(&e_length);
    const uint8_t* n = in.field(&n_length, true);
    const uint8_t* message = in.field(&m_length);
    const uint8_t* sig = in.take(in.size, &sig_length);
    // A long exponent costs a private-key-sized exponentiation per input and
    // finds nothing a short one does not.
    if (e_length > 8 || n_length > 512)
        return 0;

    const rsa_public_components parts{n, e, uint32_t(n_length), uint32_t(e_length)};
    pkey* key = pkey_rsa_public_from_components(&parts, false);
    if (!key)
        return 0;
    const uint32_t flags = (mode & 3) | (mode & 4 ? PKEY_SIGN_SALT_ARG : 0) |
                           (mode & 8 ? PKEY_SIGN_TRAILER_ARG : 0);
    // The optional values follow the flags in order: salt, then trailer.
    const int first = mode & 4 ? salt : trailer;
    auto verify_message = [&](const uint8_t* m, size_t length) {
        return pkey_verify(key, hash, m, uint32_t(length), sig, uint32_t(sig_length), flags, first,
                           trailer);
    };
    const bool ok = verify_message(message, m_length);
    if (hash >= HASH_MD5 && hash <= HASH_ID_COUNT - 1 && hash_digest_size(hash) > 0) {
        uint8_t digest[HASH_DIGEST_MAX];
        hash_digest(hash, digest, message, uint32_t(m_length));
        check(ok == pkey_verify_digest(key, hash, digest, uint32_t(hash_digest_size(hash)), sig,
                                       uint32_t(sig_length), flags, first, trailer));
    }
    if (ok) {
        // The signature has the modulus length; as a number it is below n.
        size_t skip = 0;
        while (skip < n_length && n[skip] == 0)
            ++skip;
        check(sig_length == n_length - skip && memcmp(sig, n + skip, sig_length) < 0);
        uint8_t longer[256];
        memcpy(longer, message, m_length);
        longer[m_length] = 0;
        check(!verify_message(longer, m_length + 1));
    }
    pkey_public_release(key);
    return 0;
}

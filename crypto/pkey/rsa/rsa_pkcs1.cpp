// RSASSA-PKCS1-v1_5 (RFC 8017, 8.2) with the DER DigestInfo prefixes.
#include "crypto/hash/hash.h"
#include "crypto/pkey/internal.h"
#include "crypto/pkey/rsa/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <errno.h>
#include <string.h>

namespace {

// DigestInfo up to the digest's OCTET STRING length octet, explicit NULL
// parameters, one-octet lengths. Length 0: the hash has no DigestInfo.
struct digest_info {
    // Counts the used bytes of prefix; the rest of the 21-byte array stays zero and is not copied
    // into a block.
    uint8_t length;
    uint8_t prefix[21];
};

// In each use below total is dlen plus 0x11, for example 0x20 gives 0x31, so a new row must change
// both together. The leading 19 must equal the number of bytes listed.
#define SHA2_PREFIX(total, last, dlen) \
    {19, {0x30, total, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, last, 0x05, 0x00, 0x04, dlen}}
// Here total is dlen plus 0x13 in each use, for example 0x20 gives 0x33, because the prefix is two
// bytes longer than the SHA-2 one.
#define BLAKE2_PREFIX(total, family, last, dlen) \
    {21, {0x30, total, 0x30, 0x0f, 0x06, 0x0b, 0x2b, 0x06, 0x01, 0x04, 0x01, 0x8d, 0x3a, 0x0c, 0x02, family, last, 0x05, 0x00, 0x04, dlen}}

// Indexed directly by hash id, so the rows must stay in the order of the ids. An empty row, or one
// left out at the end, is zero-initialised and so reads as length 0, which rsa_digest_info turns
// into "no prefix".
const digest_info digest_infos[HASH_ID_COUNT] = {
    {}, {}, {}, {}, {}, {}, {},  // the CRCs
    {18, {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10}},  // MD5
    {15, {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x24, 0x03, 0x02, 0x01, 0x05, 0x00, 0x04, 0x14}},  // RIPEMD-160
    {15, {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14}},  // SHA-1
    SHA2_PREFIX(0x2d, 0x04, 0x1c),  // SHA-224
    SHA2_PREFIX(0x31, 0x01, 0x20),  // SHA-256
    SHA2_PREFIX(0x41, 0x02, 0x30),  // SHA-384
    SHA2_PREFIX(0x51, 0x03, 0x40),  // SHA-512
    SHA2_PREFIX(0x2d, 0x07, 0x1c),  // SHA3-224
    SHA2_PREFIX(0x31, 0x08, 0x20),  // SHA3-256
    SHA2_PREFIX(0x41, 0x09, 0x30),  // SHA3-384
    SHA2_PREFIX(0x51, 0x0a, 0x40),  // SHA3-512
    {19, {0x30, 0x29, 0x30, 0x0d, 0x06, 0x09, 0x2b, 0x06, 0x01, 0x04, 0x01, 0xda, 0x47, 0x0c, 0x02, 0x05, 0x00, 0x04, 0x18}},  // Tiger
    {},  // Tiger2
    {16, {0x30, 0x4e, 0x30, 0x0a, 0x06, 0x06, 0x28, 0xcf, 0x06, 0x03, 0x00, 0x37, 0x05, 0x00, 0x04, 0x40}},  // Whirlpool
    {},                                   // BLAKE2b-128
    BLAKE2_PREFIX(0x27, 0x01, 0x05, 0x14),  // BLAKE2b-160
    {}, {},                               // BLAKE2b-192, -224
    BLAKE2_PREFIX(0x33, 0x01, 0x08, 0x20),  // BLAKE2b-256
    {},                                   // BLAKE2b-320
    BLAKE2_PREFIX(0x43, 0x01, 0x0c, 0x30),  // BLAKE2b-384
    BLAKE2_PREFIX(0x53, 0x01, 0x10, 0x40),  // BLAKE2b-512
    BLAKE2_PREFIX(0x23, 0x02, 0x04, 0x10),  // BLAKE2s-128
    BLAKE2_PREFIX(0x27, 0x02, 0x05, 0x14),  // BLAKE2s-160
    {},                                   // BLAKE2s-192
    BLAKE2_PREFIX(0x2f, 0x02, 0x07, 0x1c),  // BLAKE2s-224
    BLAKE2_PREFIX(0x33, 0x02, 0x08, 0x20),  // BLAKE2s-256
};

// Guards the entry points that take a ready-made digest, where the length comes from the caller.
// The message entry points skip it because their length comes from the hashing step itself.
bool digest_length_fits(int32_t hash, uint32_t digest_length) noexcept
{
    if (!pkey_hash_id_valid(hash) ||
        digest_length != static_cast<uint32_t>(hash_digest_size(hash))) {
        errno = EINVAL;
        return false;
    }
    return true;
}

}  // namespace

// Returns a pointer into the static table, so the caller must not free it. The range test comes
// first because it guards the array index. For SHA-256 it yields 19 bytes; on failure the length
// is set to 0 and errno is left alone.
const uint8_t* rsa_digest_info(int32_t hash, uint32_t* length) noexcept
{
    if (hash < 0 || hash >= HASH_ID_COUNT || digest_infos[hash].length == 0) {
        *length = 0;
        return nullptr;
    }
    *length = digest_infos[hash].length;
    return digest_infos[hash].prefix;
}

// Fills all k bytes of block or, on failure, writes none of them. The encoding is deterministic:
// the same key size, hash and digest give the same block, which is what lets verification rebuild
// it.
bool rsa_pkcs1_v15_encode(uint8_t* block, uint32_t k, int32_t hash, const uint8_t* digest,
                          uint32_t digest_length) noexcept
{
    uint32_t p;
    const uint8_t* prefix = rsa_digest_info(hash, &p);
    // The 11 is three framing bytes plus at least eight bytes of 0xFF. With SHA-256 the smallest k
    // is 32 + 19 + 11 = 62. The sum is taken in 64 bits so that a huge digest_length cannot wrap
    // and pass.
    if (!prefix || static_cast<uint64_t>(k) < uint64_t{digest_length} + p + 11) {
        errno = EINVAL;
        return false;
    }
    // For k = 256 and SHA-256 this is 256 - 32 - 19 - 3 = 202; the test above keeps it at 8 or
    // more.
    uint32_t pad = k - digest_length - p - 3;
    // A leading zero keeps the block, read as a big-endian integer, below a modulus of exactly k
    // significant bytes.
    block[0] = 0x00;
    block[1] = 0x01;
    memset(block + 2, 0xFF, pad);
    block[2 + pad] = 0x00;
    memcpy(block + 3 + pad, prefix, p);
    memcpy(block + 3 + pad + p, digest, digest_length);
    return true;
}

// Does not compare digest_length with the hash's own size; callers settle that first. If encoding
// fails, the private operation is not run.
bool rsa_pkcs1_v15_sign_core(uint8_t* sig, int32_t hash, const uint8_t* digest,
                             uint32_t digest_length, const rsa_key* key) noexcept
{
    uint8_t block[RSA_MAX_BYTES];
    uint32_t k = rsa_bytes(key);
    bool ok = rsa_pkcs1_v15_encode(block, k, hash, digest, digest_length) &&
              rsa_private_op_unblinded(sig, block, key);
    mem_wipe(block, k);  // holds the digest of what is being signed
    return ok;
}

// Rebuilds the one acceptable block and compares it whole instead of parsing the recovered one, so
// there is no padding or DER parser to keep strict. The signature's length is not a parameter, so
// checking it is left to the caller.
bool rsa_pkcs1_v15_verify_core(const uint8_t* sig, int32_t hash, const uint8_t* digest,
                               uint32_t digest_length, const rsa_key* key) noexcept
{
    uint8_t expected[RSA_MAX_BYTES];
    uint8_t block[RSA_MAX_BYTES];
    uint32_t k = rsa_bytes(key);
    if (!rsa_pkcs1_v15_encode(expected, k, hash, digest, digest_length) ||
        !rsa_public_op(block, sig, key))
        return false;
    // A mismatch returns false without setting errno here, whereas an encoding failure sets
    // EINVAL.
    return ct_equal(expected, block, k) != 0;
}

bool rsa_pkcs1_v15_sign_digest(uint8_t* sig, int32_t hash, const uint8_t* digest,
                               uint32_t digest_length, const rsa_key* key) noexcept
{
    return digest_length_fits(hash, digest_length) &&
           rsa_pkcs1_v15_sign_core(sig, hash, digest, digest_length, key);
}

bool rsa_pkcs1_v15_verify_digest(const uint8_t* sig, int32_t hash, const uint8_t* digest,
                                 uint32_t digest_length, const rsa_key* key) noexcept
{
    return digest_length_fits(hash, digest_length) &&
           rsa_pkcs1_v15_verify_core(sig, hash, digest, digest_length, key);
}

bool rsa_pkcs1_v15_sign(uint8_t* sig, int32_t hash, const void* message, uint32_t length,
                        const rsa_key* key) noexcept
{
    uint8_t digest[HASH_DIGEST_MAX];
    uint32_t n = pkey_message_digest(digest, hash, message, length);
    // A zero length from the hashing step means failure and stops before the key is used.
    bool ok = n && rsa_pkcs1_v15_sign_core(sig, hash, digest, n, key);
    // Runs on the failure path too, since both outcomes meet here.
    mem_wipe(digest, sizeof digest);
    return ok;
}

bool rsa_pkcs1_v15_verify(const uint8_t* sig, int32_t hash, const void* message,
                          uint32_t length, const rsa_key* key) noexcept
{
    uint8_t digest[HASH_DIGEST_MAX];
    uint32_t n = pkey_message_digest(digest, hash, message, length);
    return n && rsa_pkcs1_v15_verify_core(sig, hash, digest, n, key);
}

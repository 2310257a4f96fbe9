// RSASSA-PSS (RFC 8017, 8.1 and 9.1) with every parameter explicit.
#include "crypto/hash/hash.h"
#include "crypto/pkey/internal.h"
#include "crypto/pkey/rsa/internal.h"
#include "crypto/rng/rng.h"
#include "crypto/runtime/bits.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <errno.h>
#include <string.h>

// Builds and checks PSS blocks around the raw RSA operations. Signing draws a salt, encodes the
// block and applies the private key; verification applies the public key, unmasks the block,
// recovers the salt from it and recomputes the hash. Both directions take their sizes from one
// layout function, so they accept and reject the same parameter combinations. The message variants
// hash first and then hand over to the digest variants. The pointer defined here is the shared
// state: while it is non-null, it supplies the salts in place of the random generator.
std::atomic<pss_salt_fn*> rsa_pss_salt_hook{nullptr};

namespace {

// The encoded message's geometry for a modulus of mod_bits bits.
struct pss_layout {
    uint32_t k;         // block bytes
    uint32_t em_len;    // k - 1 when mod_bits - 1 is a multiple of 8, else k
    uint32_t top_bits;  // bits of EM[0] in use; 0 means all eight (and a leading zero byte)
    uint32_t h_len;
    // The masked part in front of H, em_len - h_len - 1, the final byte being the trailer. A
    // 256-byte message with a 32-byte hash leaves 223.
    uint32_t db_len;
};

// The size checks of signing and verification, in the standard's order.
bool pss_layout_of(pss_layout* l, uint32_t mod_bits, int32_t hash, int32_t mgf1_hash_id,
                   uint32_t salt_length, uint32_t m_hash_length) noexcept
{
    // Requiring at least two bits keeps mod_bits - 1 positive in the arithmetic below.
    if (!pkey_hash_id_valid(hash) || !pkey_hash_id_valid(mgf1_hash_id) || mod_bits < 2) {
        errno = EINVAL;
        return false;
    }
    // For 2048 bits this gives k = 256, em_len = 256 and top_bits = 7. For 2049 bits it gives k =
    // 257, em_len = 256 and top_bits = 0, so the block then starts with one extra zero byte.
    l->k = (mod_bits + 7) / 8;
    l->em_len = (mod_bits - 1 + 7) / 8;
    l->top_bits = (mod_bits - 1) % 8;
    l->h_len = static_cast<uint32_t>(hash_digest_size(hash));
    // The order matters: the subtraction is reached only once em_len is known to be at least h_len
    // + 2, so it cannot wrap. Comparing the remainder with salt_length also avoids a sum that a
    // huge salt length could overflow. With 256 and 32 the longest salt is 222 bytes.
    if (m_hash_length != l->h_len || l->em_len < l->h_len + 2 ||
        l->em_len - l->h_len - 2 < salt_length) {
        errno = EINVAL;
        return false;
    }
    l->db_len = l->em_len - l->h_len - 1;
    return true;
}

// H = Hash(eight zero bytes || mHash || salt).
void pss_hash(uint8_t* h, int32_t hash, const uint8_t* m_hash, uint32_t h_len,
              const uint8_t* salt, uint32_t salt_length) noexcept
{
    static const uint8_t zeros[8] = {};
    alignas(32) uint8_t ctx[HASH_CONTEXT_MAX];
    hash_ops ops;
    hash_get_ops(&ops, hash);
    ops.init(ctx);
    ops.update(ctx, zeros, sizeof zeros);
    ops.update(ctx, m_hash, h_len);
    ops.update(ctx, salt, salt_length);
    ops.final(h, ctx);
    // The context has absorbed the message hash and the salt.
    mem_wipe(ctx, sizeof ctx);
}

bool draw_salt(uint8_t* salt, uint32_t length) noexcept
{
    // The hook returns no status, so its salt counts as a success, and it is called even for
    // length 0.
    if (pss_salt_fn* hook = rsa_pss_salt_hook.load(std::memory_order_relaxed)) {
        hook(salt, length);
        return true;
    }
    // An empty salt is valid and succeeds without asking the generator.
    return length == 0 || rng_bytes(salt, length) != 0;
}

}  // namespace

// Works in place: H goes straight to its final position, the mask is generated over the DB area,
// and the plain DB is XORed into it. No separate DB buffer is needed, but H must be complete
// before the mask is derived from it.
bool rsa_pss_encode(uint8_t* block, uint32_t mod_bits, int32_t hash, int32_t mgf1_hash_id,
                    uint32_t salt_length, uint8_t trailer, const uint8_t* m_hash,
                    uint32_t m_hash_length, const uint8_t* salt) noexcept
{
    pss_layout l;
    if (!pss_layout_of(&l, mod_bits, hash, mgf1_hash_id, salt_length, m_hash_length))
        return false;
    uint8_t* em = block;
    if (l.em_len < l.k)
        *em++ = 0x00;
    uint8_t* h = em + l.db_len;
    pss_hash(h, hash, m_hash, l.h_len, salt, salt_length);
    // maskedDB = MGF1(H) XOR (zeros || 0x01 || salt): only the tail changes.
    hash_mgf1(mgf1_hash_id, em, l.db_len, h, l.h_len);
    // The padding in front of the marker is zero, so XOR would leave the mask unchanged there.
    // With db_len 223 and a 32-byte salt the marker sits at index 190.
    em[l.db_len - salt_length - 1] ^= 0x01;
    mem_xor(em + l.db_len - salt_length, em + l.db_len - salt_length, salt, salt_length);
    // Clears the bits above mod_bits - 1 so that the encoded number stays below the modulus;
    // top_bits = 7 gives the mask 0x7F. At the longest salt the marker shares this byte, and its
    // lowest bit survives because top_bits is at least 1 here.
    if (l.top_bits != 0)
        em[0] &= static_cast<uint8_t>(0xFF >> (8 - l.top_bits));
    em[l.em_len - 1] = trailer;
    return true;
}

// Collects each deviation in acc and decides once at the end, so the result does not tell which
// part of the block was wrong. Invalid parameters are the exception and return early with errno
// set.
bool rsa_pss_check_block(const uint8_t* block, uint32_t mod_bits, int32_t hash,
                         int32_t mgf1_hash_id, uint32_t salt_length, uint8_t trailer,
                         const uint8_t* m_hash, uint32_t m_hash_length) noexcept
{
    pss_layout l;
    if (!pss_layout_of(&l, mod_bits, hash, mgf1_hash_id, salt_length, m_hash_length))
        return false;
    const uint8_t* em = block;
    uint32_t acc = 0;
    // Either the extra leading byte must be zero or the unused high bits of EM[0] must be. In the
    // second case top_bits is 1 to 7, so the shift is valid; 7 tests the mask 0x80.
    if (l.em_len < l.k)
        acc |= *em++;
    else
        acc |= em[0] & ~(0xFFu >> (8 - l.top_bits)) & 0xFFu;
    acc |= em[l.em_len - 1] ^ trailer;
    const uint8_t* h = em + l.db_len;
    uint8_t db[RSA_MAX_BYTES];
    hash_mgf1(mgf1_hash_id, db, l.db_len, h, l.h_len);
    mem_xor(db, db, em, l.db_len);
    // The encoder cleared these bits after masking, so the XOR has put raw mask bits here. They
    // must be dropped before the zero padding is tested.
    if (l.top_bits != 0)
        db[0] &= static_cast<uint8_t>(0xFF >> (8 - l.top_bits));
    // Cannot wrap, because the layout check left room for the salt and the marker: 223 - 32 - 1 =
    // 190 zero bytes.
    uint32_t ps_len = l.db_len - salt_length - 1;
    for (uint32_t i = 0; i < ps_len; i++)
        acc |= db[i];
    acc |= db[ps_len] ^ 0x01u;
    uint8_t h2[HASH_DIGEST_MAX];
    // The salt is whatever follows the marker in the unmasked DB. It needs no check of its own, as
    // a wrong one changes the hash.
    pss_hash(h2, hash, m_hash, l.h_len, db + ps_len + 1, salt_length);
    acc |= ct_diff(h, h2, l.h_len);
    return acc == 0;
}

bool rsa_pss_sign_digest(uint8_t* sig, int32_t hash, int32_t mgf1_hash_id,
                         uint32_t salt_length, uint32_t trailer, const uint8_t* m_hash,
                         uint32_t m_hash_length, const rsa_key* key) noexcept
{
    uint8_t block[RSA_MAX_BYTES];
    uint8_t salt[RSA_MAX_BYTES];
    // Must precede draw_salt, which writes salt_length bytes into the fixed buffer. The tighter
    // limit for this key is applied later, by the encoder.
    if (salt_length > RSA_MAX_BYTES) {
        errno = EINVAL;
        return false;
    }
    bool ok = draw_salt(salt, salt_length) &&
              rsa_pss_encode(block, key->n.bits, hash, mgf1_hash_id, salt_length,
                             static_cast<uint8_t>(trailer), m_hash, m_hash_length, salt) &&
              rsa_private_op_unblinded(sig, block, key);
    mem_wipe(block, sizeof block);
    mem_wipe(salt, salt_length);
    return ok;
}

bool rsa_pss_verify_digest(const uint8_t* sig, int32_t hash, int32_t mgf1_hash_id,
                           uint32_t salt_length, uint32_t trailer, const uint8_t* m_hash,
                           uint32_t m_hash_length, const rsa_key* key) noexcept
{
    pss_layout l;
    // Rejects bad parameters before the cost of the public operation. The layout is not passed on;
    // rsa_pss_check_block derives it again.
    if (!pss_layout_of(&l, key->n.bits, hash, mgf1_hash_id, salt_length, m_hash_length))
        return false;
    uint8_t block[RSA_MAX_BYTES];
    if (!rsa_public_op(block, sig, key))
        return false;
    return rsa_pss_check_block(block, key->n.bits, hash, mgf1_hash_id, salt_length,
                               static_cast<uint8_t>(trailer), m_hash, m_hash_length);
}

bool rsa_pss_sign(uint8_t* sig, int32_t hash, int32_t mgf1_hash_id, uint32_t salt_length,
                  uint32_t trailer, const void* message, uint32_t length,
                  const rsa_key* key) noexcept
{
    uint8_t digest[HASH_DIGEST_MAX];
    uint32_t n = pkey_message_digest(digest, hash, message, length);
    // The digest length passed on is the hash's own result, and 0 means hashing failed.
    bool ok = n && rsa_pss_sign_digest(sig, hash, mgf1_hash_id, salt_length, trailer, digest, n,
                                       key);
    mem_wipe(digest, sizeof digest);
    return ok;
}

bool rsa_pss_verify(const uint8_t* sig, int32_t hash, int32_t mgf1_hash_id,
                    uint32_t salt_length, uint32_t trailer, const void* message, uint32_t length,
                    const rsa_key* key) noexcept
{
    uint8_t digest[HASH_DIGEST_MAX];
    uint32_t n = pkey_message_digest(digest, hash, message, length);
    return n && rsa_pss_verify_digest(sig, hash, mgf1_hash_id, salt_length, trailer, digest, n,
                                      key);
}

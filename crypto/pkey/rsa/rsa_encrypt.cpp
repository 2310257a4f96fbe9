// RSAES-PKCS1-v1_5 and RSAES-OAEP (RFC 8017, 7.2 and 7.1), the key layer's
// encryption entry points over RSA handles and the fixed-format RSA-2048
// public operation. Decryption checks the padding with masks, moves the
// message into place by a constant-time rotation and sets errno without a
// branch.
#include "crypto/hash/blake2_kdf.h"
#include "crypto/hash/hash.h"
#include "crypto/pkey/internal.h"
#include "crypto/pkey/rsa/internal.h"
#include "crypto/rng/rng.h"
#include "crypto/runtime/bits.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Shortest modulus of PKCS #1 v1.5: 00 02, eight octets of PS, 00.
constexpr uint32_t PKCS1_MIN_BITS = 81;
// A modulus of 81 bits takes 11 octets, so once the minimum is checked k - 11 cannot wrap below
// zero. For k = 256 the longest message is 245 octets.
constexpr uint32_t PKCS1_OVERHEAD = 11;

// Returning false lets a caller set errno and leave in one statement.
bool fail(int err) noexcept
{
    errno = err;
    return false;
}

// Nonzero random octets: one batch, then single draws for every zero.
bool nonzero_random(uint8_t* out, uint32_t length) noexcept
{
    if (length == 0)
        return true;
    if (!rng_bytes(out, length))
        return false;
    // Redrawing a zero, rather than mapping it to some fixed value, keeps the 255 nonzero values
    // equally likely. A failed draw leaves out partly filled, so callers must drop the block.
    for (uint32_t i = 0; i < length; i++)
        while (out[i] == 0)
            if (!rng_bytes(out + i, 1))
                return false;
    return true;
}

// The OAEP geometry; false with EINVAL for ids outside the registry's
// digests or a modulus below 2 hLen + 2 octets.
bool oaep_sizes(uint32_t* h_len, const rsa_key* key, int32_t hash, int32_t mgf1_hash_id) noexcept
{
    if (!pkey_hash_id_valid(hash) || !pkey_hash_id_valid(mgf1_hash_id))
        return fail(EINVAL);
    *h_len = static_cast<uint32_t>(hash_digest_size(hash));
    // This bound is what lets the callers compute k - 2 hLen - 2 unsigned without wrapping. A
    // 32-octet digest needs a modulus of at least 66 octets.
    if (rsa_bytes(key) < 2 * *h_len + 2)
        return fail(EINVAL);
    return true;
}

// The private operation, its outcome kept as a mask so that nothing
// branches on it: a failure leaves the block zero (invalid padding), and its
// errno is put back by raw_errno_restore after the unpadding.
struct raw_result {
    uint32_t ok;     // mask
    uint32_t err;    // errno after a failure
};

raw_result raw_decrypt(uint8_t* block, const uint8_t* ciphertext, const rsa_key* key,
                       rsa_blinding* blinding) noexcept
{
    // rsa_decrypt_raw writes its output only on success, so without this fill the unpadding would
    // read uninitialised stack after a failure.
    memset(block, 0, rsa_bytes(key));
    const int saved = errno;
    raw_result r;
    r.ok = ct_mask_u32(static_cast<uint32_t>(rsa_decrypt_raw(block, ciphertext, key, blinding)));
    // Read on success as well, when the value means nothing, so that no branch depends on the
    // outcome; the ok mask later decides whether it is used.
    r.err = static_cast<uint32_t>(errno);
    // The caller's errno goes back before the unpadding, which keeps the current value when the
    // padding is valid.
    errno = saved;
    return r;
}

void raw_errno_restore(const raw_result& r) noexcept
{
    // With ok all ones the errno left by the unpadding stays. With ok zero the private operation's
    // own error, such as ENOMEM, replaces the EINVAL that the unpadding of a zero block has set.
    errno = static_cast<int>(ct_select_u32(r.ok, static_cast<uint32_t>(errno), r.err));
}

}  // namespace

// Moves the octets from message_start to the end of block to the front, then copies copy_length of
// them to out. The start may be secret, so it only ever feeds masks, while both lengths steer
// loops and must be public. valid must be all ones or zero, and block is overwritten by the
// shifting.
bool rsa_ct_unpad_copy(uint8_t* out, uint32_t* length_out, uint8_t* block, uint32_t block_length,
                       uint32_t copy_length, uint32_t message_start, uint32_t valid) noexcept
{
    const uint32_t s = message_start;
    const uint32_t l = block_length;
    // Shift left by s in log2(L) passes, each touching every octet: the
    // pass of step j moves by 2^j exactly when bit j of s is set.
    uint32_t j = 0;
    // For l = 223 the passes move by 1, 2, 4 and so on up to 128. A start of 35 = 32 + 2 + 1 takes
    // effect in passes 0, 1 and 5, and the others rewrite each octet with itself. The inner index
    // must ascend, so that block[i + pos] still holds its value from before the pass.
    for (uint32_t pos = 1; pos < l; pos <<= 1, j++) {
        const uint8_t m = static_cast<uint8_t>(ct_mask_u32((s >> j) & 1));
        for (uint32_t i = 0; i < l - pos; i++)
            block[i] ^= m & (block[i] ^ block[i + pos]);
    }
    const uint8_t g = static_cast<uint8_t>(valid);
    for (uint32_t i = 0; i < copy_length; i++) {
        // The last octets of block keep stale data after a shift, so positions with s + i >= l are
        // masked to zero. This also covers an empty message with s == l: for l = 256 no pass moves
        // anything, yet every octet copied is zero and the length is 0.
        const uint8_t inside = static_cast<uint8_t>(ct_mask_lt_u32(s + i, l));
        out[i] = i < l ? static_cast<uint8_t>(block[i] & g & inside) : 0;
    }
    *length_out = valid & (l - s);
    // Must follow the copy's masks, not replace them: an invalid block still runs through the same
    // loops and yields zeros and length 0.
    errno = static_cast<int>(ct_select_u32(valid, static_cast<uint32_t>(errno), EINVAL));
    return (valid & 1) != 0;
}

bool rsa_pkcs1_v15_encrypt(uint8_t* out, const uint8_t* message, uint32_t length,
                           const rsa_key* key) noexcept
{
    const uint32_t k = rsa_bytes(key);
    // The size test comes first because the subtraction relies on it. Together they leave ps at
    // eight or more: k = 256 with length = 245 gives exactly 8.
    if (key->n.bits < PKCS1_MIN_BITS || length > k - PKCS1_OVERHEAD)
        return fail(EINVAL);
    uint8_t block[RSA_MAX_BYTES];
    const uint32_t ps = k - length - 3;
    // The leading zero octet keeps the block below n, a range that rsa_encrypt_raw does not check
    // itself.
    block[0] = 0x00;
    block[1] = 0x02;
    bool ok = nonzero_random(block + 2, ps);
    if (ok) {
        block[2 + ps] = 0x00;
        // An empty message may come with a null pointer, which memcpy must not be given even for
        // zero octets.
        if (length)
            memcpy(block + 3 + ps, message, length);
        ok = rsa_encrypt_raw(out, block, key);
    }
    mem_wipe(block, k);
    return ok;
}

bool rsa_pkcs1_v15_decrypt(uint8_t* out, const uint8_t* ciphertext, uint32_t* length_out,
                           const rsa_key* key, rsa_blinding* blinding) noexcept
{
    *length_out = 0;
    if (key->n.bits < PKCS1_MIN_BITS)
        return fail(EINVAL);
    const uint32_t k = rsa_bytes(key);
    uint8_t block[RSA_MAX_BYTES];
    const raw_result raw = raw_decrypt(block, ciphertext, key, blinding);
    uint32_t good = raw.ok & ct_mask_zero_u32(block[0]) & ct_mask_eq_u32(block[1], 0x02);
    uint32_t found = 0;
    uint32_t zero_index = 0;
    // The scan runs to the end wherever the separator lies, and found latches the first hit. With
    // zeros at 12 and 40, index 12 is stored at the first, and at the second zero & ~found is 0,
    // so 12 stays.
    for (uint32_t i = 2; i < k; i++) {
        const uint32_t zero = ct_mask_zero_u32(block[i]);
        zero_index = ct_select_u32(zero & ~found, i, zero_index);
        found |= zero;
    }
    // PS of at least eight octets: the separator at index 10 or later.
    good &= found & ~ct_mask_lt_u32(zero_index, 10);
    // out needs room for k - 11 octets whatever the message length, since that many are written.
    // If no zero was found, the start is 1 and good is zero, so all of them are zeros.
    bool ok = rsa_ct_unpad_copy(out, length_out, block, k, k - PKCS1_OVERHEAD, zero_index + 1,
                                good);
    // Has to come after the unpadding, which would otherwise overwrite the restored error with
    // EINVAL.
    raw_errno_restore(raw);
    mem_wipe(block, k);
    return ok;
}

bool rsa_oaep_encrypt(uint8_t* out, const uint8_t* message, uint32_t length, const rsa_key* key,
                      int32_t hash, int32_t mgf1_hash_id, const uint8_t* label,
                      uint32_t label_length) noexcept
{
    uint32_t h_len;
    if (!oaep_sizes(&h_len, key, hash, mgf1_hash_id))
        return false;
    const uint32_t k = rsa_bytes(key);
    if (length > k - 2 * h_len - 2)
        return fail(EINVAL);
    // With k = 256 and a 32-octet digest, DB has 223 octets and the longest message is 190, which
    // leaves no zeros between lHash and the 0x01.
    const uint32_t db_len = k - h_len - 1;
    uint8_t block[RSA_MAX_BYTES];
    uint8_t mask[RSA_MAX_BYTES];
    uint8_t* seed = block + 1;
    uint8_t* db = seed + h_len;
    block[0] = 0x00;
    // DB = lHash || zeros || 0x01 || M.
    hash_digest(hash, db, label, label_length);
    memset(db + h_len, 0, db_len - h_len - length - 1);
    db[db_len - length - 1] = 0x01;
    if (length)
        memcpy(db + db_len - length, message, length);
    bool ok = rng_bytes(seed, h_len) != 0;
    if (ok) {
        // The order is fixed: DB is masked from the clear seed, then the seed from the masked DB.
        // Decryption undoes the two steps in reverse.
        hash_mgf1(mgf1_hash_id, mask, db_len, seed, h_len);
        mem_xor(db, db, mask, db_len);
        hash_mgf1(mgf1_hash_id, mask, h_len, db, db_len);
        mem_xor(seed, seed, mask, h_len);
        ok = rsa_encrypt_raw(out, block, key);
    }
    mem_wipe(block, k);
    // The first mask filled db_len octets and the second overwrote only the front, so the longer
    // length is wiped.
    mem_wipe(mask, db_len);
    return ok;
}

bool rsa_oaep_decrypt(uint8_t* out, const uint8_t* ciphertext, uint32_t* length_out,
                      const rsa_key* key, rsa_blinding* blinding, int32_t hash,
                      int32_t mgf1_hash_id, const uint8_t* label, uint32_t label_length) noexcept
{
    *length_out = 0;
    uint32_t h_len;
    if (!oaep_sizes(&h_len, key, hash, mgf1_hash_id))
        return false;
    const uint32_t k = rsa_bytes(key);
    const uint32_t db_len = k - h_len - 1;
    const uint32_t copy_length = k - 2 * h_len - 2;
    uint8_t block[RSA_MAX_BYTES];
    const raw_result raw = raw_decrypt(block, ciphertext, key, blinding);
    uint8_t l_hash[HASH_DIGEST_MAX];
    uint8_t seed[HASH_DIGEST_MAX];
    uint8_t db[RSA_MAX_BYTES];
    const uint8_t* masked_seed = block + 1;
    const uint8_t* masked_db = block + 1 + h_len;
    hash_digest(hash, l_hash, label, label_length);
    // The masked DB arrives in the clear, so it yields the seed first, and only then can the seed
    // unmask DB.
    hash_mgf1(mgf1_hash_id, seed, h_len, masked_db, db_len);
    mem_xor(seed, seed, masked_seed, h_len);
    hash_mgf1(mgf1_hash_id, db, db_len, seed, h_len);
    mem_xor(db, db, masked_db, db_len);

    // The private operation, the leading octet and the label hash end in one mask, so the caller
    // gets the same EINVAL for either padding mismatch.
    uint32_t good =
        raw.ok & ct_mask_zero_u32(block[0]) & ct_mask_zero_u32(ct_diff(db, l_hash, h_len));
    // The first nonzero octet after lHash must be the 0x01 separator.
    uint32_t found = 0;
    uint32_t one_index = 0;
    uint32_t value = 0;
    // With h_len = 32 and octets 00 00 01 from index 32, one_index becomes 34 and value 1, so the
    // message starts at 35 and has 223 - 35 = 188 octets. A first nonzero octet of 07 fixes value
    // at 7, and a later 01 cannot change it. All zeros leave value 0, which fails too.
    for (uint32_t i = h_len; i < db_len; i++) {
        const uint32_t nonzero = ct_mask_nonzero_u32(db[i]);
        const uint32_t first = nonzero & ~found;
        one_index = ct_select_u32(first, i, one_index);
        value = ct_select_u32(first, db[i], value);
        found |= nonzero;
    }
    good &= ct_mask_eq_u32(value, 0x01);
    bool ok = rsa_ct_unpad_copy(out, length_out, db, db_len, copy_length, one_index + 1, good);
    raw_errno_restore(raw);
    mem_wipe(block, k);
    mem_wipe(db, db_len);
    mem_wipe(seed, sizeof seed);
    return ok;
}

// ---------------------------------------------------------------------------
// Handles
// ---------------------------------------------------------------------------

byte_buffer* pkey_encrypt(const pkey* key, const pkey_encrypt_params* params, const void* message,
                          uint32_t length) noexcept
{
    // RSA-PSS handles are refused, as their type differs from PKEY_RSA.
    if (!params || key->type != PKEY_RSA)
        return pkey_fail<byte_buffer>(EINVAL);
    const auto* rsa = static_cast<const rsa_key*>(key->object);
    byte_buffer* buf = buf_new(rsa_bytes(rsa));
    if (!buf)
        return pkey_fail<byte_buffer>(ENOMEM);
    const auto* m = static_cast<const uint8_t*>(message);
    // Every scheme value other than OAEP takes the PKCS #1 v1.5 path.
    bool ok = params->scheme == PKEY_ENCRYPT_OAEP
                  ? rsa_oaep_encrypt(buf->data, m, length, rsa, params->hash_id,
                                     params->mgf1_hash_id, params->label, params->label_length)
                  : rsa_pkcs1_v15_encrypt(buf->data, m, length, rsa);
    if (!ok) {
        // Saved first because free may change errno.
        int err = errno;
        free(buf);
        return pkey_fail<byte_buffer>(err);
    }
    return buf;
}

namespace {

// Kept out of line so that its frame lies below pkey_decrypt's and is finished with when the stack
// is cleared; inlined, its locals would sit in the caller's own frame.
[[gnu::noinline]] byte_buffer* decrypt_body(const pkey* key, const pkey_encrypt_params* params,
                                            const void* ciphertext, uint32_t length,
                                            rsa_blinding* blinding) noexcept
{
    if (!params || key->type != PKEY_RSA || !key->is_private)
        return pkey_fail<byte_buffer>(EINVAL);
    const auto* rsa = static_cast<const rsa_key*>(key->object);
    // The decryption functions take no ciphertext length and read exactly k octets, so this is the
    // only place where a short input is stopped.
    if (length != rsa_bytes(rsa))
        return pkey_fail<byte_buffer>(EINVAL);
    byte_buffer* buf = buf_new(rsa_bytes(rsa));
    if (!buf)
        return pkey_fail<byte_buffer>(ENOMEM);
    const auto* c = static_cast<const uint8_t*>(ciphertext);
    uint32_t message_length = 0;
    bool ok = params->scheme == PKEY_ENCRYPT_OAEP
                  ? rsa_oaep_decrypt(buf->data, c, &message_length, rsa, blinding,
                                     params->hash_id, params->mgf1_hash_id, params->label,
                                     params->label_length)
                  : rsa_pkcs1_v15_decrypt(buf->data, c, &message_length, rsa, blinding);
    // The octets past the message are zeros (or never written): buf_free's
    // wipe of `length` octets covers every secret one.
    if (!ok) {
        int err = errno;
        buf_free(buf);
        return pkey_fail<byte_buffer>(err);
    }
    // Shortened only on success: on failure buf_free must still see the full length.
    buf->length = message_length;
    return buf;
}

}  // namespace

byte_buffer* pkey_decrypt(const pkey* key, const pkey_encrypt_params* params,
                          const void* ciphertext, uint32_t length,
                          rsa_blinding* blinding) noexcept
{
    byte_buffer* r = decrypt_body(key, params, ciphertext, length, blinding);
    // Runs after every outcome, including the early refusals.
    pkey_clear_below(pkey_private_stack_of(key));
    return r;
}

bool pkey_rsa2048_encrypt_padded(const pkey* key, const void* message, uint32_t length,
                                 uint8_t out[256]) noexcept
{
    constexpr uint32_t K = 256;
    // At most 254 octets leave at least one derived octet in front, which the clearing below needs
    // so that it never alters the message. The type is tested before the cast that depends on it.
    if (length < 6 || length > 254 || key->type != PKEY_RSA ||
        static_cast<const rsa_key*>(key->object)->n.bits != 2048) {
        errno = EINVAL;
        return false;
    }
    const auto* rsa = static_cast<const rsa_key*>(key->object);
    rsa_public_components* c = rsa_public_export_new(rsa);
    if (!c)
        return false;
    uint8_t em[K];
    const uint32_t head = K - 1 - length;
    // The head is derived from the message and the public key with no random draw, so equal inputs
    // give equal output.
    blake2b512_hkdf(em, head, c->n, c->n_length, message, length, c->e, c->e_length);
    memcpy(em + head, message, length);
    // For length = 16 the head fills 0 to 238, the message 239 to 254, and the last octet holds
    // 16.
    em[K - 1] = static_cast<uint8_t>(length);
    // Clearing EM's leading bits until its first octet is below n's puts EM below n.
    while (em[0] >= c->n[0])
        em[0] &= static_cast<uint8_t>(~(0x80u >> bits_clz8(em[0])));
    // Freed only now because the loop compares with c->n[0]. A 2048-bit n starts with an octet of
    // at least 0x80, so one pass is enough: 0xF5 against 0xB3 becomes 0x75.
    free(c);
    bool ok = rsa_public_op(out, em, rsa);
    mem_wipe(em, sizeof em);
    return ok;
}

// AES-CCM (counter mode with CBC-MAC) with 11- or 12-byte nonces and 8- or
// 16-byte tags. Secret: key, MAC block, keystream, plaintext and computed
// tags; public: lengths, nonce, AAD, ciphertext and the verdict.
#include "crypto/cipher/aes/aes_aead.h"
#include "crypto/cipher/aes/modes_internal.h"
#include "crypto/cipher/internal.h"
#include "crypto/runtime/bits.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/ct.h"

#include <errno.h>
#include <string.h>

namespace {

// The standard's two-byte AAD length form ends at 0xFEFF.
constexpr uint32_t max_aad = 0xFEFF;
// A 3-byte length field (12-byte nonce) holds at most 2^24 - 1.
constexpr uint32_t max_message_l3 = 0xFFFFFF;

// Both lengths are in bytes. The length field and counter take the L = 15 - nonce_len bytes that
// the nonce leaves free: 4 for an 11-byte nonce, 3 for a 12-byte one.
struct params {
    uint32_t nonce_len;  // 11 or 12
    uint32_t tag_len;    // 8 or 16
};

// Checks lengths before any cipher work and sets errno to EMSGSIZE on failure. An 11-byte nonce
// needs no message check, because its 4-byte length field holds any uint32_t.
bool within_limits(params p, uint32_t aad_len, uint32_t len)
{
    if (aad_len > max_aad || (p.nonce_len == 12 && len > max_message_l3)) {
        errno = EMSGSIZE;
        return false;
    }
    return true;
}

// Counter block A_i with i = 0: flags L - 1, the nonce, zeros.
void counter_zero(params p, const uint8_t* nonce, uint8_t a[16])
{
    memset(a, 0, 16);
    // The flags byte holds L - 1, so 15 - 12 - 1 = 2 for a 12-byte nonce and 3 for an 11-byte one.
    a[0] = uint8_t(15 - p.nonce_len - 1);
    memcpy(a + 1, nonce, p.nonce_len);
}

// B0 and the AAD through CBC-MAC: the MAC block before the message.
void start_mac(const aes_key_schedule* ks, params p, const uint8_t* nonce, const uint8_t* aad,
               uint32_t aad_len, uint32_t len, uint8_t mac[16])
{
    const uint32_t L = 15 - p.nonce_len;
    uint8_t b0[16];
    // Bit 6 says AAD is present, bits 3 to 5 hold (tag_len - 2) / 2, and the low bits hold L - 1.
    // With AAD, a 16-byte tag and a 12-byte nonce this is 0x40 | 0x38 | 0x02 = 0x7A; without AAD,
    // an 8-byte tag and an 11-byte nonce give 0x18 | 0x03 = 0x1B.
    b0[0] = uint8_t((aad_len > 0 ? 0x40 : 0) | (((p.tag_len - 2) / 2) << 3) | (L - 1));
    // The length in the last L bytes (3 or 4): with L = 3 the nonce covers
    // byte 12, which the limit keeps zero.
    store_be32(b0 + 12, len);
    // Must follow the length store: a 12-byte nonce fills bytes 1 to 12, and storing the length
    // afterwards would overwrite its last byte with zero.
    memcpy(b0 + 1, nonce, p.nonce_len);
    aes_encrypt_block(ks, b0, mac);
    if (aad_len == 0)
        return;
    // The two-byte big-endian AAD length opens the first AAD block, which leaves room for 14 bytes
    // of data. With 40 bytes of AAD, 14 go here, 16 go through the block call and the last 10 are
    // handled as the rest.
    mac[0] ^= uint8_t(aad_len >> 8);
    mac[1] ^= uint8_t(aad_len);
    const uint32_t first = aad_len < 14 ? aad_len : 14;
    mem_xor(mac + 2, mac + 2, aad, first);
    aes_encrypt_block(ks, mac, mac);
    aad += first;
    aad_len -= first;
    if (aad_len / 16 > 0)
        aes_cbc_mac_blocks(ks, mac, aad, aad_len / 16);
    const uint32_t rest = aad_len % 16;
    if (rest > 0) {
        // XORing only rest bytes into the MAC block is the same as padding the final AAD block
        // with zeros, so no padded copy is needed.
        mem_xor(mac, mac, aad + (aad_len - rest), rest);
        aes_encrypt_block(ks, mac, mac);
    }
}

// The message through the MAC and counter mode; tag = MAC XOR E(A_0).
// Encrypting MACs the input, decrypting the output.
void crypt(const aes_key_schedule* ks, params p, const uint8_t* nonce, const uint8_t* aad,
               uint32_t aad_len, const uint8_t* in, uint32_t len, uint8_t* out, bool decrypt,
           uint8_t tag[16])
{
    uint8_t mac[16], ctr[16], ks_block[16];
    start_mac(ks, p, nonce, aad, aad_len, len, mac);
    counter_zero(p, nonce, ctr);
    // Message counters start at 1 because the block with counter 0 is kept for masking the tag. A
    // 37-byte message uses counters 1 and 2 for its full blocks and 3 for the last 5 bytes.
    ctr[15] = 1;
    const uint32_t n = len / 16, t = len % 16;
    // The tail below goes on from mac and ctr as they stand, so the bulk calls must leave mac
    // covering all n blocks and ctr at the next unused counter.
    if (n > 0) {
        if (decrypt)
            aes_ccm_decrypt_blocks(ks, mac, ctr, in, out, n);
        else
            aes_ccm_encrypt_blocks(ks, mac, ctr, in, out, n);
    }
    if (t > 0) {
        uint8_t block[16] = {0};
        aes_encrypt_block(ks, ctr, ks_block);
        // The tail is worked on in a zeroed local block, so in and out are touched for t bytes
        // only, and the input is read before the output is written.
        memcpy(block, in + 16 * size_t(n), t);
        // The MAC always covers plaintext: block holds it before the keystream XOR when encrypting
        // and after it when decrypting, hence the two mirrored tests.
        if (!decrypt)
            mem_xor(mac, mac, block, t);
        mem_xor(block, block, ks_block, t);
        if (decrypt)
            mem_xor(mac, mac, block, t);
        memcpy(out + 16 * size_t(n), block, t);
        aes_encrypt_block(ks, mac, mac);
        mem_wipe(block, sizeof block);
    }
    // Rebuilds the counter block with counter 0, since ctr has moved on to the message counters.
    counter_zero(p, nonce, ctr);
    aes_encrypt_block(ks, ctr, ks_block);
    mem_xor(tag, mac, ks_block, 16);
    mem_wipe(mac, sizeof mac);
    mem_wipe(ks_block, sizeof ks_block);
}

// Writes len bytes of ciphertext followed by tag_len bytes of tag, so out needs room for len +
// tag_len. When a limit is exceeded it returns false before writing anything to out.
bool ccm_seal(const aes_key_schedule* ks, params p, const uint8_t* nonce, const uint8_t* aad,
              uint32_t aad_len, const uint8_t* in, uint32_t len, uint8_t* out)
{
    if (!within_limits(p, aad_len, len))
        return false;
    uint8_t tag[16];
    crypt(ks, p, nonce, aad, aad_len, in, len, out, false, tag);
    // crypt yields a full 16-byte tag; a shorter tag is its leading bytes.
    memcpy(out + len, tag, p.tag_len);
    mem_wipe(tag, sizeof tag);
    return true;
}

// Takes ciphertext with the tag appended and writes in_len - tag_len bytes to out. A length error
// returns false with errno set and out untouched; a tag mismatch also returns false, but only
// after out has been written.
bool ccm_open(const aes_key_schedule* ks, params p, const uint8_t* nonce, const uint8_t* aad,
              uint32_t aad_len, const uint8_t* in, uint32_t in_len, uint8_t* out)
{
    // Must precede the subtraction, which is unsigned: 5 input bytes with an 8-byte tag would wrap
    // to a length near 2^32.
    if (in_len < p.tag_len) {
        errno = EINVAL;
        return false;
    }
    const uint32_t m = in_len - p.tag_len;
    if (!within_limits(p, aad_len, m))
        return false;
    uint8_t given[16], computed[16];
    memcpy(given, in + m, p.tag_len);
    crypt(ks, p, nonce, aad, aad_len, in, m, out, true, computed);
    const uint32_t ok = aead_verify(computed, given, p.tag_len);
    // crypt has already put the plaintext in out, because the MAC can only be computed from it.
    // The verdict therefore has to be applied to the buffer before returning, for a mismatch as
    // well as a match.
    aes_aead_keep_if(out, m, ok);
    return ok != 0;
}

}  // namespace

// CCM runs the block cipher forwards both to seal and to open, so one encryption schedule serves
// both directions.
void aes128_ccm_set_key(aes_key_schedule* ctx, const uint8_t key[16]) noexcept
{
    aes128_set_encrypt_key(ctx, key);
}
void aes192_ccm_set_key(aes_key_schedule* ctx, const uint8_t key[24]) noexcept
{
    aes192_set_encrypt_key(ctx, key);
}
void aes256_ccm_set_key(aes_key_schedule* ctx, const uint8_t key[32]) noexcept
{
    aes256_set_encrypt_key(ctx, key);
}
void aes_ccm_wipe(aes_key_schedule* ctx) noexcept { aes_wipe_key(ctx); }

// The nonce and tag arguments are in bits, since they are pasted into the function names, and are
// divided by 8 for params. The _ctx forms take a const schedule and store nothing between calls,
// so the caller must supply a nonce not yet used with that key for each seal.
#define AES_CCM_SET(nonce, tag)                                                                    \
    bool aes_ccm_##nonce##_##tag##_seal_ctx(const aes_key_schedule* ctx, const uint8_t* n,         \
                                            const uint8_t* aad, uint32_t aad_len,                  \
                                            const uint8_t* in, uint32_t len, uint8_t* out) noexcept \
    {                                                                                              \
        return ccm_seal(ctx, {nonce / 8, tag / 8}, n, aad, aad_len, in, len, out);                 \
    }                                                                                              \
    bool aes_ccm_##nonce##_##tag##_open_ctx(const aes_key_schedule* ctx, const uint8_t* n,         \
                                            const uint8_t* aad, uint32_t aad_len,                  \
                                            const uint8_t* in, uint32_t in_len,                    \
                                            uint8_t* out) noexcept                                 \
    {                                                                                              \
        return ccm_open(ctx, {nonce / 8, tag / 8}, n, aad, aad_len, in, in_len, out);              \
    }                                                                                              \
    AES_CCM_RAW(128, 16, nonce, tag) AES_CCM_RAW(192, 24, nonce, tag) AES_CCM_RAW(256, 32, nonce, tag)

// One-shots: the schedule lives in this frame and is wiped on every path.
#define AES_CCM_RAW(bits, keybytes, nonce, tag)                                                    \
    bool aes##bits##_ccm_##nonce##_##tag##_seal(const uint8_t key[keybytes], const uint8_t* n,     \
                                                const uint8_t* aad, uint32_t aad_len,              \
                                                const uint8_t* in, uint32_t len,                   \
                                                uint8_t* out) noexcept                             \
    {                                                                                              \
        aes_key_schedule ks;                                                                       \
        aes##bits##_set_encrypt_key(&ks, key);                                                     \
        const bool r = ccm_seal(&ks, {nonce / 8, tag / 8}, n, aad, aad_len, in, len, out);         \
        aes_wipe_key(&ks);                                                                         \
        return r;                                                                                  \
    }                                                                                              \
    bool aes##bits##_ccm_##nonce##_##tag##_open(const uint8_t key[keybytes], const uint8_t* n,     \
                                                const uint8_t* aad, uint32_t aad_len,              \
                                                const uint8_t* in, uint32_t in_len,                \
                                                uint8_t* out) noexcept                             \
    {                                                                                              \
        aes_key_schedule ks;                                                                       \
        aes##bits##_set_encrypt_key(&ks, key);                                                     \
        const bool r = ccm_open(&ks, {nonce / 8, tag / 8}, n, aad, aad_len, in, in_len, out);      \
        aes_wipe_key(&ks);                                                                         \
        return r;                                                                                  \
    }

// Each line yields two _ctx functions and six one-shots, a seal and an open for each of three key
// sizes. AES_CCM_RAW may be defined after the macro that names it because it is expanded only
// here.
AES_CCM_SET(88, 64)
AES_CCM_SET(88, 128)
AES_CCM_SET(96, 64)
AES_CCM_SET(96, 128)
#undef AES_CCM_SET
#undef AES_CCM_RAW

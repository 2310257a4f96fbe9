// AES with SSE2 alone: eight blocks bitsliced in eight 128-bit registers.
// The schedule keeps one plain 16-byte round key per slot (row-major bytes);
// each call turns them into bitsliced masks on its own stack, so bulk calls
// are cheap and single blocks dear. No table lookups; loop counts and
// branches depend only on n, Nr and the public counter.
#include "crypto/cipher/aes/aes_bitslice_x86_internal.h"
#include "crypto/cipher/aes/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"

#include <emmintrin.h>
#include <string.h>

#define SSE2 TARN_TARGET("sse2")

namespace {

using bs::X;

SSE2 inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
SSE2 inline void store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Column-major (FIPS) block to row-major and back: the 4x4 byte transpose
// from two byte interleaves.
SSE2 inline __m128i transpose_bytes(__m128i x)
{
    __m128i t = _mm_unpacklo_epi8(x, _mm_srli_si128(x, 8));
    return _mm_unpacklo_epi8(t, _mm_srli_si128(t, 8));
}

// Lane r turns right by 8r bits, so column c + r of row r lands in column c:
// rows 2 and 3 swap their 16-bit halves, then rows 1 and 3 turn by 8 under
// a lane mask (SSE2 has no byte shuffle).
SSE2 inline __m128i shift_rows(__m128i x)
{
    const __m128i odd_rows = _mm_setr_epi32(0, -1, 0, -1);
    x = _mm_shufflehi_epi16(x, 0xB1);
    __m128i r = _mm_or_si128(_mm_srli_epi32(x, 8), _mm_slli_epi32(x, 24));
    return X(x, _mm_and_si128(odd_rows, X(x, r)));
}

SSE2 inline __m128i inv_shift_rows(__m128i x)
{
    const __m128i odd_rows = _mm_setr_epi32(0, -1, 0, -1);
    x = _mm_shufflehi_epi16(x, 0xB1);
    __m128i r = _mm_or_si128(_mm_slli_epi32(x, 8), _mm_srli_epi32(x, 24));
    return X(x, _mm_and_si128(odd_rows, X(x, r)));
}

// The bitsliced masks of round keys first_slot .. first_slot + Nr.
SSE2 void aes_round_key_masks_sse2(const aes_key_schedule* ks, uint32_t first_slot, __m128i* masks)
{
    for (uint32_t r = 0; r <= ks->rounds; r++)
        bs::key_planes(load(ks->round_keys + 16 * (first_slot + r)), masks + 8 * r);
}

// The masks of one direction: encryption from slot 0, decryption from 15.
struct round_masks : bs::key_masks {
    SSE2 round_masks(const aes_key_schedule* ks, bool decrypt) : bs::key_masks(ks->rounds)
    {
        aes_round_key_masks_sse2(ks, decrypt ? 15 : 0, m);
    }
};

// Up to eight blocks in FIPS order through the rounds, in place.
template <bool Decrypt>
SSE2 inline void crypt8(const round_masks& k, __m128i q[8])
{
    for (int j = 0; j < 8; j++)
        q[j] = transpose_bytes(q[j]);
    bs::transpose(q);
    if constexpr (Decrypt)
        bs::decrypt_rounds(k.m, k.nr, q, inv_shift_rows);
    else
        bs::encrypt_rounds(k.m, k.nr, q, shift_rows);
    bs::transpose(q);
    for (int j = 0; j < 8; j++)
        q[j] = transpose_bytes(q[j]);
}

SSE2 inline __m128i encrypt1(const round_masks& k, __m128i b)
{
    __m128i q[8] = {b};
    for (int j = 1; j < 8; j++)
        q[j] = _mm_setzero_si128();
    crypt8<false>(k, q);
    return q[0];
}

// out[i] = E(in[i]) or D(in[i]), then XOR x[i] when x is given. A chunk is
// loaded whole before it is stored, so in may equal out.
template <bool Decrypt>
SSE2 void ecb(const aes_key_schedule* ks, const uint8_t* in, const uint8_t* x, uint8_t* out,
              uint32_t n)
{
    if (n == 0)
        return;
    round_masks k(ks, Decrypt);
    while (n > 0) {
        uint32_t c = n < 8 ? n : 8;
        __m128i q[8];
        for (uint32_t j = 0; j < 8; j++)
            q[j] = j < c ? load(in + 16 * j) : _mm_setzero_si128();
        crypt8<Decrypt>(k, q);
        for (uint32_t j = 0; j < c; j++)
            store(out + 16 * j, x ? X(q[j], load(x + 16 * j)) : q[j]);
        if (x)
            x += 16 * c;
        in += 16 * c;
        out += 16 * c;
        n -= c;
    }
}

SSE2 void cbc_decrypt(const aes_key_schedule* ks, uint8_t chain[16], const uint8_t* in,
                      uint8_t* out, uint32_t n)
{
    if (n == 0)
        return;
    round_masks k(ks, true);
    __m128i prev = load(chain);
    while (n > 0) {
        uint32_t c = n < 8 ? n : 8;
        __m128i q[8], ct[8];
        for (uint32_t j = 0; j < 8; j++)
            q[j] = ct[j] = j < c ? load(in + 16 * j) : _mm_setzero_si128();
        crypt8<true>(k, q);
        store(out, X(q[0], prev));
        for (uint32_t j = 1; j < c; j++)
            store(out + 16 * j, X(q[j], ct[j - 1]));
        prev = ct[c - 1];
        in += 16 * c;
        out += 16 * c;
        n -= c;
    }
    store(chain, prev);
}

// Counter mode. When low + n stays below 2^64 the lanes take low + m by
// plain addition on a copy written back once; otherwise every block steps
// the caller's record with the carry into `high`.
SSE2 void ctr(const aes_key_schedule* ks, aes_counter_block* counter, const uint8_t* in,
              uint8_t* out, uint32_t n)
{
    if (n == 0)
        return;
    round_masks k(ks, false);
    alignas(16) uint8_t blocks[128];
    bool fast = counter->low <= ~uint64_t(0) - n;
    aes_counter_block local = *counter;
    while (n > 0) {
        uint32_t c = n < 8 ? n : 8;
        for (uint32_t j = 0; j < 8; j++) {
            uint8_t* b = blocks + 16 * j;
            if (fast) {
                memcpy(b, local.high, 8);
                store_be64(b + 8, local.low + j);
            } else if (j < c) {
                aes_ctr_counter_to_block(counter, b);
                aes_ctr_increment(counter);
            } else {
                memcpy(b, b - 16, 16);
            }
        }
        if (fast)
            local.low += c;
        __m128i q[8];
        for (int j = 0; j < 8; j++)
            q[j] = load(blocks + 16 * j);
        crypt8<false>(k, q);
        for (uint32_t j = 0; j < c; j++)
            store(out + 16 * j, in ? X(q[j], load(in + 16 * j)) : q[j]);
        if (in)
            in += 16 * c;
        out += 16 * c;
        n -= c;
    }
    if (fast)
        counter->low = local.low;
    aes_wipe_8_blocks(blocks);
}

// CCM counter step: bytes 12-15 big-endian modulo 2^32, bytes 0-11 kept.
SSE2 inline void ccm_step(uint8_t counter[16])
{
    store_be32(counter + 12, load_be32(counter + 12) + 1);
}

// CCM, two lanes per pass: the MAC chain in lane 0, the counter in lane 1.
// Decryption needs the plaintext before the MAC step, so its pass carries
// the MAC of block i and the keystream of block i + 1.
template <bool Decrypt>
SSE2 void ccm(const aes_key_schedule* ks, uint8_t mac[16], uint8_t counter[16], const uint8_t* in,
              uint8_t* out, uint32_t n)
{
    if (n == 0)
        return;
    round_masks k(ks, false);
    __m128i m = load(mac), q[8];
    __m128i stream = _mm_setzero_si128();
    if (Decrypt)
        stream = encrypt1(k, load(counter));
    for (uint32_t i = 0; i < n; i++) {
        __m128i d = load(in + 16 * i);
        for (int j = 2; j < 8; j++)
            q[j] = _mm_setzero_si128();
        if constexpr (Decrypt) {
            __m128i p = X(d, stream);
            store(out + 16 * i, p);
            ccm_step(counter);
            q[0] = X(m, p);
            q[1] = load(counter);
            crypt8<false>(k, q);
            m = q[0];
            stream = q[1];
        } else {
            q[0] = X(m, d);
            q[1] = load(counter);
            ccm_step(counter);
            crypt8<false>(k, q);
            m = q[0];
            store(out + 16 * i, X(d, q[1]));
        }
    }
    store(mac, m);
}

enum serial_mode { CBC_ENCRYPT, CBC_MAC, CFB_ENCRYPT, OFB };

// The serial modes: one block per pass, the masks built once per call.
// Each input block is read before its output is written (in may equal out).
template <serial_mode M>
SSE2 void serial(const aes_key_schedule* ks, uint8_t fb[16], const uint8_t* in, uint8_t* out,
                 uint32_t n)
{
    if (n == 0)
        return;
    round_masks k(ks, false);
    __m128i t = load(fb);
    for (uint32_t i = 0; i < n; i++) {
        __m128i d = in ? load(in + 16 * i) : _mm_setzero_si128();
        switch (M) {
        case CBC_ENCRYPT:
        case CBC_MAC:
            t = encrypt1(k, X(t, d));
            if (M == CBC_ENCRYPT)
                store(out + 16 * i, t);
            break;
        case CFB_ENCRYPT:
            t = X(encrypt1(k, t), d);
            store(out + 16 * i, t);
            break;
        case OFB:
            t = encrypt1(k, t);
            store(out + 16 * i, X(t, d));
            break;
        }
    }
    store(fb, t);
}

// FIPS round keys to row-major slots; with decrypt, slots 15..15+Nr get
// dk[i] = InvMixColumns(rk[Nr-i]) + 63 (dk[0] = rk[Nr] + 63, dk[Nr] = rk[0]).
SSE2 void set_key(aes_key_schedule* ks, const uint8_t* key, uint32_t key_bytes, bool decrypt)
{
    uint32_t nr = key_bytes / 4 + 6;
    ks->rounds = nr;
    alignas(16) uint32_t w[60];
    aes_expand_key_words(w, key, key_bytes / 4, aes_subword_generic);
    const __m128i c63 = _mm_set1_epi8(0x63);
    for (uint32_t i = 0; i <= nr; i++) {
        __m128i rk = _mm_load_si128(reinterpret_cast<const __m128i*>(w + 4 * i));
        store(ks->round_keys + 16 * i, transpose_bytes(rk));
    }
    if (decrypt) {
        for (uint32_t i = 0; i <= nr; i++) {
            __m128i rk = _mm_load_si128(reinterpret_cast<const __m128i*>(w + 4 * (nr - i)));
            if (i != 0 && i != nr)
                rk = bs::inv_mix_columns_bytes(rk);
            if (i != nr)
                rk = X(rk, c63);
            store(ks->round_keys + 16 * (15 + i), transpose_bytes(rk));
        }
    }
    aes_wipe_15_blocks(w);
}

}  // namespace

void aes_expand_key_words(uint32_t w[60], const uint8_t* key, uint32_t nk,
                          uint32_t (*sub_word)(uint32_t) noexcept) noexcept
{
    static const uint8_t rcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};
    uint32_t nr = nk + 6;
    for (uint32_t i = 0; i < nk; i++)
        w[i] = load_le32(key + 4 * i);
    for (uint32_t i = nk; i < 4 * (nr + 1); i++) {
        uint32_t t = w[i - 1];
        if (i % nk == 0)
            t = sub_word(rotr32(t, 8)) ^ rcon[i / nk - 1];
        else if (nk == 8 && i % nk == 4)
            t = sub_word(t);
        w[i] = w[i - nk] ^ t;
    }
}

void aes_ctr_counter_to_block(const aes_counter_block* counter, uint8_t out[16]) noexcept
{
    memcpy(out, counter->high, 8);
    store_be64(out + 8, counter->low);
}

void aes_wipe_8_blocks(void* p) noexcept { aes_zeroize(p, 128); }
void aes_wipe_15_blocks(void* p) noexcept { aes_zeroize(p, 240); }

// The slot functions clear every register the host has, once a call: the
// compiler may copy round keys, states and keystream through the C
// library's string functions (a sanitizer build does for every copy), whose
// forms follow the host.

void aes_set_encrypt_key_sse2(aes_key_schedule* ks, const uint8_t* key, uint32_t key_bytes) noexcept
{
    set_key(ks, key, key_bytes, false);
    vector_registers_wipe();
    aes_scrub_stack(AES_SCRUB_BITSLICED);  // the S-box circuit's spills
}

void aes_set_decrypt_key_sse2(aes_key_schedule* ks, const uint8_t* key, uint32_t key_bytes) noexcept
{
    set_key(ks, key, key_bytes, true);
    vector_registers_wipe();
    aes_scrub_stack(AES_SCRUB_BITSLICED);
}

void aes128_set_encrypt_key_sse2(aes_key_schedule* ks, const uint8_t key[16]) noexcept { aes_set_encrypt_key_sse2(ks, key, 16); }
void aes192_set_encrypt_key_sse2(aes_key_schedule* ks, const uint8_t key[24]) noexcept { aes_set_encrypt_key_sse2(ks, key, 24); }
void aes256_set_encrypt_key_sse2(aes_key_schedule* ks, const uint8_t key[32]) noexcept { aes_set_encrypt_key_sse2(ks, key, 32); }
void aes128_set_decrypt_key_sse2(aes_key_schedule* ks, const uint8_t key[16]) noexcept { aes_set_decrypt_key_sse2(ks, key, 16); }
void aes192_set_decrypt_key_sse2(aes_key_schedule* ks, const uint8_t key[24]) noexcept { aes_set_decrypt_key_sse2(ks, key, 24); }
void aes256_set_decrypt_key_sse2(aes_key_schedule* ks, const uint8_t key[32]) noexcept { aes_set_decrypt_key_sse2(ks, key, 32); }

// The whole round-key area, decryption keys included, as every tier's wipe.
void aes_wipe_key_sse2(aes_key_schedule* ks) noexcept
{
    aes_zeroize(ks->round_keys, sizeof ks->round_keys);
}

// Every kernel leaves bitsliced state and key planes in registers it may
// have spilled: the registers are cleared and the stack below is scrubbed
// after each.
#define SCRUBBED(call)                        \
    do {                                      \
        call;                                 \
        vector_registers_wipe();              \
        aes_scrub_stack(AES_SCRUB_BITSLICED); \
    } while (0)

void aes_encrypt_block_sse2(const aes_key_schedule* ks, const uint8_t in[16], uint8_t out[16]) noexcept
{
    SCRUBBED(ecb<false>(ks, in, nullptr, out, 1));
}

void aes_decrypt_block_sse2(const aes_key_schedule* ks, const uint8_t in[16], uint8_t out[16]) noexcept
{
    SCRUBBED(ecb<true>(ks, in, nullptr, out, 1));
}

void aes_encrypt_blocks_sse2(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out,
                             uint32_t n) noexcept
{
    SCRUBBED(ecb<false>(ks, in, nullptr, out, n));
}

void aes_decrypt_blocks_sse2(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out,
                             uint32_t n) noexcept
{
    SCRUBBED(ecb<true>(ks, in, nullptr, out, n));
}

void aes_encrypt_xor_blocks_sse2(const aes_key_schedule* ks, const uint8_t* in, const uint8_t* x,
                                 uint8_t* out, uint32_t n) noexcept
{
    SCRUBBED(ecb<false>(ks, in, x, out, n));
}

void aes_decrypt_xor_blocks_sse2(const aes_key_schedule* ks, const uint8_t* in, const uint8_t* x,
                                 uint8_t* out, uint32_t n) noexcept
{
    SCRUBBED(ecb<true>(ks, in, x, out, n));
}

void aes_cbc_decrypt_blocks_sse2(const aes_key_schedule* ks, uint8_t chain[16], const uint8_t* in,
                                 uint8_t* out, uint32_t n) noexcept
{
    SCRUBBED(cbc_decrypt(ks, chain, in, out, n));
}

void aes_cbc_encrypt_blocks_sse2(const aes_key_schedule* ks, uint8_t chain[16], const uint8_t* in,
                                 uint8_t* out, uint32_t n) noexcept
{
    SCRUBBED(serial<CBC_ENCRYPT>(ks, chain, in, out, n));
}

void aes_cbc_mac_blocks_sse2(const aes_key_schedule* ks, uint8_t mac[16], const uint8_t* in,
                             uint32_t n) noexcept
{
    SCRUBBED(serial<CBC_MAC>(ks, mac, in, nullptr, n));
}

void aes_cfb_encrypt_blocks_sse2(const aes_key_schedule* ks, uint8_t feedback[16],
                                 const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    SCRUBBED(serial<CFB_ENCRYPT>(ks, feedback, in, out, n));
}

void aes_ofb_xor_blocks_sse2(const aes_key_schedule* ks, uint8_t feedback[16], const uint8_t* in,
                             uint8_t* out, uint32_t n) noexcept
{
    SCRUBBED(serial<OFB>(ks, feedback, in, out, n));
}

void aes_ofb_keystream_blocks_sse2(aes_ofb_context* ctx, uint8_t* out, uint32_t n) noexcept
{
    SCRUBBED(serial<OFB>(&ctx->schedule, ctx->feedback, nullptr, out, n));
    ctx->keystream_left = 0;
}

void aes_ctr_xor_blocks_sse2(const aes_key_schedule* ks, aes_counter_block* counter,
                             const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    SCRUBBED(ctr(ks, counter, in, out, n));
}

void aes_ctr_ctx_xor_blocks_sse2(aes_ctr_context* ctx, const uint8_t* in, uint8_t* out,
                                 uint32_t n) noexcept
{
    SCRUBBED(ctr(&ctx->schedule, &ctx->counter, in, out, n));
}

void aes_ctr_ctx_keystream_blocks_sse2(aes_ctr_context* ctx, uint8_t* out, uint32_t n) noexcept
{
    SCRUBBED(ctr(&ctx->schedule, &ctx->counter, nullptr, out, n));
}

void aes_ccm_encrypt_blocks_sse2(const aes_key_schedule* ks, uint8_t mac[16], uint8_t counter[16],
                                 const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    SCRUBBED(ccm<false>(ks, mac, counter, in, out, n));
}

void aes_ccm_decrypt_blocks_sse2(const aes_key_schedule* ks, uint8_t mac[16], uint8_t counter[16],
                                 const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    SCRUBBED(ccm<true>(ks, mac, counter, in, out, n));
}

// The SSSE3 tier's bulk path for independent blocks (ECB both ways, the two
// XOR lists, CBC decryption, counter mode): groups of eight blocks through
// the bitsliced rounds of the SSE2 tier, each plane's rows shifted by one
// byte shuffle; the zero to seven blocks left go through the vector-permute
// cores two and then one at a time. The bitsliced round keys are derived
// from the vector-permute schedule once per call that has a group.
#include "crypto/cipher/aes/aes_bitslice_x86_internal.h"
#include "crypto/cipher/aes/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"

#include <string.h>
#include <tmmintrin.h>

#define SSSE3 TARN_TARGET("ssse3")

namespace {

using bs::X;

SSSE3 inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
SSSE3 inline void store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
SSSE3 inline __m128i table(aes_ssse3_table t)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(aes_ssse3_tables[t]));
}

// FIPS order <-> row-major (byte 4 row + column).
SSSE3 inline __m128i tp() { return _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15); }
// A counter record (high as stored, low native) straight to the row-major
// form of its block: low byte-reversed and transposed in one step.
SSSE3 inline __m128i ctr_rm() { return _mm_setr_epi8(0, 4, 15, 11, 1, 5, 14, 10, 2, 6, 13, 9, 3, 7, 12, 8); }
// The counter record to its block in FIPS order.
SSSE3 inline __m128i ctr_fips() { return _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 15, 14, 13, 12, 11, 10, 9, 8); }

SSSE3 inline __m128i shift_rows(__m128i x)
{
    return _mm_shuffle_epi8(x, _mm_setr_epi8(0, 1, 2, 3, 5, 6, 7, 4, 10, 11, 8, 9, 15, 12, 13, 14));
}

SSSE3 inline __m128i inv_shift_rows(__m128i x)
{
    return _mm_shuffle_epi8(x, _mm_setr_epi8(0, 1, 2, 3, 7, 4, 5, 6, 10, 11, 8, 9, 13, 14, 15, 12));
}

SSSE3 inline __m128i from_tower(__m128i x)
{
    const __m128i nib = _mm_set1_epi8(0x0F);
    return X(_mm_shuffle_epi8(table(AES_SSSE3_PHI_INV_LO), _mm_and_si128(x, nib)),
             _mm_shuffle_epi8(table(AES_SSSE3_PHI_INV_HI), _mm_and_si128(_mm_srli_epi16(x, 4), nib)));
}

// Bitsliced round keys from the vector-permute encryption keys: K_0 =
// phi^-1(rk_0), K_r = phi^-1(rk_r + 0xC0), K_Nr = rk_Nr + 0x63. Decryption
// order: rk_Nr, InvMixColumns(K_r) + 0x63 for r = Nr - 1 .. 1, K_0.
SSSE3 void aes_bitslice_round_keys_ssse3(const aes_key_schedule* ks, __m128i* masks, bool decrypt)
{
    const __m128i* rk = reinterpret_cast<const __m128i*>(ks->round_keys);
    uint32_t nr = ks->rounds;
    const __m128i c63 = _mm_set1_epi8(0x63), cc0 = _mm_set1_epi8(char(0xC0));
    for (uint32_t i = 0; i <= nr; i++) {
        uint32_t r = decrypt ? nr - i : i;
        __m128i k = _mm_load_si128(rk + r);
        if (r == nr)
            k = decrypt ? k : X(k, c63);
        else if (r == 0)
            k = from_tower(k);
        else if (decrypt)
            k = X(bs::inv_mix_columns_bytes(from_tower(X(k, cc0))), c63);
        else
            k = from_tower(X(k, cc0));
        bs::key_planes(_mm_shuffle_epi8(k, tp()), masks + 8 * i);
    }
}

struct round_masks : bs::key_masks {
    SSSE3 round_masks(const aes_key_schedule* ks, bool decrypt) : bs::key_masks(ks->rounds)
    {
        aes_bitslice_round_keys_ssse3(ks, m, decrypt);
    }
};

// Eight row-major blocks through the rounds, back in FIPS order.
template <bool Decrypt>
SSSE3 inline void crypt8(const round_masks& k, __m128i q[8])
{
    bs::transpose(q);
    if constexpr (Decrypt)
        bs::decrypt_rounds(k.m, k.nr, q, inv_shift_rows);
    else
        bs::encrypt_rounds(k.m, k.nr, q, shift_rows);
    bs::transpose(q);
    for (int j = 0; j < 8; j++)
        q[j] = _mm_shuffle_epi8(q[j], tp());
}

// Blocks left after the groups: pairs, then one, through the cores.
template <bool Decrypt>
SSSE3 inline void crypt_rest(const aes_key_schedule* ks, uint8_t* buf, uint32_t c)
{
    if (c == 2)
        Decrypt ? aes_decrypt_pair_ssse3_core(ks, buf) : aes_encrypt_pair_ssse3_core(ks, buf);
    else
        Decrypt ? aes_decrypt_block_ssse3_core(ks, buf) : aes_encrypt_block_ssse3_core(ks, buf);
}

// out[i] = E(in[i]) or D(in[i]), XOR x[i] when x is given; also CBC
// decryption, where x is the previous ciphertext. Every group or pair is
// loaded (with the ciphertext it chains to) before it is stored.
enum bulk_mode { ECB, XOR, CBC };

template <bool Decrypt, bulk_mode M>
SSSE3 void bulk(const aes_key_schedule* ks, uint8_t* chain, const uint8_t* in, const uint8_t* x,
                uint8_t* out, uint32_t n)
{
    if (n == 0)
        return;
    __m128i prev = M == CBC ? load(chain) : _mm_setzero_si128();
    if (n >= 8) {
        round_masks k(ks, Decrypt);
        for (; n >= 8; n -= 8) {
            __m128i q[8], c[8];
            for (int j = 0; j < 8; j++) {
                c[j] = load(in + 16 * j);
                q[j] = _mm_shuffle_epi8(c[j], tp());
            }
            crypt8<Decrypt>(k, q);
            for (int j = 0; j < 8; j++) {
                if (M == XOR)
                    q[j] = X(q[j], load(x + 16 * j));
                if (M == CBC)
                    q[j] = X(q[j], j == 0 ? prev : c[j - 1]);
                store(out + 16 * j, q[j]);
            }
            prev = c[7];
            in += 128;
            out += 128;
            if (M == XOR)
                x += 128;
        }
    }
    alignas(16) uint8_t buf[32];
    while (n > 0) {
        uint32_t c = n >= 2 ? 2 : 1;
        __m128i c0 = load(in), c1 = c == 2 ? load(in + 16) : _mm_setzero_si128();
        memcpy(buf, in, 16 * c);
        crypt_rest<Decrypt>(ks, buf, c);
        __m128i r0 = load(buf), r1 = load(buf + 16);
        if (M == XOR) {
            r0 = X(r0, load(x));
            if (c == 2)
                r1 = X(r1, load(x + 16));
            x += 16 * c;
        }
        if (M == CBC) {
            r0 = X(r0, prev);
            r1 = X(r1, c0);
            prev = c == 2 ? c1 : c0;
        }
        store(out, r0);
        if (c == 2)
            store(out + 16, r1);
        in += 16 * c;
        out += 16 * c;
        n -= c;
    }
    if (M == CBC)
        store(chain, prev);
    aes_zeroize(buf, sizeof buf);
}

// Counter mode. When low cannot wrap within the call (low <= 2^64 - 1 - n)
// counter blocks come from 64-bit vector additions on a copy of the record,
// written back once; otherwise each block steps the record with the carry.
SSSE3 void ctr(const aes_key_schedule* ks, aes_counter_block* counter, const uint8_t* in,
               uint8_t* out, uint32_t n)
{
    if (n == 0)
        return;
    const bool fast = counter->low <= ~uint64_t(0) - n;
    __m128i rec = load(counter->high);
    alignas(16) uint8_t blocks[128];
    auto next_blocks = [&](uint32_t c) SSSE3 {
        for (uint32_t j = 0; j < c; j++) {
            if (fast) {
                store(blocks + 16 * j, _mm_shuffle_epi8(_mm_add_epi64(rec, _mm_set_epi64x(j, 0)), ctr_fips()));
            } else {
                aes_ctr_counter_to_block(counter, blocks + 16 * j);
                aes_ctr_increment(counter);
            }
        }
        if (fast)
            rec = _mm_add_epi64(rec, _mm_set_epi64x(c, 0));
    };
    if (n >= 8) {
        round_masks k(ks, false);
        for (; n >= 8; n -= 8) {
            __m128i q[8];
            if (fast) {
                for (int j = 0; j < 8; j++)
                    q[j] = _mm_shuffle_epi8(_mm_add_epi64(rec, _mm_set_epi64x(j, 0)), ctr_rm());
                rec = _mm_add_epi64(rec, _mm_set_epi64x(8, 0));
            } else {
                next_blocks(8);
                for (int j = 0; j < 8; j++)
                    q[j] = _mm_shuffle_epi8(load(blocks + 16 * j), tp());
            }
            crypt8<false>(k, q);
            for (int j = 0; j < 8; j++)
                store(out + 16 * j, in ? X(q[j], load(in + 16 * j)) : q[j]);
            if (in)
                in += 128;
            out += 128;
        }
    }
    while (n > 0) {
        uint32_t c = n >= 2 ? 2 : 1;
        next_blocks(c);
        crypt_rest<false>(ks, blocks, c);
        for (uint32_t j = 0; j < c; j++) {
            __m128i s = load(blocks + 16 * j);
            store(out + 16 * j, in ? X(s, load(in + 16 * j)) : s);
        }
        if (in)
            in += 16 * c;
        out += 16 * c;
        n -= c;
    }
    if (fast)
        store(counter->high, rec);
    aes_wipe_8_blocks(blocks);
}

}  // namespace

// The slot functions clear every register the host has, once a call: the
// compiler may copy round keys, states and keystream through the C
// library's string functions (a sanitizer build does for every copy), whose
// forms follow the host.

SSSE3 void aes_encrypt_blocks_ssse3(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out,
                                    uint32_t n) noexcept
{
    bulk<false, ECB>(ks, nullptr, in, nullptr, out, n);
    vector_registers_wipe();
    aes_scrub_stack(AES_SCRUB_BITSLICED);
}

SSSE3 void aes_decrypt_blocks_ssse3(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out,
                                    uint32_t n) noexcept
{
    bulk<true, ECB>(ks, nullptr, in, nullptr, out, n);
    vector_registers_wipe();
    aes_scrub_stack(AES_SCRUB_BITSLICED);
}

SSSE3 void aes_encrypt_xor_blocks_ssse3(const aes_key_schedule* ks, const uint8_t* in,
                                        const uint8_t* x, uint8_t* out, uint32_t n) noexcept
{
    bulk<false, XOR>(ks, nullptr, in, x, out, n);
    vector_registers_wipe();
    aes_scrub_stack(AES_SCRUB_BITSLICED);
}

SSSE3 void aes_decrypt_xor_blocks_ssse3(const aes_key_schedule* ks, const uint8_t* in,
                                        const uint8_t* x, uint8_t* out, uint32_t n) noexcept
{
    bulk<true, XOR>(ks, nullptr, in, x, out, n);
    vector_registers_wipe();
    aes_scrub_stack(AES_SCRUB_BITSLICED);
}

SSSE3 void aes_cbc_decrypt_blocks_ssse3(const aes_key_schedule* ks, uint8_t chain[16],
                                        const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    bulk<true, CBC>(ks, chain, in, nullptr, out, n);
    vector_registers_wipe();
    aes_scrub_stack(AES_SCRUB_BITSLICED);
}

SSSE3 void aes_ctr_xor_blocks_ssse3(const aes_key_schedule* ks, aes_counter_block* counter,
                                    const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    ctr(ks, counter, in, out, n);
    vector_registers_wipe();
    aes_scrub_stack(AES_SCRUB_BITSLICED);
}

SSSE3 void aes_ctr_ctx_xor_blocks_ssse3(aes_ctr_context* ctx, const uint8_t* in, uint8_t* out,
                                        uint32_t n) noexcept
{
    ctr(&ctx->schedule, &ctx->counter, in, out, n);
    vector_registers_wipe();
    aes_scrub_stack(AES_SCRUB_BITSLICED);
}

SSSE3 void aes_ctr_ctx_keystream_blocks_ssse3(aes_ctr_context* ctx, uint8_t* out, uint32_t n) noexcept
{
    ctr(&ctx->schedule, &ctx->counter, nullptr, out, n);
    vector_registers_wipe();
    aes_scrub_stack(AES_SCRUB_BITSLICED);
}

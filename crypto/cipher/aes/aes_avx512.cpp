// AES on VAES with 512-bit registers: groups of sixteen independent blocks in
// four registers of four, round keys read from the AES-NI tier's schedule and
// broadcast to every lane where they are used. Remainders of 8 or more go to
// the VAES kernels, fewer to AES-NI. Also the alternative counter kernels,
// whose last group of 10 to 15 blocks runs whole under masks. Constant time
// by construction, as the AES-NI tier: branches depend only on counts, the
// round count and the public counter's distance from 2^64.
// GCC 12's AVX-512 intrinsics read a self-initialised "undefined" operand.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "crypto/cipher/aes/internal.h"

#include <immintrin.h>

// The bulk kernels need AVX-512F only; the counter kernels' byte shuffle
// needs AVX-512BW.
#define VAES512 TARN_TARGET("vaes,avx512f,avx2,aes,ssse3")
#define VAES512BW TARN_TARGET("vaes,avx512f,avx512bw,avx2,aes,ssse3")
#define UNROLL _Pragma("GCC unroll 16")

namespace {

constexpr uint32_t group = 16;
constexpr uint32_t vaes_group = 8;

VAES512 inline __m512i load4(const uint8_t* p) { return _mm512_loadu_si512(p); }
VAES512 inline void store4(uint8_t* p, __m512i v) { _mm512_storeu_si512(p, v); }

// Round key `slot` of the schedule in all four lanes.
VAES512 inline __m512i round_key(const aes_key_schedule* ks, int slot)
{
    return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ks->round_keys) + slot));
}

template <int Nr, bool Decrypt>
VAES512 inline void rounds(const aes_key_schedule* ks, __m512i (&x)[4])
{
    constexpr int base = Decrypt ? 15 : 0;
    const __m512i k0 = round_key(ks, base);
    UNROLL
    for (int j = 0; j < 4; j++)
        x[j] = _mm512_xor_si512(x[j], k0);
    UNROLL
    for (int r = 1; r < Nr; r++) {
        const __m512i k = round_key(ks, base + r);
        UNROLL
        for (int j = 0; j < 4; j++)
            x[j] = Decrypt ? _mm512_aesdec_epi128(x[j], k) : _mm512_aesenc_epi128(x[j], k);
    }
    const __m512i kl = round_key(ks, base + Nr);
    UNROLL
    for (int j = 0; j < 4; j++)
        x[j] = Decrypt ? _mm512_aesdeclast_epi128(x[j], kl) : _mm512_aesenclast_epi128(x[j], kl);
}

// Whole groups of out = E(in) or D(in), XOR x when given; returns the blocks done.
template <int Nr, bool Decrypt>
VAES512 uint32_t ecb_groups(const aes_key_schedule* ks, const uint8_t* in, const uint8_t* x,
                            uint8_t* out, uint32_t n)
{
    uint32_t done = 0;
    for (; n - done >= group; done += group) {
        const size_t at = 16 * size_t(done);
        __m512i v[4];
        UNROLL
        for (int j = 0; j < 4; j++)
            v[j] = load4(in + at + 64 * j);
        rounds<Nr, Decrypt>(ks, v);
        UNROLL
        for (int j = 0; j < 4; j++)
            store4(out + at + 64 * j, x ? _mm512_xor_si512(v[j], load4(x + at + 64 * j)) : v[j]);
    }
    return done;
}

template <bool Decrypt>
VAES512 uint32_t ecb_any(const aes_key_schedule* ks, const uint8_t* in, const uint8_t* x,
                         uint8_t* out, uint32_t n)
{
    AES_BY_ROUNDS(ks, return (ecb_groups<Nr, Decrypt>(ks, in, x, out, n)))
}

// CBC decryption in groups: the first register's chaining blocks are the
// chain followed by in[0..2] (the chain in lane 3 of `prev`, shifted in),
// the others' the unaligned ciphertext one block back. Everything is read
// before the group stores, so out may equal in; the chain is written after
// every group.
template <int Nr>
VAES512 uint32_t cbc_groups(const aes_key_schedule* ks, uint8_t chain[16], const uint8_t* in,
                            uint8_t* out, uint32_t n)
{
    uint32_t done = 0;
    __m512i prev = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chain)));
    for (; n - done >= group; done += group) {
        const uint8_t* c = in + 16 * size_t(done);
        __m512i v[4], p[4];
        UNROLL
        for (int j = 0; j < 4; j++)
            v[j] = load4(c + 64 * j);
        p[0] = _mm512_alignr_epi64(v[0], prev, 6);
        UNROLL
        for (int j = 1; j < 4; j++)
            p[j] = load4(c + 64 * j - 16);
        prev = v[3];
        rounds<Nr, true>(ks, v);
        UNROLL
        for (int j = 0; j < 4; j++)
            store4(out + 16 * size_t(done) + 64 * j, _mm512_xor_si512(v[j], p[j]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), _mm512_extracti32x4_epi32(prev, 3));
    }
    return done;
}

// ---- counter mode ----

VAES512BW inline __m512i ctr_shuffle4()
{
    return _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 15, 14, 13, 12, 11, 10, 9, 8));
}

// The stored counter in all four lanes, lane i plus i in `low`.
VAES512BW inline __m512i ctr_lanes(const aes_counter_block* counter)
{
    return _mm512_add_epi64(
        _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(counter))),
        _mm512_set_epi64(3, 0, 2, 0, 1, 0, 0, 0));
}

// The cipher input of blocks base + 0 .. 15 in four registers.
VAES512BW inline void ctr_group(__m512i c, __m512i (&v)[4])
{
    const __m512i shuf = ctr_shuffle4(), four = _mm512_set_epi64(4, 0, 4, 0, 4, 0, 4, 0);
    UNROLL
    for (int j = 0; j < 4; j++) {
        v[j] = _mm512_shuffle_epi8(c, shuf);
        c = _mm512_add_epi64(c, four);
    }
}

VAES512BW inline __m512i ctr_step16(__m512i c)
{
    return _mm512_add_epi64(c, _mm512_set_epi64(16, 0, 16, 0, 16, 0, 16, 0));
}

// Whole groups of counter mode (XOR into in when given); the caller has
// checked that `low` does not wrap. Advances the counter by the blocks done.
template <int Nr>
VAES512BW uint32_t ctr_groups(const aes_key_schedule* ks, aes_counter_block* counter,
                              const uint8_t* in, uint8_t* out, uint32_t n)
{
    __m512i c = ctr_lanes(counter);
    uint32_t done = 0;
    for (; n - done >= group; done += group) {
        const size_t at = 16 * size_t(done);
        __m512i v[4];
        ctr_group(c, v);
        c = ctr_step16(c);
        rounds<Nr, false>(ks, v);
        UNROLL
        for (int j = 0; j < 4; j++)
            store4(out + at + 64 * j, in ? _mm512_xor_si512(v[j], load4(in + at + 64 * j)) : v[j]);
    }
    counter->low += done;
    return done;
}

// The alternative kernel: whole groups while 16 remain, then, for a rest of
// 10 to 15, one more group whose third and fourth registers are loaded and
// stored under masks of 64-bit lanes. Returns the blocks done.
template <int Nr>
VAES512BW uint32_t ctr_groups_masked(const aes_key_schedule* ks, aes_counter_block* counter,
                                     const uint8_t* in, uint8_t* out, uint32_t n)
{
    uint32_t done = ctr_groups<Nr>(ks, counter, in, out, n);
    const uint32_t rest = n - done;
    if (rest < 10)
        return done;
    in = in ? in + 16 * size_t(done) : nullptr;
    out += 16 * size_t(done);
    const uint32_t third = rest - 8 < 4 ? rest - 8 : 4, fourth = rest > 12 ? rest - 12 : 0;
    const __mmask8 m2 = __mmask8((1u << (2 * third)) - 1), m3 = __mmask8((1u << (2 * fourth)) - 1);
    __m512i v[4];
    ctr_group(ctr_lanes(counter), v);
    rounds<Nr, false>(ks, v);
    if (in) {
        v[0] = _mm512_xor_si512(v[0], load4(in));
        v[1] = _mm512_xor_si512(v[1], load4(in + 64));
        v[2] = _mm512_xor_si512(v[2], _mm512_maskz_loadu_epi64(m2, in + 128));
        v[3] = _mm512_xor_si512(v[3], _mm512_maskz_loadu_epi64(m3, in + 192));
    }
    store4(out, v[0]);
    store4(out + 64, v[1]);
    _mm512_mask_storeu_epi64(out + 128, m2, v[2]);
    _mm512_mask_storeu_epi64(out + 192, m3, v[3]);
    counter->low += rest;
    return n;
}

template <bool Masked>
VAES512BW uint32_t ctr_any(const aes_key_schedule* ks, aes_counter_block* counter,
                           const uint8_t* in, uint8_t* out, uint32_t n)
{
    if constexpr (Masked) {
        AES_BY_ROUNDS(ks, return ctr_groups_masked<Nr>(ks, counter, in, out, n))
    } else {
        AES_BY_ROUNDS(ks, return ctr_groups<Nr>(ks, counter, in, out, n))
    }
}

// Both counter kernels of both kinds. A call whose `low` would wrap goes
// down whole; the rest after the groups to VAES (8 or more) or AES-NI.
template <bool Masked>
void ctr_core(const aes_key_schedule* ks, aes_counter_block* counter, const uint8_t* in,
              uint8_t* out, uint32_t n)
{
    uint32_t done = 0;
    if (counter->low + n >= counter->low && n >= (Masked ? 10 : group))
        done = ctr_any<Masked>(ks, counter, in, out, n);
    const uint32_t rest = n - done;
    out += 16 * size_t(done);
    if (in) {
        in += 16 * size_t(done);
        (rest >= vaes_group ? aes_ctr_xor_blocks_vaes_core : aes_ctr_xor_blocks_aesni_core)(ks, counter, in, out, rest);
    } else {
        (rest >= vaes_group ? aes_ctr_keystream_blocks_vaes_core : aes_ctr_keystream_blocks_aesni_core)(
            ks, counter, out, rest);
    }
}

// The narrower kernel for a short run: 8 or more VAES, else AES-NI.
template <class F>
F* narrower(uint32_t n, F* vaes, F* aesni)
{
    return n >= vaes_group ? vaes : aesni;
}

}  // namespace

// ---- kernels ----

void aes_encrypt_blocks_avx512_core(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out,
                                    uint32_t n) noexcept
{
    const uint32_t d = ecb_any<false>(ks, in, nullptr, out, n);
    narrower(n - d, aes_encrypt_blocks_vaes_core, aes_encrypt_blocks_aesni)(ks, in + 16 * size_t(d),
                                                                           out + 16 * size_t(d), n - d);
}

void aes_decrypt_blocks_avx512_core(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out,
                                    uint32_t n) noexcept
{
    const uint32_t d = ecb_any<true>(ks, in, nullptr, out, n);
    narrower(n - d, aes_decrypt_blocks_vaes_core, aes_decrypt_blocks_aesni)(ks, in + 16 * size_t(d),
                                                                           out + 16 * size_t(d), n - d);
}

void aes_encrypt_xor_blocks_avx512_core(const aes_key_schedule* ks, const uint8_t* in,
                                        const uint8_t* x, uint8_t* out, uint32_t n) noexcept
{
    const uint32_t d = ecb_any<false>(ks, in, x, out, n);
    narrower(n - d, aes_encrypt_xor_blocks_vaes_core, aes_encrypt_xor_blocks_aesni)(
        ks, in + 16 * size_t(d), x + 16 * size_t(d), out + 16 * size_t(d), n - d);
}

void aes_decrypt_xor_blocks_avx512_core(const aes_key_schedule* ks, const uint8_t* in,
                                        const uint8_t* x, uint8_t* out, uint32_t n) noexcept
{
    const uint32_t d = ecb_any<true>(ks, in, x, out, n);
    narrower(n - d, aes_decrypt_xor_blocks_vaes_core, aes_decrypt_xor_blocks_aesni)(
        ks, in + 16 * size_t(d), x + 16 * size_t(d), out + 16 * size_t(d), n - d);
}

void aes_cbc_decrypt_blocks_avx512_core(const aes_key_schedule* ks, uint8_t chain[16],
                                        const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    uint32_t d = 0;
    AES_BY_ROUNDS(ks, d = cbc_groups<Nr>(ks, chain, in, out, n))
    narrower(n - d, aes_cbc_decrypt_blocks_vaes_core, aes_cbc_decrypt_blocks_aesni)(
        ks, chain, in + 16 * size_t(d), out + 16 * size_t(d), n - d);
}

void aes_ctr_xor_blocks_avx512_core(const aes_key_schedule* ks, aes_counter_block* counter,
                                    const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    ctr_core<false>(ks, counter, in, out, n);
}

void aes_ctr_keystream_blocks_avx512_core(const aes_key_schedule* ks, aes_counter_block* counter,
                                          uint8_t* out, uint32_t n) noexcept
{
    ctr_core<false>(ks, counter, nullptr, out, n);
}

void aes_ctr_xor_blocks_avx512_alt_core(const aes_key_schedule* ks, aes_counter_block* counter,
                                        const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    ctr_core<true>(ks, counter, in, out, n);
}

void aes_ctr_keystream_blocks_avx512_alt_core(const aes_key_schedule* ks,
                                              aes_counter_block* counter, uint8_t* out,
                                              uint32_t n) noexcept
{
    ctr_core<true>(ks, counter, nullptr, out, n);
}

// ---- slot functions: 16 or more the 512-bit kernel, 8 to 15 VAES, fewer AES-NI ----

namespace {

template <class F>
F* by_width(uint32_t n, F* wide, F* vaes, F* aesni)
{
    return n >= group ? wide : narrower(n, vaes, aesni);
}

}  // namespace

void aes_encrypt_blocks_avx512(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out,
                               uint32_t n) noexcept
{
    by_width(n, aes_encrypt_blocks_avx512_core, aes_encrypt_blocks_vaes_core, aes_encrypt_blocks_aesni)(
        ks, in, out, n);
}

void aes_decrypt_blocks_avx512(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out,
                               uint32_t n) noexcept
{
    by_width(n, aes_decrypt_blocks_avx512_core, aes_decrypt_blocks_vaes_core, aes_decrypt_blocks_aesni)(
        ks, in, out, n);
}

void aes_encrypt_xor_blocks_avx512(const aes_key_schedule* ks, const uint8_t* in, const uint8_t* x,
                                   uint8_t* out, uint32_t n) noexcept
{
    by_width(n, aes_encrypt_xor_blocks_avx512_core, aes_encrypt_xor_blocks_vaes_core,
             aes_encrypt_xor_blocks_aesni)(ks, in, x, out, n);
}

void aes_decrypt_xor_blocks_avx512(const aes_key_schedule* ks, const uint8_t* in, const uint8_t* x,
                                   uint8_t* out, uint32_t n) noexcept
{
    by_width(n, aes_decrypt_xor_blocks_avx512_core, aes_decrypt_xor_blocks_vaes_core,
             aes_decrypt_xor_blocks_aesni)(ks, in, x, out, n);
}

void aes_cbc_decrypt_blocks_avx512(const aes_key_schedule* ks, uint8_t chain[16], const uint8_t* in,
                                   uint8_t* out, uint32_t n) noexcept
{
    by_width(n, aes_cbc_decrypt_blocks_avx512_core, aes_cbc_decrypt_blocks_vaes_core,
             aes_cbc_decrypt_blocks_aesni)(ks, chain, in, out, n);
}

void aes_ctr_xor_blocks_avx512(const aes_key_schedule* ks, aes_counter_block* counter,
                               const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    by_width(n, aes_ctr_xor_blocks_avx512_core, aes_ctr_xor_blocks_vaes_core,
             aes_ctr_xor_blocks_aesni_core)(ks, counter, in, out, n);
}

void aes_ctr_ctx_xor_blocks_avx512(aes_ctr_context* ctx, const uint8_t* in, uint8_t* out,
                                   uint32_t n) noexcept
{
    aes_ctr_xor_blocks_avx512(&ctx->schedule, &ctx->counter, in, out, n);
}

void aes_ctr_ctx_keystream_blocks_avx512(aes_ctr_context* ctx, uint8_t* out, uint32_t n) noexcept
{
    by_width(n, aes_ctr_keystream_blocks_avx512_core, aes_ctr_keystream_blocks_vaes_core,
             aes_ctr_keystream_blocks_aesni_core)(&ctx->schedule, &ctx->counter, out, n);
}

// The alternative slot functions: 24 blocks run as three VAES groups.

namespace {

template <class F>
F* alt_by_width(uint32_t n, F* alt, F* vaes, F* aesni)
{
    return n >= 10 && n != 24 ? alt : narrower(n, vaes, aesni);
}

}  // namespace

void aes_ctr_xor_blocks_avx512_alt(const aes_key_schedule* ks, aes_counter_block* counter,
                                   const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    alt_by_width(n, aes_ctr_xor_blocks_avx512_alt_core, aes_ctr_xor_blocks_vaes_core,
                 aes_ctr_xor_blocks_aesni_core)(ks, counter, in, out, n);
}

void aes_ctr_ctx_xor_blocks_avx512_alt(aes_ctr_context* ctx, const uint8_t* in, uint8_t* out,
                                       uint32_t n) noexcept
{
    aes_ctr_xor_blocks_avx512_alt(&ctx->schedule, &ctx->counter, in, out, n);
}

void aes_ctr_ctx_keystream_blocks_avx512_alt(aes_ctr_context* ctx, uint8_t* out, uint32_t n) noexcept
{
    alt_by_width(n, aes_ctr_keystream_blocks_avx512_alt_core, aes_ctr_keystream_blocks_vaes_core,
                 aes_ctr_keystream_blocks_aesni_core)(&ctx->schedule, &ctx->counter, out, n);
}

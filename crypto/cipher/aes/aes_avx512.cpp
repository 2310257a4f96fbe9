// AES on VAES with 512-bit registers: groups of sixteen independent blocks in
// four registers of four (the group kernels are aes_wide.inc's). Remainders
// of 8 or more go to the VAES kernels, fewer to AES-NI. Also the alternative counter kernels,
// whose last group of 10 to 15 blocks runs whole under masks. Constant time
// by construction, as the AES-NI tier: branches depend only on counts, the
// round count and the public counter's distance from 2^64.
// GCC 12's AVX-512 intrinsics read a self-initialised "undefined" operand.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "crypto/cipher/aes/internal.h"
#include "crypto/runtime/vector_wipe.h"

#include <immintrin.h>

// The bulk kernels need AVX-512F only; the counter kernels' byte shuffle
// needs AVX-512BW.
#define WIDE_TARGET TARN_TARGET("vaes,avx512f,avx2,aes,ssse3")
#define WIDE_TARGET_CTR TARN_TARGET("vaes,avx512f,avx512bw,avx2,aes,ssse3")

namespace {

// Four blocks per register, the lowest-addressed in lane 0.
struct wide {
    using v = __m512i;
    static constexpr uint32_t lanes = 4;
    WIDE_TARGET static v load(const uint8_t* p) { return _mm512_loadu_si512(p); }
    WIDE_TARGET static void store(uint8_t* p, v x) { _mm512_storeu_si512(p, x); }
    WIDE_TARGET static v xor_(v a, v b) { return _mm512_xor_si512(a, b); }
    WIDE_TARGET static v broadcast(__m128i b) { return _mm512_broadcast_i32x4(b); }
    WIDE_TARGET static v round_key(const aes_key_schedule* ks, int slot)
    {
        return broadcast(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ks->round_keys) + slot));
    }
    WIDE_TARGET static v enc(v x, v k) { return _mm512_aesenc_epi128(x, k); }
    WIDE_TARGET static v enc_last(v x, v k) { return _mm512_aesenclast_epi128(x, k); }
    WIDE_TARGET static v dec(v x, v k) { return _mm512_aesdec_epi128(x, k); }
    WIDE_TARGET static v dec_last(v x, v k) { return _mm512_aesdeclast_epi128(x, k); }
    WIDE_TARGET_CTR static v shuffle(v x, v m) { return _mm512_shuffle_epi8(x, m); }
    WIDE_TARGET static v add64(v a, v b) { return _mm512_add_epi64(a, b); }
    WIDE_TARGET static v counter_offsets() { return _mm512_set_epi64(3, 0, 2, 0, 1, 0, 0, 0); }
    // The chain in lane 0, then lanes 0 to 2 of x.
    WIDE_TARGET static v chain_pair(__m128i chain, v x) { return _mm512_alignr_epi64(x, broadcast(chain), 6); }
    WIDE_TARGET static __m128i last_block(v x) { return _mm512_extracti32x4_epi32(x, 3); }
};

constexpr uint32_t vaes_group = 8;

}  // namespace

#include "crypto/cipher/aes/aes_wide.inc"

namespace {

// The alternative kernel: whole groups while 16 remain, then, for a rest of
// 10 to 15, one more group whose third and fourth registers are loaded and
// stored under masks of 64-bit lanes. Returns the blocks done.
template <int Nr>
WIDE_TARGET_CTR uint32_t ctr_groups_masked(const aes_key_schedule* ks, aes_counter_block* counter,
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
    vec v[4];
    ctr_group(ctr_lanes(counter), v);
    rounds<Nr, false>(ks, v);
    if (in) {
        v[0] = _mm512_xor_si512(v[0], wide::load(in));
        v[1] = _mm512_xor_si512(v[1], wide::load(in + 64));
        v[2] = _mm512_xor_si512(v[2], _mm512_maskz_loadu_epi64(m2, in + 128));
        v[3] = _mm512_xor_si512(v[3], _mm512_maskz_loadu_epi64(m3, in + 192));
    }
    wide::store(out, v[0]);
    wide::store(out + 64, v[1]);
    _mm512_mask_storeu_epi64(out + 128, m2, v[2]);
    _mm512_mask_storeu_epi64(out + 192, m3, v[3]);
    counter->low += rest;
    return n;
}

template <bool Masked>
WIDE_TARGET_CTR uint32_t ctr_any(const aes_key_schedule* ks, aes_counter_block* counter,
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

// Round keys, blocks and keystream out of zmm0-31 (the compiler may take
// any of the 32 registers); the masks hold counts only.
WIDE_TARGET void clear_registers() { AES_CLEAR_ZMM(); }

// The narrower kernel for a short run: 8 or more VAES, else AES-NI.
template <class F>
F* narrower(uint32_t n, F* vaes, F* aesni)
{
    return n >= vaes_group ? vaes : aesni;
}

}  // namespace

// ---- kernels ----
// Each clears zmm0-31 as it returns.

void aes_encrypt_blocks_avx512_core(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out,
                                    uint32_t n) noexcept
{
    const uint32_t d = ecb_any<false>(ks, in, nullptr, out, n);
    narrower(n - d, aes_encrypt_blocks_vaes_core, aes_encrypt_blocks_aesni)(ks, in + 16 * size_t(d),
                                                                           out + 16 * size_t(d), n - d);
    clear_registers();
}

void aes_decrypt_blocks_avx512_core(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out,
                                    uint32_t n) noexcept
{
    const uint32_t d = ecb_any<true>(ks, in, nullptr, out, n);
    narrower(n - d, aes_decrypt_blocks_vaes_core, aes_decrypt_blocks_aesni)(ks, in + 16 * size_t(d),
                                                                           out + 16 * size_t(d), n - d);
    clear_registers();
}

void aes_encrypt_xor_blocks_avx512_core(const aes_key_schedule* ks, const uint8_t* in,
                                        const uint8_t* x, uint8_t* out, uint32_t n) noexcept
{
    const uint32_t d = ecb_any<false>(ks, in, x, out, n);
    narrower(n - d, aes_encrypt_xor_blocks_vaes_core, aes_encrypt_xor_blocks_aesni)(
        ks, in + 16 * size_t(d), x + 16 * size_t(d), out + 16 * size_t(d), n - d);
    clear_registers();
}

void aes_decrypt_xor_blocks_avx512_core(const aes_key_schedule* ks, const uint8_t* in,
                                        const uint8_t* x, uint8_t* out, uint32_t n) noexcept
{
    const uint32_t d = ecb_any<true>(ks, in, x, out, n);
    narrower(n - d, aes_decrypt_xor_blocks_vaes_core, aes_decrypt_xor_blocks_aesni)(
        ks, in + 16 * size_t(d), x + 16 * size_t(d), out + 16 * size_t(d), n - d);
    clear_registers();
}

void aes_cbc_decrypt_blocks_avx512_core(const aes_key_schedule* ks, uint8_t chain[16],
                                        const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    const uint32_t d = cbc_any(ks, chain, in, out, n);
    narrower(n - d, aes_cbc_decrypt_blocks_vaes_core, aes_cbc_decrypt_blocks_aesni)(
        ks, chain, in + 16 * size_t(d), out + 16 * size_t(d), n - d);
    clear_registers();
}

void aes_ctr_xor_blocks_avx512_core(const aes_key_schedule* ks, aes_counter_block* counter,
                                    const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    ctr_core<false>(ks, counter, in, out, n);
    clear_registers();
}

void aes_ctr_keystream_blocks_avx512_core(const aes_key_schedule* ks, aes_counter_block* counter,
                                          uint8_t* out, uint32_t n) noexcept
{
    ctr_core<false>(ks, counter, nullptr, out, n);
    clear_registers();
}

void aes_ctr_xor_blocks_avx512_alt_core(const aes_key_schedule* ks, aes_counter_block* counter,
                                        const uint8_t* in, uint8_t* out, uint32_t n) noexcept
{
    ctr_core<true>(ks, counter, in, out, n);
    clear_registers();
}

void aes_ctr_keystream_blocks_avx512_alt_core(const aes_key_schedule* ks,
                                              aes_counter_block* counter, uint8_t* out,
                                              uint32_t n) noexcept
{
    ctr_core<true>(ks, counter, nullptr, out, n);
    clear_registers();
}

// ---- slot functions: 16 or more the 512-bit kernel, 8 to 15 VAES, fewer AES-NI (each
// kernel clears what it used) ----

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
             aes_ctr_xor_blocks_aesni)(ks, counter, in, out, n);
}

void aes_ctr_ctx_xor_blocks_avx512(aes_ctr_context* ctx, const uint8_t* in, uint8_t* out,
                                   uint32_t n) noexcept
{
    aes_ctr_xor_blocks_avx512(&ctx->schedule, &ctx->counter, in, out, n);
}

void aes_ctr_ctx_keystream_blocks_avx512(aes_ctr_context* ctx, uint8_t* out, uint32_t n) noexcept
{
    if (n < vaes_group)
        aes_ctr_ctx_keystream_blocks_aesni(ctx, out, n);
    else
        (n >= group ? aes_ctr_keystream_blocks_avx512_core : aes_ctr_keystream_blocks_vaes_core)(
            &ctx->schedule, &ctx->counter, out, n);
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
                 aes_ctr_xor_blocks_aesni)(ks, counter, in, out, n);
}

void aes_ctr_ctx_xor_blocks_avx512_alt(aes_ctr_context* ctx, const uint8_t* in, uint8_t* out,
                                       uint32_t n) noexcept
{
    aes_ctr_xor_blocks_avx512_alt(&ctx->schedule, &ctx->counter, in, out, n);
}

void aes_ctr_ctx_keystream_blocks_avx512_alt(aes_ctr_context* ctx, uint8_t* out, uint32_t n) noexcept
{
    if (n < vaes_group)
        aes_ctr_ctx_keystream_blocks_aesni(ctx, out, n);
    else
        alt_by_width(n, aes_ctr_keystream_blocks_avx512_alt_core, aes_ctr_keystream_blocks_vaes_core,
                     aes_ctr_keystream_blocks_vaes_core)(&ctx->schedule, &ctx->counter, out, n);
}

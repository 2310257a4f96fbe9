// SSE2 Montgomery kernels: finely integrated operand scanning, the product
// and reduction chains carried in separate 64-bit lanes (PMULUDQ, PADDQ).
#include "crypto/ec/prime/internal.h"

#include <emmintrin.h>

namespace {

// Computes the same Montgomery product as the plain kernel, with each 32-bit word in the low
// 64-bit lane of its own register. One inner loop advances two carry chains: s adds a times a word
// of b, and u adds the multiple of p and drops the cleared low word. The result then gets one
// subtraction of p, undone by mask when it was not needed. The macro at the end makes a multiply
// and a square for each listed word count.
alignas(16) const uint32_t fp_sse2_low_mask[4] = {0xffffffffu, 0, 0, 0};

template <uint32_t N>
TARN_TARGET("sse2")
void fp_mul_sse2(mp_limb* r, const mp_limb* a, const mp_limb* b, const ecp_field_ctx* ctx) noexcept
{
    const mp_limb* p = ctx->curve->mont.modulus;
    mp_limb* t = ctx->scratch;
    for (uint32_t j = 0; j <= N; j++)
        t[j] = 0;
    // The aligned load needs the array's 16-byte alignment.
    const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(fp_sse2_low_mask));
    const __m128i m0 = _mm_cvtsi32_si128((int)ctx->curve->mont.m0inv);
    __m128i av[N], pv[N], tv[N + 1];
    for (uint32_t j = 0; j < N; j++) {
        av[j] = _mm_cvtsi32_si128((int)a[j]);
        pv[j] = _mm_cvtsi32_si128((int)p[j]);
        tv[j] = _mm_setzero_si128();
    }
    tv[N] = _mm_setzero_si128();
    for (uint32_t i = 0; i < N; i++) {
        const __m128i bi = _mm_cvtsi32_si128((int)b[i]);
        __m128i s = _mm_add_epi64(_mm_mul_epu32(av[0], bi), tv[0]);
        // PMULUDQ reads only the low 32 bits of a lane, so s goes in unmasked; the product must be
        // cut to 32 bits to serve as a factor.
        const __m128i q = _mm_and_si128(_mm_mul_epu32(s, m0), low);
        __m128i u = _mm_add_epi64(_mm_and_si128(s, low), _mm_mul_epu32(pv[0], q));
        for (uint32_t j = 1; j < N; j++) {
            // A 32-bit product plus two 32-bit values just fits in 64 bits, which is why tv holds
            // masked words and the carries stay in chains of their own. s must advance before u,
            // which takes its low half.
            s = _mm_add_epi64(_mm_add_epi64(_mm_mul_epu32(av[j], bi), _mm_srli_epi64(s, 32)), tv[j]);
            u = _mm_add_epi64(_mm_add_epi64(_mm_mul_epu32(pv[j], q), _mm_srli_epi64(u, 32)),
                              _mm_and_si128(s, low));
            // Stored one place down, which divides by 2^32; tv[j] has already been read by this
            // step.
            tv[j - 1] = _mm_and_si128(u, low);
        }
        // Both chains end here. Their carries and the old top word can exceed 32 bits, so the
        // excess becomes the new top word.
        const __m128i v =
            _mm_add_epi64(_mm_add_epi64(_mm_srli_epi64(s, 32), _mm_srli_epi64(u, 32)), tv[N]);
        tv[N - 1] = _mm_and_si128(v, low);
        tv[N] = _mm_srli_epi64(v, 32);
    }
    for (uint32_t j = 0; j <= N; j++)
        t[j] = (mp_limb)_mm_cvtsi128_si32(tv[j]);
    mp_limb w = 0;
    for (uint32_t j = 0; j < N; j++) {
        uint64_t d = (uint64_t)t[j] - p[j] - w;
        r[j] = (mp_limb)d;
        w = (mp_limb)(d >> 63);
    }
    // All ones when t has no top word and the subtraction borrowed, so t was below p and is put
    // back.
    const mp_limb mask = fp_mask_barrier(0u - ((t[N] ^ 1) & w & 1));
    const __m128i mv = _mm_set1_epi32((int)mask);
    uint32_t j = 0;
    // Four words at a time, the rest singly: 17 words take four vector steps and one scalar step.
    // The loads are unaligned because r and t are plain word arrays.
    for (; j + 4 <= N; j += 4) {
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + j));
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + j));
        d = _mm_xor_si128(d, _mm_and_si128(_mm_xor_si128(x, d), mv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + j), d);
    }
    for (; j < N; j++)
        r[j] ^= (t[j] ^ r[j]) & mask;
}

}  // namespace

#define FP_SSE2(n)                                                                               \
    TARN_TARGET("sse2")                                                                          \
    void fp_mul_##n##w_sse2(mp_limb* r, const mp_limb* a, const mp_limb* b,                      \
                            const ecp_field_ctx* ctx) noexcept                                   \
    {                                                                                            \
        fp_mul_sse2<n>(r, a, b, ctx);                                                            \
    }                                                                                            \
    TARN_TARGET("sse2")                                                                          \
    void fp_sqr_##n##w_sse2(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept    \
    {                                                                                            \
        fp_mul_sse2<n>(r, a, a, ctx);                                                            \
    }
// The 5, 7 and 17-word pairs serve fp_size_table_sse2; the even ones appear only in
// fp_size_table_sse2_kernels.
FP_SSE2(4)
FP_SSE2(5)
FP_SSE2(6)
FP_SSE2(7)
FP_SSE2(8)
FP_SSE2(10)
FP_SSE2(12)
FP_SSE2(16)
FP_SSE2(17)

// SSE2 multiply and square of GF(2^448 - 2^224 - 1). An element is
// a0 + a1 phi with phi = 2^224 and phi^2 = phi + 1; limb i (28 bits) of a0
// sits in the low 64-bit lane of block i and limb i of a1 in the high lane,
// so one lane multiply serves both halves. One Karatsuba level:
// c0 = a0 b0 + a1 b1, c1 = (a0 + a1)(b0 + b1) - a0 b0.
#include "crypto/ecx/curve448_internal.h"

#include <emmintrin.h>
#include <string.h>

namespace {

constexpr uint64_t M28 = (1u << 28) - 1;

TARN_TARGET("sse2")
void unpack(__m128i out[8], const fe448* a) noexcept
{
    uint32_t w[15];
    memcpy(w, a->v, 56);
    w[14] = 0;
    for (int i = 0; i < 8; i++) {
        uint32_t bit = 28 * i, k = bit / 32, sh = bit % 32;
        uint64_t lo = (((uint64_t)w[k + 1] << 32 | w[k]) >> sh) & M28;
        uint64_t hi = (((uint64_t)w[k + 8] << 32 | w[k + 7]) >> sh) & M28;
        out[i] = _mm_set_epi64x((long long)hi, (long long)lo);
    }
}

// Columns (15 each, weight 2^(28j)) of a0 b0 + a1 b1 and of s t - a0 b0,
// wrapped by phi^2 = phi + 1, carried and packed below 2^448.
TARN_TARGET("sse2")
void finish(fe448* out, const uint64_t c0[15], const uint64_t c1[15]) noexcept
{
    uint64_t lo[8], hi[8];
    for (int j = 0; j < 8; j++) {
        uint64_t c0h = j < 7 ? c0[j + 8] : 0, c1h = j < 7 ? c1[j + 8] : 0;
        lo[j] = c0[j] + c1h;
        hi[j] = c1[j] + c0h + c1h;
    }
    // Two carry passes: the carry out of the low half (2^224) enters the high
    // half; the carry out of the high half (2^448 = 2^224 + 1) enters both.
    uint64_t top = 0;
    for (int pass = 0; pass < 2; pass++) {
        lo[0] += top;
        hi[0] += top;
        uint64_t c = 0;
        for (int j = 0; j < 8; j++) {
            lo[j] += c;
            c = lo[j] >> 28;
            lo[j] &= M28;
        }
        hi[0] += c;
        c = 0;
        for (int j = 0; j < 8; j++) {
            hi[j] += c;
            c = hi[j] >> 28;
            hi[j] &= M28;
        }
        top = c;
    }
    // 16 limbs of 28 bits into 14 words, then the last carry (0 or 1) folded.
    uint32_t r[14];
    for (int half = 0; half < 2; half++) {
        const uint64_t* l = half ? hi : lo;
        uint32_t* w = r + 7 * half;
        uint64_t acc = 0;
        int bits = 0, k = 0;
        for (int j = 0; j < 8; j++) {
            acc |= l[j] << bits;
            bits += 28;
            while (bits >= 32) {
                w[k++] = (uint32_t)acc;
                acc >>= 32;
                bits -= 32;
            }
        }
    }
    fe448_fold_carry(r, (uint32_t)top);
    memcpy(out->v, r, 56);
}

TARN_TARGET("sse2")
void store_columns(uint64_t c0[15], uint64_t c1[15], const __m128i p[15], const __m128i st[15]) noexcept
{
    // p[k]: (a0 b0, a1 b1) column k; st[k]: s t columns k (low) and k + 4 (high).
    uint64_t lane[2];
    for (int k = 0; k < 15; k++) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), p[k]);
        c0[k] = lane[0] + lane[1];
        c1[k] = (uint64_t)0 - lane[0];
    }
    for (int k = 0; k < 11; k++) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), st[k]);
        c1[k] += lane[0];
        c1[k + 4] += lane[1];
    }
}

}  // namespace

TARN_TARGET("sse2")
void fe448_mul_sse2(fe448* out, const fe448* a, const fe448* b, fe448_scratch* s) noexcept
{
    __m128i* x = reinterpret_cast<__m128i*>(s->w);       // 8 blocks
    __m128i* y = x + 8;                                  // 8 blocks
    __m128i* p = y + 8;                                  // 15 blocks
    __m128i* st = p + 15;                                // 11 blocks
    __m128i* sv = st + 11;                               // 8 blocks
    __m128i* tv = sv + 8;                                // 4 blocks
    unpack(x, a);
    unpack(y, b);
    // s_i in both lanes; t as (t_j, t_(j + 4)) for j = 0..3.
    uint64_t tl[8];
    for (int i = 0; i < 8; i++) {
        uint64_t lane[2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), x[i]);
        sv[i] = _mm_set1_epi64x((long long)(lane[0] + lane[1]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), y[i]);
        tl[i] = lane[0] + lane[1];
    }
    for (int j = 0; j < 4; j++)
        tv[j] = _mm_set_epi64x((long long)tl[j + 4], (long long)tl[j]);
    for (int k = 0; k < 15; k++)
        p[k] = _mm_setzero_si128();
    for (int k = 0; k < 11; k++)
        st[k] = _mm_setzero_si128();
    // 64 + 32 lane multiplies; columns stay below 2^62.
    for (int i = 0; i < 8; i++) {
        for (int j = 0; j < 8; j++)
            p[i + j] = _mm_add_epi64(p[i + j], _mm_mul_epu32(x[i], y[j]));
        for (int j = 0; j < 4; j++)
            st[i + j] = _mm_add_epi64(st[i + j], _mm_mul_epu32(sv[i], tv[j]));
    }
    uint64_t c0[15], c1[15];
    store_columns(c0, c1, p, st);
    finish(out, c0, c1);
}

TARN_TARGET("sse2")
void fe448_sqr_sse2(fe448* out, const fe448* a, fe448_scratch* s) noexcept
{
    __m128i* x = reinterpret_cast<__m128i*>(s->w);       // 8 blocks
    __m128i* x2 = x + 8;                                 // 8 blocks
    __m128i* p = x2 + 8;                                 // 15 blocks
    unpack(x, a);
    uint64_t sl[8];
    for (int i = 0; i < 8; i++) {
        uint64_t lane[2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), x[i]);
        sl[i] = lane[0] + lane[1];
        x2[i] = _mm_add_epi64(x[i], x[i]);
    }
    for (int k = 0; k < 15; k++)
        p[k] = _mm_setzero_si128();
    // Each cross product once, one factor doubled: 36 lane multiplies for
    // a0^2 and a1^2 together.
    for (int i = 0; i < 8; i++) {
        p[2 * i] = _mm_add_epi64(p[2 * i], _mm_mul_epu32(x[i], x[i]));
        for (int j = i + 1; j < 8; j++)
            p[i + j] = _mm_add_epi64(p[i + j], _mm_mul_epu32(x2[i], x[j]));
    }
    uint64_t c0[15], c1[15];
    for (int k = 0; k < 15; k++) {
        uint64_t lane[2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), p[k]);
        c0[k] = lane[0] + lane[1];
        c1[k] = (uint64_t)0 - lane[0];
    }
    // (a0 + a1)^2 has one lane only: 36 scalar products of 29-bit limbs.
    for (int i = 0; i < 8; i++) {
        c1[2 * i] += sl[i] * sl[i];
        for (int j = i + 1; j < 8; j++)
            c1[i + j] += 2 * sl[i] * sl[j];
    }
    finish(out, c0, c1);
}

// Carry-less products with PCLMULQDQ on 64-bit pieces: straight-line code per
// piece count (the compiler unrolls the constant loops), schoolbook up to 5
// pieces, one Karatsuba level from 6 to 9. An odd word count reads its last
// piece as 32 bits and writes two zero words above the product.
#include "crypto/ec/binary/internal.h"

#include <emmintrin.h>
#include <stdint.h>
#include <wmmintrin.h>

// Multiplies and squares binary polynomials of up to 18 words, leaving the double-length result
// unreduced. The two entry points at the end turn the word count into a piece count and call the
// template built for it. That template loads all of its operands before the first store, so out
// may overlap an input. Working values stay in registers or on the stack, which is why the scratch
// size is 0.
uint32_t gf2m_mul_scratch_pclmul(uint32_t) noexcept { return 0; }

namespace {

template <int Q>
TARN_TARGET("pclmul,sse2")
inline __attribute__((always_inline)) void load_pieces(__m128i* v, const uint32_t* a,
                                                       uint32_t n) noexcept
{
#pragma GCC unroll 9
    for (int i = 0; i < Q - 1; i++)
        v[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + 2 * i));
    // An odd n leaves one word for the last piece: with n = 5 and Q = 3 it is a[4], and a 64-bit
    // load would also read a[5], past the operand.
    if (n & 1)
        v[Q - 1] = _mm_cvtsi32_si128((int)a[2 * Q - 2]);
    else
        v[Q - 1] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + 2 * Q - 2));
}

// r[0..2A-1] (64-bit words) = x * y over A pieces each.
template <int A>
TARN_TARGET("pclmul,sse2")
inline __attribute__((always_inline)) void school(__m128i* r, const __m128i* x,
                                                  const __m128i* y) noexcept
{
    // Column k sums the 128-bit products x[i] * y[j] with i + j = k. Addition is XOR, so no carry
    // leaves a column and the halves can be distributed afterwards.
    __m128i acc[2 * A - 1];
#pragma GCC unroll 20
    for (int k = 0; k < 2 * A - 1; k++)
        acc[k] = _mm_setzero_si128();
#pragma GCC unroll 9
    for (int i = 0; i < A; i++)
#pragma GCC unroll 9
        for (int j = 0; j < A; j++)
            acc[i + j] = _mm_xor_si128(acc[i + j], _mm_clmulepi64_si128(x[i], y[j], 0x00));
    // r[k] holds word k in its low half: the low half of acc[k] and the
    // high half of acc[k - 1].
    r[0] = _mm_move_epi64(acc[0]);
#pragma GCC unroll 20
    for (int k = 1; k < 2 * A - 1; k++)
        r[k] = _mm_xor_si128(_mm_move_epi64(acc[k]), _mm_srli_si128(acc[k - 1], 8));
    r[2 * A - 1] = _mm_srli_si128(acc[2 * A - 2], 8);
}

template <int Q>
TARN_TARGET("pclmul,sse2")
void mul_q(uint32_t* out, const uint32_t* a, const uint32_t* b, uint32_t n) noexcept
{
    __m128i x[Q], y[Q], r[2 * Q];
    load_pieces<Q>(x, a, n);
    load_pieces<Q>(y, b, n);
    if constexpr (Q <= 5) {
        school<Q>(r, x, y);
    } else {
        // The low half takes the odd piece. Q = 7 gives L = 4 and H = 3, hence 16 + 9 + 16 = 41
        // multiplications instead of 49.
        constexpr int L = (Q + 1) / 2;
        constexpr int H = Q - L;
        __m128i sx[L], sy[L], p1[2 * L], p2[2 * H];
#pragma GCC unroll 9
        for (int i = 0; i < L; i++) {
            // For odd Q the high half is one piece shorter, so the last sum is the low piece
            // alone.
            sx[i] = i < H ? _mm_xor_si128(x[i], x[L + i]) : x[i];
            sy[i] = i < H ? _mm_xor_si128(y[i], y[L + i]) : y[i];
        }
        school<L>(r, x, y);
        school<H>(p2, x + L, y + L);
        school<L>(p1, sx, sy);
#pragma GCC unroll 9
        // Must run while r still holds the bare low product: the last loop of this branch changes
        // r[L] and up.
        for (int i = 0; i < 2 * L; i++)
            p1[i] = _mm_xor_si128(p1[i], r[i]);
#pragma GCC unroll 9
        for (int i = 0; i < 2 * H; i++)
            p1[i] = _mm_xor_si128(p1[i], p2[i]);
#pragma GCC unroll 9
        for (int i = 0; i < 2 * H; i++)
            r[2 * L + i] = p2[i];
#pragma GCC unroll 9
        for (int i = 2 * L + 2 * H; i < 2 * Q; i++)
            r[i] = _mm_setzero_si128();
#pragma GCC unroll 9
        // The middle term spans r[L] to r[3L - 1] and so reaches into the high product, which has
        // to be in place by now.
        for (int i = 0; i < 2 * L; i++)
            r[L + i] = _mm_xor_si128(r[L + i], p1[i]);
    }
#pragma GCC unroll 18
    for (int i = 0; i < 2 * Q; i++)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * i), r[i]);
}

template <int Q>
TARN_TARGET("pclmul,sse2")
void sqr_q(uint32_t* out, const uint32_t* a, uint32_t n) noexcept
{
    __m128i x[Q];
    load_pieces<Q>(x, a, n);
#pragma GCC unroll 9
    // Over GF(2) each cross product occurs twice and cancels, so the square of piece i alone fills
    // words 4i to 4i + 3.
    for (int i = 0; i < Q; i++)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                         _mm_clmulepi64_si128(x[i], x[i], 0x00));
}

}  // namespace

void gf2m_mul_pclmul(uint32_t* out, const uint32_t* a, const uint32_t* b, uint32_t n) noexcept
{
    // Rounds up, so 17 and 18 words both use 9 pieces. n = 0 matches no case and leaves out
    // untouched.
    switch ((n + 1) / 2) {
    case 1: return mul_q<1>(out, a, b, n);
    case 2: return mul_q<2>(out, a, b, n);
    case 3: return mul_q<3>(out, a, b, n);
    case 4: return mul_q<4>(out, a, b, n);
    case 5: return mul_q<5>(out, a, b, n);
    case 6: return mul_q<6>(out, a, b, n);
    case 7: return mul_q<7>(out, a, b, n);
    case 8: return mul_q<8>(out, a, b, n);
    case 9: return mul_q<9>(out, a, b, n);
    default: return;  // above 18 words: not supported
    }
}

void gf2m_sqr_pclmul(uint32_t* out, const uint32_t* a, uint32_t n) noexcept
{
    switch ((n + 1) / 2) {
    case 1: return sqr_q<1>(out, a, n);
    case 2: return sqr_q<2>(out, a, n);
    case 3: return sqr_q<3>(out, a, n);
    case 4: return sqr_q<4>(out, a, n);
    case 5: return sqr_q<5>(out, a, n);
    case 6: return sqr_q<6>(out, a, n);
    case 7: return sqr_q<7>(out, a, n);
    case 8: return sqr_q<8>(out, a, n);
    case 9: return sqr_q<9>(out, a, n);
    default: return;
    }
}

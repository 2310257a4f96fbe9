// Whirlpool block function on AVX-512 with VBMI and GFNI: the 64-byte state
// is one zmm register, byte 8i + j holding row i, column j (the message's own
// byte order). A round substitutes the bytes with two 128-entry register
// permutes (vpermi2b) chosen by the top bit, multiplies them by 2, 4 and 8 in
// GF(2^8) (gf2p8affineqb with the field's bit matrices), and sums the eight
// terms of the row mix, each moved to its place by one byte permute (vpermb)
// that also does the column shift. No table is indexed by data, so this form
// is constant time.
// GCC 12's _mm512_permutexvar_epi8 reads a self-initialised "undefined"
// operand.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "crypto/hash/sha3_internal.h"

#include <immintrin.h>

#define WP_TARGET TARN_TARGET("avx512f,avx512bw,avx512vbmi,gfni")

namespace {

// The row mix is out[i][j] = sum over t of c_t * b[i][j - t], c = (1, 1, 4,
// 1, 8, 5, 2, 9), where b[i][k] = S(in[i - k][k]) after the column shift.
// Term t reads byte 8i + j of its product from 8(i - k) + k, k = j - t
// (indices mod 8): the substitution and the multiplications act on each byte
// alone, so they run before the move.
struct term_index_set {
    uint8_t b[8][64];
};

constexpr term_index_set build_term_index()
{
    term_index_set s = {};
    for (int t = 0; t < 8; t++)
        for (int i = 0; i < 8; i++)
            for (int j = 0; j < 8; j++) {
                const int k = (j - t) & 7;
                s.b[t][8 * i + j] = uint8_t(8 * ((i - k) & 7) + k);
            }
    return s;
}

alignas(64) constexpr term_index_set term_index = build_term_index();

struct constants {
    __m512i sbox[4];
    __m512i term[8];
    __m512i mul2, mul4, mul8;
    __m512i top;  // a matrix setting every bit of a byte to its top bit
};

WP_TARGET __attribute__((always_inline)) inline __m512i xor3(__m512i a, __m512i b, __m512i c) noexcept
{
    return _mm512_ternarylogic_epi64(a, b, c, 0x96);
}

WP_TARGET __attribute__((always_inline)) inline __m512i move(const constants& k, int t, __m512i v) noexcept
{
    return _mm512_permutexvar_epi8(k.term[t], v);
}

// One round on x with round key key. The S-box half is selected by a GFNI
// broadcast of each byte's top bit and a ternary select, which measured
// faster than vpmovb2m and a masked blend (a longer mask round trip); 5y and
// 9y are 4y + y and 8y + y.
WP_TARGET __attribute__((always_inline)) inline __m512i round(const constants& k, __m512i x,
                                                              __m512i key) noexcept
{
    const __m512i upper = _mm512_gf2p8affine_epi64_epi8(x, k.top, 0);
    const __m512i lo = _mm512_permutex2var_epi8(k.sbox[0], x, k.sbox[1]);
    const __m512i hi = _mm512_permutex2var_epi8(k.sbox[2], x, k.sbox[3]);
    const __m512i y = _mm512_ternarylogic_epi64(upper, hi, lo, 0xCA);  // upper ? hi : lo
    const __m512i y2 = _mm512_gf2p8affine_epi64_epi8(y, k.mul2, 0);
    const __m512i y4 = _mm512_gf2p8affine_epi64_epi8(y, k.mul4, 0);
    const __m512i y8 = _mm512_gf2p8affine_epi64_epi8(y, k.mul8, 0);
    const __m512i y5 = _mm512_xor_si512(y4, y);
    const __m512i y9 = _mm512_xor_si512(y8, y);
    // The terms of y first: they are ready before the products.
    __m512i a = xor3(move(k, 0, y), move(k, 1, y), move(k, 3, y));
    a = xor3(a, key, move(k, 6, y2));
    a = xor3(a, move(k, 2, y4), move(k, 4, y8));
    return xor3(a, move(k, 5, y5), move(k, 7, y9));
}

}  // namespace

WP_TARGET
void whirlpool_compress_avx512(uint64_t state[8], const uint8_t* blocks, uint32_t nblocks) noexcept
{
    const auto& t = whirlpool_tables;
    constants k;
    for (int i = 0; i < 4; i++)
        k.sbox[i] = _mm512_loadu_si512(t.sbox + 64 * i);
    for (int i = 0; i < 8; i++)
        k.term[i] = _mm512_load_si512(term_index.b[i]);
    k.mul2 = _mm512_set1_epi64(int64_t(t.mul_matrix[0]));
    k.mul4 = _mm512_set1_epi64(int64_t(t.mul_matrix[1]));
    k.mul8 = _mm512_set1_epi64(int64_t(t.mul_matrix[2]));
    k.top = _mm512_set1_epi64(int64_t(0x8080808080808080));
    // State words hold column 0 in their top byte: swap each to byte order.
    const __m512i bswap = _mm512_set4_epi32(0x08090A0B, 0x0C0D0E0F, 0x00010203, 0x04050607);
    __m512i s = _mm512_shuffle_epi8(_mm512_loadu_si512(state), bswap);
    for (; nblocks > 0; nblocks--, blocks += 64) {
        __m512i key = s;
        __m512i x = _mm512_xor_si512(_mm512_loadu_si512(blocks), s);
        s = x;  // state + block; the cipher's output joins it after the rounds
#pragma GCC unroll 10
        for (int r = 0; r < 10; r++) {
            // Round constant r is row 0 of the key: S-box bytes 8r .. 8r + 7.
            key = round(k, key, _mm512_maskz_loadu_epi64(1, t.sbox + 8 * r));
            x = round(k, x, key);
        }
        s = _mm512_xor_si512(s, x);
    }
    _mm512_storeu_si512(state, _mm512_shuffle_epi8(s, bswap));
}

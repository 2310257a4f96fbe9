// The eight-block bitsliced AES engine of the SSE2 and SSSE3 tiers, over
// eight 128-bit registers. Included by those two tier files only: every
// function here is internal to the including file and uses SSE2 alone (the
// x86-64 baseline), so the SSSE3 file may inline it into its own code.
//
// Planes: byte 4r + c of plane k holds bit k of the state byte at row r,
// column c (row-major order, one 32-bit lane per row); bit m of that byte
// belongs to block m. Round-key masks: plane k byte j is 0xFF when bit k of
// row-major key byte j is set. No table lookups, no branch on data.
#pragma once

#include "crypto/cipher/aes/aes_sbox_circuit_internal.h"
#include "crypto/cipher/aes/internal.h"

#include <emmintrin.h>

namespace {
namespace bs {

inline __m128i X(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }
inline __m128i A(__m128i a, __m128i b) { return _mm_and_si128(a, b); }

// Swap-move: the bits of b selected by mask trade places with the bits S
// higher in a (a holds the lower-numbered block or plane).
template <int S>
inline void swap_move(__m128i& a, __m128i& b, __m128i mask)
{
    __m128i t = A(X(b, _mm_srli_epi64(a, S)), mask);
    b = X(b, t);
    a = X(a, _mm_slli_epi64(t, S));
}

// Eight row-major blocks (block m in x[m]) to planes (plane k in x[k]) and
// back: an 8x8 bit transpose at every byte position, its own inverse.
inline void transpose(__m128i x[8])
{
    const __m128i m1 = _mm_set1_epi8(0x55), m2 = _mm_set1_epi8(0x33), m4 = _mm_set1_epi8(0x0F);
    swap_move<1>(x[0], x[1], m1);
    swap_move<1>(x[2], x[3], m1);
    swap_move<1>(x[4], x[5], m1);
    swap_move<1>(x[6], x[7], m1);
    swap_move<2>(x[0], x[2], m2);
    swap_move<2>(x[1], x[3], m2);
    swap_move<2>(x[4], x[6], m2);
    swap_move<2>(x[5], x[7], m2);
    swap_move<4>(x[0], x[4], m4);
    swap_move<4>(x[1], x[5], m4);
    swap_move<4>(x[2], x[6], m4);
    swap_move<4>(x[3], x[7], m4);
}

// The eight byte masks of a row-major round key.
inline void key_planes(__m128i key, __m128i out[8])
{
    for (int k = 0; k < 8; k++) {
        __m128i bit = _mm_set1_epi8(char(1 << k));
        out[k] = _mm_cmpeq_epi8(A(key, bit), bit);
    }
}

// y -> InvS(y XOR 0x63) = (A^-1 y)^-1: the decryption round keys carry the
// 0x63, so the circuit needs no complement. A^-1 (A (z^-1)) = z^-1.
inline void inv_sbox(__m128i q[8])
{
    aes_inv_linear(q);
    aes_sbox_circuit<false>(q);
    aes_inv_linear(q);
}

// Rows are 32-bit lanes: R1 gives lane r the lane r + 1, R2 the lane r + 2.
inline __m128i rows1(__m128i x) { return _mm_shuffle_epi32(x, 0x39); }
inline __m128i rows2(__m128i x) { return _mm_shuffle_epi32(x, 0x4E); }

// Row r of a column becomes 2a_r + 3a_(r+1) + a_(r+2) + a_(r+3):
// with b = R1(s), c = s + b, that is 2c + b + R2(c), and 2c in bit planes
// moves plane k to k + 1 and folds plane 7 into planes 0, 1, 3 and 4.
inline void mix_columns(__m128i q[8])
{
    __m128i b[8], c[8];
    for (int k = 0; k < 8; k++) {
        b[k] = rows1(q[k]);
        c[k] = X(q[k], b[k]);
    }
    q[0] = X(X(b[0], c[7]), rows2(c[0]));
    q[1] = X(X(X(b[1], c[0]), c[7]), rows2(c[1]));
    q[2] = X(X(b[2], c[1]), rows2(c[2]));
    q[3] = X(X(X(b[3], c[2]), c[7]), rows2(c[3]));
    q[4] = X(X(X(b[4], c[3]), c[7]), rows2(c[4]));
    q[5] = X(X(b[5], c[4]), rows2(c[5]));
    q[6] = X(X(b[6], c[5]), rows2(c[6]));
    q[7] = X(X(b[7], c[6]), rows2(c[7]));
}

// InvMixColumns = MixColumns after a_r -> a_r + 4(a_r + a_(r+2)), from
// 0B x^3 + 0D x^2 + 09 x + 0E = (03 x^3 + x^2 + x + 02)(04 x^2 + 05).
inline void inv_mix_columns(__m128i q[8])
{
    __m128i y[8];
    for (int k = 0; k < 8; k++)
        y[k] = X(q[k], rows2(q[k]));
    q[0] = X(q[0], y[6]);
    q[1] = X(q[1], X(y[6], y[7]));
    q[2] = X(q[2], X(y[0], y[7]));
    q[3] = X(q[3], X(y[1], y[6]));
    q[4] = X(q[4], X(X(y[2], y[6]), y[7]));
    q[5] = X(q[5], X(y[3], y[7]));
    q[6] = X(q[6], y[4]);
    q[7] = X(q[7], y[5]);
    mix_columns(q);
}

// The round-key masks of one call, on its stack: (Nr + 1) x 8 planes, at
// most 1,920 bytes, zeroed when the call ends.
struct key_masks {
    alignas(16) __m128i m[15 * 8];
    uint32_t nr;
    explicit key_masks(uint32_t rounds) : nr(rounds) {}
    ~key_masks() { aes_zeroize(m, 128 * (nr + 1)); }
    key_masks(const key_masks&) = delete;
    key_masks& operator=(const key_masks&) = delete;
};

inline void add_key(__m128i q[8], const __m128i* m)
{
    for (int k = 0; k < 8; k++)
        q[k] = X(q[k], m[k]);
}

// All rounds on planes; masks holds Nr + 1 round keys of eight planes in
// encryption order. Rows shifts every plane's rows (the tier's ShiftRows).
template <class Rows>
inline void encrypt_rounds(const __m128i* masks, uint32_t nr, __m128i q[8], Rows shift_rows)
{
    add_key(q, masks);
    for (uint32_t r = 1; r < nr; r++) {
        aes_sbox_circuit<true>(q);
        for (int k = 0; k < 8; k++)
            q[k] = shift_rows(q[k]);
        mix_columns(q);
        add_key(q, masks + 8 * r);
    }
    aes_sbox_circuit<true>(q);
    for (int k = 0; k < 8; k++)
        q[k] = shift_rows(q[k]);
    add_key(q, masks + 8 * nr);
}

// The equivalent inverse cipher; masks in decryption order (K_Nr + 63,
// InvMixColumns(K_r) + 63 for r = Nr - 1 .. 1, K_0).
template <class Rows>
inline void decrypt_rounds(const __m128i* masks, uint32_t nr, __m128i q[8], Rows inv_shift_rows)
{
    add_key(q, masks);
    for (uint32_t r = 1; r < nr; r++) {
        for (int k = 0; k < 8; k++)
            q[k] = inv_shift_rows(q[k]);
        inv_sbox(q);
        inv_mix_columns(q);
        add_key(q, masks + 8 * r);
    }
    for (int k = 0; k < 8; k++)
        q[k] = inv_shift_rows(q[k]);
    inv_sbox(q);
    add_key(q, masks + 8 * nr);
}

// ---- byte-form helpers shared by the two tiers' key set-ups ----

// xtime on every byte: doubling in GF(2^8), reduction by 0x1B under a mask.
inline __m128i xtime(__m128i x)
{
    __m128i hi = _mm_cmpgt_epi8(_mm_setzero_si128(), x);
    return X(_mm_and_si128(_mm_add_epi8(x, x), _mm_set1_epi8(char(0xFE))),
             A(hi, _mm_set1_epi8(0x1B)));
}

// Column-major (FIPS order) column rotation: row r takes row r + k.
template <int K>
inline __m128i col_rot(__m128i x)
{
    return _mm_or_si128(_mm_srli_epi32(x, 8 * K), _mm_slli_epi32(x, 32 - 8 * K));
}

// InvMixColumns of a round key in FIPS byte order: row r receives
// 14 a_r + 11 a_(r+1) + 13 a_(r+2) + 9 a_(r+3).
inline __m128i inv_mix_columns_bytes(__m128i m)
{
    __m128i m2 = xtime(m), m4 = xtime(m2), m8 = xtime(m4);
    __m128i m9 = X(m8, m), m11 = X(X(m8, m2), m), m13 = X(X(m8, m4), m);
    __m128i m14 = X(X(m8, m4), m2);
    return X(X(m14, col_rot<1>(m11)), X(col_rot<2>(m13), col_rot<3>(m9)));
}

}  // namespace bs
}  // namespace

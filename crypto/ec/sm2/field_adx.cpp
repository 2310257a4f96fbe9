// SM2 field pair on 64-bit limbs with MULX and ADX: word-by-word Montgomery
// (CIOS) over four limbs, straight-line. -p^-1 = 1 mod 2^64, so each
// reduction digit is the current low limb, and the shape of p turns its
// multiple into shifts. The product is the same
// Montgomery T (R = 2^256), so the words equal the plain and SSE2 pairs'.
#include "crypto/ec/sm2/internal.h"

#include <immintrin.h>
#include <string.h>

namespace {

constexpr uint64_t P64[4] = {0xffffffffffffffffull, 0xffffffff00000000ull,
                             0xffffffffffffffffull, 0xfffffffeffffffffull};

TARN_TARGET("bmi2,adx") inline void mont(mp_limb* r, const mp_limb* x, const mp_limb* y) noexcept
{
    uint64_t a[4], b[4];
    memcpy(a, x, sizeof a);
    memcpy(b, y, sizeof b);
    unsigned long long t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
#pragma GCC unroll 4
    for (int i = 0; i < 4; i++) {
        // t += a b_i: the low halves of the four products in one carry
        // chain, the high halves one limb up in another.
        unsigned long long h0, h1, h2, h3, l0, l1, l2, l3, t5 = 0;
        l0 = _mulx_u64(a[0], b[i], &h0);
        l1 = _mulx_u64(a[1], b[i], &h1);
        l2 = _mulx_u64(a[2], b[i], &h2);
        l3 = _mulx_u64(a[3], b[i], &h3);
        unsigned char c = _addcarry_u64(0, t0, l0, &t0);
        c = _addcarry_u64(c, t1, l1, &t1);
        c = _addcarry_u64(c, t2, l2, &t2);
        c = _addcarry_u64(c, t3, l3, &t3);
        c = _addcarry_u64(c, t4, 0, &t4);
        t5 = c;
        c = _addcarry_u64(0, t1, h0, &t1);
        c = _addcarry_u64(c, t2, h1, &t2);
        c = _addcarry_u64(c, t3, h2, &t3);
        c = _addcarry_u64(c, t4, h3, &t4);
        t5 += c;
        // t = (t + m p) / 2^64 with m = t0. m p = m 2^256 + m 2^64 - (m 2^224
        // + m 2^96 + m): shifts instead of products; the low limb cancels.
        const uint64_t m = t0, sl = m << 32, sr = m >> 32;
        unsigned long long w1, w2, w3, w4;
        c = _addcarry_u64(0, t1, m, &w1);
        c = _addcarry_u64(c, t2, 0, &w2);
        c = _addcarry_u64(c, t3, 0, &w3);
        c = _addcarry_u64(c, t4, m, &w4);
        const uint64_t w5 = t5 + c;
        c = _subborrow_u64(0, w1, sl, &w1);
        c = _subborrow_u64(c, w2, sr, &w2);
        c = _subborrow_u64(c, w3, sl, &w3);
        c = _subborrow_u64(c, w4, sr, &w4);
        t0 = w1;
        t1 = w2;
        t2 = w3;
        t3 = w4;
        t4 = w5 - c;
    }
    // T = t + t4 2^256 < 2p: T - p unless T < p (a borrow and no t4).
    unsigned long long d[4];
    const unsigned long long t[4] = {t0, t1, t2, t3};
    unsigned char bw = 0;
#pragma GCC unroll 4
    for (int i = 0; i < 4; i++)
        bw = _subborrow_u64(bw, t[i], P64[i], &d[i]);
    const uint64_t keep = ct_mask_u64(bw & (t4 ^ 1));
#pragma GCC unroll 4
    for (int i = 0; i < 4; i++)
        d[i] ^= keep & (d[i] ^ t[i]);
    memcpy(r, d, sizeof d);
}

}  // namespace

TARN_TARGET("bmi2,adx")
void sm2_field_mul_adx(mp_limb* r, const mp_limb* a, const mp_limb* b,
                       const ecp_field_ctx*) noexcept
{
    mont(r, a, b);
}

TARN_TARGET("bmi2,adx")
void sm2_field_sqr_adx(mp_limb* r, const mp_limb* a, const ecp_field_ctx*) noexcept
{
    mont(r, a, a);
}

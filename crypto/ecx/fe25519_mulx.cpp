// Multiply and square of GF(2^255 - 19) on four 64-bit limbs with MULX/ADX.
// The same integer steps as the 32-bit forms (exact product, then
// low + 38 * high, 38 * carry, one more 38), so the words are the same.
#include "crypto/ecx/internal.h"

#include <string.h>

namespace {

typedef unsigned __int128 u128;

TARN_TARGET("bmi2,adx")
inline void reduce_mulx(fe25519* out, const uint64_t t[8]) noexcept
{
    uint64_t r[4];
    u128 c = 0;
    for (int i = 0; i < 4; i++) {
        c += (u128)t[4 + i] * 38 + t[i];
        r[i] = (uint64_t)c;
        c >>= 64;
    }
    uint64_t k = (uint64_t)c * 38;
    for (int i = 0; i < 4; i++) {
        c = (u128)r[i] + k;
        r[i] = (uint64_t)c;
        k = (uint64_t)(c >> 64);
    }
    r[0] += k * 38;
    memcpy(out->v, r, 32);
}

}  // namespace

TARN_TARGET("bmi2,adx")
void fe25519_mul_mulx(fe25519* out, const fe25519* a, const fe25519* b, fe25519_scratch*) noexcept
{
    uint64_t x[4], y[4], t[8];
    memcpy(x, a->v, 32);
    memcpy(y, b->v, 32);
    for (int i = 0; i < 4; i++) {
        u128 c = (u128)x[i] * y[0] + (i ? t[i] : 0);
        t[i] = (uint64_t)c;
        for (int j = 1; j < 4; j++) {
            c = (u128)x[i] * y[j] + (i ? t[i + j] : 0) + (uint64_t)(c >> 64);
            t[i + j] = (uint64_t)c;
        }
        t[i + 4] = (uint64_t)(c >> 64);
    }
    reduce_mulx(out, t);
}

TARN_TARGET("bmi2,adx")
void fe25519_sqr_mulx(fe25519* out, const fe25519* a, fe25519_scratch*) noexcept
{
    uint64_t x[4], t[8];
    memcpy(x, a->v, 32);
    // Cross products x_i x_j (i < j), doubled, then the squares on the diagonal.
    u128 c;
    c = (u128)x[0] * x[1];
    t[1] = (uint64_t)c;
    c = (u128)x[0] * x[2] + (uint64_t)(c >> 64);
    t[2] = (uint64_t)c;
    c = (u128)x[0] * x[3] + (uint64_t)(c >> 64);
    t[3] = (uint64_t)c;
    t[4] = (uint64_t)(c >> 64);
    c = (u128)x[1] * x[2] + t[3];
    t[3] = (uint64_t)c;
    c = (u128)x[1] * x[3] + t[4] + (uint64_t)(c >> 64);
    t[4] = (uint64_t)c;
    t[5] = (uint64_t)(c >> 64);
    c = (u128)x[2] * x[3] + t[5];
    t[5] = (uint64_t)c;
    t[6] = (uint64_t)(c >> 64);
    t[7] = t[6] >> 63;
    t[6] = (t[6] << 1) | (t[5] >> 63);
    t[5] = (t[5] << 1) | (t[4] >> 63);
    t[4] = (t[4] << 1) | (t[3] >> 63);
    t[3] = (t[3] << 1) | (t[2] >> 63);
    t[2] = (t[2] << 1) | (t[1] >> 63);
    t[1] <<= 1;
    t[0] = 0;
    uint64_t carry = 0;
    for (int i = 0; i < 4; i++) {
        u128 sq = (u128)x[i] * x[i];
        c = (u128)t[2 * i] + (uint64_t)sq + carry;
        t[2 * i] = (uint64_t)c;
        c = (u128)t[2 * i + 1] + (uint64_t)(sq >> 64) + (uint64_t)(c >> 64);
        t[2 * i + 1] = (uint64_t)c;
        carry = (uint64_t)(c >> 64);
    }
    reduce_mulx(out, t);
}

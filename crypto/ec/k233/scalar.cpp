// The scalar side of the tau-adic method: rounded division of k by
// tau^233 - 1 and the packed tau-adic NAF of the quotient's remainder.
// Constant time in k: fixed word counts and loop bounds; branches follow the
// signs of the public constants only.
#include "crypto/ec/binary/internal.h"
#include "crypto/ec/k233/internal.h"
#include "crypto/mp/mp.h"
#include "crypto/runtime/buffer.h"

#include <string.h>

namespace {

using u128 = unsigned __int128;

u128 load128(const uint32_t* w) noexcept
{
    return (u128)w[0] | (u128)w[1] << 32 | (u128)w[2] << 64 | (u128)w[3] << 96;
}

void store128(uint32_t* w, u128 v) noexcept
{
    for (int i = 0; i < 4; i++)
        w[i] = (uint32_t)(v >> (32 * i));
}

// A signed value modulo 2^192, three 64-bit words.
struct s192 {
    uint64_t w[3];
};

s192 widen(u128 v) noexcept
{
    const uint64_t hi = (uint64_t)(v >> 64);
    return {{(uint64_t)v, hi, 0 - (hi >> 63)}};
}

// a * c mod 2^192 for a signed 64-bit c.
s192 mul_small(const s192& a, int64_t c) noexcept
{
    const uint64_t b[3] = {(uint64_t)c, (uint64_t)(c >> 63), (uint64_t)(c >> 63)};
    s192 r{};
    for (int i = 0; i < 3; i++) {
        uint64_t carry = 0;
        for (int j = 0; i + j < 3; j++) {
            const u128 t = (u128)a.w[i] * b[j] + r.w[i + j] + carry;
            r.w[i + j] = (uint64_t)t;
            carry = (uint64_t)(t >> 64);
        }
    }
    return r;
}

s192 add(const s192& a, const s192& b) noexcept
{
    s192 r;
    uint64_t carry = 0;
    for (int i = 0; i < 3; i++) {
        const u128 t = (u128)a.w[i] + b.w[i] + carry;
        r.w[i] = (uint64_t)t;
        carry = (uint64_t)(t >> 64);
    }
    return r;
}

// (c0 * a + c1 * b - t) / 2^60 for an exactly divisible sum, mod 2^128.
u128 block_update(u128 a, int64_t c0, u128 b, int64_t c1, int64_t t) noexcept
{
    const s192 tt = mul_small(widen((u128)(__int128)t), -1);
    const s192 e = add(add(mul_small(widen(a), c0), mul_small(widen(b), c1)), tt);
    return (u128)(e.w[0] >> 60 | e.w[1] << 4) | (u128)(e.w[1] >> 60 | e.w[2] << 4) << 64;
}

}  // namespace

void k233_scalar_partial_reduce(uint32_t r0[4], uint32_t r1[4], const uint32_t k[8]) noexcept
{
    u128 q[2];
    for (int i = 0; i < 2; i++) {
        const uint32_t* g = k233_tau_constants + 12 + 6 * i;
        const bool negative = (g[5] >> 31) != 0;  // a public constant's sign
        uint32_t mag[6];
        uint32_t borrow = 0;
        for (int j = 0; j < 6; j++) {
            const uint64_t d = negative ? 0 - (uint64_t)g[j] - borrow : g[j];
            mag[j] = (uint32_t)d;
            borrow = (uint32_t)(d >> 63);
        }
        uint32_t prod[14] = {};
        for (int j = 0; j < 6; j++)
            prod[j + 8] = mp_addmul_word(prod + j, k, 8, mag[j]);
        // Rounding to nearest, halves away from zero: add half of 2^249.
        (void)mp_add_word(prod + 7, 7, 1u << 24);
        uint32_t v[4];
        for (int j = 0; j < 4; j++)
            v[j] = prod[7 + j] >> 25 | prod[8 + j] << 7;
        q[i] = negative ? 0 - load128(v) : load128(v);
        mem_wipe(prod, sizeof prod);
        mem_wipe(v, sizeof v);
    }
    const u128 e0 = load128(k233_tau_constants), e1 = load128(k233_tau_constants + 6);
    // r = k - (q0 + q1 tau)(e0 + e1 tau) with tau^2 = -tau - 2.
    store128(r0, load128(k) - q[0] * e0 + 2 * q[1] * e1);
    store128(r1, 0 - q[0] * e1 - q[1] * e0 + q[1] * e1);
    mem_wipe(q, sizeof q);
}

void k233_tau_recode_subgroup(int8_t digits[48], const uint32_t r0[4],
                              const uint32_t r1[4]) noexcept
{
    u128 s0 = load128(r0), s1 = load128(r1);
    for (int block = 0; block < 4; block++) {
        // x is the current pair times 2^j modulo 2^64: dividing by tau is
        // multiplying by its conjugate -1 - tau and halving later.
        uint64_t x0 = (uint64_t)s0, x1 = (uint64_t)s1;
        uint64_t t0 = 0, t1 = 0;
        for (int byte = 0; byte < 12; byte++) {
            int32_t d = 0;
            for (int b = 0; b < 5; b++) {
                const int j = 5 * byte + b;
                const uint64_t odd = 0 - ((x0 >> j) & 1);
                const uint64_t u = (2 - (((x0 - 2 * x1) >> j) & 3)) & odd;  // 1, -1 or 0
                x0 -= u << j;
                t0 += u << j;
                d += (int32_t)(int64_t)u * (1 << b);
                const uint64_t nx0 = 2 * x1 - x0, nt0 = 2 * t1 - t0;
                x1 = 0 - x0;
                x0 = nx0;
                t1 = 0 - t0;
                t0 = nt0;
            }
            digits[12 * block + byte] = (int8_t)d;
        }
        // s = (s conj(tau^60) - T) / 2^60, conj(tau^60) = -1146312001 - 246928275 tau.
        const u128 n0 = block_update(s0, -1146312001, s1, 493856550, (int64_t)t0);
        const u128 n1 = block_update(s0, -246928275, s1, -899383726, (int64_t)t1);
        s0 = n0;
        s1 = n1;
    }
}

int32_t k233_tau_recode(int8_t* digits, const uint32_t r0[4], const uint32_t r1[4],
                        uint32_t count) noexcept
{
    // alpha(u) = a + b tau == u (mod tau^5) for u = 1, 3, ..., 15 (mu = -1).
    const int32_t(*alpha)[2] = ec2m_tau_residues[ec2m_tau_block(-1)];
    __int128 s0 = (__int128)load128(r0), s1 = (__int128)load128(r1);
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t c = (uint32_t)((uint64_t)s0 + 26 * (uint64_t)s1) & 31;
        const int32_t d = (int32_t)c - 16;
        const uint32_t neg = 0 - ((c >> 4) ^ 1);  // all ones when d < 0
        const uint32_t index = (((uint32_t)d ^ neg) - neg) >> 1;
        int64_t a = 0, b = 0;
        for (uint32_t j = 0; j < 8; j++) {
            const int64_t mask = -(int64_t)(((index ^ j) - 1) >> 31);
            a |= alpha[j][0] & mask;
            b |= alpha[j][1] & mask;
        }
        a = (a ^ (int64_t)(int32_t)neg) - (int64_t)(int32_t)neg;
        b = (b ^ (int64_t)(int32_t)neg) - (int64_t)(int32_t)neg;
        digits[i] = (int8_t)d;
        s0 -= a;
        s1 -= b;
        // Exact division by tau^4 = 2 + 3 tau (conjugate -1 - 3 tau, norm 16).
        const __int128 n0 = 6 * s1 - s0, n1 = 2 * s1 - 3 * s0;
        s0 = n0 >> 4;
        s1 = n1 >> 4;
    }
    const int32_t last = (int32_t)(((uint32_t)((uint64_t)s0 + 26 * (uint64_t)s1) & 31) ^ 16) - 16;
    digits[count] = (int8_t)last;
    return last;
}

void k233_signed_mul_add(uint32_t* acc, uint32_t acc_words, const uint32_t* x, uint32_t x_negative,
                         const uint32_t* y, uint32_t subtract, uint32_t y_words,
                         uint32_t* buf) noexcept
{
    ec2m_signed_mul_add(acc, acc_words, x, x_negative, y, (uint8_t)subtract, y_words, buf);
}

void k233_scalar_reduce(uint32_t r0[9], uint32_t r1[9], const uint32_t k[8],
                        uint32_t* scratch) noexcept
{
    uint32_t* a0 = scratch;
    uint32_t* a1 = scratch + 16;
    uint32_t* q[2] = {scratch + 32, scratch + 38};
    uint32_t* w = scratch + 44;
    uint32_t* g_mag = w + 16;
    uint32_t q_negative[2];
    for (int i = 0; i < 2; i++) {
        const uint32_t* g = k233_tau_constants + 12 + 6 * i;
        q_negative[i] = g[5] >> 31;  // a public constant's sign
        memcpy(g_mag, g, 6 * sizeof(uint32_t));
        if (q_negative[i])
            ec2m_negate(g_mag, g, 6);
        memset(w, 0, 16 * sizeof(uint32_t));
        for (int j = 0; j < 8; j++)
            w[j + 6] = mp_addmul_word(w + j, g_mag, 6, k[j]);
        // Rounding to nearest, halves away from zero: add half of 2^249.
        (void)mp_add_word(w + 7, 9, 1u << 24);
        for (int j = 0; j < 6; j++)
            q[i][j] = w[7 + j] >> 25 | w[8 + j] << 7;
    }
    const uint32_t* e0 = k233_tau_constants;
    const uint32_t* e1 = k233_tau_constants + 6;
    memset(a0, 0, 32 * sizeof(uint32_t));
    memcpy(a0, k, 8 * sizeof(uint32_t));
    k233_signed_mul_add(a0, 16, q[0], q_negative[0], e0, 1, 6, w);
    // + 2 q1 e1: e1 is negative, so |q1||e1| is added twice for a negative
    // q1 and subtracted twice otherwise.
    ec2m_negate(g_mag, e1, 6);
    memset(w, 0, 16 * sizeof(uint32_t));
    for (int j = 0; j < 6; j++)
        w[j + 6] = mp_addmul_word(w + j, g_mag, 6, q[1][j]);
    for (int twice = 0; twice < 2; twice++) {
        if (q_negative[1])
            (void)mp_add_inplace(a0, w, 16);
        else
            (void)mp_sub_inplace(a0, w, 16);
    }
    k233_signed_mul_add(a1, 16, q[0], q_negative[0], e1, 1, 6, w);
    k233_signed_mul_add(a1, 16, q[1], q_negative[1], e0, 1, 6, w);
    k233_signed_mul_add(a1, 16, q[1], q_negative[1], e1, 0, 6, w);
    memcpy(r0, a0, 9 * sizeof(uint32_t));
    memcpy(r1, a1, 9 * sizeof(uint32_t));
}

// Montgomery product and squaring on 64-bit words with MULX (BMI2) and the
// two carry chains of ADCX and ADOX (ADX). Each row adds a * d into the
// accumulator: the low halves of the limb products go into their own words
// on the CF chain (ADCX), the high halves into the next words on the OF chain
// (ADOX), so the two chains never wait for each other.
//
// Constant time: loops and branches depend on the word count only; the final
// subtraction is a masked select.
#include "crypto/mp/internal.h"
#include "crypto/runtime/ct.h"

#include <string.h>

namespace {

using u128 = unsigned __int128;

// One limb of a row: rdx * a[off] plus the accumulator word t[off] on the CF
// chain and the previous limb's high half (register HIN) on the OF chain;
// this limb's high half goes to HOUT for the next one.
#define ROW_MAC(off, HIN, HOUT)                                                                  \
    "mulxq " off "(%[a]), %%rax, %%" HOUT "\n\t"                                                 \
    "adcxq " off "(%[t]), %%rax\n\t"                                                             \
    "adoxq %%" HIN ", %%rax\n\t"                                                                 \
    "movq %%rax, " off "(%[t])\n\t"

// t[0 .. n) += a[0 .. n) * d; returns the word carried out at t[n]. The
// loop counts with LEA and JRCXZ, which leave both chains' flags alone.
// The carry word cannot overflow: t + a * d < 2^(64(n + 1)).
TARN_TARGET("bmi2,adx")
inline uint64_t addmul_row(uint64_t* t, const uint64_t* a, uint64_t n, uint64_t d) noexcept
{
    uint64_t hi;
    uint64_t blocks = n / 4, tail = n % 4;
    __asm__ volatile(
        "movl $0, %%r10d\n\t"
        "movq %[blocks], %%rcx\n\t"
        "testq %%rcx, %%rcx\n\t"  // clears CF and OF
        "jz 2f\n"
        "1:\n\t"  // four limbs, the high half alternating between r10 and r11
        ROW_MAC("0", "r10", "r11") ROW_MAC("8", "r11", "r10") ROW_MAC("16", "r10", "r11")
            ROW_MAC("24", "r11", "r10")
        "leaq 32(%[a]), %[a]\n\t"
        "leaq 32(%[t]), %[t]\n\t"
        "leaq -1(%%rcx), %%rcx\n\t"
        "jrcxz 2f\n\t"
        "jmp 1b\n"
        "2:\n\t"
        "movq %[tail], %%rcx\n\t"
        "jrcxz 4f\n"
        "3:\n\t"  // one limb at a time
        ROW_MAC("0", "r10", "r11")
        "movq %%r11, %%r10\n\t"
        "leaq 8(%[a]), %[a]\n\t"
        "leaq 8(%[t]), %[t]\n\t"
        "leaq -1(%%rcx), %%rcx\n\t"
        "jrcxz 4f\n\t"
        "jmp 3b\n"
        "4:\n\t"
        "movl $0, %%eax\n\t"
        "adcxq %%rax, %%r10\n\t"
        "adoxq %%rax, %%r10\n\t"
        "movq %%r10, %[hi]\n\t"
        : [hi] "=r"(hi), [a] "+r"(a), [t] "+r"(t)
        : [blocks] "r"(blocks), [tail] "r"(tail), "d"(d)
        : "rax", "rcx", "r10", "r11", "cc", "memory");
    return hi;
}

#undef ROW_MAC

// r = t / 2^(64N) mod m for t below m * 2^(64N) (2N words, overwritten):
// N reduction rows, then one subtraction of m kept by a mask.
TARN_TARGET("bmi2,adx")
void redc(uint64_t* r, uint64_t* t, const uint64_t* m, uint64_t k0, uint32_t N) noexcept
{
    uint64_t top = 0;
    for (uint32_t i = 0; i < N; i++) {
        uint64_t c = addmul_row(t + i, m, N, t[i] * k0);
        u128 s = (u128)t[i + N] + c + top;
        t[i + N] = (uint64_t)s;
        top = (uint64_t)(s >> 64);
    }
    // The value is below 2m: keep the high half when subtracting m borrows
    // and nothing carried out.
    uint64_t borrow = 0;
    for (uint32_t j = 0; j < N; j++) {
        u128 x = (u128)t[N + j] - m[j] - borrow;
        r[j] = (uint64_t)x;
        borrow = (uint64_t)(x >> 64) & 1;
    }
    uint64_t keep = ct_mask_u64(borrow & (top ^ 1));
    for (uint32_t j = 0; j < N; j++)
        r[j] = ct_select_u64(keep, t[N + j], r[j]);
}

}  // namespace

TARN_TARGET("bmi2,adx")
void mp_mulx_mont_mul(uint64_t* r, const uint64_t* a, const uint64_t* b, const uint64_t* m,
                      uint64_t k0, uint32_t N, uint64_t* t) noexcept
{
    memset(t, 0, N * sizeof(uint64_t));
    for (uint32_t i = 0; i < N; i++)
        t[i + N] = addmul_row(t + i, a, N, b[i]);
    redc(r, t, m, k0, N);
}

TARN_TARGET("bmi2,adx")
void mp_mulx_mont_sqr(uint64_t* r, const uint64_t* a, const uint64_t* m, uint64_t k0, uint32_t N,
                      uint64_t* t) noexcept
{
    // The cross products a[i] * a[j], i < j, once: row i starts at word
    // 2i + 1 and carries out at i + N, a word no earlier row has written.
    memset(t, 0, 2 * N * sizeof(uint64_t));
    for (uint32_t i = 0; i + 1 < N; i++)
        t[i + N] = addmul_row(t + 2 * i + 1, a + i + 1, N - 1 - i, a[i]);
    // Doubled, with the squares a[i]^2 added at word 2i.
    uint64_t shift = 0, c = 0;
    for (uint32_t i = 0; i < N; i++) {
        uint64_t lo = t[2 * i], hi = t[2 * i + 1];
        uint64_t dlo = (lo << 1) | shift, dhi = (hi << 1) | (lo >> 63);
        shift = hi >> 63;
        u128 sq = (u128)a[i] * a[i];
        u128 s = (u128)dlo + (uint64_t)sq + c;
        t[2 * i] = (uint64_t)s;
        u128 s2 = (u128)dhi + (uint64_t)(sq >> 64) + (uint64_t)(s >> 64);
        t[2 * i + 1] = (uint64_t)s2;
        c = (uint64_t)(s2 >> 64);
    }
    redc(r, t, m, k0, N);
}

uint64_t mp_mulx_k0(const mp_mont_ctx* ctx) noexcept
{
    uint64_t m0 = ctx->modulus[0];
    if (ctx->words > 1)
        m0 |= (uint64_t)ctx->modulus[1] << 32;
    uint64_t y = (uint64_t)(mp_limb)(0u - ctx->m0inv);  // m^-1 mod 2^32
    y *= 2 - m0 * y;                                    // mod 2^64
    return 0 - y;
}

// The context's own R = 2^(32n) is 2^(64N) for an even word count n, so
// these give mp_mont_mul64's and mp_mont_sqr64's results.
void mp_mont_mul_mulx(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_mont_ctx* ctx,
                      mp_limb* scratch) noexcept
{
    mp_mulx_mont_mul(reinterpret_cast<uint64_t*>(r), reinterpret_cast<const uint64_t*>(a),
                     reinterpret_cast<const uint64_t*>(b),
                     reinterpret_cast<const uint64_t*>(ctx->modulus), mp_mulx_k0(ctx),
                     ctx->words / 2, reinterpret_cast<uint64_t*>(scratch));
}

void mp_mont_sqr_mulx(mp_limb* r, const mp_limb* a, const mp_mont_ctx* ctx,
                      mp_limb* scratch) noexcept
{
    mp_mulx_mont_sqr(reinterpret_cast<uint64_t*>(r), reinterpret_cast<const uint64_t*>(a),
                     reinterpret_cast<const uint64_t*>(ctx->modulus), mp_mulx_k0(ctx),
                     ctx->words / 2, reinterpret_cast<uint64_t*>(scratch));
}

// The MULX/ADX multiply and square of GF(2^255 - 19) on four 64-bit limbs,
// as static inline functions for the files of that row: the instructions are
// written in assembly, so callers need no target attribute, and they run only
// where the row is chosen (BMI2 and ADX present). The integer steps are the
// 32-bit forms' (exact product, low + 38 * high, 38 * carry, one more 38), so
// the words are the same.
#pragma once

#include "crypto/ecx/internal.h"

#include <string.h>

typedef unsigned __int128 fe25519_u128;
// r0..r7 (the 512-bit product) to out: low + 38 * high, 38 * carry, 38 once more.
static inline void reduce_mulx(fe25519* out, uint64_t r0, uint64_t r1, uint64_t r2, uint64_t r3,
                        uint64_t r4, uint64_t r5, uint64_t r6, uint64_t r7) noexcept
{
    fe25519_u128 t = (fe25519_u128)r4 * 38 + r0;
    r0 = (uint64_t)t;
    t = (fe25519_u128)r5 * 38 + r1 + (uint64_t)(t >> 64);
    r1 = (uint64_t)t;
    t = (fe25519_u128)r6 * 38 + r2 + (uint64_t)(t >> 64);
    r2 = (uint64_t)t;
    t = (fe25519_u128)r7 * 38 + r3 + (uint64_t)(t >> 64);
    r3 = (uint64_t)t;
    t = (fe25519_u128)r0 + (uint64_t)(t >> 64) * 38;
    r0 = (uint64_t)t;
    t = (fe25519_u128)r1 + (uint64_t)(t >> 64);
    r1 = (uint64_t)t;
    t = (fe25519_u128)r2 + (uint64_t)(t >> 64);
    r2 = (uint64_t)t;
    t = (fe25519_u128)r3 + (uint64_t)(t >> 64);
    r3 = (uint64_t)t;
    r0 += (uint64_t)(t >> 64) * 38;
    uint64_t r[4] = {r0, r1, r2, r3};
    memcpy(out->v, r, 32);
}

// The 512-bit product of a and b into t[0..7]: one row per word of b, its
// low halves on the CF chain (ADCX) and high halves on the OF chain (ADOX).
static inline void fe25519_mul_mulx_inline(fe25519* out, const fe25519* a, const fe25519* b) noexcept
{
    uint64_t t[8];
#define ROW(off, w0, w1, w2, w3, w4)                                                           \
    "movq " off "(%[b]), %%rdx\n\t"                                                            \
    "xorl %%" w4 "d, %%" w4 "d\n\t"                                                            \
    "mulxq 0(%[a]), %%rax, %%rbx\n\t"                                                          \
    "adcxq %%rax, %%" w0 "\n\t"                                                                \
    "adoxq %%rbx, %%" w1 "\n\t"                                                                \
    "mulxq 8(%[a]), %%rax, %%rbx\n\t"                                                          \
    "adcxq %%rax, %%" w1 "\n\t"                                                                \
    "adoxq %%rbx, %%" w2 "\n\t"                                                                \
    "mulxq 16(%[a]), %%rax, %%rbx\n\t"                                                         \
    "adcxq %%rax, %%" w2 "\n\t"                                                                \
    "adoxq %%rbx, %%" w3 "\n\t"                                                                \
    "mulxq 24(%[a]), %%rax, %%rbx\n\t"                                                         \
    "adcxq %%rax, %%" w3 "\n\t"                                                                \
    "adoxq %%rbx, %%" w4 "\n\t"                                                                \
    "adcq $0, %%" w4 "\n\t"
    __asm__ volatile(
        "movq 0(%[b]), %%rdx\n\t"
        "mulxq 0(%[a]), %%r8, %%r9\n\t"
        "mulxq 8(%[a]), %%rax, %%r10\n\t"
        "addq %%rax, %%r9\n\t"
        "mulxq 16(%[a]), %%rax, %%r11\n\t"
        "adcq %%rax, %%r10\n\t"
        "mulxq 24(%[a]), %%rax, %%r12\n\t"
        "adcq %%rax, %%r11\n\t"
        "adcq $0, %%r12\n\t"
        ROW("8", "r9", "r10", "r11", "r12", "r13")
        ROW("16", "r10", "r11", "r12", "r13", "r14")
        ROW("24", "r11", "r12", "r13", "r14", "r15")
        "movq %%r8, 0(%[t])\n\t"
        "movq %%r9, 8(%[t])\n\t"
        "movq %%r10, 16(%[t])\n\t"
        "movq %%r11, 24(%[t])\n\t"
        "movq %%r12, 32(%[t])\n\t"
        "movq %%r13, 40(%[t])\n\t"
        "movq %%r14, 48(%[t])\n\t"
        "movq %%r15, 56(%[t])\n\t"
        :
        : [a] "r"(a->v), [b] "r"(b->v), [t] "r"(t)
        : "rax", "rbx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc",
          "memory");
#undef ROW
    reduce_mulx(out, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]);
}

static inline void fe25519_sqr_mulx_inline(fe25519* out, const fe25519* a) noexcept
{
    uint64_t x[4], t[8];
    memcpy(x, a->v, 32);
    // Cross products x_i x_j (i < j), doubled, then the squares on the diagonal.
    fe25519_u128 c;
    c = (fe25519_u128)x[0] * x[1];
    t[1] = (uint64_t)c;
    c = (fe25519_u128)x[0] * x[2] + (uint64_t)(c >> 64);
    t[2] = (uint64_t)c;
    c = (fe25519_u128)x[0] * x[3] + (uint64_t)(c >> 64);
    t[3] = (uint64_t)c;
    t[4] = (uint64_t)(c >> 64);
    c = (fe25519_u128)x[1] * x[2] + t[3];
    t[3] = (uint64_t)c;
    c = (fe25519_u128)x[1] * x[3] + t[4] + (uint64_t)(c >> 64);
    t[4] = (uint64_t)c;
    t[5] = (uint64_t)(c >> 64);
    c = (fe25519_u128)x[2] * x[3] + t[5];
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
        fe25519_u128 sq = (fe25519_u128)x[i] * x[i];
        c = (fe25519_u128)t[2 * i] + (uint64_t)sq + carry;
        t[2 * i] = (uint64_t)c;
        c = (fe25519_u128)t[2 * i + 1] + (uint64_t)(sq >> 64) + (uint64_t)(c >> 64);
        t[2 * i + 1] = (uint64_t)c;
        carry = (uint64_t)(c >> 64);
    }
    reduce_mulx(out, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]);
}


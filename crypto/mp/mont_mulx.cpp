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

// Word i of a 64-bit array that may sit on a 4-byte boundary (the product
// slots take the 32-bit limb arrays as they are).
inline uint64_t ld(const uint64_t* p, uint32_t i) noexcept
{
    uint64_t v;
    memcpy(&v, p + i, sizeof v);
    return v;
}

inline void st(uint64_t* p, uint32_t i, uint64_t v) noexcept
{
    memcpy(p + i, &v, sizeof v);
}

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

// ROW_MAC storing the sum one word down (at off - 8).
#define SHIFT_MAC(off, down, HIN, HOUT)                                                          \
    "mulxq " off "(%[m]), %%rax, %%" HOUT "\n\t"                                                 \
    "adcxq " off "(%[t]), %%rax\n\t"                                                             \
    "adoxq %%" HIN ", %%rax\n\t"                                                                 \
    "movq %%rax, " down "(%[t])\n\t"

// ROW_LOOP: t += a * rdx, first the `tail` limbs one at a time, then `blocks`
// blocks of four (the xor clears CF and OF), with both chains closed into
// the carry word left in r10.
// The asm statement names %[a], %[t], %[tail] and %[blocks].
#define ROW_LOOP                                                                                 \
        "movl $0, %%r10d\n\t"                                                                    \
        "movq %[tail], %%rcx\n\t"                                                                \
        "xorl %%eax, %%eax\n\t"                                                                  \
        "jrcxz 2f\n"                                                                             \
        "1:\n\t"                                                                                 \
        ROW_MAC("0", "r10", "r11")                                                               \
        "movq %%r11, %%r10\n\t"                                                                  \
        "leaq 8(%[a]), %[a]\n\t"                                                                 \
        "leaq 8(%[t]), %[t]\n\t"                                                                 \
        "leaq -1(%%rcx), %%rcx\n\t"                                                              \
        "jrcxz 2f\n\t"                                                                           \
        "jmp 1b\n"                                                                               \
        "2:\n\t"                                                                                 \
        "movq %[blocks], %%rcx\n"                                                                \
        "3:\n\t"                                                                                 \
        ROW_MAC("0", "r10", "r11") ROW_MAC("8", "r11", "r10") ROW_MAC("16", "r10", "r11")        \
            ROW_MAC("24", "r11", "r10")                                                          \
        "leaq 32(%[a]), %[a]\n\t"                                                                \
        "leaq 32(%[t]), %[t]\n\t"                                                                \
        "leaq -1(%%rcx), %%rcx\n\t"                                                              \
        "jrcxz 4f\n\t"                                                                           \
        "jmp 3b\n"                                                                               \
        "4:\n\t"                                                                                 \
        "movl $0, %%eax\n\t"                                                                     \
        "adcxq %%rax, %%r10\n\t"                                                                 \
        "adoxq %%rax, %%r10\n\t"

// One step of the interleaved Montgomery product on the accumulator x
// (N + 2 words, with one spare word below it): x += a * d, then
// x = (x + m * u) / 2^64 with u = x[0] k0, so the low word drops out. The
// second row stores each word one place down, which is the division. Both
// rows run the two carry chains over N = 4 * blocks + tail limbs (blocks at
// least 1): the tail limbs one at a time first, then the blocks of four;
// each row ends by folding its top word into x[N] and x[N + 1].
TARN_TARGET("bmi2,adx")
inline void mont_step(uint64_t* x, const uint64_t* a, const uint64_t* m, uint64_t d, uint64_t k0,
                      uint64_t blocks, uint64_t tail) noexcept
{
    uint64_t bytes = 8 * (4 * blocks + tail);
    __asm__ volatile(
        // x += a * d
        ROW_LOOP
        "addq %%r10, 0(%[t])\n\t"
        "adcq $0, 8(%[t])\n\t"
        "subq %[bytes], %[t]\n\t"
        // u = x[0] k0; x = (x + m * u) / 2^64
        "movq 0(%[t]), %%rdx\n\t"
        "imulq %[k0], %%rdx\n\t"
        "movl $0, %%r10d\n\t"
        "movq %[tail], %%rcx\n\t"
        "xorl %%eax, %%eax\n\t"
        "jrcxz 6f\n"
        "5:\n\t"
        SHIFT_MAC("0", "-8", "r10", "r11")
        "movq %%r11, %%r10\n\t"
        "leaq 8(%[m]), %[m]\n\t"
        "leaq 8(%[t]), %[t]\n\t"
        "leaq -1(%%rcx), %%rcx\n\t"
        "jrcxz 6f\n\t"
        "jmp 5b\n"
        "6:\n\t"
        "movq %[blocks], %%rcx\n"
        "7:\n\t"
        SHIFT_MAC("0", "-8", "r10", "r11") SHIFT_MAC("8", "0", "r11", "r10")
            SHIFT_MAC("16", "8", "r10", "r11") SHIFT_MAC("24", "16", "r11", "r10")
        "leaq 32(%[m]), %[m]\n\t"
        "leaq 32(%[t]), %[t]\n\t"
        "leaq -1(%%rcx), %%rcx\n\t"
        "jrcxz 8f\n\t"
        "jmp 7b\n"
        "8:\n\t"
        "movl $0, %%eax\n\t"
        "adcxq %%rax, %%r10\n\t"
        "adoxq %%rax, %%r10\n\t"
        "addq 0(%[t]), %%r10\n\t"  // x[N - 1] = x[N] + top
        "movq %%r10, -8(%[t])\n\t"
        "movq 8(%[t]), %%r10\n\t"  // x[N] = x[N + 1] + carry
        "adcq $0, %%r10\n\t"
        "movq %%r10, 0(%[t])\n\t"
        "movq $0, 8(%[t])\n\t"
        : [a] "+r"(a), [m] "+r"(m), [t] "+r"(x)
        : [blocks] "r"(blocks), [tail] "r"(tail), [bytes] "r"(bytes), [k0] "r"(k0), "d"(d)
        : "rax", "rcx", "r10", "r11", "cc", "memory");
}

#undef SHIFT_MAC
// One reduction row: t[0 .. N) += m * u with u = t[0] k0 (so t[0] becomes
// 0), and the top word with the carry *top added at t[N]; *top receives the
// carry out of t[N]. N = 4 * blocks + tail, blocks at least 1, run as in
// mont_step.
TARN_TARGET("bmi2,adx")
inline void redc_step(uint64_t* t, const uint64_t* m, uint64_t k0, uint64_t blocks, uint64_t tail,
                      uint64_t* top) noexcept
{
    uint64_t c = *top;
    __asm__ volatile(
        "movq 0(%[t]), %%rdx\n\t"
        "imulq %[k0], %%rdx\n\t"
        ROW_LOOP
        "xorl %%r11d, %%r11d\n\t"  // t[N] + top word + carry in, carries into r11
        "addq %[c], %%r10\n\t"
        "adcq $0, %%r11\n\t"
        "addq %%r10, 0(%[t])\n\t"
        "adcq $0, %%r11\n\t"
        "movq %%r11, %[c]\n\t"
        : [a] "+r"(m), [t] "+r"(t), [c] "+r"(c)
        : [blocks] "r"(blocks), [tail] "r"(tail), [k0] "r"(k0)
        : "rax", "rcx", "rdx", "r10", "r11", "cc", "memory");
    *top = c;
}

#undef ROW_MAC

// r = x + top 2^(64N) reduced once, for a value below 2m: x - m, or x
// itself when that borrows and nothing carried out (a masked select).
void sub_keep(uint64_t* r, const uint64_t* x, uint64_t top, const uint64_t* m,
              uint32_t N) noexcept
{
    uint64_t borrow = 0;
    for (uint32_t j = 0; j < N; j++) {
        u128 d = (u128)ld(x, j) - ld(m, j) - borrow;
        st(r, j, (uint64_t)d);
        borrow = (uint64_t)(d >> 64) & 1;
    }
    uint64_t keep = ct_mask_u64(borrow & (top ^ 1));
    for (uint32_t j = 0; j < N; j++)
        st(r, j, ct_select_u64(keep, ld(x, j), ld(r, j)));
}

// r = t / 2^(64N) mod m for t below m * 2^(64N) (2N words, overwritten):
// N reduction rows, then one subtraction of m kept by a mask.
TARN_TARGET("bmi2,adx")
void redc(uint64_t* r, uint64_t* t, const uint64_t* m, uint64_t k0, uint32_t N) noexcept
{
    uint64_t top = 0;
    for (uint32_t i = 0; i < N; i++)
        redc_step(t + i, m, k0, N / 4, N % 4, &top);
    sub_keep(r, t + N, top, m, N);
}

}  // namespace

TARN_TARGET("bmi2,adx")
void mp_mulx_mont_mul(uint64_t* r, const uint64_t* a, const uint64_t* b, const uint64_t* m,
                      uint64_t k0, uint32_t N, uint64_t* t) noexcept
{
    // t[0] is the spare word below the accumulator, which stays below 2m.
    uint64_t* x = t + 1;
    memset(x, 0, (N + 2) * sizeof(uint64_t));
    for (uint32_t i = 0; i < N; i++)
        mont_step(x, a, m, ld(b, i), k0, N / 4, N % 4);
    sub_keep(r, x, ld(x, N), m, N);
}

TARN_TARGET("bmi2,adx")
void mp_mulx_square(uint64_t* t, const uint64_t* a, uint32_t N) noexcept
{
    // The cross products a[i] * a[j], i < j, once: row i starts at word
    // 2i + 1 and carries out at i + N, a word no earlier row has written.
    memset(t, 0, 2 * N * sizeof(uint64_t));
    for (uint32_t i = 0; i + 1 < N; i++)
        st(t, i + N, addmul_row(t + 2 * i + 1, a + i + 1, N - 1 - i, ld(a, i)));
    // Doubled (ADCX adds each word to itself with the CF chain), with the
    // squares a[i]^2 added at word 2i on the OF chain.
    const uint64_t* ap = a;
    uint64_t* tp = t;
    __asm__ volatile(
        "movl %k[n], %%ecx\n\t"
        "xorl %%eax, %%eax\n"  // clears CF and OF
        "1:\n\t"
        "movq 0(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %%rax, %%rdx\n\t"
        "movq 0(%[t]), %%r10\n\t"
        "movq 8(%[t]), %%r11\n\t"
        "adcxq %%r10, %%r10\n\t"
        "adcxq %%r11, %%r11\n\t"
        "adoxq %%rax, %%r10\n\t"
        "adoxq %%rdx, %%r11\n\t"
        "movq %%r10, 0(%[t])\n\t"
        "movq %%r11, 8(%[t])\n\t"
        "leaq 8(%[a]), %[a]\n\t"
        "leaq 16(%[t]), %[t]\n\t"
        "leaq -1(%%rcx), %%rcx\n\t"
        "jrcxz 2f\n\t"
        "jmp 1b\n"
        "2:\n\t"
        : [a] "+r"(ap), [t] "+r"(tp)
        : [n] "r"(N)
        : "rax", "rcx", "rdx", "r10", "r11", "cc", "memory");
}

TARN_TARGET("bmi2,adx")
void mp_mulx_mont_sqr(uint64_t* r, const uint64_t* a, const uint64_t* m, uint64_t k0, uint32_t N,
                      uint64_t* t) noexcept
{
    mp_mulx_square(t, a, N);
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

// The context's R = 2^(32n) is 2^(64N) for an even word count n, so these
// give mp_mont_mul64's and mp_mont_sqr64's results (the same REDC quotient
// and the same single subtraction, for any inputs below R).
void mp_mont_mul_mulx(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_mont_ctx* ctx,
                      mp_limb* scratch) noexcept
{
    if (ctx->words < MP_MULX_MIN_WORDS) {
        mp_mont_mul64(r, a, b, ctx, scratch);
        return;
    }
    mp_mulx_mont_mul(reinterpret_cast<uint64_t*>(r), reinterpret_cast<const uint64_t*>(a),
                     reinterpret_cast<const uint64_t*>(b),
                     reinterpret_cast<const uint64_t*>(ctx->modulus), mp_mulx_k0(ctx),
                     ctx->words / 2, reinterpret_cast<uint64_t*>(scratch));
}

void mp_mont_sqr_mulx(mp_limb* r, const mp_limb* a, const mp_mont_ctx* ctx,
                      mp_limb* scratch) noexcept
{
    if (ctx->words < MP_MULX_MIN_WORDS) {
        mp_mont_sqr64(r, a, ctx, scratch);
        return;
    }
    mp_mulx_mont_sqr(reinterpret_cast<uint64_t*>(r), reinterpret_cast<const uint64_t*>(a),
                     reinterpret_cast<const uint64_t*>(ctx->modulus), mp_mulx_k0(ctx),
                     ctx->words / 2, reinterpret_cast<uint64_t*>(scratch));
}

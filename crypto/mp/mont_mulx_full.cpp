// Montgomery product and squaring on exactly 16, 24 or 32 64-bit words (the
// RSA-2048, 3072 and 4096 CRT halves) with MULX (BMI2) and the ADCX/ADOX
// carry chains (ADX): the rows of mont_mulx.cpp written out in full, every
// offset a constant, so no row pays for a loop counter, branches or pointer
// updates; the squaring's cross-product rows and its doubling too.
//
// Constant time: straight-line rows; the final subtraction is a masked
// select.
#include "crypto/mp/internal.h"
#include "crypto/runtime/ct.h"

#include <string.h>

namespace {

using u128 = unsigned __int128;

// Limb k of a row: rdx * src[k] plus the accumulator word t[k] on the CF
// chain and the previous limb's high half (HIN) on the OF chain, the sum
// stored at t[k] + down bytes (down empty or "-8"); this limb's high half
// goes to HOUT. Offsets are assembler expressions.
#define MACK(k, down, HIN, HOUT)                                                                 \
    "mulxq 8*" #k "(%[s]), %%rax, %%" #HOUT "\n\t"                                               \
    "adcxq 8*" #k "(%[t]), %%rax\n\t"                                                            \
    "adoxq %%" #HIN ", %%rax\n\t"                                                                \
    "movq %%rax, 8*" #k down "(%[t])\n\t"

// Rows of 16, 24 and 32 limbs: t[0 .. n) += src * rdx, the high half of the
// top product left in r10. Start from r10 = 0 with both flags clear.
#define ROW8(d, a, b, c, e, f, g, h, i)                                                          \
    MACK(a, d, r10, r11) MACK(b, d, r11, r10) MACK(c, d, r10, r11) MACK(e, d, r11, r10)          \
    MACK(f, d, r10, r11) MACK(g, d, r11, r10) MACK(h, d, r10, r11) MACK(i, d, r11, r10)
#define ROW_16(d) ROW8(d, 0, 1, 2, 3, 4, 5, 6, 7) ROW8(d, 8, 9, 10, 11, 12, 13, 14, 15)
#define ROW_24(d) ROW_16(d) ROW8(d, 16, 17, 18, 19, 20, 21, 22, 23)
#define ROW_32(d) ROW_24(d) ROW8(d, 24, 25, 26, 27, 28, 29, 30, 31)

// Both chains' last carries into r10 (they cannot carry out of it: the row's
// top word is below 2^64).
#define CLOSE                                                                                    \
    "movl $0, %%eax\n\t"                                                                         \
    "adcxq %%rax, %%r10\n\t"                                                                     \
    "adoxq %%rax, %%r10\n\t"

// One step of the interleaved product on the accumulator x (N + 2 words, one
// spare word below it): x += a * d, then x = (x + m * u) / 2^64 with
// u = x[0] k0; the reduction row stores each word one place down.
#define MONT_STEP(N)                                                                             \
    TARN_TARGET("bmi2,adx")                                                                      \
    inline void mont_step_##N(uint64_t* x, const uint64_t* a, const uint64_t* m, uint64_t d,     \
                              uint64_t k0) noexcept                                              \
    {                                                                                            \
        __asm__ volatile("xorl %%eax, %%eax\n\t" /* clears CF and OF */                          \
                         "movl $0, %%r10d\n\t" ROW_##N("") CLOSE                                 \
                         "addq %%r10, 8*" #N "(%[t])\n\t"                                        \
                         "adcq $0, 8*" #N "+8(%[t])\n\t"                                         \
                         "movq 0(%[t]), %%rdx\n\t"                                               \
                         "imulq %[k0], %%rdx\n\t"                                                \
                         "movq %[m], %[s]\n\t"                                                   \
                         "xorl %%eax, %%eax\n\t"                                                 \
                         "movl $0, %%r10d\n\t" ROW_##N("-8") CLOSE                               \
                         "addq 8*" #N "(%[t]), %%r10\n\t" /* x[N - 1] = x[N] + top */            \
                         "movq %%r10, 8*" #N "-8(%[t])\n\t"                                      \
                         "movq 8*" #N "+8(%[t]), %%r10\n\t" /* x[N] = x[N + 1] + carry */        \
                         "adcq $0, %%r10\n\t"                                                    \
                         "movq %%r10, 8*" #N "(%[t])\n\t"                                        \
                         "movq $0, 8*" #N "+8(%[t])\n\t"                                         \
                         : [s] "+r"(a), "+d"(d)                                                  \
                         : [m] "r"(m), [t] "r"(x), [k0] "r"(k0)                                  \
                         : "rax", "r10", "r11", "cc", "memory");                                 \
    }

// One reduction row: t[0 .. N) += m * u with u = t[0] k0 (so t[0] becomes
// 0); the row's top word and the carry *top go into t[N], and *top receives
// the carry out of it.
#define REDC_STEP(N)                                                                             \
    TARN_TARGET("bmi2,adx")                                                                      \
    inline void redc_step_##N(uint64_t* t, const uint64_t* m, uint64_t k0,                       \
                              uint64_t* top) noexcept                                            \
    {                                                                                            \
        uint64_t c = *top;                                                                       \
        __asm__ volatile("movq 0(%[t]), %%rdx\n\t"                                               \
                         "imulq %[k0], %%rdx\n\t"                                                \
                         "xorl %%eax, %%eax\n\t"                                                 \
                         "movl $0, %%r10d\n\t" ROW_##N("") CLOSE                                 \
                         "xorl %%r11d, %%r11d\n\t" /* t[N] + top + carry in, carries to r11 */   \
                         "addq %[c], %%r10\n\t"                                                  \
                         "adcq $0, %%r11\n\t"                                                    \
                         "addq %%r10, 8*" #N "(%[t])\n\t"                                        \
                         "adcq $0, %%r11\n\t"                                                    \
                         "movq %%r11, %[c]\n\t"                                                  \
                         : [c] "+r"(c)                                                           \
                         : [s] "r"(m), [t] "r"(t), [k0] "r"(k0)                                  \
                         : "rax", "rdx", "r10", "r11", "cc", "memory");                          \
        *top = c;                                                                                \
    }

MONT_STEP(16)
MONT_STEP(24)
MONT_STEP(32)
REDC_STEP(16)
REDC_STEP(24)
REDC_STEP(32)

#undef REDC_STEP
#undef MONT_STEP
#undef ROW_32
#undef ROW_24
#undef ROW_16
#undef ROW8

// The cross products' rows: TRI_L is rdx times L limbs of %[s] added into
// L words of %[t], the top product's high half left in r10 (L even) or r11
// (L odd).
#define TRI_1 MACK(0, "", r10, r11)
#define TRI_2 TRI_1 MACK(1, "", r11, r10)
#define TRI_3 TRI_2 MACK(2, "", r10, r11)
#define TRI_4 TRI_3 MACK(3, "", r11, r10)
#define TRI_5 TRI_4 MACK(4, "", r10, r11)
#define TRI_6 TRI_5 MACK(5, "", r11, r10)
#define TRI_7 TRI_6 MACK(6, "", r10, r11)
#define TRI_8 TRI_7 MACK(7, "", r11, r10)
#define TRI_9 TRI_8 MACK(8, "", r10, r11)
#define TRI_10 TRI_9 MACK(9, "", r11, r10)
#define TRI_11 TRI_10 MACK(10, "", r10, r11)
#define TRI_12 TRI_11 MACK(11, "", r11, r10)
#define TRI_13 TRI_12 MACK(12, "", r10, r11)
#define TRI_14 TRI_13 MACK(13, "", r11, r10)
#define TRI_15 TRI_14 MACK(14, "", r10, r11)
#define TRI_16 TRI_15 MACK(15, "", r11, r10)
#define TRI_17 TRI_16 MACK(16, "", r10, r11)
#define TRI_18 TRI_17 MACK(17, "", r11, r10)
#define TRI_19 TRI_18 MACK(18, "", r10, r11)
#define TRI_20 TRI_19 MACK(19, "", r11, r10)
#define TRI_21 TRI_20 MACK(20, "", r10, r11)
#define TRI_22 TRI_21 MACK(21, "", r11, r10)
#define TRI_23 TRI_22 MACK(22, "", r10, r11)
#define TRI_24 TRI_23 MACK(23, "", r11, r10)
#define TRI_25 TRI_24 MACK(24, "", r10, r11)
#define TRI_26 TRI_25 MACK(25, "", r11, r10)
#define TRI_27 TRI_26 MACK(26, "", r10, r11)
#define TRI_28 TRI_27 MACK(27, "", r11, r10)
#define TRI_29 TRI_28 MACK(28, "", r10, r11)
#define TRI_30 TRI_29 MACK(29, "", r11, r10)
#define TRI_31 TRI_30 MACK(30, "", r10, r11)

// TRI_ROW(N, L, H): row i = N - 1 - L of the cross products a[i] a[j], j > i:
// L limbs from word 2i + 1; its carry word lands at i + N, which no earlier
// row has written.
#define TRI_ROW(N, L, H)                                                                         \
    __asm__ volatile("xorl %%eax, %%eax\n\t"                                                     \
                     "movl $0, %%r10d\n\t" TRI_##L CLOSE_##H                                     \
                     "movq %%" #H ", 8*" #L "(%[t])\n\t"                                         \
                     :                                                                           \
                     : [s] "r"(a + N - L), [t] "r"(t + 2 * N - 1 - 2 * L), "d"(a[N - 1 - L])     \
                     : "rax", "r10", "r11", "cc", "memory")
#define CLOSE_r10 CLOSE
#define CLOSE_r11                                                                                \
    "movl $0, %%eax\n\t"                                                                         \
    "adcxq %%rax, %%r11\n\t"                                                                     \
    "adoxq %%rax, %%r11\n\t"

// Word i of the doubling: t[2i, 2i + 2) doubled on the CF chain (ADCX adds
// each word to itself) with a[i]^2 added on the OF chain; neither chain
// carries out of word 2N - 1.
#define DBL(i)                                                                                   \
    "movq 8*" #i "(%[a]), %%rdx\n\t"                                                             \
    "mulxq %%rdx, %%rax, %%rdx\n\t"                                                              \
    "movq 16*" #i "(%[t]), %%r10\n\t"                                                            \
    "movq 16*" #i "+8(%[t]), %%r11\n\t"                                                          \
    "adcxq %%r10, %%r10\n\t"                                                                     \
    "adcxq %%r11, %%r11\n\t"                                                                     \
    "adoxq %%rax, %%r10\n\t"                                                                     \
    "adoxq %%rdx, %%r11\n\t"                                                                     \
    "movq %%r10, 16*" #i "(%[t])\n\t"                                                            \
    "movq %%r11, 16*" #i "+8(%[t])\n\t"
#define DOUBLE(words)                                                                            \
    __asm__ volatile("xorl %%eax, %%eax\n\t" words                                               \
                     :                                                                           \
                     : [a] "r"(a), [t] "r"(t)                                                    \
                     : "rax", "rdx", "r10", "r11", "cc", "memory")

// t[0 .. 2N) = a^2: the cross products once, then doubled with the squares.
TARN_TARGET("bmi2,adx")
void square_16(uint64_t* t, const uint64_t* a) noexcept
{
    memset(t, 0, 2 * 16 * sizeof(uint64_t));
    TRI_ROW(16, 15, r11);
    TRI_ROW(16, 14, r10);
    TRI_ROW(16, 13, r11);
    TRI_ROW(16, 12, r10);
    TRI_ROW(16, 11, r11);
    TRI_ROW(16, 10, r10);
    TRI_ROW(16, 9, r11);
    TRI_ROW(16, 8, r10);
    TRI_ROW(16, 7, r11);
    TRI_ROW(16, 6, r10);
    TRI_ROW(16, 5, r11);
    TRI_ROW(16, 4, r10);
    TRI_ROW(16, 3, r11);
    TRI_ROW(16, 2, r10);
    TRI_ROW(16, 1, r11);
    DOUBLE(DBL(0) DBL(1) DBL(2) DBL(3) DBL(4) DBL(5) DBL(6) DBL(7) DBL(8) DBL(9) DBL(10)
           DBL(11) DBL(12) DBL(13) DBL(14) DBL(15));
}

TARN_TARGET("bmi2,adx")
void square_24(uint64_t* t, const uint64_t* a) noexcept
{
    memset(t, 0, 2 * 24 * sizeof(uint64_t));
    TRI_ROW(24, 23, r11);
    TRI_ROW(24, 22, r10);
    TRI_ROW(24, 21, r11);
    TRI_ROW(24, 20, r10);
    TRI_ROW(24, 19, r11);
    TRI_ROW(24, 18, r10);
    TRI_ROW(24, 17, r11);
    TRI_ROW(24, 16, r10);
    TRI_ROW(24, 15, r11);
    TRI_ROW(24, 14, r10);
    TRI_ROW(24, 13, r11);
    TRI_ROW(24, 12, r10);
    TRI_ROW(24, 11, r11);
    TRI_ROW(24, 10, r10);
    TRI_ROW(24, 9, r11);
    TRI_ROW(24, 8, r10);
    TRI_ROW(24, 7, r11);
    TRI_ROW(24, 6, r10);
    TRI_ROW(24, 5, r11);
    TRI_ROW(24, 4, r10);
    TRI_ROW(24, 3, r11);
    TRI_ROW(24, 2, r10);
    TRI_ROW(24, 1, r11);
    DOUBLE(DBL(0) DBL(1) DBL(2) DBL(3) DBL(4) DBL(5) DBL(6) DBL(7) DBL(8) DBL(9) DBL(10)
           DBL(11) DBL(12) DBL(13) DBL(14) DBL(15) DBL(16) DBL(17) DBL(18) DBL(19) DBL(20)
           DBL(21) DBL(22) DBL(23));
}

TARN_TARGET("bmi2,adx")
void square_32(uint64_t* t, const uint64_t* a) noexcept
{
    memset(t, 0, 2 * 32 * sizeof(uint64_t));
    TRI_ROW(32, 31, r11);
    TRI_ROW(32, 30, r10);
    TRI_ROW(32, 29, r11);
    TRI_ROW(32, 28, r10);
    TRI_ROW(32, 27, r11);
    TRI_ROW(32, 26, r10);
    TRI_ROW(32, 25, r11);
    TRI_ROW(32, 24, r10);
    TRI_ROW(32, 23, r11);
    TRI_ROW(32, 22, r10);
    TRI_ROW(32, 21, r11);
    TRI_ROW(32, 20, r10);
    TRI_ROW(32, 19, r11);
    TRI_ROW(32, 18, r10);
    TRI_ROW(32, 17, r11);
    TRI_ROW(32, 16, r10);
    TRI_ROW(32, 15, r11);
    TRI_ROW(32, 14, r10);
    TRI_ROW(32, 13, r11);
    TRI_ROW(32, 12, r10);
    TRI_ROW(32, 11, r11);
    TRI_ROW(32, 10, r10);
    TRI_ROW(32, 9, r11);
    TRI_ROW(32, 8, r10);
    TRI_ROW(32, 7, r11);
    TRI_ROW(32, 6, r10);
    TRI_ROW(32, 5, r11);
    TRI_ROW(32, 4, r10);
    TRI_ROW(32, 3, r11);
    TRI_ROW(32, 2, r10);
    TRI_ROW(32, 1, r11);
    DOUBLE(DBL(0) DBL(1) DBL(2) DBL(3) DBL(4) DBL(5) DBL(6) DBL(7) DBL(8) DBL(9) DBL(10)
           DBL(11) DBL(12) DBL(13) DBL(14) DBL(15) DBL(16) DBL(17) DBL(18) DBL(19) DBL(20)
           DBL(21) DBL(22) DBL(23) DBL(24) DBL(25) DBL(26) DBL(27) DBL(28) DBL(29) DBL(30)
           DBL(31));
}

#undef DOUBLE
#undef DBL
#undef CLOSE_r11
#undef CLOSE_r10
#undef TRI_ROW
#undef TRI_31
#undef TRI_30
#undef TRI_29
#undef TRI_28
#undef TRI_27
#undef TRI_26
#undef TRI_25
#undef TRI_24
#undef TRI_23
#undef TRI_22
#undef TRI_21
#undef TRI_20
#undef TRI_19
#undef TRI_18
#undef TRI_17
#undef TRI_16
#undef TRI_15
#undef TRI_14
#undef TRI_13
#undef TRI_12
#undef TRI_11
#undef TRI_10
#undef TRI_9
#undef TRI_8
#undef TRI_7
#undef TRI_6
#undef TRI_5
#undef TRI_4
#undef TRI_3
#undef TRI_2
#undef TRI_1
#undef CLOSE
#undef MACK

// r = x + top 2^(64N) reduced once, for a value below 2m: x - m, or x itself
// when that borrows and nothing carried out (a masked select). The result
// is made in a local array, so the compiler needs no path for r overlapping
// x.
template <uint32_t N>
inline void sub_keep(uint64_t* r, const uint64_t* x, uint64_t top, const uint64_t* m) noexcept
{
    uint64_t d[N], out[N], borrow = 0;
    for (uint32_t j = 0; j < N; j++) {
        u128 v = (u128)x[j] - m[j] - borrow;
        d[j] = (uint64_t)v;
        borrow = (uint64_t)(v >> 64) & 1;
    }
    uint64_t keep = ct_mask_u64(borrow & (top ^ 1));
    for (uint32_t j = 0; j < N; j++)
        out[j] = ct_select_u64(keep, x[j], d[j]);
    memcpy(r, out, sizeof out);
}

}  // namespace

// The entry points: the product's accumulator (t[0] the spare word below it)
// stays below 2m; the squaring reduces the full square row by row.
#define ENTRY_POINTS(N)                                                                          \
    TARN_TARGET("bmi2,adx")                                                                      \
    void mp_mulx##N##_mont_mul(uint64_t* r, const uint64_t* a, const uint64_t* b,                \
                               const uint64_t* m, uint64_t k0, uint64_t* t) noexcept             \
    {                                                                                            \
        uint64_t* x = t + 1;                                                                     \
        memset(x, 0, (N + 2) * sizeof(uint64_t));                                                \
        for (uint32_t i = 0; i < N; i++)                                                         \
            mont_step_##N(x, a, m, b[i], k0);                                                    \
        sub_keep<N>(r, x, x[N], m);                                                              \
    }                                                                                            \
    TARN_TARGET("bmi2,adx")                                                                      \
    void mp_mulx##N##_mont_sqr(uint64_t* r, const uint64_t* a, const uint64_t* m, uint64_t k0,   \
                               uint64_t* t) noexcept                                             \
    {                                                                                            \
        square_##N(t, a);                                                                        \
        uint64_t top = 0;                                                                        \
        for (uint32_t i = 0; i < N; i++)                                                         \
            redc_step_##N(t + i, m, k0, &top);                                                   \
        sub_keep<N>(r, t + N, top, m);                                                           \
    }

ENTRY_POINTS(16)
ENTRY_POINTS(24)
ENTRY_POINTS(32)

#undef ENTRY_POINTS

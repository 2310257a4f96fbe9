// Montgomery product and squaring on 64-bit words with MULX (BMI2) and the
// two carry chains of ADCX and ADOX (ADX). Each row adds a * d into the
// accumulator: the low halves of the limb products go into their own words
// on the CF chain (ADCX), the high halves into the next words on the OF chain
// (ADOX), so the two chains never wait for each other.
//
// At word counts that are multiples of 8 the product, the squaring's cross
// products and the reduction run eight rows at a time over the other operand
// eight limbs at a time, the window of accumulator words held in r8 .. r15,
// so memory sees each accumulator word once per eight rows instead of once
// per row.
//
// Constant time: loops and branches depend on the word count only; the final
// subtraction is a masked select.
#include "crypto/mp/internal.h"
#include "crypto/runtime/ct.h"

#include <stddef.h>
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

// The eight-row reduction: for N a multiple of 8, the rows i .. i + 7 run
// together over the modulus eight limbs at a time, the eight accumulator
// words of the window in r8 .. r15 instead of memory. Each row adds u * m[j]
// (j in the chunk) with the low halves on the CF chain and the high halves on
// the OF chain; the window's bottom word is then final and leaves (stored,
// or dropped in the first chunk where it is zero), and the row's top high
// half takes its register, so after eight rows the names are where they
// started, one chunk up. The words already in memory at a chunk's place join
// at its start, with the carry from the last such addition on the OF chain.
#define R8_MAC(j, LO, HI)                                                                        \
    "mulxq 8*" #j "(%[m]), %%rax, %%rbx\n\t"                                                     \
    "adcxq %%rax, %%" #LO "\n\t"                                                                 \
    "adoxq %%rbx, %%" #HI "\n\t"
// Row k of a chunk on the window W0 .. W7 (W0 at the bottom); PRE puts u in
// rdx, ST takes the final bottom word.
#define R8_ROW(PRE, ST, W0, W1, W2, W3, W4, W5, W6, W7)                                          \
    PRE "xorl %%eax, %%eax\n\t" R8_MAC(0, W0, W1) ST R8_MAC(1, W1, W2) R8_MAC(2, W2, W3)        \
        R8_MAC(3, W3, W4) R8_MAC(4, W4, W5) R8_MAC(5, W5, W6) R8_MAC(6, W6, W7)                  \
    "mulxq 56(%[m]), %%rax, %%" #W0 "\n\t"                                                       \
    "adcxq %%rax, %%" #W7 "\n\t"                                                                 \
    "movl $0, %%eax\n\t"                                                                         \
    "adcxq %%rax, %%" #W0 "\n\t"                                                                 \
    "adoxq %%rax, %%" #W0 "\n\t"
// The first chunk's u = bottom word * k0, kept for the later chunks.
#define R8_U(k, W) "movq %%" #W ", %%rdx\n\t imulq 80(%[s]), %%rdx\n\t movq %%rdx, 8*" #k "(%[s])\n\t"
#define R8_LOADU(k) "movq 8*" #k "(%[s]), %%rdx\n\t"
#define R8_STORE(k, W) "movq %%" #W ", 8*" #k "(%[t])\n\t"
#define R8_ROWS(P, S)                                                                            \
    R8_ROW(P(0, r8), S(0, r8), r8, r9, r10, r11, r12, r13, r14, r15)                             \
    R8_ROW(P(1, r9), S(1, r9), r9, r10, r11, r12, r13, r14, r15, r8)                             \
    R8_ROW(P(2, r10), S(2, r10), r10, r11, r12, r13, r14, r15, r8, r9)                           \
    R8_ROW(P(3, r11), S(3, r11), r11, r12, r13, r14, r15, r8, r9, r10)                           \
    R8_ROW(P(4, r12), S(4, r12), r12, r13, r14, r15, r8, r9, r10, r11)                           \
    R8_ROW(P(5, r13), S(5, r13), r13, r14, r15, r8, r9, r10, r11, r12)                           \
    R8_ROW(P(6, r14), S(6, r14), r14, r15, r8, r9, r10, r11, r12, r13)                           \
    R8_ROW(P(7, r15), S(7, r15), r15, r8, r9, r10, r11, r12, r13, r14)
#define R8_FIRST(k, W) R8_U(k, W)
#define R8_NEXT(k, W) R8_LOADU(k)
#define R8_DROP(k, W)
// r8 .. r15 += t[0 .. 8) + c, c = the carry out (CF and OF together, made
// in rbx).
#define R8_JOIN                                                                                  \
    "xorl %%eax, %%eax\n\t"                                                                      \
    "adoxq 64(%[s]), %%r8\n\t adcxq 0(%[t]), %%r8\n\t"                                               \
    "adoxq %%rax, %%r9\n\t adcxq 8(%[t]), %%r9\n\t"                                              \
    "adoxq %%rax, %%r10\n\t adcxq 16(%[t]), %%r10\n\t"                                           \
    "adoxq %%rax, %%r11\n\t adcxq 24(%[t]), %%r11\n\t"                                           \
    "adoxq %%rax, %%r12\n\t adcxq 32(%[t]), %%r12\n\t"                                           \
    "adoxq %%rax, %%r13\n\t adcxq 40(%[t]), %%r13\n\t"                                           \
    "adoxq %%rax, %%r14\n\t adcxq 48(%[t]), %%r14\n\t"                                           \
    "adoxq %%rax, %%r15\n\t adcxq 56(%[t]), %%r15\n\t"                                           \
    "movl $0, %%ebx\n\t"                                                                         \
    "adcxq %%rax, %%rbx\n\t"                                                                     \
    "adoxq %%rax, %%rbx\n\t"                                                                     \
    "movq %%rbx, 64(%[s])\n\t"

// The asm body of eight rows over the whole of m, the first chunk's rows
// run by FIRST_P and FIRST_S.
#define R8_BODY(FIRST_P, FIRST_S)                                                                \
    __asm__ volatile(                                                                            \
        "movq 0(%[t]), %%r8\n\t movq 8(%[t]), %%r9\n\t movq 16(%[t]), %%r10\n\t"                 \
        "movq 24(%[t]), %%r11\n\t movq 32(%[t]), %%r12\n\t movq 40(%[t]), %%r13\n\t"             \
        "movq 48(%[t]), %%r14\n\t movq 56(%[t]), %%r15\n\t" R8_ROWS(FIRST_P, FIRST_S)            \
        "1:\n\t"                                                                                 \
        "leaq 64(%[m]), %[m]\n\t"                                                                \
        "leaq 64(%[t]), %[t]\n\t"                                                                \
        "cmpq 88(%[s]), %[m]\n\t"                                                                 \
        "je 2f\n\t" R8_JOIN R8_ROWS(R8_NEXT, R8_STORE)                                           \
        "jmp 1b\n"                                                                               \
        "2:\n\t"                                                                                 \
        "movq 72(%[s]), %%rbx\n\t addq %%rbx, 64(%[s])\n\t" R8_JOIN                            \
        "movq %%rbx, 72(%[s])\n\t"                                                                  \
        "movq %%r8, 0(%[t])\n\t movq %%r9, 8(%[t])\n\t movq %%r10, 16(%[t])\n\t"                 \
        "movq %%r11, 24(%[t])\n\t movq %%r12, 32(%[t])\n\t movq %%r13, 40(%[t])\n\t"             \
        "movq %%r14, 48(%[t])\n\t movq %%r15, 56(%[t])\n\t"                                      \
        : [t] "+r"(t), [m] "+r"(m)                                                               \
        : [s] "r"(st)                                                                            \
        : "rax", "rbx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc",      \
          "memory")

// What the rows keep between chunks, at the offsets the asm reads: the
// eight multipliers (0), the carry between chunks (64), the carry into the
// top (72), k0 (80) and the end of m (88). One pointer to it leaves the
// registers to the window: with a frame pointer there are no more.
struct rows8_state {
    uint64_t u[8];
    uint64_t c;
    uint64_t top;
    uint64_t k0;
    const uint64_t* mend;
};
static_assert(offsetof(rows8_state, c) == 64 && offsetof(rows8_state, top) == 72 &&
              offsetof(rows8_state, k0) == 80 && offsetof(rows8_state, mend) == 88);

// Rows i .. i + 7 of the reduction of t (from t[i]); *top is the carry
// into t[i + N] left by the rows before and receives the one into
// t[i + N + 8].
TARN_TARGET("bmi2,adx")
inline void redc_rows8(uint64_t* t, const uint64_t* m, uint64_t k0, uint32_t N,
                       uint64_t* top) noexcept
{
    rows8_state state = {{0, 0, 0, 0, 0, 0, 0, 0}, 0, *top, k0, m + N};
    rows8_state* st = &state;
    R8_BODY(R8_FIRST, R8_DROP);
    *top = state.top;
}

// t[0 .. N + 8) += a * b[0 .. 8) for N a multiple of 8, where the sum
// stays below 2^(64(N + 8)).
TARN_TARGET("bmi2,adx")
inline void mul_rows8(uint64_t* t, const uint64_t* a, const uint64_t* b, uint32_t N) noexcept
{
    rows8_state state = {{0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, a + N};
    for (uint32_t k = 0; k < 8; k++)
        state.u[k] = ld(b, k);
    rows8_state* st = &state;
    const uint64_t* m = a;
    R8_BODY(R8_NEXT, R8_STORE);
}

#undef R8_BODY
#undef R8_JOIN
#undef R8_DROP
#undef R8_NEXT
#undef R8_FIRST
#undef R8_ROWS
#undef R8_STORE
#undef R8_LOADU
#undef R8_U
#undef R8_ROW
#undef R8_MAC

// out (16 words) = the sum of x[k] x[l] 2^(64(k + l)) over k < l: the rows
// of mp_mulx_square at eight limbs, written out.
#define TRI_MAC(src, off, HIN, HOUT)                                                             \
    "mulxq " src "(%[x]), %%rax, %%" HOUT "\n\t"                                                \
    "adcxq " off "(%[o]), %%rax\n\t"                                                            \
    "adoxq %%" HIN ", %%rax\n\t"                                                                \
    "movq %%rax, " off "(%[o])\n\t"
#define TRI_TOP(HIN, off)                                                                        \
    "movl $0, %%eax\n\t adcxq %%rax, %%" HIN "\n\t adoxq %%rax, %%" HIN "\n\t"                  \
    "movq %%" HIN ", " off "(%[o])\n\t"
TARN_TARGET("bmi2,adx")
inline void triangle8(uint64_t* out, const uint64_t* x) noexcept
{
    for (uint32_t j = 0; j < 16; j++)
        out[j] = 0;
    __asm__ volatile(
        "movq 0(%[x]), %%rdx\n\t xorl %%r10d, %%r10d\n\t"
        TRI_MAC("8", "8", "r10", "r11")
        TRI_MAC("16", "16", "r11", "r10")
        TRI_MAC("24", "24", "r10", "r11")
        TRI_MAC("32", "32", "r11", "r10")
        TRI_MAC("40", "40", "r10", "r11")
        TRI_MAC("48", "48", "r11", "r10")
        TRI_MAC("56", "56", "r10", "r11")
        TRI_TOP("r11", "64")
        "movq 8(%[x]), %%rdx\n\t xorl %%r10d, %%r10d\n\t"
        TRI_MAC("16", "24", "r10", "r11")
        TRI_MAC("24", "32", "r11", "r10")
        TRI_MAC("32", "40", "r10", "r11")
        TRI_MAC("40", "48", "r11", "r10")
        TRI_MAC("48", "56", "r10", "r11")
        TRI_MAC("56", "64", "r11", "r10")
        TRI_TOP("r10", "72")
        "movq 16(%[x]), %%rdx\n\t xorl %%r10d, %%r10d\n\t"
        TRI_MAC("24", "40", "r10", "r11")
        TRI_MAC("32", "48", "r11", "r10")
        TRI_MAC("40", "56", "r10", "r11")
        TRI_MAC("48", "64", "r11", "r10")
        TRI_MAC("56", "72", "r10", "r11")
        TRI_TOP("r11", "80")
        "movq 24(%[x]), %%rdx\n\t xorl %%r10d, %%r10d\n\t"
        TRI_MAC("32", "56", "r10", "r11")
        TRI_MAC("40", "64", "r11", "r10")
        TRI_MAC("48", "72", "r10", "r11")
        TRI_MAC("56", "80", "r11", "r10")
        TRI_TOP("r10", "88")
        "movq 32(%[x]), %%rdx\n\t xorl %%r10d, %%r10d\n\t"
        TRI_MAC("40", "72", "r10", "r11")
        TRI_MAC("48", "80", "r11", "r10")
        TRI_MAC("56", "88", "r10", "r11")
        TRI_TOP("r11", "96")
        "movq 40(%[x]), %%rdx\n\t xorl %%r10d, %%r10d\n\t"
        TRI_MAC("48", "88", "r10", "r11")
        TRI_MAC("56", "96", "r11", "r10")
        TRI_TOP("r10", "104")
        "movq 48(%[x]), %%rdx\n\t xorl %%r10d, %%r10d\n\t"
        TRI_MAC("56", "104", "r10", "r11")
        TRI_TOP("r11", "112")
        :
        : [o] "r"(out), [x] "r"(x)
        : "rax", "rdx", "r10", "r11", "cc", "memory");
}
#undef TRI_TOP
#undef TRI_MAC

// t (2N words) = a * b for N a multiple of 8, eight rows at a time.
TARN_TARGET("bmi2,adx")
void mul8(uint64_t* t, const uint64_t* a, const uint64_t* b, uint32_t N) noexcept
{
    memset(t, 0, 2 * N * sizeof(uint64_t));
    for (uint32_t i = 0; i < N; i += 8)
        mul_rows8(t + i, a, b + i, N);
}

// redc for N a multiple of 8, eight rows at a time.
TARN_TARGET("bmi2,adx")
void redc8(uint64_t* r, uint64_t* t, const uint64_t* m, uint64_t k0, uint32_t N) noexcept
{
    uint64_t top = 0;
    for (uint32_t i = 0; i < N; i += 8)
        redc_rows8(t + i, m, k0, N, &top);
    sub_keep(r, t + N, top, m, N);
}

}  // namespace

TARN_TARGET("bmi2,adx")
void mp_mulx_mont_mul(uint64_t* r, const uint64_t* a, const uint64_t* b, const uint64_t* m,
                      uint64_t k0, uint32_t N, uint64_t* t) noexcept
{
    if (N % 8 == 0) {
        mul8(t, a, b, N);
        redc8(r, t, m, k0, N);
        return;
    }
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
    if (N % 8 == 0) {
        // Each run of eight limbs against the limbs above it, eight rows at
        // a time (what lies above a run's rows is still zero, so nothing
        // carries out of them); then the cross products inside each run,
        // made apart as above and added in with the carry running from one
        // run's sixteen words into the next's.
        for (uint32_t i = 0; i + 8 < N; i += 8)
            mul_rows8(t + 2 * i + 8, a + i + 8, a + i, N - i - 8);
        uint64_t carry = 0;
        for (uint32_t i = 0; i < N; i += 8) {
            uint64_t x[8], in[16];
            for (uint32_t k = 0; k < 8; k++)
                x[k] = ld(a, i + k);
            triangle8(in, x);
            for (uint32_t j = 0; j < 16; j++) {
                u128 v = (u128)ld(t, 2 * i + j) + in[j] + carry;
                st(t, 2 * i + j, (uint64_t)v);
                carry = (uint64_t)(v >> 64);
            }
        }
    } else {
        for (uint32_t i = 0; i + 1 < N; i++)
            st(t, i + N, addmul_row(t + 2 * i + 1, a + i + 1, N - 1 - i, ld(a, i)));
    }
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
    if (N % 8 == 0)
        redc8(r, t, m, k0, N);
    else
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

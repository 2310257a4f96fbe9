// Montgomery multiplication modulo the P-224, P-256 and P-384 primes on 64-bit
// limbs with MULX, ADCX and ADOX, as static inline functions for the files
// of the 64-bit member: the instructions are written in assembly, so callers
// need no target attribute, and they run only where that member is chosen
// (BMI2 and ADX present).
//
// R is 2^224, 2^256 or 2^384 as for the 32-bit kernels, and T = (x*y + Q*p) / R
// does not depend on how the digits of Q are formed, so the words are the
// 32-bit kernels' for every input below R.
//
// Products of P-224 and P-384: rows of operand scanning, each followed by
// one reduction step; the running value stays below 2R, so one word above
// the limbs holds its top. P-256's product forms the whole double-width
// value and reduces its low half afterwards. Squares form each cross
// product once and reduce afterwards. The final
// subtraction keeps T with a conditional move on the borrow: no branch and
// no address depends on the values. r is written only after x and y have
// been read, so it may be either of them.
#pragma once

#include "crypto/mp/mulx_internal.h"

#include <stdint.h>

namespace {

// The multiple 3/2 as the K of the fused products (and of fx_points).
#ifndef FX_THREE_HALVES
#define FX_THREE_HALVES (-3)
#endif

// p's limbs that are not 0 or all ones.
alignas(8) constexpr uint64_t fx_p256_p3 = 0xffffffff00000001ull;
alignas(8) constexpr uint64_t fx_two_32 = 0x100000000ull;
alignas(8) constexpr uint64_t fx_p384_p0 = 0x00000000ffffffffull;
alignas(8) constexpr uint64_t fx_p384_p1 = 0xffffffff00000000ull;
alignas(8) constexpr uint64_t fx_p384_q0 = 0xffffffff00000001ull;  // low word of 2^384 - p
alignas(8) constexpr uint64_t fx_all_ones = 0xffffffffffffffffull;
alignas(8) constexpr uint64_t fx_p224_p1 = 0xffffffff00000000ull;
alignas(8) constexpr uint64_t fx_p224_p3 = 0x00000000ffffffffull;

// Row i of the product: x * b[off] added into L0..L3 and the fresh word L4
// (zeroed with the flags). L4 takes the high half of x3 b on the OF chain
// and the last carry on the CF chain without overflow: the partial product
// is below 2^(64 (i + 5)).
#define FX_P256_ROW(off, L0, L1, L2, L3, L4)                                                     \
    "movq " off "(%[b]), %%rdx\n\t"                                                              \
    "xorl %%" L4 "d, %%" L4 "d\n\t"                                                              \
    MP_MULX_ROW4(L0, L1, L2, L3, L4)                                                             \
    "adcq $0, %%" L4 "\n\t"

// One reduction step of a low half L (-p^-1 = 1 mod 2^64): the digit m is
// the word in rdx; m p = m p3 2^192 + m 2^96 - m, so the step adds
// m*2^32 (both halves from one MULX) into the next two words, m*p3 into the
// two after them, the last into the fresh word F, which takes the carry
// without overflow (the high half of m*p3 is below 2^64 - 1). m*2^32's low
// half lands in rdx, and W1 is added to it: rdx holds the next digit, W1's
// register is spent, and no move sits between the steps.
#define FX_P256_LRED(W1, W2, W3, F)                                                              \
    "mulxq %[p3], %%rbx, %%" F "\n\t"                                                            \
    "mulxq %[t32], %%rdx, %%rax\n\t"                                                             \
    "addq %%" W1 ", %%rdx\n\t"                                                                   \
    "adcq %%rax, %%" W2 "\n\t"                                                                   \
    "adcq %%rbx, %%" W3 "\n\t"                                                                   \
    "adcq $0, %%" F "\n\t"

// The double-width value in r8..r15 to T = (L + Q p) / R + H: the low half
// L alone reduced (below p + 1; no carry runs to the top), then the high
// half H added. T in r12..r15, its top word in r8.
#define FX_P256_REDUCE_LH                                                                        \
        "movq %%r8, %%rdx\n\t"                                                                   \
        FX_P256_LRED("r9", "r10", "r11", "r8")                                                   \
        FX_P256_LRED("r10", "r11", "r8", "r9")                                                   \
        FX_P256_LRED("r11", "r8", "r9", "r10")                                                   \
        FX_P256_LRED("r8", "r9", "r10", "r11")                                                   \
        "addq %%rdx, %%r12\n\t"                                                                  \
        "adcq %%r9, %%r13\n\t"                                                                   \
        "adcq %%r10, %%r14\n\t"                                                                  \
        "adcq %%r11, %%r15\n\t"                                                                  \
        "movl $0, %%r8d\n\t"                                                                     \
        "adcq $0, %%r8\n\t"

// T in r12..r15 (top word in r8) to T - p where that does not borrow,
// else T, from copies in spent registers B0..B3 (a store and reload would
// put the store-forwarding delay on every kernel's path); r9 is left
// holding p1.
#define FX_P256_FINAL(B0, B1, B2, B3)                                                            \
        "movq %%r12, %%" B0 "\n\t"                                                               \
        "movq %%r13, %%" B1 "\n\t"                                                               \
        "movq %%r14, %%" B2 "\n\t"                                                               \
        "movq %%r15, %%" B3 "\n\t"                                                               \
        "movl $0xffffffff, %%r9d\n\t"                                                            \
        "subq $-1, %%r12\n\t"                                                                    \
        "sbbq %%r9, %%r13\n\t"                                                                   \
        "sbbq $0, %%r14\n\t"                                                                     \
        "sbbq %[p3], %%r15\n\t"                                                                  \
        "sbbq $0, %%r8\n\t"                                                                      \
        "cmovcq %%" B0 ", %%r12\n\t"                                                             \
        "cmovcq %%" B1 ", %%r13\n\t"                                                             \
        "cmovcq %%" B2 ", %%r14\n\t"                                                             \
        "cmovcq %%" B3 ", %%r15\n\t"

// The product: the sixteen products in four rows on two carry chains into
// r8..r15, then reduced as a whole (fewer instructions than a reduction
// step after each row, which needs rdx between the rows and closes a
// five-word running value). T reduced in r12..r15; rcx is left to the
// operands, so a build that keeps a frame pointer still has registers for
// them.
#define FX_P256_MUL_BODY                                                                         \
        "movq 0(%[b]), %%rdx\n\t"                                                                \
        "mulxq 0(%[a]), %%r8, %%r9\n\t"                                                          \
        MP_MULX_MUL_ADD("addq", "8(%[a])", "r9", "r10")                                          \
        MP_MULX_MUL_ADD("adcq", "16(%[a])", "r10", "r11")                                        \
        MP_MULX_MUL_ADD("adcq", "24(%[a])", "r11", "r12")                                        \
        "adcq $0, %%r12\n\t"                                                                     \
        FX_P256_ROW("8", "r9", "r10", "r11", "r12", "r13")                                       \
        FX_P256_ROW("16", "r10", "r11", "r12", "r13", "r14")                                     \
        FX_P256_ROW("24", "r11", "r12", "r13", "r14", "r15")                                     \
        FX_P256_REDUCE_LH                                                                        \
        FX_P256_FINAL("rax", "rbx", "r10", "rdx")

// Small multiples of a reduced value V in A0..A3, kept reduced below p, for
// the steps the point formulas take right after a product or a square
// (B0..B3 and C are scratch, P1 holds p1 = 2^32 - 1). V stays in registers,
// so no store and reload sits between the product and the multiple.
#define FX_P256_STORE(A0, A1, A2, A3)                                                            \
    "movq %%" A0 ", 0(%[o])\n\t"                                                                 \
    "movq %%" A1 ", 8(%[o])\n\t"                                                                 \
    "movq %%" A2 ", 16(%[o])\n\t"                                                                \
    "movq %%" A3 ", 24(%[o])\n\t"
// Takes V - p back where (C:V) - p borrows.
#define FX_P256_REDUCE(A0, A1, A2, A3, B0, B1, B2, B3, C, P1)                                    \
    "movq %%" A0 ", %%" B0 "\n\t"                                                                \
    "movq %%" A1 ", %%" B1 "\n\t"                                                                \
    "movq %%" A2 ", %%" B2 "\n\t"                                                                \
    "movq %%" A3 ", %%" B3 "\n\t"                                                                \
    "subq $-1, %%" A0 "\n\t"                                                                     \
    "sbbq %%" P1 ", %%" A1 "\n\t"                                                                \
    "sbbq $0, %%" A2 "\n\t"                                                                      \
    "sbbq %[p3], %%" A3 "\n\t"                                                                   \
    "sbbq $0, %%" C "\n\t"                                                                       \
    "cmovcq %%" B0 ", %%" A0 "\n\t"                                                              \
    "cmovcq %%" B1 ", %%" A1 "\n\t"                                                              \
    "cmovcq %%" B2 ", %%" A2 "\n\t"                                                              \
    "cmovcq %%" B3 ", %%" A3 "\n\t"
// V = 2V mod p.
#define FX_P256_DBL(A0, A1, A2, A3, B0, B1, B2, B3, C, P1)                                       \
    "xorq %%" C ", %%" C "\n\t"                                                                  \
    "addq %%" A0 ", %%" A0 "\n\t"                                                                \
    "adcq %%" A1 ", %%" A1 "\n\t"                                                                \
    "adcq %%" A2 ", %%" A2 "\n\t"                                                                \
    "adcq %%" A3 ", %%" A3 "\n\t"                                                                \
    "adcq $0, %%" C "\n\t"                                                                       \
    FX_P256_REDUCE(A0, A1, A2, A3, B0, B1, B2, B3, C, P1)
// V = V + (the value stored at o) mod p.
#define FX_P256_ADD_O(A0, A1, A2, A3, B0, B1, B2, B3, C, P1)                                     \
    "xorq %%" C ", %%" C "\n\t"                                                                  \
    "addq 0(%[o]), %%" A0 "\n\t"                                                                 \
    "adcq 8(%[o]), %%" A1 "\n\t"                                                                 \
    "adcq 16(%[o]), %%" A2 "\n\t"                                                                \
    "adcq 24(%[o]), %%" A3 "\n\t"                                                                \
    "adcq $0, %%" C "\n\t"                                                                       \
    FX_P256_REDUCE(A0, A1, A2, A3, B0, B1, B2, B3, C, P1)
// V = V - (the value at operand Z) mod p: p added back where the
// subtraction borrowed, chosen by a conditional move.
#define FX_P256_SUB(Z, A0, A1, A2, A3, B0, B1, B2, B3, C, P1)                                    \
    "subq 0(%[" Z "]), %%" A0 "\n\t"                                                             \
    "sbbq 8(%[" Z "]), %%" A1 "\n\t"                                                             \
    "sbbq 16(%[" Z "]), %%" A2 "\n\t"                                                            \
    "sbbq 24(%[" Z "]), %%" A3 "\n\t"                                                            \
    "sbbq %%" C ", %%" C "\n\t"                                                                  \
    "movq %%" A0 ", %%" B0 "\n\t"                                                                \
    "movq %%" A1 ", %%" B1 "\n\t"                                                                \
    "movq %%" A2 ", %%" B2 "\n\t"                                                                \
    "movq %%" A3 ", %%" B3 "\n\t"                                                                \
    "addq $-1, %%" A0 "\n\t"                                                                     \
    "adcq %%" P1 ", %%" A1 "\n\t"                                                                \
    "adcq $0, %%" A2 "\n\t"                                                                      \
    "adcq %[p3], %%" A3 "\n\t"                                                                   \
    "testq %%" C ", %%" C "\n\t"                                                                 \
    "cmovzq %%" B0 ", %%" A0 "\n\t"                                                              \
    "cmovzq %%" B1 ", %%" A1 "\n\t"                                                              \
    "cmovzq %%" B2 ", %%" A2 "\n\t"                                                              \
    "cmovzq %%" B3 ", %%" A3 "\n\t"
#define FX_P256_SUB_Z_R(R) FX_P256_SUB_Z R
#define FX_P256_SUB_Z(...) FX_P256_SUB("z", __VA_ARGS__)
// K V for K = 1, 2, 3, 4, 8 (3V as 2V + V, V stored first), then stored;
// R lists the registers A0..A3, B0..B3, C, P1.
#define FX_P256_TIMES1(R) FX_P256_STORE_R(R)
#define FX_P256_TIMES2(R) FX_P256_DBL_R(R) FX_P256_STORE_R(R)
#define FX_P256_TIMES3(R) FX_P256_STORE_R(R) FX_P256_DBL_R(R) FX_P256_ADD_O_R(R) FX_P256_STORE_R(R)
#define FX_P256_TIMES4(R) FX_P256_DBL_R(R) FX_P256_DBL_R(R) FX_P256_STORE_R(R)
#define FX_P256_TIMES8(R) FX_P256_DBL_R(R) FX_P256_DBL_R(R) FX_P256_DBL_R(R) FX_P256_STORE_R(R)
// V = V / 2 mod p: p added where V is odd (the mask in B0..B2), then the
// five words shift right by one bit.
#define FX_P256_HALF(A0, A1, A2, A3, B0, B1, B2, B3, C, P1)                                      \
    "movq %%" A0 ", %%" B0 "\n\t"                                                                \
    "andq $1, %%" B0 "\n\t"                                                                      \
    "negq %%" B0 "\n\t"                                                                          \
    "movq %%" B0 ", %%" B1 "\n\t"                                                                \
    "andq %%" P1 ", %%" B1 "\n\t"                                                                \
    "movq %%" B0 ", %%" B2 "\n\t"                                                                \
    "andq %[p3], %%" B2 "\n\t"                                                                   \
    "xorq %%" C ", %%" C "\n\t"                                                                  \
    "addq %%" B0 ", %%" A0 "\n\t"                                                                \
    "adcq %%" B1 ", %%" A1 "\n\t"                                                                \
    "adcq $0, %%" A2 "\n\t"                                                                      \
    "adcq %%" B2 ", %%" A3 "\n\t"                                                                \
    "adcq $0, %%" C "\n\t"                                                                       \
    "shrdq $1, %%" A1 ", %%" A0 "\n\t"                                                           \
    "shrdq $1, %%" A2 ", %%" A1 "\n\t"                                                           \
    "shrdq $1, %%" A3 ", %%" A2 "\n\t"                                                           \
    "shrdq $1, %%" C ", %%" A3 "\n\t"
#define FX_P256_HALF_R(R) FX_P256_HALF R
// 3V / 2 as V / 2 + V: V stored, halved in registers, V added back, stored.
#define FX_P256_TIMES3H(R)                                                                       \
    FX_P256_STORE_R(R) FX_P256_HALF_R(R) FX_P256_ADD_O_R(R) FX_P256_STORE_R(R)
#define FX_P256_STORE_R(R) FX_P256_STORE4 R
#define FX_P256_STORE4(A0, A1, A2, A3, B0, B1, B2, B3, C, P1) FX_P256_STORE(A0, A1, A2, A3)
#define FX_P256_DBL_R(R) FX_P256_DBL R
#define FX_P256_ADD_O_R(R) FX_P256_ADD_O R

// The asm statement ASM(TIMES) with the steps for the template's K.
#define FX_P256_BY_K(ASM)                                                                        \
    if constexpr (K == 1)                                                                        \
        ASM(FX_P256_TIMES1);                                                                     \
    else if constexpr (K == 2)                                                                   \
        ASM(FX_P256_TIMES2);                                                                     \
    else if constexpr (K == 3)                                                                   \
        ASM(FX_P256_TIMES3);                                                                     \
    else if constexpr (K == 4)                                                                   \
        ASM(FX_P256_TIMES4);                                                                     \
    else if constexpr (K == FX_THREE_HALVES)                                                     \
        ASM(FX_P256_TIMES3H);                                                                    \
    else                                                                                         \
        ASM(FX_P256_TIMES8)

// The product's registers for those steps.
#define FX_P256_MUL_REGS ("r12", "r13", "r14", "r15", "rax", "rbx", "r10", "rdx", "r8", "r9")

// r = K x y / R mod p for K = 1, 2, 3, 4, 8 or 3/2: the Montgomery product, then
// its small multiple in registers.
template <int K>
[[gnu::always_inline]] inline void fx_p256_mul_k_mulx(uint32_t* r, const uint32_t* x, const uint32_t* y) noexcept
{
    static_assert(K == 1 || K == 2 || K == 3 || K == 4 || K == 8 || K == FX_THREE_HALVES);
#define FX_P256_MUL_ASM(TIMES)                                                                   \
    __asm__ volatile(FX_P256_MUL_BODY TIMES(FX_P256_MUL_REGS)                                    \
                     :                                                                           \
                     : [a] "r"(x), [b] "r"(y), [o] "r"(r), [p3] "m"(fx_p256_p3),                 \
                       [t32] "m"(fx_two_32)                                                      \
                     : "rax", "rbx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", \
                       "cc", "memory")
    FX_P256_BY_K(FX_P256_MUL_ASM);
#undef FX_P256_MUL_ASM
}

inline void fx_p256_mul_mulx(uint32_t* r, const uint32_t* x, const uint32_t* y) noexcept
{
    fx_p256_mul_k_mulx<1>(r, x, y);
}

// r = x y / R - z mod p (z reduced); z is read before r is written. The
// product holds eleven registers besides the operands, so z's address comes
// from memory into x's register once the product is done with x (x's
// register early-clobbered: r may be x, and must not share it).
#define FX_P256_SUB_A(...) FX_P256_SUB("a", __VA_ARGS__)
#define FX_P256_SUB_A_R(R) FX_P256_SUB_A R
inline void fx_p256_mul_sub_mulx(uint32_t* r, const uint32_t* x, const uint32_t* y,
                                 const uint32_t* z) noexcept
{
    const uint32_t* zp = z;
    __asm__ volatile(FX_P256_MUL_BODY "movq %[zp], %[a]\n\t" FX_P256_SUB_A_R(FX_P256_MUL_REGS)
                         FX_P256_STORE_R(FX_P256_MUL_REGS)
                     : [a] "+&r"(x)
                     : [b] "r"(y), [o] "r"(r), [zp] "m"(zp), [p3] "m"(fx_p256_p3),
                       [t32] "m"(fx_two_32)
                     : "rax", "rbx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15",
                       "cc", "memory");
}

// P-384: p = 2^384 - q with q = 2^128 + 2^96 - 2^32 + 1 (words q0 =
// 2^64 - 2^32 + 1, q1 = 2^32 - 1, q2 = 1). A reduction step adds m p =
// m 2^384 - m q for the digit m = L0 (2^32 + 1) mod 2^64 (-p^-1 mod 2^64);
// the low word of m q is L0, so the step subtracts W = (m q - L0) / 2^64,
// three words w1, w2, w3 (w3 at most 1), from L1..L3 and adds m into L6:
// two multiplies where six multiply-accumulates into the all-ones words
// stood, and 5 carry-flag instructions (ports 0 and 6 only) instead of 16.
// The borrow out of L3 is not carried up: rcx keeps it for the next step,
// whose w3 lands on that word (w3 + borrow is at most 2); the last step
// carries it to the top. In the product, the row that completes L0 forms
// m right after its first product with flag-free instructions (shlx, lea)
// and its carry close adds m into L6.

// Running value L0..L6 plus x * b[off], into L0..L7 (L7 is overwritten),
// plus m 2^384: L0 becomes its digit m. rcx is left alone; rax and rbx are
// free between the products.
#define FX_P384_ROW(off, L0, L1, L2, L3, L4, L5, L6, L7)                                         \
    "movq " off "(%[b]), %%rdx\n\t"                                                              \
    "xorq %%" L7 ", %%" L7 "\n\t"                                                                \
    MP_MULX_MAC("0(%[a])", L0, L1)                                                               \
    FX_P384_DIGIT(L0)                                                                            \
    MP_MULX_MAC("8(%[a])", L1, L2)                                                               \
    MP_MULX_MAC("16(%[a])", L2, L3)                                                              \
    MP_MULX_MAC("24(%[a])", L3, L4)                                                              \
    MP_MULX_MAC("32(%[a])", L4, L5)                                                              \
    MP_MULX_MAC("40(%[a])", L5, L6)                                                              \
    "movl $0, %%eax\n\t"                                                                         \
    "adcxq %%" L0 ", %%" L6 "\n\t"                                                               \
    "adoxq %%rax, %%" L7 "\n\t"                                                                  \
    "adcxq %%rax, %%" L7 "\n\t"
// L0 = L0 (2^32 + 1) mod 2^64, the flags untouched (rax, rbx scratch).
#define FX_P384_DIGIT(L0)                                                                        \
    "movl $32, %%ebx\n\t"                                                                        \
    "shlxq %%rbx, %%" L0 ", %%rax\n\t"                                                           \
    "leaq (%%" L0 ", %%rax), %%" L0 "\n\t"

// W from the digit m in L0: w1 in L0, w2 in rbx, w3 plus the borrow rcx
// held in rcx; m stays in rdx. m q0's high word and m q1's two words sum
// to W below m 2^64, which m q2 = m adds.
#define FX_P384_W_MULX(L0)                                                                       \
    "movq %%" L0 ", %%rdx\n\t"                                                                   \
    "mulxq %[q0], %%" L0 ", %%" L0 "\n\t"                                                        \
    "mulxq %[p0], %%rax, %%rbx\n\t"                                                              \
    "addq %%rax, %%" L0 "\n\t"                                                                   \
    "adcq %%rdx, %%rbx\n\t"                                                                      \
    "adcq $0, %%rcx\n\t"
// The square's step from word L0 (r8..r13) with shifts, a multiply's
// latency shorter on the chain its steps form: m q = m - m 2^32 + m 2^96 +
// m 2^128, so with lo = L0 << 32 (also m << 32), hi = m >> 32 and b the
// carry of m = L0 + lo, W = lo - hi - b + (hi + m) 2^64. hi and b come from
// the 32-bit sum of L0's halves. L0 becomes m, W goes to T, rbx and rcx.
#define FX_P384_W_SHIFT(L0, T)                                                                   \
    "movq %%" L0 ", %%" T "\n\t"                                                                 \
    "shlq $32, %%" T "\n\t"                                                                      \
    "movq %%" L0 ", %%rdx\n\t"                                                                   \
    "shrq $32, %%rdx\n\t"                                                                        \
    "movl %%" L0 "d, %%ebx\n\t"                                                                  \
    "leaq (%%" L0 ", %%" T "), %%" L0 "\n\t"                                                     \
    "addl %%edx, %%ebx\n\t"                                                                      \
    "sbbq %%rbx, %%" T "\n\t"                                                                    \
    "sbbq $0, %%rbx\n\t"                                                                         \
    "addq %%" L0 ", %%rbx\n\t"                                                                   \
    "adcq $0, %%rcx\n\t"
// L1..L3 minus W (w1 in T); the borrow out of L3 is left in CF.
#define FX_P384_SUB_W(T, L1, L2, L3)                                                             \
    "subq %%" T ", %%" L1 "\n\t"                                                                 \
    "sbbq %%rbx, %%" L2 "\n\t"                                                                   \
    "sbbq %%rcx, %%" L3 "\n\t"
#define FX_P384_KEEP_BORROW                                                                      \
    "movl $0, %%ecx\n\t"                                                                         \
    "adcq $0, %%rcx\n\t"

// One reduction step of the product on L0..L7 (L0 holding the digit, m
// already in L6); the value moves to L1..L7.
#define FX_P384_RED(L0, L1, L2, L3)                                                              \
    FX_P384_W_MULX(L0)                                                                           \
    FX_P384_SUB_W(L0, L1, L2, L3)                                                                \
    FX_P384_KEEP_BORROW
// The last one, its borrow carried to the top.
#define FX_P384_RED_LAST(L0, L1, L2, L3, L4, L5, L6, L7)                                         \
    FX_P384_W_MULX(L0)                                                                           \
    FX_P384_SUB_W(L0, L1, L2, L3)                                                                \
    "sbbq $0, %%" L4 "\n\t"                                                                      \
    "sbbq $0, %%" L5 "\n\t"                                                                      \
    "sbbq $0, %%" L6 "\n\t"                                                                      \
    "sbbq $0, %%" L7 "\n\t"

// The steps below take whole operands ("%%r14", "%[a]"): a value V in
// A0..A5, scratch B0..B5, a top word or mask C, and X a register holding
// an address. FX_P384_CALL passes a list of registers as arguments.
#define FX_P384_CALL(M, ...) M(__VA_ARGS__)
// T (top word in C) below 2R to V = T - p where that does not borrow, else
// T, chosen from register copies: no store and reload on the path.
#define FX_P384_FINAL(A0, A1, A2, A3, A4, A5, C, B0, B1, B2, B3, B4, B5)                         \
    "movq " A0 ", " B0 "\n\t"                                                                    \
    "movq " A1 ", " B1 "\n\t"                                                                    \
    "movq " A2 ", " B2 "\n\t"                                                                    \
    "movq " A3 ", " B3 "\n\t"                                                                    \
    "movq " A4 ", " B4 "\n\t"                                                                    \
    "movq " A5 ", " B5 "\n\t"                                                                    \
    "subq %[p0], " A0 "\n\t"                                                                     \
    "sbbq %[p1], " A1 "\n\t"                                                                     \
    "sbbq $-2, " A2 "\n\t"                                                                       \
    "sbbq $-1, " A3 "\n\t"                                                                       \
    "sbbq $-1, " A4 "\n\t"                                                                       \
    "sbbq $-1, " A5 "\n\t"                                                                       \
    "sbbq $0, " C "\n\t"                                                                         \
    "cmovcq " B0 ", " A0 "\n\t"                                                                  \
    "cmovcq " B1 ", " A1 "\n\t"                                                                  \
    "cmovcq " B2 ", " A2 "\n\t"                                                                  \
    "cmovcq " B3 ", " A3 "\n\t"                                                                  \
    "cmovcq " B4 ", " A4 "\n\t"                                                                  \
    "cmovcq " B5 ", " A5 "\n\t"
#define FX_P384_STORE(X, A0, A1, A2, A3, A4, A5)                                                 \
    "movq " A0 ", 0(" X ")\n\t"                                                                  \
    "movq " A1 ", 8(" X ")\n\t"                                                                  \
    "movq " A2 ", 16(" X ")\n\t"                                                                 \
    "movq " A3 ", 24(" X ")\n\t"                                                                 \
    "movq " A4 ", 32(" X ")\n\t"                                                                 \
    "movq " A5 ", 40(" X ")\n\t"

// The product: a first row into zeroed words, then five rows, each step
// reduced as it goes; T reduced in r14, r15, r8..r11. The operands
// hold fourteen registers, so r's address is read from memory at the end.
#define FX_P384_MUL_BODY                                                                         \
        "xorl %%ecx, %%ecx\n\t"                                                                  \
        "movq 0(%[b]), %%rdx\n\t"                                                                \
        "mulxq 0(%[a]), %%r8, %%r9\n\t"                                                          \
        FX_P384_DIGIT("r8")                                                                      \
        "movl $0, %%r15d\n\t"                                                                    \
        MP_MULX_MUL_ADD("addq", "8(%[a])", "r9", "r10")                                          \
        MP_MULX_MUL_ADD("adcq", "16(%[a])", "r10", "r11")                                        \
        MP_MULX_MUL_ADD("adcq", "24(%[a])", "r11", "r12")                                        \
        MP_MULX_MUL_ADD("adcq", "32(%[a])", "r12", "r13")                                        \
        MP_MULX_MUL_ADD("adcq", "40(%[a])", "r13", "r14")                                        \
        "adcq %%r8, %%r14\n\t"                                                                   \
        "adcq $0, %%r15\n\t"                                                                     \
        FX_P384_RED("r8", "r9", "r10", "r11")                                                    \
        FX_P384_ROW("8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "r8")                   \
        FX_P384_RED("r9", "r10", "r11", "r12")                                                   \
        FX_P384_ROW("16", "r10", "r11", "r12", "r13", "r14", "r15", "r8", "r9")                  \
        FX_P384_RED("r10", "r11", "r12", "r13")                                                  \
        FX_P384_ROW("24", "r11", "r12", "r13", "r14", "r15", "r8", "r9", "r10")                  \
        FX_P384_RED("r11", "r12", "r13", "r14")                                                  \
        FX_P384_ROW("32", "r12", "r13", "r14", "r15", "r8", "r9", "r10", "r11")                  \
        FX_P384_RED("r12", "r13", "r14", "r15")                                                  \
        FX_P384_ROW("40", "r13", "r14", "r15", "r8", "r9", "r10", "r11", "r12")                  \
        FX_P384_RED_LAST("r13", "r14", "r15", "r8", "r9", "r10", "r11", "r12")                   \
        FX_P384_CALL(FX_P384_FINAL, FX_P384_MUL_T, "%%r12", FX_P384_MUL_B)
// The product's value, and its scratch for the steps after it (r12 is C).
#define FX_P384_MUL_T "%%r14", "%%r15", "%%r8", "%%r9", "%%r10", "%%r11"
#define FX_P384_MUL_B "%%rax", "%%rbx", "%%rcx", "%%rdx", "%%r13", "%[a]"
#define FX_P384_MUL_CLOBBERS                                                                     \
    "rax", "rbx", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc", "memory"

// V - (the value at X) mod p for V below p: p added where the subtraction
// borrowed, its words masked by C (B0..B2 scratch).
#define FX_P384_SUB_X(X, A0, A1, A2, A3, A4, A5, C, B0, B1, B2)                                  \
    "subq 0(" X "), " A0 "\n\t"                                                                  \
    "sbbq 8(" X "), " A1 "\n\t"                                                                  \
    "sbbq 16(" X "), " A2 "\n\t"                                                                 \
    "sbbq 24(" X "), " A3 "\n\t"                                                                 \
    "sbbq 32(" X "), " A4 "\n\t"                                                                 \
    "sbbq 40(" X "), " A5 "\n\t"                                                                 \
    "sbbq " C ", " C "\n\t"                                                                      \
    FX_P384_ADD_P_MASKED(A0, A1, A2, A3, A4, A5, C, B0, B1, B2)
// V + (p and the mask C), the carry out left in CF: p's words from the
// mask, p0 = mask >> 32, p1 = mask << 32, p2 = mask - 1 where set.
#define FX_P384_ADD_P_MASKED(A0, A1, A2, A3, A4, A5, C, B0, B1, B2)                              \
    "movq " C ", " B0 "\n\t"                                                                     \
    "shrq $32, " B0 "\n\t"                                                                       \
    "movq " C ", " B1 "\n\t"                                                                     \
    "shlq $32, " B1 "\n\t"                                                                       \
    "movq " C ", " B2 "\n\t"                                                                     \
    "andq $-2, " B2 "\n\t"                                                                       \
    "addq " B0 ", " A0 "\n\t"                                                                    \
    "adcq " B1 ", " A1 "\n\t"                                                                    \
    "adcq " B2 ", " A2 "\n\t"                                                                    \
    "adcq " C ", " A3 "\n\t"                                                                     \
    "adcq " C ", " A4 "\n\t"                                                                     \
    "adcq " C ", " A5 "\n\t"
// V / 2 mod p for V below p: p added where V is odd, then the seven words
// shift right by one bit (B3 takes the carry).
#define FX_P384_HALF(A0, A1, A2, A3, A4, A5, C, B0, B1, B2, B3)                                  \
    "movq " A0 ", " C "\n\t"                                                                     \
    "andq $1, " C "\n\t"                                                                         \
    "negq " C "\n\t"                                                                             \
    "movq $0, " B3 "\n\t"                                                                        \
    FX_P384_ADD_P_MASKED(A0, A1, A2, A3, A4, A5, C, B0, B1, B2)                                  \
    "adcq $0, " B3 "\n\t"                                                                        \
    "shrdq $1, " A1 ", " A0 "\n\t"                                                               \
    "shrdq $1, " A2 ", " A1 "\n\t"                                                               \
    "shrdq $1, " A3 ", " A2 "\n\t"                                                               \
    "shrdq $1, " A4 ", " A3 "\n\t"                                                               \
    "shrdq $1, " A5 ", " A4 "\n\t"                                                               \
    "shrdq $1, " B3 ", " A5 "\n\t"
// V + (the value at X), below 2p, with its top word in C.
#define FX_P384_ADD_X(X, A0, A1, A2, A3, A4, A5, C)                                              \
    "xorq " C ", " C "\n\t"                                                                      \
    "addq 0(" X "), " A0 "\n\t"                                                                  \
    "adcq 8(" X "), " A1 "\n\t"                                                                  \
    "adcq 16(" X "), " A2 "\n\t"                                                                 \
    "adcq 24(" X "), " A3 "\n\t"                                                                 \
    "adcq 32(" X "), " A4 "\n\t"                                                                 \
    "adcq 40(" X "), " A5 "\n\t"                                                                 \
    "adcq $0, " C "\n\t"

// r = K x y / R mod p for K = 1 or 3/2 (x and y reduced for 3/2): for 3/2
// the product T is stored, halved in registers, and T added back.
template <int K>
[[gnu::always_inline]] inline void fx_p384_mul_k_mulx(uint32_t* r, const uint32_t* x, const uint32_t* y) noexcept
{
    static_assert(K == 1 || K == FX_THREE_HALVES);
    uint32_t* rp = r;
    if constexpr (K == 1)
        __asm__ volatile(FX_P384_MUL_BODY "movq %[rp], %[b]\n\t"
                         FX_P384_CALL(FX_P384_STORE, "%[b]", FX_P384_MUL_T)
                         : [a] "+r"(x), [b] "+r"(y)
                         : [rp] "m"(rp), [q0] "m"(fx_p384_q0), [p0] "m"(fx_p384_p0),
                           [p1] "m"(fx_p384_p1)
                         : FX_P384_MUL_CLOBBERS);
    else
        __asm__ volatile(FX_P384_MUL_BODY "movq %[rp], %[b]\n\t"
                         FX_P384_CALL(FX_P384_STORE, "%[b]", FX_P384_MUL_T)
                         FX_P384_CALL(FX_P384_HALF, FX_P384_MUL_T, "%%r12", "%%rax", "%%rbx", "%%rcx", "%%rdx")
                         FX_P384_CALL(FX_P384_ADD_X, "%[b]", FX_P384_MUL_T, "%%r12")
                         FX_P384_CALL(FX_P384_FINAL, FX_P384_MUL_T, "%%r12", FX_P384_MUL_B)
                         FX_P384_CALL(FX_P384_STORE, "%[b]", FX_P384_MUL_T)
                         : [a] "+r"(x), [b] "+r"(y)
                         : [rp] "m"(rp), [q0] "m"(fx_p384_q0), [p0] "m"(fx_p384_p0),
                           [p1] "m"(fx_p384_p1)
                         : FX_P384_MUL_CLOBBERS);
}

inline void fx_p384_mul_mulx(uint32_t* r, const uint32_t* x, const uint32_t* y) noexcept
{
    fx_p384_mul_k_mulx<1>(r, x, y);
}

// r = x y / R - z mod p (z reduced, read before r is written).
inline void fx_p384_mul_sub_mulx(uint32_t* r, const uint32_t* x, const uint32_t* y,
                                 const uint32_t* z) noexcept
{
    uint32_t* rp = r;
    const uint32_t* zp = z;
    __asm__ volatile(FX_P384_MUL_BODY "movq %[zp], %[b]\n\t"
                     FX_P384_CALL(FX_P384_SUB_X, "%[b]", FX_P384_MUL_T, "%%r12", "%%rax", "%%rbx", "%%rcx")
                     "movq %[rp], %[b]\n\t"
                     FX_P384_CALL(FX_P384_STORE, "%[b]", FX_P384_MUL_T)
                     : [a] "+r"(x), [b] "+r"(y)
                     : [rp] "m"(rp), [zp] "m"(zp), [q0] "m"(fx_p384_q0), [p0] "m"(fx_p384_p0),
                       [p1] "m"(fx_p384_p1)
                     : FX_P384_MUL_CLOBBERS);
}

// The square: the six cross products once, doubled, the four squares on
// the diagonal, all in r8..r15, then reduced as the product: T in
// r12..r15, its top word in r8 (r9 left holding p1 below).
#define FX_P256_SQR_BODY                                                                         \
        "movq 0(%[a]), %%rdx\n\t"                                                                \
        "mulxq 8(%[a]), %%r9, %%r10\n\t"                                                         \
        "mulxq 16(%[a]), %%rax, %%r11\n\t"                                                       \
        "mulxq 24(%[a]), %%rbx, %%r12\n\t"                                                       \
        "addq %%rax, %%r10\n\t"                                                                  \
        "adcq %%rbx, %%r11\n\t"                                                                  \
        "adcq $0, %%r12\n\t"                                                                     \
        "movq 8(%[a]), %%rdx\n\t"                                                                \
        "mulxq 16(%[a]), %%rax, %%rbx\n\t"                                                       \
        "mulxq 24(%[a]), %%rcx, %%r13\n\t"                                                       \
        "addq %%rbx, %%rcx\n\t"                                                                  \
        "adcq $0, %%r13\n\t"                                                                     \
        "addq %%rax, %%r11\n\t"                                                                  \
        "adcq %%rcx, %%r12\n\t"                                                                  \
        "adcq $0, %%r13\n\t"                                                                     \
        "movq 16(%[a]), %%rdx\n\t"                                                               \
        MP_MULX_MUL_ADD("addq", "24(%[a])", "r13", "r14")                                        \
        "adcq $0, %%r14\n\t"                                                                     \
        "xorl %%r15d, %%r15d\n\t"                                                                \
        "addq %%r9, %%r9\n\t"                                                                    \
        "adcq %%r10, %%r10\n\t"                                                                  \
        "adcq %%r11, %%r11\n\t"                                                                  \
        "adcq %%r12, %%r12\n\t"                                                                  \
        "adcq %%r13, %%r13\n\t"                                                                  \
        "adcq %%r14, %%r14\n\t"                                                                  \
        "adcq $0, %%r15\n\t"                                                                     \
        "movq 0(%[a]), %%rdx\n\t"                                                                \
        "mulxq %%rdx, %%r8, %%rax\n\t"                                                           \
        "addq %%rax, %%r9\n\t"                                                                   \
        "movq 8(%[a]), %%rdx\n\t"                                                                \
        MP_MULX_MUL_ADD("adcq", "%%rdx", "r10", "rbx")                                           \
        "adcq %%rbx, %%r11\n\t"                                                                  \
        "movq 16(%[a]), %%rdx\n\t"                                                               \
        MP_MULX_MUL_ADD("adcq", "%%rdx", "r12", "rbx")                                           \
        "adcq %%rbx, %%r13\n\t"                                                                  \
        "movq 24(%[a]), %%rdx\n\t"                                                               \
        MP_MULX_MUL_ADD("adcq", "%%rdx", "r14", "rbx")                                           \
        "adcq %%rbx, %%r15\n\t"                                                                  \
        FX_P256_REDUCE_LH                                                                        \
        FX_P256_FINAL("rax", "rbx", "rcx", "rdx")

// The square's registers for the small multiples.
#define FX_P256_SQR_REGS ("r12", "r13", "r14", "r15", "rax", "rbx", "rcx", "rdx", "r8", "r9")

// r = K x^2 / R mod p for K = 1, 2, 3, 4 or 8.
template <int K>
[[gnu::always_inline]] inline void fx_p256_sqr_k_mulx(uint32_t* r, const uint32_t* x) noexcept
{
    static_assert(K == 1 || K == 2 || K == 3 || K == 4 || K == 8);
#define FX_P256_SQR_ASM(TIMES)                                                                   \
    __asm__ volatile(FX_P256_SQR_BODY TIMES(FX_P256_SQR_REGS)                                    \
                     :                                                                           \
                     : [a] "r"(x), [o] "r"(r), [p3] "m"(fx_p256_p3), [t32] "m"(fx_two_32)        \
                     : "rax", "rbx", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", \
                       "r15", "cc", "memory")
    FX_P256_BY_K(FX_P256_SQR_ASM);
#undef FX_P256_SQR_ASM
}

inline void fx_p256_sqr_mulx(uint32_t* r, const uint32_t* x) noexcept { fx_p256_sqr_k_mulx<1>(r, x); }

// r = x^2 / R - 2z mod p (z reduced, read before r is written). The square
// holds twelve registers, so z's address comes from memory into x's
// register once the square is done with x: a build that keeps a frame
// pointer has no register left for it.
[[gnu::always_inline]] inline void fx_p256_sqr_sub2_mulx(uint32_t* r, const uint32_t* x, const uint32_t* z) noexcept
{
    const uint32_t* zp = z;
    __asm__ volatile(FX_P256_SQR_BODY "movq %[zp], %[a]\n\t" FX_P256_SUB_A_R(FX_P256_SQR_REGS)
                         FX_P256_SUB_A_R(FX_P256_SQR_REGS) FX_P256_STORE_R(FX_P256_SQR_REGS)
                     : [a] "+&r"(x)
                     : [o] "r"(r), [zp] "m"(zp), [p3] "m"(fx_p256_p3), [t32] "m"(fx_two_32)
                     : "rax", "rbx", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14",
                       "r15", "cc", "memory");
}

// The value at X minus the square's reduced value V (r12..r15) into rax,
// rbx, rcx, rdx, reduced: p masked by the borrow (r8) and added back, r10
// and r11 scratch, r9 holding p1. V is kept.
#define FX_P256_X_MINUS_V(X)                                                                     \
    "movq 0(" X "), %%rax\n\t"                                                                   \
    "movq 8(" X "), %%rbx\n\t"                                                                   \
    "movq 16(" X "), %%rcx\n\t"                                                                  \
    "movq 24(" X "), %%rdx\n\t"                                                                  \
    "subq %%r12, %%rax\n\t"                                                                      \
    "sbbq %%r13, %%rbx\n\t"                                                                      \
    "sbbq %%r14, %%rcx\n\t"                                                                      \
    "sbbq %%r15, %%rdx\n\t"                                                                      \
    "sbbq %%r8, %%r8\n\t"                                                                        \
    "movq %%r8, %%r10\n\t"                                                                       \
    "andq %%r9, %%r10\n\t"                                                                       \
    "movq %%r8, %%r11\n\t"                                                                       \
    "andq %[p3], %%r11\n\t"                                                                      \
    "addq %%r8, %%rax\n\t"                                                                       \
    "adcq %%r10, %%rbx\n\t"                                                                      \
    "adcq $0, %%rcx\n\t"                                                                         \
    "adcq %%r11, %%rdx\n\t"
#define FX_P256_STORE_AT(X, A0, A1, A2, A3)                                                      \
    "movq %%" A0 ", 0(" X ")\n\t"                                                                \
    "movq %%" A1 ", 8(" X ")\n\t"                                                                \
    "movq %%" A2 ", 16(" X ")\n\t"                                                               \
    "movq %%" A3 ", 24(" X ")\n\t"

// d = x - z^2 / R and s = x + z^2 / R mod p (the doubling's X1 -+ Z1^2),
// from the square's registers: no store and reload of z^2, one load of x.
// d is not x; the addresses beyond z's come from memory into z's register.
[[gnu::always_inline]] inline void fx_p256_sqr_diff_sum_mulx(uint32_t* d, uint32_t* s, const uint32_t* z,
                                                             const uint32_t* x) noexcept
{
    const uint32_t* xp = x;
    uint32_t* sp = s;
    __asm__ volatile(FX_P256_SQR_BODY "movq %[xp], %[a]\n\t" FX_P256_X_MINUS_V("%[a]")
                         FX_P256_STORE_AT("%[o]", "rax", "rbx", "rcx", "rdx")
                         "xorl %%r8d, %%r8d\n\t"
                         "addq 0(%[a]), %%r12\n\t"
                         "adcq 8(%[a]), %%r13\n\t"
                         "adcq 16(%[a]), %%r14\n\t"
                         "adcq 24(%[a]), %%r15\n\t"
                         "adcq $0, %%r8\n\t"
                         FX_P256_REDUCE("r12", "r13", "r14", "r15", "rax", "rbx", "rcx", "rdx", "r8", "r9")
                         "movq %[sp], %[a]\n\t"
                         FX_P256_STORE_AT("%[a]", "r12", "r13", "r14", "r15")
                     : [a] "+&r"(z)
                     : [o] "r"(d), [xp] "m"(xp), [sp] "m"(sp), [p3] "m"(fx_p256_p3), [t32] "m"(fx_two_32)
                     : "rax", "rbx", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14",
                       "r15", "cc", "memory");
}

// w = (the value at %[a]) - r (r in r12..r15, stored already) mod p into
// rax, rbx, rcx, rdx, then stored where %[wp] points: r's registers take
// the copy for the conditional move.
#define FX_P256_W_BACK                                                                           \
    "movq 0(%[a]), %%rax\n\t"                                                                    \
    "movq 8(%[a]), %%rbx\n\t"                                                                    \
    "movq 16(%[a]), %%rcx\n\t"                                                                   \
    "movq 24(%[a]), %%rdx\n\t"                                                                   \
    "subq %%r12, %%rax\n\t"                                                                      \
    "sbbq %%r13, %%rbx\n\t"                                                                      \
    "sbbq %%r14, %%rcx\n\t"                                                                      \
    "sbbq %%r15, %%rdx\n\t"                                                                      \
    "sbbq %%r8, %%r8\n\t"                                                                        \
    "movq %%rax, %%r12\n\t"                                                                      \
    "movq %%rbx, %%r13\n\t"                                                                      \
    "movq %%rcx, %%r14\n\t"                                                                      \
    "movq %%rdx, %%r15\n\t"                                                                      \
    "addq $-1, %%rax\n\t"                                                                        \
    "adcq %%r9, %%rbx\n\t"                                                                       \
    "adcq $0, %%rcx\n\t"                                                                         \
    "adcq %[p3], %%rdx\n\t"                                                                      \
    "testq %%r8, %%r8\n\t"                                                                       \
    "cmovzq %%r12, %%rax\n\t"                                                                    \
    "cmovzq %%r13, %%rbx\n\t"                                                                    \
    "cmovzq %%r14, %%rcx\n\t"                                                                    \
    "cmovzq %%r15, %%rdx\n\t"                                                                    \
    "movq %[wp], %[a]\n\t"                                                                       \
    FX_P256_STORE_AT("%[a]", "rax", "rbx", "rcx", "rdx")

// r = x^2 / R - y - 2z and w = z - r mod p (the mixed addition's X3 and
// the factor of Y3): r stays in registers for w. w may be z (read before
// w is written); r is neither y, z nor w.
[[gnu::always_inline]] inline void fx_p256_sqr_sub_sub2_mulx(uint32_t* r, uint32_t* w, const uint32_t* x,
                                                             const uint32_t* y, const uint32_t* z) noexcept
{
    const uint32_t* yp = y;
    const uint32_t* zp = z;
    uint32_t* wp = w;
    __asm__ volatile(FX_P256_SQR_BODY "movq %[yp], %[a]\n\t" FX_P256_SUB_A_R(FX_P256_SQR_REGS)
                         "movq %[zp], %[a]\n\t" FX_P256_SUB_A_R(FX_P256_SQR_REGS)
                         FX_P256_SUB_A_R(FX_P256_SQR_REGS) FX_P256_STORE_R(FX_P256_SQR_REGS)
                         FX_P256_W_BACK
                     : [a] "+&r"(x)
                     : [o] "r"(r), [yp] "m"(yp), [zp] "m"(zp), [wp] "m"(wp), [p3] "m"(fx_p256_p3),
                       [t32] "m"(fx_two_32)
                     : "rax", "rbx", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14",
                       "r15", "cc", "memory");
}
// r = x^2 / R - 2z and w = z - r mod p (the doubling's X3 and the factor
// of Y3); w may be z, r is neither z nor w.
[[gnu::always_inline]] inline void fx_p256_sqr_sub2_back_mulx(uint32_t* r, uint32_t* w, const uint32_t* x,
                                                              const uint32_t* z) noexcept
{
    const uint32_t* zp = z;
    uint32_t* wp = w;
    __asm__ volatile(FX_P256_SQR_BODY "movq %[zp], %[a]\n\t" FX_P256_SUB_A_R(FX_P256_SQR_REGS)
                         FX_P256_SUB_A_R(FX_P256_SQR_REGS) FX_P256_STORE_R(FX_P256_SQR_REGS) FX_P256_W_BACK
                     : [a] "+&r"(x)
                     : [o] "r"(r), [zp] "m"(zp), [wp] "m"(wp), [p3] "m"(fx_p256_p3), [t32] "m"(fx_two_32)
                     : "rax", "rbx", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14",
                       "r15", "cc", "memory");
}
// Words 2i and 2i + 1 of the square from t: doubled on the CF chain, x_i^2
// added on the OF chain (off = 8i).
#define FX_P384_SQ_DIAG(off, Llo, Lhi)                                                           \
    "movq 2*" off "(%[t]), %%" Llo "\n\t"                                                        \
    "movq 2*" off "+8(%[t]), %%" Lhi "\n\t"                                                      \
    "adcxq %%" Llo ", %%" Llo "\n\t"                                                             \
    "adcxq %%" Lhi ", %%" Lhi "\n\t"                                                             \
    "movq " off "(%[a]), %%rdx\n\t"                                                              \
    "mulxq %%rdx, %%rax, %%rbx\n\t"                                                              \
    "adoxq %%rax, %%" Llo "\n\t"                                                                 \
    "adoxq %%rbx, %%" Lhi "\n\t"

// One reduction step of the square's low half in place: word i (in L0)
// gives the digit, W leaves words i + 1..i + 3, and L0 takes m, the step's
// share of word i + 6. The steps run back to back, so W comes from shifts.
#define FX_P384_SQR_RED(L0, L1, L2, L3)                                                          \
    FX_P384_W_SHIFT(L0, "r14")                                                                   \
    FX_P384_SUB_W("r14", L1, L2, L3)

// The square: the fifteen cross products row by row, each finished word
// stored to t; then one pass that doubles them (CF chain) and adds the six
// squares (OF chain), the low half L kept in r8..r13; then L alone is
// reduced, (L + Q p) / R, below R, and the high half added, which is the
// same T, reduced in r8..r13.
#define FX_P384_SQR_BODY                                                                         \
        "movq 0(%[a]), %%rdx\n\t"                                                                \
        "mulxq 8(%[a]), %%r8, %%r9\n\t"                                                          \
        MP_MULX_MUL_ADD("addq", "16(%[a])", "r9", "r10")                                         \
        MP_MULX_MUL_ADD("adcq", "24(%[a])", "r10", "r11")                                        \
        MP_MULX_MUL_ADD("adcq", "32(%[a])", "r11", "r12")                                        \
        MP_MULX_MUL_ADD("adcq", "40(%[a])", "r12", "r13")                                        \
        "adcq $0, %%r13\n\t"                                                                     \
        "movq $0, 0(%[t])\n\t"                                                                   \
        "movq %%r8, 8(%[t])\n\t"                                                                 \
        "movq 8(%[a]), %%rdx\n\t"                                                                \
        "xorl %%r14d, %%r14d\n\t"                                                                \
        MP_MULX_MAC("16(%[a])", "r10", "r11")                                                    \
        MP_MULX_MAC("24(%[a])", "r11", "r12")                                                    \
        MP_MULX_MAC("32(%[a])", "r12", "r13")                                                    \
        MP_MULX_MAC("40(%[a])", "r13", "r14")                                                    \
        "movl $0, %%eax\n\t"                                                                     \
        "adcxq %%rax, %%r14\n\t"                                                                 \
        "movq %%r9, 16(%[t])\n\t"                                                                \
        "movq 16(%[a]), %%rdx\n\t"                                                               \
        "xorl %%r15d, %%r15d\n\t"                                                                \
        MP_MULX_MAC("24(%[a])", "r12", "r13")                                                    \
        MP_MULX_MAC("32(%[a])", "r13", "r14")                                                    \
        MP_MULX_MAC("40(%[a])", "r14", "r15")                                                    \
        "movl $0, %%eax\n\t"                                                                     \
        "adcxq %%rax, %%r15\n\t"                                                                 \
        "movq %%r10, 24(%[t])\n\t"                                                               \
        "movq %%r11, 32(%[t])\n\t"                                                               \
        "movq 24(%[a]), %%rdx\n\t"                                                               \
        "xorl %%r8d, %%r8d\n\t"                                                                  \
        MP_MULX_MAC("32(%[a])", "r14", "r15")                                                    \
        MP_MULX_MAC("40(%[a])", "r15", "r8")                                                     \
        "movl $0, %%eax\n\t"                                                                     \
        "adcxq %%rax, %%r8\n\t"                                                                  \
        "movq %%r12, 40(%[t])\n\t"                                                               \
        "movq %%r13, 48(%[t])\n\t"                                                               \
        "movq 32(%[a]), %%rdx\n\t"                                                               \
        MP_MULX_MUL_ADD("addq", "40(%[a])", "r8", "r9")                                          \
        "adcq $0, %%r9\n\t"                                                                      \
        "movq %%r14, 56(%[t])\n\t"                                                               \
        "movq %%r15, 64(%[t])\n\t"                                                               \
        "movq %%r8, 72(%[t])\n\t"                                                                \
        "movq %%r9, 80(%[t])\n\t"                                                                \
        "movq $0, 88(%[t])\n\t"                                                                  \
        /* Doubling and squares; flags live across the loads and stores. */                      \
        "xorl %%eax, %%eax\n\t"                                                                  \
        FX_P384_SQ_DIAG("0", "r8", "r9")                                                         \
        FX_P384_SQ_DIAG("8", "r10", "r11")                                                       \
        FX_P384_SQ_DIAG("16", "r12", "r13")                                                      \
        FX_P384_SQ_DIAG("24", "r14", "r15")                                                      \
        "movq %%r14, 48(%[t])\n\t"                                                               \
        "movq %%r15, 56(%[t])\n\t"                                                               \
        FX_P384_SQ_DIAG("32", "r14", "r15")                                                      \
        "movq %%r14, 64(%[t])\n\t"                                                               \
        "movq %%r15, 72(%[t])\n\t"                                                               \
        FX_P384_SQ_DIAG("40", "r14", "r15")                                                      \
        "movq %%r14, 80(%[t])\n\t"                                                               \
        "movq %%r15, 88(%[t])\n\t"                                                               \
        /* Reduction of the low half; the last borrow carried to the top */                      \
        /* word, past which (L + Q p) / R, below R, has nothing.         */                      \
        "xorl %%ecx, %%ecx\n\t"                                                                  \
        FX_P384_SQR_RED("r8", "r9", "r10", "r11") FX_P384_KEEP_BORROW                            \
        FX_P384_SQR_RED("r9", "r10", "r11", "r12") FX_P384_KEEP_BORROW                           \
        FX_P384_SQR_RED("r10", "r11", "r12", "r13") FX_P384_KEEP_BORROW                          \
        FX_P384_SQR_RED("r11", "r12", "r13", "r8") FX_P384_KEEP_BORROW                           \
        FX_P384_SQR_RED("r12", "r13", "r8", "r9") FX_P384_KEEP_BORROW                            \
        FX_P384_SQR_RED("r13", "r8", "r9", "r10")                                                \
        "sbbq $0, %%r11\n\t"                                                                     \
        "sbbq $0, %%r12\n\t"                                                                     \
        "sbbq $0, %%r13\n\t"                                                                     \
        "movl $0, %%r15d\n\t"                                                                    \
        "addq 48(%[t]), %%r8\n\t"                                                                \
        "adcq 56(%[t]), %%r9\n\t"                                                                \
        "adcq 64(%[t]), %%r10\n\t"                                                               \
        "adcq 72(%[t]), %%r11\n\t"                                                               \
        "adcq 80(%[t]), %%r12\n\t"                                                               \
        "adcq 88(%[t]), %%r13\n\t"                                                               \
        "adcq $0, %%r15\n\t"                                                                     \
        FX_P384_CALL(FX_P384_FINAL, FX_P384_SQR_T, "%%r15", FX_P384_SQR_B)
// The square's value and scratch (r15 is C); t's register then holds the
// addresses, r's read from memory like the product's.
#define FX_P384_SQR_T "%%r8", "%%r9", "%%r10", "%%r11", "%%r12", "%%r13"
#define FX_P384_SQR_B "%%rax", "%%rbx", "%%rcx", "%%rdx", "%%r14", "%[a]"

inline void fx_p384_sqr_mulx(uint32_t* r, const uint32_t* x) noexcept
{
    uint64_t t[12];
    uint64_t* tp = t;
    uint32_t* rp = r;
    __asm__ volatile(FX_P384_SQR_BODY "movq %[rp], %[t]\n\t"
                     FX_P384_CALL(FX_P384_STORE, "%[t]", FX_P384_SQR_T)
                     : [a] "+r"(x), [t] "+r"(tp)
                     : [rp] "m"(rp), [p0] "m"(fx_p384_p0), [p1] "m"(fx_p384_p1)
                     : FX_P384_MUL_CLOBBERS);
}

// r = x^2 / R - 2z mod p (z reduced, read before r is written).
[[gnu::always_inline]] inline void fx_p384_sqr_sub2_mulx(uint32_t* r, const uint32_t* x, const uint32_t* z) noexcept
{
    uint64_t t[12];
    uint64_t* tp = t;
    uint32_t* rp = r;
    const uint32_t* zp = z;
    __asm__ volatile(FX_P384_SQR_BODY "movq %[zp], %[t]\n\t"
                     FX_P384_CALL(FX_P384_SUB_X, "%[t]", FX_P384_SQR_T, "%%r15", "%%rax", "%%rbx", "%%rcx")
                     FX_P384_CALL(FX_P384_SUB_X, "%[t]", FX_P384_SQR_T, "%%r15", "%%rax", "%%rbx", "%%rcx")
                     "movq %[rp], %[t]\n\t"
                     FX_P384_CALL(FX_P384_STORE, "%[t]", FX_P384_SQR_T)
                     : [a] "+r"(x), [t] "+r"(tp)
                     : [rp] "m"(rp), [zp] "m"(zp), [p0] "m"(fx_p384_p0), [p1] "m"(fx_p384_p1)
                     : FX_P384_MUL_CLOBBERS);
}

#undef FX_P384_W_MULX
#undef FX_P384_DIGIT
#undef FX_P384_W_SHIFT
#undef FX_P384_SUB_W
#undef FX_P384_KEEP_BORROW
#undef FX_P384_RED_LAST
#undef FX_P384_CALL
#undef FX_P384_STORE
#undef FX_P384_MUL_BODY
#undef FX_P384_MUL_T
#undef FX_P384_MUL_B
#undef FX_P384_MUL_CLOBBERS
#undef FX_P384_SUB_X
#undef FX_P384_ADD_P_MASKED
#undef FX_P384_HALF
#undef FX_P384_ADD_X
#undef FX_P384_SQR_RED
#undef FX_P384_SQR_BODY
#undef FX_P384_SQR_T
#undef FX_P384_SQR_B


// P-224 on four limbs whose top one has 32 bits: its words are loaded and
// stored 32 bits wide, nothing beyond the 7 words is touched.

// Running value L0..L3 plus x * rdx (x's top word in r14), into L0..L4.
#define FX_P224_ROW(L0, L1, L2, L3, L4)                                                          \
    "xorq %%" L4 ", %%" L4 "\n\t"                                                                \
    MP_MULX_MAC("0(%[a])", L0, L1)                                                               \
    MP_MULX_MAC("8(%[a])", L1, L2)                                                               \
    MP_MULX_MAC("16(%[a])", L2, L3)                                                              \
    MP_MULX_MAC("%%r14", L3, L4)                                                                 \
    "movl $0, %%eax\n\t"                                                                         \
    "adcxq %%rax, %%" L4 "\n\t"

// Adds the digit in rdx times p into L0..L4 (p0 = 1, so the lowest term is
// the digit itself); the digit clears L0's low 64 or 32 bits.
#define FX_P224_RED(L0, L1, L2, L3, L4)                                                          \
    "xorl %%eax, %%eax\n\t"                                                                      \
    "adcxq %%rdx, %%" L0 "\n\t"                                                                  \
    MP_MULX_MAC("%[p1]", L1, L2)                                                                 \
    MP_MULX_MAC("%[ff]", L2, L3)                                                                 \
    MP_MULX_MAC("%[p3]", L3, L4)                                                                 \
    "movl $0, %%eax\n\t"                                                                         \
    "adcxq %%rax, %%" L4 "\n\t"

// A row with the 64-bit word b[off], then its reduction with the digit -L0.
#define FX_P224_STEP(off, L0, L1, L2, L3, L4)                                                    \
    "movq " off "(%[b]), %%rdx\n\t"                                                              \
    FX_P224_ROW(L0, L1, L2, L3, L4)                                                              \
    "movq %%" L0 ", %%rdx\n\t"                                                                   \
    "negq %%rdx\n\t"                                                                             \
    FX_P224_RED(L0, L1, L2, L3, L4)

// -p^-1 = -1 mod 2^64: three 64-bit steps with the digit -L0, then a 32-bit
// one with -L0 mod 2^32 and a shift by 32 bits, so that R stays 2^224.
inline void fx_p224_mul_mulx(uint32_t* r, const uint32_t* x, const uint32_t* y) noexcept
{
    __asm__ volatile(
        "movl 24(%[a]), %%r14d\n\t"
        "xorl %%r8d, %%r8d\n\t"
        "xorl %%r9d, %%r9d\n\t"
        "xorl %%r10d, %%r10d\n\t"
        "xorl %%r11d, %%r11d\n\t"
        FX_P224_STEP("0", "r8", "r9", "r10", "r11", "r12")
        FX_P224_STEP("8", "r9", "r10", "r11", "r12", "r13")
        FX_P224_STEP("16", "r10", "r11", "r12", "r13", "r8")
        "movl 24(%[b]), %%edx\n\t"
        FX_P224_ROW("r11", "r12", "r13", "r8", "r9")
        "movl %%r11d, %%edx\n\t"
        "negl %%edx\n\t"
        FX_P224_RED("r11", "r12", "r13", "r8", "r9")
        "shrdq $32, %%r12, %%r11\n\t"
        "shrdq $32, %%r13, %%r12\n\t"
        "shrdq $32, %%r8, %%r13\n\t"
        "shrdq $32, %%r9, %%r8\n\t"
        // T in r11, r12, r13, r8 (bit 224 is bit 32 of r8). Keep T where
        // T - p borrows.
        "movq %%r11, 0(%[o])\n\t"
        "movq %%r12, 8(%[o])\n\t"
        "movq %%r13, 16(%[o])\n\t"
        "movq %%r8, %%rcx\n\t"
        "subq $1, %%r11\n\t"
        "sbbq %[p1], %%r12\n\t"
        "sbbq $-1, %%r13\n\t"
        "sbbq %[p3], %%r8\n\t"
        "cmovcq 0(%[o]), %%r11\n\t"
        "cmovcq 8(%[o]), %%r12\n\t"
        "cmovcq 16(%[o]), %%r13\n\t"
        "cmovcq %%rcx, %%r8\n\t"
        "movq %%r11, 0(%[o])\n\t"
        "movq %%r12, 8(%[o])\n\t"
        "movq %%r13, 16(%[o])\n\t"
        "movl %%r8d, 24(%[o])\n\t"
        :
        : [a] "r"(x), [b] "r"(y), [o] "r"(r), [p1] "m"(fx_p224_p1), [p3] "m"(fx_p224_p3),
          [ff] "m"(fx_all_ones)
        : "rax", "rbx", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "cc",
          "memory");
}

inline void fx_p224_sqr_mulx(uint32_t* r, const uint32_t* x) noexcept { fx_p224_mul_mulx(r, x, x); }

#undef FX_P224_ROW
#undef FX_P224_RED
#undef FX_P224_STEP
#undef FX_P256_ROW
#undef FX_P256_RED
#undef FX_P256_LRED
#undef FX_P256_REDUCE_LH
#undef FX_P256_FINAL
#undef FX_P256_SUB_A
#undef FX_P256_X_MINUS_V
#undef FX_P256_STORE_AT
#undef FX_P256_W_BACK
#undef FX_P256_SUB_A_R
#undef FX_P256_MUL_BODY
#undef FX_P256_SQR_BODY
#undef FX_P256_STORE
#undef FX_P256_REDUCE
#undef FX_P256_DBL
#undef FX_P256_ADD_O
#undef FX_P256_TIMES1
#undef FX_P256_TIMES2
#undef FX_P256_TIMES3
#undef FX_P256_TIMES4
#undef FX_P256_TIMES8
#undef FX_P256_TIMES3H
#undef FX_P256_HALF
#undef FX_P256_HALF_R
#undef FX_P256_STORE_R
#undef FX_P256_STORE4
#undef FX_P256_DBL_R
#undef FX_P256_ADD_O_R
#undef FX_P256_MUL_REGS
#undef FX_P256_BY_K
#undef FX_P256_SUB
#undef FX_P256_SUB_Z
#undef FX_P256_SUB_Z_R
#undef FX_P256_SQR_REGS
#undef FX_P384_ROW
#undef FX_P384_RED
#undef FX_P384_FINAL
#undef FX_P384_SQ_DIAG

}  // namespace

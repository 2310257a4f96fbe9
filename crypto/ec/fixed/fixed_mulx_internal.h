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
// Products: rows of operand scanning, each followed by one reduction step;
// the running value stays below 2R, so one word above the limbs holds its
// top. Squares form each cross product once and reduce afterwards. The final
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
alignas(8) constexpr uint64_t fx_p384_p2 = 0xfffffffffffffffeull;
alignas(8) constexpr uint64_t fx_all_ones = 0xffffffffffffffffull;
alignas(8) constexpr uint64_t fx_p224_p1 = 0xffffffff00000000ull;
alignas(8) constexpr uint64_t fx_p224_p3 = 0x00000000ffffffffull;

// Running value L0..L4 plus x * b[off], into L0..L5 (L5 is overwritten).
#define FX_P256_ROW(off, L0, L1, L2, L3, L4, L5)                                                 \
    "movq " off "(%[b]), %%rdx\n\t"                                                              \
    "xorq %%" L5 ", %%" L5 "\n\t"                                                                \
    MP_MULX_ROW4(L0, L1, L2, L3, L4)                                                             \
    "movl $0, %%eax\n\t"                                                                         \
    "adcxq %%rax, %%" L4 "\n\t"                                                                  \
    "adoxq %%rax, %%" L5 "\n\t"                                                                  \
    "adcxq %%rax, %%" L5 "\n\t"

// One reduction step with the digit m = L0 (-p^-1 = 1 mod 2^64): L0 + m*p0
// is m*2^64 and m + m*p1 is m*2^32, so the step adds m << 32 and m >> 32
// into L1 and L2, m*p3 into L3 and L4, and the value moves to L1..L5. Both
// halves of m*2^32 come from one MULX: shifts would take the two ports that
// every carry instruction needs.
#define FX_P256_RED(L0, L1, L2, L3, L4, L5)                                                      \
    "movq %%" L0 ", %%rdx\n\t"                                                                   \
    "mulxq %[p3], %%rax, %%rbx\n\t"                                                              \
    "mulxq %[t32], %%rcx, %%" L0 "\n\t"                                                          \
    "addq %%rcx, %%" L1 "\n\t"                                                                   \
    "adcq %%" L0 ", %%" L2 "\n\t"                                                                \
    "adcq %%rax, %%" L3 "\n\t"                                                                   \
    "adcq %%rbx, %%" L4 "\n\t"                                                                   \
    "adcq $0, %%" L5 "\n\t"

// The product's steps up to T in r12, r13, r8, r9 (r11 left holding p1).
#define FX_P256_MUL_BODY                                                                         \
        "movq 0(%[b]), %%rdx\n\t"                                                                \
        "mulxq 0(%[a]), %%r8, %%r9\n\t"                                                          \
        MP_MULX_MUL_ADD("addq", "8(%[a])", "r9", "r10")                                          \
        MP_MULX_MUL_ADD("adcq", "16(%[a])", "r10", "r11")                                        \
        MP_MULX_MUL_ADD("adcq", "24(%[a])", "r11", "r12")                                        \
        "adcq $0, %%r12\n\t"                                                                     \
        "movq $0, %%r13\n\t"                                                                     \
        FX_P256_RED("r8", "r9", "r10", "r11", "r12", "r13")                                      \
        FX_P256_ROW("8", "r9", "r10", "r11", "r12", "r13", "r8")                                 \
        FX_P256_RED("r9", "r10", "r11", "r12", "r13", "r8")                                      \
        FX_P256_ROW("16", "r10", "r11", "r12", "r13", "r8", "r9")                                \
        FX_P256_RED("r10", "r11", "r12", "r13", "r8", "r9")                                      \
        FX_P256_ROW("24", "r11", "r12", "r13", "r8", "r9", "r10")                                \
        FX_P256_RED("r11", "r12", "r13", "r8", "r9", "r10")                                      \
        /* T in r12, r13, r8, r9 and its top word in r10. Copy T to the   */                     \
        /* spent registers (a store and reload would put the store-       */                     \
        /* forwarding delay on every product's path), form T - p, and     */                     \
        /* take T back where the subtraction borrowed.                    */                     \
        "movq %%r12, %%rax\n\t"                                                                  \
        "movq %%r13, %%rbx\n\t"                                                                  \
        "movq %%r8, %%rcx\n\t"                                                                   \
        "movq %%r9, %%rdx\n\t"                                                                   \
        "movl $0xffffffff, %%r11d\n\t"                                                           \
        "subq $-1, %%r12\n\t"                                                                    \
        "sbbq %%r11, %%r13\n\t"                                                                  \
        "sbbq $0, %%r8\n\t"                                                                      \
        "sbbq %[p3], %%r9\n\t"                                                                   \
        "sbbq $0, %%r10\n\t"                                                                     \
        "cmovcq %%rax, %%r12\n\t"                                                                \
        "cmovcq %%rbx, %%r13\n\t"                                                                \
        "cmovcq %%rcx, %%r8\n\t"                                                                 \
        "cmovcq %%rdx, %%r9\n\t"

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
    "andq $1, %%" B0 "\n\t"                                                                     \
    "negq %%" B0 "\n\t"                                                                         \
    "movq %%" B0 ", %%" B1 "\n\t"                                                                \
    "andq %%" P1 ", %%" B1 "\n\t"                                                                \
    "movq %%" B0 ", %%" B2 "\n\t"                                                                \
    "andq %[p3], %%" B2 "\n\t"                                                                  \
    "xorq %%" C ", %%" C "\n\t"                                                                 \
    "addq %%" B0 ", %%" A0 "\n\t"                                                                \
    "adcq %%" B1 ", %%" A1 "\n\t"                                                                \
    "adcq $0, %%" A2 "\n\t"                                                                     \
    "adcq %%" B2 ", %%" A3 "\n\t"                                                                \
    "adcq $0, %%" C "\n\t"                                                                      \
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
#define FX_P256_MUL_REGS ("r12", "r13", "r8", "r9", "rax", "rbx", "rcx", "rdx", "r10", "r11")

// r = K x y / R mod p for K = 1, 2, 3, 4, 8 or 3/2: the Montgomery product, then
// its small multiple in registers.
template <int K>
[[gnu::always_inline]] inline void fx_p256_mul_k_mulx(uint32_t* r, const uint32_t* x, const uint32_t* y) noexcept
{
    static_assert(K == 1 || K == 2 || K == 3 || K == 4 || K == 8 || K == FX_THREE_HALVES);
#define FX_P256_MUL_ASM(TIMES)                                                                   \
    __asm__ volatile(FX_P256_MUL_BODY TIMES(FX_P256_MUL_REGS)                                    \
                     :                                                                           \
                     : [a] "r"(x), [b] "r"(y), [o] "r"(r), [p3] "m"(fx_p256_p3), [t32] "m"(fx_two_32)                  \
                     : "rax", "rbx", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "cc", \
                       "memory")
    FX_P256_BY_K(FX_P256_MUL_ASM);
#undef FX_P256_MUL_ASM
}

inline void fx_p256_mul_mulx(uint32_t* r, const uint32_t* x, const uint32_t* y) noexcept
{
    fx_p256_mul_k_mulx<1>(r, x, y);
}

// r = x y / R - z mod p (z reduced); z is read before r is written.
inline void fx_p256_mul_sub_mulx(uint32_t* r, const uint32_t* x, const uint32_t* y,
                                 const uint32_t* z) noexcept
{
    __asm__ volatile(FX_P256_MUL_BODY FX_P256_SUB_Z_R(FX_P256_MUL_REGS) FX_P256_STORE_R(FX_P256_MUL_REGS)
                     :
                     : [a] "r"(x), [b] "r"(y), [o] "r"(r), [z] "r"(z), [p3] "m"(fx_p256_p3), [t32] "m"(fx_two_32)
                     : "rax", "rbx", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "cc",
                       "memory");
}

// Running value L0..L6 plus x * b[off], into L0..L7 (L7 is overwritten).
#define FX_P384_ROW(off, L0, L1, L2, L3, L4, L5, L6, L7)                                         \
    "movq " off "(%[b]), %%rdx\n\t"                                                              \
    "xorq %%" L7 ", %%" L7 "\n\t"                                                                \
    MP_MULX_ROW6(L0, L1, L2, L3, L4, L5, L6)                                                     \
    "movl $0, %%eax\n\t"                                                                         \
    "adcxq %%rax, %%" L6 "\n\t"                                                                  \
    "adoxq %%rax, %%" L7 "\n\t"                                                                  \
    "adcxq %%rax, %%" L7 "\n\t"

// One reduction step: the digit m = L0 * (2^32 + 1) mod 2^64 (-p^-1 mod
// 2^64), m*p added into L0..L6 on the two carry chains; L0 becomes zero and
// the value moves to L1..L7.
#define FX_P384_RED(L0, L1, L2, L3, L4, L5, L6, L7)                                              \
    "movq %%" L0 ", %%rdx\n\t"                                                                   \
    "shlq $32, %%rdx\n\t"                                                                        \
    "addq %%" L0 ", %%rdx\n\t"                                                                   \
    "xorl %%eax, %%eax\n\t"                                                                      \
    MP_MULX_MAC("%[p0]", L0, L1)                                                                 \
    MP_MULX_MAC("%[p1]", L1, L2)                                                                 \
    MP_MULX_MAC("%[p2]", L2, L3)                                                                 \
    MP_MULX_MAC("%[ff]", L3, L4)                                                                 \
    MP_MULX_MAC("%[ff]", L4, L5)                                                                 \
    MP_MULX_MAC("%[ff]", L5, L6)                                                                 \
    "movl $0, %%eax\n\t"                                                                         \
    "adcxq %%rax, %%" L6 "\n\t"                                                                  \
    "adoxq %%rax, %%" L7 "\n\t"                                                                  \
    "adcxq %%rax, %%" L7 "\n\t"

// T in r14, r15, r8 .. r11 with its top word in r12, to out: T is stored,
// T - p formed, and T taken back where the subtraction borrowed.
#define FX_P384_FINAL                                                                        \
    "movq %%r14, 0(%[o])\n\t"                                                                \
    "movq %%r15, 8(%[o])\n\t"                                                                \
    "movq %%r8, 16(%[o])\n\t"                                                                \
    "movq %%r9, 24(%[o])\n\t"                                                                \
    "movq %%r10, 32(%[o])\n\t"                                                               \
    "movq %%r11, 40(%[o])\n\t"                                                               \
    "subq %[p0], %%r14\n\t"                                                                  \
    "sbbq %[p1], %%r15\n\t"                                                                  \
    "sbbq %[p2], %%r8\n\t"                                                                   \
    "sbbq $-1, %%r9\n\t"                                                                     \
    "sbbq $-1, %%r10\n\t"                                                                    \
    "sbbq $-1, %%r11\n\t"                                                                    \
    "sbbq $0, %%r12\n\t"                                                                     \
    "cmovcq 0(%[o]), %%r14\n\t"                                                              \
    "cmovcq 8(%[o]), %%r15\n\t"                                                              \
    "cmovcq 16(%[o]), %%r8\n\t"                                                              \
    "cmovcq 24(%[o]), %%r9\n\t"                                                              \
    "cmovcq 32(%[o]), %%r10\n\t"                                                             \
    "cmovcq 40(%[o]), %%r11\n\t"                                                             \
    "movq %%r14, 0(%[o])\n\t"                                                                \
    "movq %%r15, 8(%[o])\n\t"                                                                \
    "movq %%r8, 16(%[o])\n\t"                                                                \
    "movq %%r9, 24(%[o])\n\t"                                                                \
    "movq %%r10, 32(%[o])\n\t"                                                               \
    "movq %%r11, 40(%[o])\n\t"

inline void fx_p384_mul_mulx(uint32_t* r, const uint32_t* x, const uint32_t* y) noexcept
{
    __asm__ volatile(
        "xorl %%r8d, %%r8d\n\t"
        "xorl %%r9d, %%r9d\n\t"
        "xorl %%r10d, %%r10d\n\t"
        "xorl %%r11d, %%r11d\n\t"
        "xorl %%r12d, %%r12d\n\t"
        "xorl %%r13d, %%r13d\n\t"
        "xorl %%r14d, %%r14d\n\t"
        FX_P384_ROW("0", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15")
        FX_P384_RED("r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15")
        FX_P384_ROW("8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "r8")
        FX_P384_RED("r9", "r10", "r11", "r12", "r13", "r14", "r15", "r8")
        FX_P384_ROW("16", "r10", "r11", "r12", "r13", "r14", "r15", "r8", "r9")
        FX_P384_RED("r10", "r11", "r12", "r13", "r14", "r15", "r8", "r9")
        FX_P384_ROW("24", "r11", "r12", "r13", "r14", "r15", "r8", "r9", "r10")
        FX_P384_RED("r11", "r12", "r13", "r14", "r15", "r8", "r9", "r10")
        FX_P384_ROW("32", "r12", "r13", "r14", "r15", "r8", "r9", "r10", "r11")
        FX_P384_RED("r12", "r13", "r14", "r15", "r8", "r9", "r10", "r11")
        FX_P384_ROW("40", "r13", "r14", "r15", "r8", "r9", "r10", "r11", "r12")
        FX_P384_RED("r13", "r14", "r15", "r8", "r9", "r10", "r11", "r12")
        FX_P384_FINAL
        :
        : [a] "r"(x), [b] "r"(y), [o] "r"(r), [p0] "m"(fx_p384_p0), [p1] "m"(fx_p384_p1),
          [p2] "m"(fx_p384_p2), [ff] "m"(fx_all_ones)
        : "rax", "rbx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc",
          "memory");
}

// One reduction step of the P-256 square's low half: the digit m is Ti,
// its terms go into the three words above it and into a fresh fourth word,
// which takes the last carry without overflow (the high half of m*p3 is
// below 2^64 - 1), so no carry runs further. The fresh word lands in Ti
// (m's own word is spent); the two halves of m*2^32 come from one MULX.
#define FX_P256_SQR_RED(Ti, T1, T2, T3)                                                          \
    "movq %%" Ti ", %%rdx\n\t"                                                                   \
    "mulxq %[p3], %%rax, %%rbx\n\t"                                                              \
    "mulxq %[t32], %%rcx, %%" Ti "\n\t"                                                          \
    "addq %%rcx, %%" T1 "\n\t"                                                                   \
    "adcq %%" Ti ", %%" T2 "\n\t"                                                                \
    "adcq %%rax, %%" T3 "\n\t"                                                                   \
    "adcq $0, %%rbx\n\t"                                                                         \
    "movq %%rbx, %%" Ti "\n\t"

// The square: the six cross products once, doubled, the four squares on
// the diagonal, all in r8..r15; then the low half alone is reduced in
// place, (L + Q p) / R in r8..r11 (below p + 1), and the high half added:
// T in r12..r15, its top word in r8 (r9 left holding p1 below).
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
        FX_P256_SQR_RED("r8", "r9", "r10", "r11")                                               \
        FX_P256_SQR_RED("r9", "r10", "r11", "r8")                                               \
        FX_P256_SQR_RED("r10", "r11", "r8", "r9")                                               \
        FX_P256_SQR_RED("r11", "r8", "r9", "r10")                                               \
        "addq %%r8, %%r12\n\t"                                                                   \
        "adcq %%r9, %%r13\n\t"                                                                   \
        "adcq %%r10, %%r14\n\t"                                                                  \
        "adcq %%r11, %%r15\n\t"                                                                  \
        "movl $0, %%r8d\n\t"                                                                     \
        "adcq $0, %%r8\n\t"                                                                      \
        /* T in r12..r15 and its top word in r8; the correction as in the */                     \
        /* product, T kept in spent registers. */                                                \
        "movq %%r12, %%rax\n\t"                                                                  \
        "movq %%r13, %%rbx\n\t"                                                                  \
        "movq %%r14, %%rcx\n\t"                                                                  \
        "movq %%r15, %%rdx\n\t"                                                                  \
        "movl $0xffffffff, %%r9d\n\t"                                                            \
        "subq $-1, %%r12\n\t"                                                                    \
        "sbbq %%r9, %%r13\n\t"                                                                   \
        "sbbq $0, %%r14\n\t"                                                                     \
        "sbbq %[p3], %%r15\n\t"                                                                  \
        "sbbq $0, %%r8\n\t"                                                                      \
        "cmovcq %%rax, %%r12\n\t"                                                                \
        "cmovcq %%rbx, %%r13\n\t"                                                                \
        "cmovcq %%rcx, %%r14\n\t"                                                                \
        "cmovcq %%rdx, %%r15\n\t"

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
                     : [a] "r"(x), [o] "r"(r), [p3] "m"(fx_p256_p3), [t32] "m"(fx_two_32)                              \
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
#define FX_P256_SUB_A(...) FX_P256_SUB("a", __VA_ARGS__)
#define FX_P256_SUB_A_R(R) FX_P256_SUB_A R
[[gnu::always_inline]] inline void fx_p256_sqr_sub2_mulx(uint32_t* r, const uint32_t* x, const uint32_t* z) noexcept
{
    const uint32_t* zp = z;
    __asm__ volatile(FX_P256_SQR_BODY "movq %[zp], %[a]\n\t" FX_P256_SUB_A_R(FX_P256_SQR_REGS)
                         FX_P256_SUB_A_R(FX_P256_SQR_REGS) FX_P256_STORE_R(FX_P256_SQR_REGS)
                     : [a] "+r"(x)
                     : [o] "r"(r), [zp] "m"(zp), [p3] "m"(fx_p256_p3), [t32] "m"(fx_two_32)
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

// The square: the fifteen cross products row by row, each finished word
// stored to t; then one pass that doubles them (CF chain) and adds the six
// squares (OF chain), the low half kept in r8..r13; then the low half alone
// is reduced, (L + Q p) / R, and the high half added, which is the same T.
inline void fx_p384_sqr_mulx(uint32_t* r, const uint32_t* x) noexcept
{
    uint64_t t[12];
    __asm__ volatile(
        "movq 0(%[a]), %%rdx\n\t"
        "mulxq 8(%[a]), %%r8, %%r9\n\t"
        MP_MULX_MUL_ADD("addq", "16(%[a])", "r9", "r10")
        MP_MULX_MUL_ADD("adcq", "24(%[a])", "r10", "r11")
        MP_MULX_MUL_ADD("adcq", "32(%[a])", "r11", "r12")
        MP_MULX_MUL_ADD("adcq", "40(%[a])", "r12", "r13")
        "adcq $0, %%r13\n\t"
        "movq $0, 0(%[t])\n\t"
        "movq %%r8, 8(%[t])\n\t"
        "movq 8(%[a]), %%rdx\n\t"
        "xorl %%r14d, %%r14d\n\t"
        MP_MULX_MAC("16(%[a])", "r10", "r11")
        MP_MULX_MAC("24(%[a])", "r11", "r12")
        MP_MULX_MAC("32(%[a])", "r12", "r13")
        MP_MULX_MAC("40(%[a])", "r13", "r14")
        "movl $0, %%eax\n\t"
        "adcxq %%rax, %%r14\n\t"
        "movq %%r9, 16(%[t])\n\t"
        "movq 16(%[a]), %%rdx\n\t"
        "xorl %%r15d, %%r15d\n\t"
        MP_MULX_MAC("24(%[a])", "r12", "r13")
        MP_MULX_MAC("32(%[a])", "r13", "r14")
        MP_MULX_MAC("40(%[a])", "r14", "r15")
        "movl $0, %%eax\n\t"
        "adcxq %%rax, %%r15\n\t"
        "movq %%r10, 24(%[t])\n\t"
        "movq %%r11, 32(%[t])\n\t"
        "movq 24(%[a]), %%rdx\n\t"
        "xorl %%r8d, %%r8d\n\t"
        MP_MULX_MAC("32(%[a])", "r14", "r15")
        MP_MULX_MAC("40(%[a])", "r15", "r8")
        "movl $0, %%eax\n\t"
        "adcxq %%rax, %%r8\n\t"
        "movq %%r12, 40(%[t])\n\t"
        "movq %%r13, 48(%[t])\n\t"
        "movq 32(%[a]), %%rdx\n\t"
        MP_MULX_MUL_ADD("addq", "40(%[a])", "r8", "r9")
        "adcq $0, %%r9\n\t"
        "movq %%r14, 56(%[t])\n\t"
        "movq %%r15, 64(%[t])\n\t"
        "movq %%r8, 72(%[t])\n\t"
        "movq %%r9, 80(%[t])\n\t"
        "movq $0, 88(%[t])\n\t"
        // Doubling and squares; flags live across the loads and stores.
        "xorl %%eax, %%eax\n\t"
        FX_P384_SQ_DIAG("0", "r8", "r9")
        FX_P384_SQ_DIAG("8", "r10", "r11")
        FX_P384_SQ_DIAG("16", "r12", "r13")
        FX_P384_SQ_DIAG("24", "r14", "r15")
        "movq %%r14, 48(%[t])\n\t"
        "movq %%r15, 56(%[t])\n\t"
        FX_P384_SQ_DIAG("32", "r14", "r15")
        "movq %%r14, 64(%[t])\n\t"
        "movq %%r15, 72(%[t])\n\t"
        FX_P384_SQ_DIAG("40", "r14", "r15")
        "movq %%r14, 80(%[t])\n\t"
        "movq %%r15, 88(%[t])\n\t"
        // Reduction of the low half, a fresh zero word above it each step.
        "xorl %%r14d, %%r14d\n\t"
        "xorl %%r15d, %%r15d\n\t"
        FX_P384_RED("r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15")
        "xorl %%r8d, %%r8d\n\t"
        FX_P384_RED("r9", "r10", "r11", "r12", "r13", "r14", "r15", "r8")
        "xorl %%r9d, %%r9d\n\t"
        FX_P384_RED("r10", "r11", "r12", "r13", "r14", "r15", "r8", "r9")
        "xorl %%r10d, %%r10d\n\t"
        FX_P384_RED("r11", "r12", "r13", "r14", "r15", "r8", "r9", "r10")
        "xorl %%r11d, %%r11d\n\t"
        FX_P384_RED("r12", "r13", "r14", "r15", "r8", "r9", "r10", "r11")
        "xorl %%r12d, %%r12d\n\t"
        FX_P384_RED("r13", "r14", "r15", "r8", "r9", "r10", "r11", "r12")
        "addq 48(%[t]), %%r14\n\t"
        "adcq 56(%[t]), %%r15\n\t"
        "adcq 64(%[t]), %%r8\n\t"
        "adcq 72(%[t]), %%r9\n\t"
        "adcq 80(%[t]), %%r10\n\t"
        "adcq 88(%[t]), %%r11\n\t"
        "adcq $0, %%r12\n\t"
        FX_P384_FINAL
        :
        : [a] "r"(x), [t] "r"(t), [o] "r"(r), [p0] "m"(fx_p384_p0), [p1] "m"(fx_p384_p1),
          [p2] "m"(fx_p384_p2), [ff] "m"(fx_all_ones)
        : "rax", "rbx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc",
          "memory");
}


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
#undef FX_P256_SQR_RED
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

// The MULX/ADX multiply and square of GF(2^255 - 19) on four 64-bit limbs,
// as static inline functions for the files of that row: the instructions are
// written in assembly, so callers need no target attribute, and they run only
// where the row is chosen (BMI2 and ADX present). The integer steps are the
// 32-bit forms' (exact product, low + 38 * high, 38 * carry, one more 38), so
// the words are the same.
#pragma once

#include "crypto/ecx/internal.h"
#include "crypto/mp/mulx_internal.h"

#include <string.h>

// r8..r11 from a (%[a]); r8..r11 to out (%[o]).
#define FE25519_MULX_LOAD                                                                      \
    "movq 0(%[a]), %%r8\n\t"                                                                   \
    "movq 8(%[a]), %%r9\n\t"                                                                   \
    "movq 16(%[a]), %%r10\n\t"                                                                 \
    "movq 24(%[a]), %%r11\n\t"
#define FE25519_MULX_STORE                                                                     \
    "movq %%r8, 0(%[o])\n\t"                                                                   \
    "movq %%r9, 8(%[o])\n\t"                                                                   \
    "movq %%r10, 16(%[o])\n\t"                                                                 \
    "movq %%r11, 24(%[o])\n\t"

// The 512-bit value in r8..r15 reduced to out (%[o]): low + 38 * high on
// both carry chains, 38 * the carry word with propagation, then 38 once
// more on a last carry, the steps of the 32-bit reduction. Uses rax, rbx, rdx.
#define FE25519_MULX_REDUCE \
"movl $38, %%edx\n\t" \
"xorl %%eax, %%eax\n\t" \
"mulxq %%r12, %%rax, %%rbx\n\t" \
"adcxq %%rax, %%r8\n\t" \
"adoxq %%rbx, %%r9\n\t" \
"mulxq %%r13, %%rax, %%rbx\n\t" \
"adcxq %%rax, %%r9\n\t" \
"adoxq %%rbx, %%r10\n\t" \
"mulxq %%r14, %%rax, %%rbx\n\t" \
"adcxq %%rax, %%r10\n\t" \
"adoxq %%rbx, %%r11\n\t" \
"mulxq %%r15, %%rax, %%r12\n\t" \
"adcxq %%rax, %%r11\n\t" \
"movl $0, %%eax\n\t" \
"adcxq %%rax, %%r12\n\t" \
"adoxq %%rax, %%r12\n\t" \
"imulq $38, %%r12, %%r12\n\t" \
"addq %%r12, %%r8\n\t" \
"adcq $0, %%r9\n\t" \
"adcq $0, %%r10\n\t" \
"adcq $0, %%r11\n\t" \
"cmovcq %%rdx, %%rax\n\t" \
"addq %%rax, %%r8\n\t" \
FE25519_MULX_STORE

// The 512-bit product of a and b in r8..r15: one row per word of b, its low
// halves on the CF chain (ADCX) and high halves on the OF chain (ADOX); then
// the reduction in registers.
static inline void fe25519_mul_mulx_inline(fe25519* out, const fe25519* a, const fe25519* b) noexcept
{
#define ROW(off, w0, w1, w2, w3, w4)                                                           \
    "movq " off "(%[b]), %%rdx\n\t"                                                            \
    "xorl %%" w4 "d, %%" w4 "d\n\t"                                                            \
    MP_MULX_ROW4(w0, w1, w2, w3, w4)                                                           \
    "adcq $0, %%" w4 "\n\t"
    __asm__ volatile(
        "movq 0(%[b]), %%rdx\n\t"
        "mulxq 0(%[a]), %%r8, %%r9\n\t"
        MP_MULX_MUL_ADD("addq", "8(%[a])", "r9", "r10")
        MP_MULX_MUL_ADD("adcq", "16(%[a])", "r10", "r11")
        MP_MULX_MUL_ADD("adcq", "24(%[a])", "r11", "r12")
        "adcq $0, %%r12\n\t"
        ROW("8", "r9", "r10", "r11", "r12", "r13")
        ROW("16", "r10", "r11", "r12", "r13", "r14")
        ROW("24", "r11", "r12", "r13", "r14", "r15")
        FE25519_MULX_REDUCE
        :
        : [a] "r"(a->v), [b] "r"(b->v), [o] "r"(out->v)
        : "rax", "rbx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc",
          "memory");
#undef ROW
}

// The square: the six cross products a_i a_j (i < j) in r9..r14, doubled
// into r9..r15, plus the four squares on the diagonal; then the reduction.
static inline void fe25519_sqr_mulx_inline(fe25519* out, const fe25519* a) noexcept
{
    __asm__ volatile(
        "movq 0(%[a]), %%rdx\n\t"
        "mulxq 8(%[a]), %%r9, %%r10\n\t"
        MP_MULX_MUL_ADD("addq", "16(%[a])", "r10", "r11")
        MP_MULX_MUL_ADD("adcq", "24(%[a])", "r11", "r12")
        "adcq $0, %%r12\n\t"
        "movq 8(%[a]), %%rdx\n\t"
        "mulxq 16(%[a]), %%rax, %%rbx\n\t"
        "mulxq 24(%[a]), %%r14, %%r13\n\t"
        "addq %%rbx, %%r14\n\t"
        "adcq $0, %%r13\n\t"
        "addq %%rax, %%r11\n\t"
        "adcq %%r14, %%r12\n\t"
        "adcq $0, %%r13\n\t"
        "movq 16(%[a]), %%rdx\n\t"
        MP_MULX_MUL_ADD("addq", "24(%[a])", "r13", "r14")
        "adcq $0, %%r14\n\t"
        "xorl %%r15d, %%r15d\n\t"
        "addq %%r9, %%r9\n\t"
        "adcq %%r10, %%r10\n\t"
        "adcq %%r11, %%r11\n\t"
        "adcq %%r12, %%r12\n\t"
        "adcq %%r13, %%r13\n\t"
        "adcq %%r14, %%r14\n\t"
        "adcq $0, %%r15\n\t"
        "movq 0(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %%r8, %%rax\n\t"
        "addq %%rax, %%r9\n\t"
        "movq 8(%[a]), %%rdx\n\t"
        MP_MULX_MUL_ADD("adcq", "%%rdx", "r10", "rbx")
        "adcq %%rbx, %%r11\n\t"
        "movq 16(%[a]), %%rdx\n\t"
        MP_MULX_MUL_ADD("adcq", "%%rdx", "r12", "rbx")
        "adcq %%rbx, %%r13\n\t"
        "movq 24(%[a]), %%rdx\n\t"
        MP_MULX_MUL_ADD("adcq", "%%rdx", "r14", "rbx")
        "adcq %%rbx, %%r15\n\t"
        FE25519_MULX_REDUCE
        :
        : [a] "r"(a->v), [o] "r"(out->v)
        : "rax", "rbx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc",
          "memory");
}

// Add, subtract and 121666 * a + b on four 64-bit limbs, with the 32-bit
// forms' corrections (a carry or borrow out of 2^256 folded back as 38, a
// second one on the low word only), so the words are the same. Written in
// assembly with 64-bit loads and stores: the values were stored by the
// multiply in 64-bit pieces, which 128-bit loads could not forward.
static inline void fe25519_add_mulx_inline(fe25519* out, const fe25519* a, const fe25519* b) noexcept
{
    __asm__ volatile(
        FE25519_MULX_LOAD
        "addq 0(%[b]), %%r8\n\t"
        "adcq 8(%[b]), %%r9\n\t"
        "adcq 16(%[b]), %%r10\n\t"
        "adcq 24(%[b]), %%r11\n\t"
        "movl $38, %%edx\n\t"
        "movl $0, %%eax\n\t"
        "cmovcq %%rdx, %%rax\n\t"
        "addq %%rax, %%r8\n\t"
        "adcq $0, %%r9\n\t"
        "adcq $0, %%r10\n\t"
        "adcq $0, %%r11\n\t"
        "movl $0, %%eax\n\t"
        "cmovcq %%rdx, %%rax\n\t"
        "addq %%rax, %%r8\n\t"
        FE25519_MULX_STORE
        :
        : [a] "r"(a->v), [b] "r"(b->v), [o] "r"(out->v)
        : "rax", "rdx", "r8", "r9", "r10", "r11", "cc", "memory");
}

static inline void fe25519_sub_mulx_inline(fe25519* out, const fe25519* a, const fe25519* b) noexcept
{
    __asm__ volatile(
        FE25519_MULX_LOAD
        "subq 0(%[b]), %%r8\n\t"
        "sbbq 8(%[b]), %%r9\n\t"
        "sbbq 16(%[b]), %%r10\n\t"
        "sbbq 24(%[b]), %%r11\n\t"
        "movl $38, %%edx\n\t"
        "movl $0, %%eax\n\t"
        "cmovcq %%rdx, %%rax\n\t"
        "subq %%rax, %%r8\n\t"
        "sbbq $0, %%r9\n\t"
        "sbbq $0, %%r10\n\t"
        "sbbq $0, %%r11\n\t"
        "movl $0, %%eax\n\t"
        "cmovcq %%rdx, %%rax\n\t"
        "subq %%rax, %%r8\n\t"
        FE25519_MULX_STORE
        :
        : [a] "r"(a->v), [b] "r"(b->v), [o] "r"(out->v)
        : "rax", "rdx", "r8", "r9", "r10", "r11", "cc", "memory");
}

static inline void fe25519_mul121666_add_mulx_inline(fe25519* out, const fe25519* a,
                                                     const fe25519* b) noexcept
{
    __asm__ volatile(
        "movl $121666, %%edx\n\t"
        "mulxq 0(%[a]), %%r8, %%r9\n\t"
        MP_MULX_MUL_ADD("addq", "8(%[a])", "r9", "r10")
        MP_MULX_MUL_ADD("adcq", "16(%[a])", "r10", "r11")
        MP_MULX_MUL_ADD("adcq", "24(%[a])", "r11", "rcx")
        "adcq $0, %%rcx\n\t"
        "addq 0(%[b]), %%r8\n\t"
        "adcq 8(%[b]), %%r9\n\t"
        "adcq 16(%[b]), %%r10\n\t"
        "adcq 24(%[b]), %%r11\n\t"
        "adcq $0, %%rcx\n\t"
        "imulq $38, %%rcx, %%rcx\n\t"
        "addq %%rcx, %%r8\n\t"
        "adcq $0, %%r9\n\t"
        "adcq $0, %%r10\n\t"
        "adcq $0, %%r11\n\t"
        "movl $38, %%edx\n\t"
        "movl $0, %%eax\n\t"
        "cmovcq %%rdx, %%rax\n\t"
        "addq %%rax, %%r8\n\t"
        FE25519_MULX_STORE
        :
        : [a] "r"(a->v), [b] "r"(b->v), [o] "r"(out->v)
        : "rax", "rcx", "rdx", "r8", "r9", "r10", "r11", "cc", "memory");
}

// Exchanges a and b under an all-ones or zero mask, 64 bits at a time in
// general registers (as the other operations of the row store them).
static inline void fe25519_cswap_mulx_inline(uint32_t mask, fe25519* a, fe25519* b) noexcept
{
    uint64_t m = (uint64_t)0 - (fe25519_value_barrier(mask) & 1);
#define SWAP(off)                                                                              \
    "movq " off "(%[a]), %%r8\n\t"                                                             \
    "movq " off "(%[b]), %%r9\n\t"                                                             \
    "movq %%r8, %%r10\n\t"                                                                    \
    "xorq %%r9, %%r10\n\t"                                                                    \
    "andq %[m], %%r10\n\t"                                                                    \
    "xorq %%r10, %%r8\n\t"                                                                    \
    "xorq %%r10, %%r9\n\t"                                                                    \
    "movq %%r8, " off "(%[a])\n\t"                                                             \
    "movq %%r9, " off "(%[b])\n\t"
    __asm__ volatile(SWAP("0") SWAP("8") SWAP("16") SWAP("24")
                     :
                     : [a] "r"(a->v), [b] "r"(b->v), [m] "r"(m)
                     : "r8", "r9", "r10", "cc", "memory");
#undef SWAP
}

// SM2 field pair on 64-bit limbs with MULX and ADX: word-by-word Montgomery
// (CIOS) over four limbs, straight-line. -p^-1 = 1 mod 2^64, so each
// reduction digit is the current low limb, and the shape of p turns its
// multiple into shifts: m p = m 2^256 + m 2^64 - (m 2^224 + m 2^96 + m).
// The product is the same Montgomery T (R = 2^256), so the words equal the
// plain and SSE2 pairs'. Constant time: no branch and no index depends on
// the operands (the last step is conditional moves).
#include "crypto/ec/sm2/internal.h"
#include "crypto/mp/mulx_internal.h"

namespace {

// In assembly: the compiler's form of these carry chains spills the limbs to
// the stack between rounds, twice the cost. t0..t5 rotate through r8..r13: each
// round's reduction digit m is its low limb, whose register then holds the
// next round's top. The end takes T - p (as T + 2^256 - p) when T >= p, by
// conditional moves.
inline void mont(mp_limb* r, const mp_limb* x, const mp_limb* y) noexcept
{
    __asm__ volatile(
        "xorl %%r8d, %%r8d\n\t"
        "xorl %%r9d, %%r9d\n\t"
        "xorl %%r10d, %%r10d\n\t"
        "xorl %%r11d, %%r11d\n\t"
        "xorl %%r12d, %%r12d\n\t"
        "xorl %%r13d, %%r13d\n\t"
        "movq 0(%[b]), %%rdx\n\t"
        "xorl %%r13d, %%r13d\n\t"
        MP_MULX_ROW4("r8", "r9", "r10", "r11", "r12")
        "movl $0, %%eax\n\t"
        "adcxq %%rax, %%r12\n\t"
        "adoxq %%rax, %%r13\n\t"
        "adcxq %%rax, %%r13\n\t"
        "movq %%r8, %%rax\n\t"
        "shlq $32, %%rax\n\t"
        "movq %%r8, %%rbx\n\t"
        "shrq $32, %%rbx\n\t"
        "addq %%r8, %%r9\n\t"
        "adcq $0, %%r10\n\t"
        "adcq $0, %%r11\n\t"
        "adcq %%r8, %%r12\n\t"
        "adcq $0, %%r13\n\t"
        "subq %%rax, %%r9\n\t"
        "sbbq %%rbx, %%r10\n\t"
        "sbbq %%rax, %%r11\n\t"
        "sbbq %%rbx, %%r12\n\t"
        "sbbq $0, %%r13\n\t"
        "movq 8(%[b]), %%rdx\n\t"
        "xorl %%r8d, %%r8d\n\t"
        MP_MULX_ROW4("r9", "r10", "r11", "r12", "r13")
        "movl $0, %%eax\n\t"
        "adcxq %%rax, %%r13\n\t"
        "adoxq %%rax, %%r8\n\t"
        "adcxq %%rax, %%r8\n\t"
        "movq %%r9, %%rax\n\t"
        "shlq $32, %%rax\n\t"
        "movq %%r9, %%rbx\n\t"
        "shrq $32, %%rbx\n\t"
        "addq %%r9, %%r10\n\t"
        "adcq $0, %%r11\n\t"
        "adcq $0, %%r12\n\t"
        "adcq %%r9, %%r13\n\t"
        "adcq $0, %%r8\n\t"
        "subq %%rax, %%r10\n\t"
        "sbbq %%rbx, %%r11\n\t"
        "sbbq %%rax, %%r12\n\t"
        "sbbq %%rbx, %%r13\n\t"
        "sbbq $0, %%r8\n\t"
        "movq 16(%[b]), %%rdx\n\t"
        "xorl %%r9d, %%r9d\n\t"
        MP_MULX_ROW4("r10", "r11", "r12", "r13", "r8")
        "movl $0, %%eax\n\t"
        "adcxq %%rax, %%r8\n\t"
        "adoxq %%rax, %%r9\n\t"
        "adcxq %%rax, %%r9\n\t"
        "movq %%r10, %%rax\n\t"
        "shlq $32, %%rax\n\t"
        "movq %%r10, %%rbx\n\t"
        "shrq $32, %%rbx\n\t"
        "addq %%r10, %%r11\n\t"
        "adcq $0, %%r12\n\t"
        "adcq $0, %%r13\n\t"
        "adcq %%r10, %%r8\n\t"
        "adcq $0, %%r9\n\t"
        "subq %%rax, %%r11\n\t"
        "sbbq %%rbx, %%r12\n\t"
        "sbbq %%rax, %%r13\n\t"
        "sbbq %%rbx, %%r8\n\t"
        "sbbq $0, %%r9\n\t"
        "movq 24(%[b]), %%rdx\n\t"
        "xorl %%r10d, %%r10d\n\t"
        MP_MULX_ROW4("r11", "r12", "r13", "r8", "r9")
        "movl $0, %%eax\n\t"
        "adcxq %%rax, %%r9\n\t"
        "adoxq %%rax, %%r10\n\t"
        "adcxq %%rax, %%r10\n\t"
        "movq %%r11, %%rax\n\t"
        "shlq $32, %%rax\n\t"
        "movq %%r11, %%rbx\n\t"
        "shrq $32, %%rbx\n\t"
        "addq %%r11, %%r12\n\t"
        "adcq $0, %%r13\n\t"
        "adcq $0, %%r8\n\t"
        "adcq %%r11, %%r9\n\t"
        "adcq $0, %%r10\n\t"
        "subq %%rax, %%r12\n\t"
        "sbbq %%rbx, %%r13\n\t"
        "sbbq %%rax, %%r8\n\t"
        "sbbq %%rbx, %%r9\n\t"
        "sbbq $0, %%r10\n\t"
        "movq %%r12, %%rax\n\t"
        "movq %%r13, %%rbx\n\t"
        "movq %%r8, %%rcx\n\t"
        "movq %%r9, %%rdx\n\t"
        "movl $0xffffffff, %%r11d\n\t"
        "addq $1, %%rax\n\t"
        "adcq %%r11, %%rbx\n\t"
        "adcq $0, %%rcx\n\t"
        "movabsq $0x100000000, %%r11\n\t"
        "adcq %%r11, %%rdx\n\t"
        "adcq $0, %%r10\n\t"
        "testq %%r10, %%r10\n\t"
        "cmovnzq %%rax, %%r12\n\t"
        "cmovnzq %%rbx, %%r13\n\t"
        "cmovnzq %%rcx, %%r8\n\t"
        "cmovnzq %%rdx, %%r9\n\t"
        "movq %%r12, 0(%[r])\n\t"
        "movq %%r13, 8(%[r])\n\t"
        "movq %%r8, 16(%[r])\n\t"
        "movq %%r9, 24(%[r])\n\t"
        :
        : [r] "r"(r), [a] "r"(x), [b] "r"(y)
        : "rax", "rbx", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "cc", "memory");
}

}  // namespace

TARN_TARGET("bmi2,adx")
void sm2_field_mul_adx(mp_limb* r, const mp_limb* a, const mp_limb* b,
                       const ecp_field_ctx*) noexcept
{
    mont(r, a, b);
}

TARN_TARGET("bmi2,adx")
void sm2_field_sqr_adx(mp_limb* r, const mp_limb* a, const ecp_field_ctx*) noexcept
{
    mont(r, a, a);
}

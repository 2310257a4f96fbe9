// The MULX/ADX multiply of GF(2^448 - 2^224 - 1) on seven 64-bit limbs, as a
// static inline function for the files of that row: the instructions are
// written in assembly, so callers need no target attribute, and they run only
// where the row is chosen (BMI2 and ADX present). The 896-bit product is
// reduced by the 64-bit row's steps, so the words equal that row's.
#pragma once

#include "crypto/ecx/fe448_x64_internal.h"
#include "crypto/mp/mulx_internal.h"

// One row of seven products per limb of b: low halves on the CF chain
// (ADCX), high halves on the OF chain (ADOX), eight accumulators rolling.
static inline void fe448_mul_mulx_inline(fe448* out, const fe448* a, const fe448* b) noexcept
{
    // Takes the whole 896-bit product, so out stays untouched until a and b have been read for the
    // last time and may be either of them. The assembly fills t through a pointer and lists no
    // outputs; the "memory" clobber is what tells the compiler that t changes and that a and b
    // must be in memory beforehand.
    uint64_t t[14];
    // MULX takes one factor from rdx, so each row first loads its limb of b there. Row 0 leaves
    // limbs 0 to 7 in r8 to r15. Each later row reuses the register whose limb was just stored as
    // its new top limb: r8 goes to t[0], is zeroed and becomes limb 8. The store must precede the
    // XOR, and the XOR must come right before the row because it also clears CF and OF for the two
    // chains. After the last row r14, r15 and r8 to r13 hold limbs 6 to 13. The clobbers leave few
    // registers for the three pointers, so another one may not fit.
    __asm__ volatile(
        "movq 0(%[b]), %%rdx\n\t"
        "mulxq 0(%[a]), %%r8, %%r9\n\t"
        MP_MULX_MUL_ADD("addq", "8(%[a])", "r9", "r10")
        MP_MULX_MUL_ADD("adcq", "16(%[a])", "r10", "r11")
        MP_MULX_MUL_ADD("adcq", "24(%[a])", "r11", "r12")
        MP_MULX_MUL_ADD("adcq", "32(%[a])", "r12", "r13")
        MP_MULX_MUL_ADD("adcq", "40(%[a])", "r13", "r14")
        MP_MULX_MUL_ADD("adcq", "48(%[a])", "r14", "r15")
        "adcq $0, %%r15\n\t"
        "movq %%r8, 0(%[t])\n\t"
        "movq 8(%[b]), %%rdx\n\t"
        "xorl %%r8d, %%r8d\n\t"
        MP_MULX_ROW7("r9", "r10", "r11", "r12", "r13", "r14", "r15", "r8")
        "adcq $0, %%r8\n\t"
        "movq %%r9, 8(%[t])\n\t"
        "movq 16(%[b]), %%rdx\n\t"
        "xorl %%r9d, %%r9d\n\t"
        MP_MULX_ROW7("r10", "r11", "r12", "r13", "r14", "r15", "r8", "r9")
        "adcq $0, %%r9\n\t"
        "movq %%r10, 16(%[t])\n\t"
        "movq 24(%[b]), %%rdx\n\t"
        "xorl %%r10d, %%r10d\n\t"
        MP_MULX_ROW7("r11", "r12", "r13", "r14", "r15", "r8", "r9", "r10")
        "adcq $0, %%r10\n\t"
        "movq %%r11, 24(%[t])\n\t"
        "movq 32(%[b]), %%rdx\n\t"
        "xorl %%r11d, %%r11d\n\t"
        MP_MULX_ROW7("r12", "r13", "r14", "r15", "r8", "r9", "r10", "r11")
        "adcq $0, %%r11\n\t"
        "movq %%r12, 32(%[t])\n\t"
        "movq 40(%[b]), %%rdx\n\t"
        "xorl %%r12d, %%r12d\n\t"
        MP_MULX_ROW7("r13", "r14", "r15", "r8", "r9", "r10", "r11", "r12")
        "adcq $0, %%r12\n\t"
        "movq %%r13, 40(%[t])\n\t"
        "movq 48(%[b]), %%rdx\n\t"
        "xorl %%r13d, %%r13d\n\t"
        MP_MULX_ROW7("r14", "r15", "r8", "r9", "r10", "r11", "r12", "r13")
        "adcq $0, %%r13\n\t"
        "movq %%r14, 48(%[t])\n\t"
        "movq %%r15, 56(%[t])\n\t"
        "movq %%r8, 64(%[t])\n\t"
        "movq %%r9, 72(%[t])\n\t"
        "movq %%r10, 80(%[t])\n\t"
        "movq %%r11, 88(%[t])\n\t"
        "movq %%r12, 96(%[t])\n\t"
        "movq %%r13, 104(%[t])\n\t"
        :
        : [a] "r"(a->v), [b] "r"(b->v), [t] "r"(t)
        : "rax", "rbx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc",
          "memory");
    // The product splits at limb 7 (2^448) and again in the middle of limb 10 (2^672), which is
    // why the reduction shifts by 32 bits. For a product of 2^672, t[10] is 2^32, so H1 = 0 and H2
    // = 1, and the result is 1 + 2 * 2^224. The result is below 2^448 but can be p or more.
    fe448_reduce_x64(out, t);
}

// The square: the 21 cross products a_i a_j (i < j) once, by rows on the two
// carry chains, each column stored when no later row reaches it; then one
// pass doubles them (CF chain) and adds the squares a_i^2 (OF chain). The
// reduction is the 64-bit row's, so the words equal fe448_sqr_x64's.
static inline void fe448_sqr_mulx_inline(fe448* out, const fe448* a) noexcept
{
    // Cross products reach only limbs 1 to 12: the lowest is a_0 a_1 in column 1, the highest a_5
    // a_6 in column 11 with its high half in 12. Limbs 0 and 13 are set to zero in the assembly so
    // that the last pass can treat t as seven pairs, and limb 13 can take the carry from doubling
    // limb 12.
    uint64_t t[14];
    // Row i starts at column 2i + 1, so each row settles two more columns, which are stored before
    // their registers are reused. The XOR of eax before the last pass clears CF and OF, and both
    // chains then run unbroken through all seven pairs: MOV and MULX leave the flags alone,
    // whereas an ADD or INC placed between them would corrupt the carries. With a_0 = 3, a_1 = 2
    // and the rest zero, the rows give t[1] = 6; doubling makes it 12, and the squares put 9 in
    // t[0] and 4 in t[2]. No carry is left at the end, since the square is below 2^896.
    __asm__ volatile(
        "movq 0(%[a]), %%rdx\n\t"
        "mulxq 8(%[a]), %%r8, %%r9\n\t"
        MP_MULX_MUL_ADD("addq", "16(%[a])", "r9", "r10")
        MP_MULX_MUL_ADD("adcq", "24(%[a])", "r10", "r11")
        MP_MULX_MUL_ADD("adcq", "32(%[a])", "r11", "r12")
        MP_MULX_MUL_ADD("adcq", "40(%[a])", "r12", "r13")
        MP_MULX_MUL_ADD("adcq", "48(%[a])", "r13", "r14")
        "adcq $0, %%r14\n\t"
        "movq %%r8, 8(%[t])\n\t"
        "movq %%r9, 16(%[t])\n\t"
        "movq 8(%[a]), %%rdx\n\t"
        "xorl %%r15d, %%r15d\n\t"
        MP_MULX_MAC("16(%[a])", "r10", "r11")
        MP_MULX_MAC("24(%[a])", "r11", "r12")
        MP_MULX_MAC("32(%[a])", "r12", "r13")
        MP_MULX_MAC("40(%[a])", "r13", "r14")
        MP_MULX_MAC("48(%[a])", "r14", "r15")
        "adcq $0, %%r15\n\t"
        "movq %%r10, 24(%[t])\n\t"
        "movq %%r11, 32(%[t])\n\t"
        "movq 16(%[a]), %%rdx\n\t"
        "xorl %%ecx, %%ecx\n\t"
        MP_MULX_MAC("24(%[a])", "r12", "r13")
        MP_MULX_MAC("32(%[a])", "r13", "r14")
        MP_MULX_MAC("40(%[a])", "r14", "r15")
        MP_MULX_MAC("48(%[a])", "r15", "rcx")
        "adcq $0, %%rcx\n\t"
        "movq %%r12, 40(%[t])\n\t"
        "movq %%r13, 48(%[t])\n\t"
        "movq 24(%[a]), %%rdx\n\t"
        "xorl %%r8d, %%r8d\n\t"
        MP_MULX_MAC("32(%[a])", "r14", "r15")
        MP_MULX_MAC("40(%[a])", "r15", "rcx")
        MP_MULX_MAC("48(%[a])", "rcx", "r8")
        "adcq $0, %%r8\n\t"
        "movq %%r14, 56(%[t])\n\t"
        "movq %%r15, 64(%[t])\n\t"
        "movq 32(%[a]), %%rdx\n\t"
        "xorl %%r9d, %%r9d\n\t"
        MP_MULX_MAC("40(%[a])", "rcx", "r8")
        MP_MULX_MAC("48(%[a])", "r8", "r9")
        "adcq $0, %%r9\n\t"
        "movq %%rcx, 72(%[t])\n\t"
        "movq %%r8, 80(%[t])\n\t"
        "movq 40(%[a]), %%rdx\n\t"
        "xorl %%r10d, %%r10d\n\t"
        MP_MULX_MAC("48(%[a])", "r9", "r10")
        "adcq $0, %%r10\n\t"
        "movq %%r9, 88(%[t])\n\t"
        "movq %%r10, 96(%[t])\n\t"
        "xorl %%eax, %%eax\n\t"
        "movq %%rax, 0(%[t])\n\t"
        "movq %%rax, 104(%[t])\n\t"
        "movq 0(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %%rax, %%rbx\n\t"
        "movq 0(%[t]), %%r8\n\t"
        "movq 8(%[t]), %%r9\n\t"
        "adcxq %%r8, %%r8\n\t"
        "adoxq %%rax, %%r8\n\t"
        "adcxq %%r9, %%r9\n\t"
        "adoxq %%rbx, %%r9\n\t"
        "movq %%r8, 0(%[t])\n\t"
        "movq %%r9, 8(%[t])\n\t"
        "movq 8(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %%rax, %%rbx\n\t"
        "movq 16(%[t]), %%r8\n\t"
        "movq 24(%[t]), %%r9\n\t"
        "adcxq %%r8, %%r8\n\t"
        "adoxq %%rax, %%r8\n\t"
        "adcxq %%r9, %%r9\n\t"
        "adoxq %%rbx, %%r9\n\t"
        "movq %%r8, 16(%[t])\n\t"
        "movq %%r9, 24(%[t])\n\t"
        "movq 16(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %%rax, %%rbx\n\t"
        "movq 32(%[t]), %%r8\n\t"
        "movq 40(%[t]), %%r9\n\t"
        "adcxq %%r8, %%r8\n\t"
        "adoxq %%rax, %%r8\n\t"
        "adcxq %%r9, %%r9\n\t"
        "adoxq %%rbx, %%r9\n\t"
        "movq %%r8, 32(%[t])\n\t"
        "movq %%r9, 40(%[t])\n\t"
        "movq 24(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %%rax, %%rbx\n\t"
        "movq 48(%[t]), %%r8\n\t"
        "movq 56(%[t]), %%r9\n\t"
        "adcxq %%r8, %%r8\n\t"
        "adoxq %%rax, %%r8\n\t"
        "adcxq %%r9, %%r9\n\t"
        "adoxq %%rbx, %%r9\n\t"
        "movq %%r8, 48(%[t])\n\t"
        "movq %%r9, 56(%[t])\n\t"
        "movq 32(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %%rax, %%rbx\n\t"
        "movq 64(%[t]), %%r8\n\t"
        "movq 72(%[t]), %%r9\n\t"
        "adcxq %%r8, %%r8\n\t"
        "adoxq %%rax, %%r8\n\t"
        "adcxq %%r9, %%r9\n\t"
        "adoxq %%rbx, %%r9\n\t"
        "movq %%r8, 64(%[t])\n\t"
        "movq %%r9, 72(%[t])\n\t"
        "movq 40(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %%rax, %%rbx\n\t"
        "movq 80(%[t]), %%r8\n\t"
        "movq 88(%[t]), %%r9\n\t"
        "adcxq %%r8, %%r8\n\t"
        "adoxq %%rax, %%r8\n\t"
        "adcxq %%r9, %%r9\n\t"
        "adoxq %%rbx, %%r9\n\t"
        "movq %%r8, 80(%[t])\n\t"
        "movq %%r9, 88(%[t])\n\t"
        "movq 48(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %%rax, %%rbx\n\t"
        "movq 96(%[t]), %%r8\n\t"
        "movq 104(%[t]), %%r9\n\t"
        "adcxq %%r8, %%r8\n\t"
        "adoxq %%rax, %%r8\n\t"
        "adcxq %%r9, %%r9\n\t"
        "adoxq %%rbx, %%r9\n\t"
        "movq %%r8, 96(%[t])\n\t"
        "movq %%r9, 104(%[t])\n\t"
        :
        : [a] "r"(a->v), [t] "r"(t)
        : "rax", "rbx", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc",
          "memory");
    // out is first written here, so it may be a. For a = 2^224, limb 3 is 2^32 and its square
    // lands as t[7] = 1, which is 2^448; the reduction turns it into 2^224 + 1.
    fe448_reduce_x64(out, t);
}

// Pieces of x86-64 inline assembly for products on 64-bit limbs with MULX
// (BMI2) and the two carry chains of ADCX and ADOX (ADX), shared by the
// field multiplies of the prime curves and of the Edwards curves. They are
// string pieces for an __asm__ statement: the caller names the operand
// pointer %[a], holds the multiplier in rdx, clobbers rax and rbx, and runs
// the statement only where BMI2 and ADX are present. Register arguments are
// names without the %% ("r8").
#pragma once

// MP_MULX_MAC: rdx * src added in two halves: the low one into lo on the CF
// chain (ADCX), the high one into hi on the OF chain (ADOX).
#define MP_MULX_MAC(src, lo, hi)                                                                 \
    "mulxq " src ", %%rax, %%rbx\n\t"                                                            \
    "adcxq %%rax, %%" lo "\n\t"                                                                  \
    "adoxq %%rbx, %%" hi "\n\t"

// MP_MULX_ROW4, MP_MULX_ROW6, MP_MULX_ROW7: rdx times the first 4, 6 or 7
// limbs of %[a] added into L0 .. Ln, each limb's low half into its own word
// and its high half into the next.
#define MP_MULX_ROW4(L0, L1, L2, L3, L4)                                                         \
    MP_MULX_MAC("0(%[a])", L0, L1)                                                               \
    MP_MULX_MAC("8(%[a])", L1, L2)                                                               \
    MP_MULX_MAC("16(%[a])", L2, L3)                                                              \
    MP_MULX_MAC("24(%[a])", L3, L4)
#define MP_MULX_ROW6(L0, L1, L2, L3, L4, L5, L6)                                                 \
    MP_MULX_ROW4(L0, L1, L2, L3, L4)                                                             \
    MP_MULX_MAC("32(%[a])", L4, L5)                                                              \
    MP_MULX_MAC("40(%[a])", L5, L6)
#define MP_MULX_ROW7(L0, L1, L2, L3, L4, L5, L6, L7)                                             \
    MP_MULX_ROW6(L0, L1, L2, L3, L4, L5, L6)                                                     \
    MP_MULX_MAC("48(%[a])", L6, L7)

// MP_MULX_MUL_ADD: the next product of a row that starts from nothing:
// rdx * src into rax (low) and hi, then rax added into prev with `op`
// ("addq" for the row's second product, "adcq" after it).
#define MP_MULX_MUL_ADD(op, src, prev, hi)                                                       \
    "mulxq " src ", %%rax, %%" hi "\n\t"                                                         \
    op " %%rax, %%" prev "\n\t"

// Clearing the vector registers a kernel leaves key or keystream words in,
// before it returns. Macros, so each expands inside its kernel, under that
// kernel's target: legacy-SSE code clears xmm0-15 with PXOR (VZEROALL is
// VEX), AVX code with VZEROALL, and AVX-512 code also zmm16-31, which
// VZEROALL leaves alone.
#pragma once

#define TARN_XMM0_15_CLOBBERS                                                                  \
    "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",   \
        "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"

#define TARN_WIPE_XMM()                                                                        \
    __asm__ __volatile__("pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\t"                      \
                         "pxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"                      \
                         "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"                      \
                         "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"                      \
                         "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\t"                      \
                         "pxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"                  \
                         "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\t"                  \
                         "pxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15"                      \
                         :                                                                     \
                         :                                                                     \
                         : TARN_XMM0_15_CLOBBERS)

#define TARN_WIPE_YMM() __asm__ __volatile__("vzeroall" : : : TARN_XMM0_15_CLOBBERS)

// zmm16-31 after VZEROALL; w is "x" for the 128-bit EVEX form (AVX-512VL),
// "z" for the 512-bit one (AVX-512F without VL, Xeon Phi). Either zeroes the
// whole register.
#define TARN_WIPE_HIGH_PAIR(w, a, b)                                                           \
    "vpxord %%" w "mm" #a ", %%" w "mm" #a ", %%" w "mm" #a "\n\t"                             \
    "vpxord %%" w "mm" #b ", %%" w "mm" #b ", %%" w "mm" #b "\n\t"
#define TARN_WIPE_HIGH(w)                                                                      \
    __asm__ __volatile__("vzeroall\n\t" TARN_WIPE_HIGH_PAIR(w, 16, 17)                         \
                             TARN_WIPE_HIGH_PAIR(w, 18, 19) TARN_WIPE_HIGH_PAIR(w, 20, 21)     \
                                 TARN_WIPE_HIGH_PAIR(w, 22, 23) TARN_WIPE_HIGH_PAIR(w, 24, 25) \
                                     TARN_WIPE_HIGH_PAIR(w, 26, 27)                            \
                                         TARN_WIPE_HIGH_PAIR(w, 28, 29)                        \
                                             TARN_WIPE_HIGH_PAIR(w, 30, 31)                    \
                         :                                                                     \
                         :                                                                     \
                         : TARN_XMM0_15_CLOBBERS, "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", \
                           "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27",      \
                           "xmm28", "xmm29", "xmm30", "xmm31")

#define TARN_WIPE_ZMM() TARN_WIPE_HIGH("x")
#define TARN_WIPE_ZMM_512() TARN_WIPE_HIGH("z")

// The mask registers: the C library's EVEX compares and scans leave their
// byte masks in them. KXORW (AVX-512F) zeroes the whole register.
#define TARN_WIPE_MASKS()                                                                      \
    __asm__ __volatile__("kxorw %%k0, %%k0, %%k0\n\tkxorw %%k1, %%k1, %%k1\n\t"                \
                         "kxorw %%k2, %%k2, %%k2\n\tkxorw %%k3, %%k3, %%k3\n\t"                \
                         "kxorw %%k4, %%k4, %%k4\n\tkxorw %%k5, %%k5, %%k5\n\t"                \
                         "kxorw %%k6, %%k6, %%k6\n\tkxorw %%k7, %%k7, %%k7"                    \
                         :                                                                     \
                         :                                                                     \
                         : "k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7")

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

#define TARN_WIPE_ZMM()                                                                        \
    __asm__ __volatile__("vzeroall\n\t"                                                        \
                         "vpxord %%xmm16, %%xmm16, %%xmm16\n\tvpxord %%xmm17, %%xmm17, %%xmm17\n\t" \
                         "vpxord %%xmm18, %%xmm18, %%xmm18\n\tvpxord %%xmm19, %%xmm19, %%xmm19\n\t" \
                         "vpxord %%xmm20, %%xmm20, %%xmm20\n\tvpxord %%xmm21, %%xmm21, %%xmm21\n\t" \
                         "vpxord %%xmm22, %%xmm22, %%xmm22\n\tvpxord %%xmm23, %%xmm23, %%xmm23\n\t" \
                         "vpxord %%xmm24, %%xmm24, %%xmm24\n\tvpxord %%xmm25, %%xmm25, %%xmm25\n\t" \
                         "vpxord %%xmm26, %%xmm26, %%xmm26\n\tvpxord %%xmm27, %%xmm27, %%xmm27\n\t" \
                         "vpxord %%xmm28, %%xmm28, %%xmm28\n\tvpxord %%xmm29, %%xmm29, %%xmm29\n\t" \
                         "vpxord %%xmm30, %%xmm30, %%xmm30\n\tvpxord %%xmm31, %%xmm31, %%xmm31"     \
                         :                                                                     \
                         :                                                                     \
                         : TARN_XMM0_15_CLOBBERS, "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", \
                           "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27",      \
                           "xmm28", "xmm29", "xmm30", "xmm31")

// zmm16-31 through the 512-bit form, for AVX-512F without VL (Xeon Phi),
// where the 128-bit EVEX forms do not exist.
#define TARN_WIPE_ZMM_512()                                                                    \
    __asm__ __volatile__("vzeroall\n\t"                                                        \
                         "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t" \
                         "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t" \
                         "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t" \
                         "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t" \
                         "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t" \
                         "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t" \
                         "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t" \
                         "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31"     \
                         :                                                                     \
                         :                                                                     \
                         : TARN_XMM0_15_CLOBBERS, "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", \
                           "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27",      \
                           "xmm28", "xmm29", "xmm30", "xmm31")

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

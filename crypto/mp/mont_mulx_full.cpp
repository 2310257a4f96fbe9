// Montgomery product and squaring on exactly 16, 24, 32, 48 or 64 64-bit
// words (the RSA-2048, 3072 and 4096 CRT halves; 3072- and 4096-bit moduli)
// with MULX (BMI2) and the ADCX/ADOX carry chains (ADX), the sums kept in
// registers.
//
// Every part runs in groups of eight multiplier words. A group sweeps the
// long operand one word at a time; each step adds that word times the eight
// multipliers into a window of nine registers holding the nine columns the
// step touches: the low halves on the CF chain, the high halves on the OF
// chain. After the step the bottom column is complete: it is added with a
// carry word to what memory holds there and stored, and its register
// becomes the window's new top. Memory sees one load and one store per
// column per group instead of one per product.
//
// A product a * b runs N / 8 groups over a (multipliers: eight words of b),
// a square its cross products in groups of eight rows (each group a
// triangle, then full steps; from 32 words one copy of the code serves every
// group), doubled with the squares added. The reduction also runs in
// groups: eight quotient words are made one by one in the window, then the
// sweep adds the rest of m times them.
//
// Why a window of nine words never overflows: after a step over word k the
// window holds floor(S / 2^(64k)) where S is the sum of words 0 .. k of the
// swept operand times the eight multipliers (plus, in the reduction, the
// eight words loaded at the group's start): S <= (2^(64(k+1)) - 1)(2^512 - 1)
// + 2^512 - 1 = 2^(64(k+1)) (2^512 - 1), so the window is below 2^576. In
// a triangle step k of the squaring, S is a sum of a[j] * (a below j) 2^(64j)
// over j <= k, below 2^(64(2k+1)), so the column 2k closing the step cannot
// carry either. The carry word out of the stored columns is a mask (0 or
// all ones); the reduction's last eight columns add the carry of the
// previous group's last eight columns on the OF chain (0, 1 or 2, as it
// belongs to this group's first such column), so no carry ripples through
// memory.
//
// Registers: rdx the step's multiplier, rax and rcx a product's halves, r15
// the carry mask, rsi and rdi the two array pointers, the window rbx, rbp,
// r8 .. r14. rbp is kept in xmm0 while the window runs; xmm1 holds k0, xmm2
// the carry between groups, xmm3 the end of the group loop.
//
// Constant time: straight-line code and loops over public counts; the final
// subtraction is a masked select, the lazy forms' one subtracts m times the
// carry bit.
#include "crypto/mp/internal.h"
#include "crypto/runtime/ct.h"

#include <string.h>

namespace {

// The window in each of its nine rotations: Wj starts at column j mod 9.
#define W0 rbx, rbp, r8, r9, r10, r11, r12, r13, r14
#define W1 rbp, r8, r9, r10, r11, r12, r13, r14, rbx
#define W2 r8, r9, r10, r11, r12, r13, r14, rbx, rbp
#define W3 r9, r10, r11, r12, r13, r14, rbx, rbp, r8
#define W4 r10, r11, r12, r13, r14, rbx, rbp, r8, r9
#define W5 r11, r12, r13, r14, rbx, rbp, r8, r9, r10
#define W6 r12, r13, r14, rbx, rbp, r8, r9, r10, r11
#define W7 r13, r14, rbx, rbp, r8, r9, r10, r11, r12
#define W8 r14, rbx, rbp, r8, r9, r10, r11, r12, r13
#define CALL(m, ...) m(__VA_ARGS__)

// rdx * src: the low half into wl on the CF chain, the high half into wh on
// the OF chain.
#define MAC(src, wl, wh)                                                                         \
    "mulxq " src ", %%rax, %%rcx\n\t"                                                            \
    "adcxq %%rax, %%" #wl "\n\t"                                                                 \
    "adoxq %%rcx, %%" #wh "\n\t"

// rdx times the eight words at B(%R) into the window w0 .. w8.
#define MAC8(B, R, w0, w1, w2, w3, w4, w5, w6, w7, w8)                                          \
    MAC(B "0(%%" R ")", w0, w1) MAC(B "8(%%" R ")", w1, w2) MAC(B "16(%%" R ")", w2, w3)         \
    MAC(B "24(%%" R ")", w3, w4) MAC(B "32(%%" R ")", w4, w5) MAC(B "40(%%" R ")", w5, w6)       \
    MAC(B "48(%%" R ")", w6, w7) MAC(B "56(%%" R ")", w7, w8)

// A full step: w8 starts from zero (the xor also clears CF and OF), rdx =
// the word at SRC, then the eight products; the last carry closes in w8.
#define STEP(B, R, SRC, w0, w1, w2, w3, w4, w5, w6, w7, w8)                                     \
    "xorq %%" #w8 ", %%" #w8 "\n\t"                                                              \
    "movq " SRC ", %%rdx\n\t" MAC8(B, R, w0, w1, w2, w3, w4, w5, w6, w7, w8)                     \
    "adcq $0, %%" #w8 "\n\t"

// The bottom column w plus the word at D plus the carry mask, stored at D.
#define EMIT(D, w)                                                                               \
    "addq %%r15, %%r15\n\t"                                                                      \
    "adcq " D ", %%" #w "\n\t"                                                                   \
    "sbbq %%r15, %%r15\n\t"                                                                      \
    "movq %%" #w ", " D "\n\t"

// Eight columns w0 .. w7 plus the carry, stored from D on (columns nothing
// has written yet); no carry leaves the last one.
#define FLUSH_1(D, j, w) "adcq $0, %%" #w "\n\t" "movq %%" #w ", " D "+8*" #j "(%%rsi)\n\t"
#define FLUSH_(D, w0, w1, w2, w3, w4, w5, w6, w7, w8)                                            \
    "addq %%r15, %%r15\n\t" FLUSH_1(D, 0, w0) FLUSH_1(D, 1, w1) FLUSH_1(D, 2, w2)                \
    FLUSH_1(D, 3, w3) FLUSH_1(D, 4, w4) FLUSH_1(D, 5, w5) FLUSH_1(D, 6, w6) FLUSH_1(D, 7, w7)

// Save rbp (the window uses it) and restore it.
#define ENTER "movq %%rbp, %%xmm0\n\t"
#define LEAVE "movq %%xmm0, %%rbp\n\t"
#define CLOBBERS                                                                                 \
    "rax", "rbx", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "xmm0",     \
        "xmm1", "xmm2", "xmm3", "cc", "memory"

// Step lists: STEPS8_c the steps c .. c + 7, each S(P, j, rotation of
// column j); SA_k the steps 0 .. k, SB_k the steps 8 .. k.
#define STEPS8_0(S, P)                                                                           \
    S(P, 0, W0) S(P, 1, W1) S(P, 2, W2) S(P, 3, W3)                                              \
    S(P, 4, W4) S(P, 5, W5) S(P, 6, W6) S(P, 7, W7)
#define STEPS8_8(S, P)                                                                           \
    S(P, 8, W8) S(P, 9, W0) S(P, 10, W1) S(P, 11, W2)                                            \
    S(P, 12, W3) S(P, 13, W4) S(P, 14, W5) S(P, 15, W6)
#define STEPS8_16(S, P)                                                                          \
    S(P, 16, W7) S(P, 17, W8) S(P, 18, W0) S(P, 19, W1)                                          \
    S(P, 20, W2) S(P, 21, W3) S(P, 22, W4) S(P, 23, W5)
#define STEPS8_24(S, P)                                                                          \
    S(P, 24, W6) S(P, 25, W7) S(P, 26, W8) S(P, 27, W0)                                          \
    S(P, 28, W1) S(P, 29, W2) S(P, 30, W3) S(P, 31, W4)
#define STEPS8_32(S, P)                                                                          \
    S(P, 32, W5) S(P, 33, W6) S(P, 34, W7) S(P, 35, W8)                                          \
    S(P, 36, W0) S(P, 37, W1) S(P, 38, W2) S(P, 39, W3)
#define STEPS8_40(S, P)                                                                          \
    S(P, 40, W4) S(P, 41, W5) S(P, 42, W6) S(P, 43, W7)                                          \
    S(P, 44, W8) S(P, 45, W0) S(P, 46, W1) S(P, 47, W2)
#define STEPS8_48(S, P)                                                                          \
    S(P, 48, W3) S(P, 49, W4) S(P, 50, W5) S(P, 51, W6)                                          \
    S(P, 52, W7) S(P, 53, W8) S(P, 54, W0) S(P, 55, W1)
#define STEPS8_56(S, P)                                                                          \
    S(P, 56, W2) S(P, 57, W3) S(P, 58, W4) S(P, 59, W5)                                          \
    S(P, 60, W6) S(P, 61, W7) S(P, 62, W8) S(P, 63, W0)
#define SB_15(S, P) STEPS8_8(S, P)
#define SB_23(S, P) SB_15(S, P) STEPS8_16(S, P)
#define SB_31(S, P) SB_23(S, P) STEPS8_24(S, P)
#define SB_47(S, P) SB_31(S, P) STEPS8_32(S, P) STEPS8_40(S, P)
#define SB_63(S, P) SB_47(S, P) STEPS8_48(S, P) STEPS8_56(S, P)
#define SA_15(S, P) STEPS8_0(S, P) SB_15(S, P)
#define SA_23(S, P) STEPS8_0(S, P) SB_23(S, P)
#define SA_31(S, P) STEPS8_0(S, P) SB_31(S, P)

// ---------------------------------------------------------------------------
// The product t[0 .. 2N) = a * b. rsi = t + 8g words for group g, the copy
// of b at t[2N + 8 ..) (so its group's eight words sit at a fixed offset
// from rsi), rdi = a. Group 0 writes columns nothing has written yet, so it
// stores them plainly; a later group starts its window from the eight
// columns the group before left there, which it then stores plainly too,
// and adds with the carry mask only the columns above them. The window's
// bound holds as in the reduction, which also starts from eight loaded words.
#define PSTEP(N, k, W) CALL(PSTEP_, N, k, W)
#define PSTEP_(N, k, w0, w1, w2, w3, w4, w5, w6, w7, w8)                                         \
    STEP("8*2*" #N "+64+", "rsi", "8*" #k "(%%rdi)", w0, w1, w2, w3, w4, w5, w6, w7, w8)         \
    EMIT("8*" #k "(%%rsi)", w0)
#define PSTORE(N, k, W) CALL(PSTORE_, N, k, W)
#define PSTORE_(N, k, w0, w1, w2, w3, w4, w5, w6, w7, w8)                                        \
    STEP("8*2*" #N "+64+", "rsi", "8*" #k "(%%rdi)", w0, w1, w2, w3, w4, w5, w6, w7, w8)         \
    "movq %%" #w0 ", 8*" #k "(%%rsi)\n\t"
#define PFLUSH(N, W) CALL(FLUSH_, "8*" #N, W)

#define PRODUCT(N)                                                                               \
    TARN_TARGET("bmi2,adx")                                                                      \
    void product_##N(uint64_t* t, const uint64_t* a, const uint64_t* b) noexcept                 \
    {                                                                                            \
        memcpy(t + 2 * N + 8, b, N * sizeof(uint64_t));                                          \
        __asm__ volatile(ENTER "leaq 8*" #N "(%%rsi), %%rax\n\t"                                 \
                               "movq %%rax, %%xmm3\n\t"                                          \
                               "xorq %%r15, %%r15\n\t"                                           \
                               "xorq %%rbx, %%rbx\n\t"                                           \
                               "xorq %%rbp, %%rbp\n\t"                                           \
                               "xorq %%r8, %%r8\n\t"                                             \
                               "xorq %%r9, %%r9\n\t"                                             \
                               "xorq %%r10, %%r10\n\t"                                           \
                               "xorq %%r11, %%r11\n\t"                                           \
                               "xorq %%r12, %%r12\n\t"                                           \
                               "xorq %%r13, %%r13\n\t" SA_##N##_PLAIN(N) PFLUSH(N, W_##N)        \
                               "addq $64, %%rsi\n"                                              \
                               "1:\n\t"                                                          \
                               "movq 0(%%rsi), %%rbx\n\t"                                         \
                               "movq 8(%%rsi), %%rbp\n\t"                                         \
                               "movq 16(%%rsi), %%r8\n\t"                                         \
                               "movq 24(%%rsi), %%r9\n\t"                                         \
                               "movq 32(%%rsi), %%r10\n\t"                                        \
                               "movq 40(%%rsi), %%r11\n\t"                                        \
                               "movq 48(%%rsi), %%r12\n\t"                                        \
                               "movq 56(%%rsi), %%r13\n\t"                                        \
                               "xorq %%r15, %%r15\n\t" STEPS8_0(PSTORE, N) SB_##N##_ADD(N)       \
                                   PFLUSH(N, W_##N)                                              \
                               "addq $64, %%rsi\n\t"                                             \
                               "movq %%xmm3, %%rax\n\t"                                          \
                               "cmpq %%rax, %%rsi\n\t"                                           \
                               "jne 1b\n\t" LEAVE                                                \
                         : "+S"(t), "+D"(a)                                                      \
                         :                                                                       \
                         : CLOBBERS);                                                            \
    }
#define SA_16_PLAIN(N) SA_15(PSTORE, N)
#define SA_24_PLAIN(N) SA_23(PSTORE, N)
#define SA_32_PLAIN(N) SA_31(PSTORE, N)
#define SB_16_ADD(N) SB_15(PSTEP, N)
#define SB_24_ADD(N) SB_23(PSTEP, N)
#define SB_32_ADD(N) SB_31(PSTEP, N)
#define W_16 W7
#define W_24 W6
#define W_32 W5

PRODUCT(16)
PRODUCT(24)
PRODUCT(32)

// ---------------------------------------------------------------------------
// The cross products a[i] a[j], i < j, into t[1 .. 2N), one asm statement
// per group of rows P .. P + 7: column c of the group is word 2P + c; rdi =
// a, rsi = t. Each group's last eight columns are the first writes there.
// Group 0 is the first to write its columns: a plain store, no carry.
#define CEMIT(P, k, w) CEMIT_##P(P, k, w)
#define CEMIT_0(P, k, w) "movq %%" #w ", 8*" #k "(%%rsi)\n\t"
#define CEMIT_8(P, k, w) EMIT("16*" #P "+8*" #k "(%%rsi)", w)
#define CEMIT_16 CEMIT_8
#define CEMIT_24 CEMIT_8
#define CSTEP(P, k, W) CALL(CSTEP_, P, k, W)
#define CSTEP_(P, k, w0, w1, w2, w3, w4, w5, w6, w7, w8)                                         \
    STEP("8*" #P "+", "rdi", "8*" #P "+8*" #k "(%%rdi)", w0, w1, w2, w3, w4, w5, w6, w7, w8)     \
    CEMIT(P, k, w0)
#define CFLUSH(N, P, W) CALL(FLUSH_, "8*" #N "+8*" #P, W)

// Triangle step k (1 .. 7): a[P + k] times a[P .. P + k), the top of the
// window zeroed for later steps, the last carry closing in column 2k.
#define TMAC(P, s, wl, wh) MAC("8*" #P "+8*" #s "(%%rdi)", wl, wh)
#define TLOAD(P, k, w8) "xorq %%" #w8 ", %%" #w8 "\n\t" "movq 8*" #P "+8*" #k "(%%rdi), %%rdx\n\t"
#define TCLOSE(w) "adcq $0, %%" #w "\n\t"
#define TRI1(P, E, w0, w1, w2, w3, w4, w5, w6, w7, w8)                                           \
    TLOAD(P, 1, w8) TMAC(P, 0, w0, w1) TCLOSE(w1) E(P, 1, w0)
#define TRI2(P, E, w0, w1, w2, w3, w4, w5, w6, w7, w8)                                           \
    TLOAD(P, 2, w8) TMAC(P, 0, w0, w1) TMAC(P, 1, w1, w2) TCLOSE(w2) E(P, 2, w0)
#define TRI3(P, E, w0, w1, w2, w3, w4, w5, w6, w7, w8)                                           \
    TLOAD(P, 3, w8) TMAC(P, 0, w0, w1) TMAC(P, 1, w1, w2) TMAC(P, 2, w2, w3) TCLOSE(w3)          \
    E(P, 3, w0)
#define TRI4(P, E, w0, w1, w2, w3, w4, w5, w6, w7, w8)                                           \
    TLOAD(P, 4, w8) TMAC(P, 0, w0, w1) TMAC(P, 1, w1, w2) TMAC(P, 2, w2, w3) TMAC(P, 3, w3, w4)  \
    TCLOSE(w4) E(P, 4, w0)
#define TRI5(P, E, w0, w1, w2, w3, w4, w5, w6, w7, w8)                                           \
    TLOAD(P, 5, w8) TMAC(P, 0, w0, w1) TMAC(P, 1, w1, w2) TMAC(P, 2, w2, w3) TMAC(P, 3, w3, w4)  \
    TMAC(P, 4, w4, w5) TCLOSE(w5) E(P, 5, w0)
#define TRI6(P, E, w0, w1, w2, w3, w4, w5, w6, w7, w8)                                           \
    TLOAD(P, 6, w8) TMAC(P, 0, w0, w1) TMAC(P, 1, w1, w2) TMAC(P, 2, w2, w3) TMAC(P, 3, w3, w4)  \
    TMAC(P, 4, w4, w5) TMAC(P, 5, w5, w6) TCLOSE(w6) E(P, 6, w0)
#define TRI7(P, E, w0, w1, w2, w3, w4, w5, w6, w7, w8)                                           \
    TLOAD(P, 7, w8) TMAC(P, 0, w0, w1) TMAC(P, 1, w1, w2) TMAC(P, 2, w2, w3) TMAC(P, 3, w3, w4)  \
    TMAC(P, 4, w4, w5) TMAC(P, 5, w5, w6) TMAC(P, 6, w6, w7) TCLOSE(w7) E(P, 7, w0)
// Columns 1 .. 8 start from zero, and so does the carry.
#define ZERO_COLUMNS                                                                             \
    "xorq %%r15, %%r15\n\t"                                                                      \
    "xorq %%rbp, %%rbp\n\t"                                                                      \
    "xorq %%r8, %%r8\n\t"                                                                        \
    "xorq %%r9, %%r9\n\t"                                                                        \
    "xorq %%r10, %%r10\n\t"                                                                      \
    "xorq %%r11, %%r11\n\t"                                                                      \
    "xorq %%r12, %%r12\n\t"                                                                      \
    "xorq %%r13, %%r13\n\t"                                                                      \
    "xorq %%r14, %%r14\n\t"
#define CTRI(P)                                                                                  \
    ZERO_COLUMNS CALL(TRI1, P, CEMIT, W1) CALL(TRI2, P, CEMIT, W2) CALL(TRI3, P, CEMIT, W3)      \
        CALL(TRI4, P, CEMIT, W4) CALL(TRI5, P, CEMIT, W5) CALL(TRI6, P, CEMIT, W6)               \
        CALL(TRI7, P, CEMIT, W7)

#define CROSS(body) __asm__ volatile(ENTER body LEAVE : : "S"(t), "D"(a) : CLOBBERS)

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
#define DBL8(i0, i1, i2, i3, i4, i5, i6, i7)                                                     \
    DBL(i0) DBL(i1) DBL(i2) DBL(i3) DBL(i4) DBL(i5) DBL(i6) DBL(i7)
#define DOUBLE(words)                                                                            \
    __asm__ volatile("xorl %%eax, %%eax\n\t" words                                               \
                     :                                                                           \
                     : [a] "r"(a), [t] "r"(t)                                                    \
                     : "rax", "rdx", "r10", "r11", "cc", "memory")

// t[0 .. 2N) = a^2: the cross products once, then doubled with the squares.
TARN_TARGET("bmi2,adx")
void square_16(uint64_t* t, const uint64_t* a) noexcept
{
    t[0] = 0;
    CROSS(CTRI(0) SB_15(CSTEP, 0) CFLUSH(16, 0, W7));
    CROSS(CTRI(8) CFLUSH(16, 8, W8));
    DOUBLE(DBL8(0, 1, 2, 3, 4, 5, 6, 7) DBL8(8, 9, 10, 11, 12, 13, 14, 15));
}

TARN_TARGET("bmi2,adx")
void square_24(uint64_t* t, const uint64_t* a) noexcept
{
    t[0] = 0;
    CROSS(CTRI(0) SB_23(CSTEP, 0) CFLUSH(24, 0, W6));
    CROSS(CTRI(8) SB_15(CSTEP, 8) CFLUSH(24, 8, W7));
    CROSS(CTRI(16) CFLUSH(24, 16, W8));
    DOUBLE(DBL8(0, 1, 2, 3, 4, 5, 6, 7) DBL8(8, 9, 10, 11, 12, 13, 14, 15)
               DBL8(16, 17, 18, 19, 20, 21, 22, 23));
}

// t[0 .. N) zeroed (xmm1 zero) for the square's first group to add into.
#define Z2(j) "movdqu %%xmm1, 16*" #j "(%%rsi)\n\t"
#define ZERO_32                                                                                  \
    Z2(0) Z2(1) Z2(2) Z2(3) Z2(4) Z2(5) Z2(6) Z2(7) Z2(8) Z2(9) Z2(10) Z2(11) Z2(12) Z2(13)      \
        Z2(14) Z2(15)
#define ZERO_48 ZERO_32 Z2(16) Z2(17) Z2(18) Z2(19) Z2(20) Z2(21) Z2(22) Z2(23)
#define ZERO_64 ZERO_48 Z2(24) Z2(25) Z2(26) Z2(27) Z2(28) Z2(29) Z2(30) Z2(31)

// From 32 words the groups share one copy of the code, which keeps the
// square's instructions within the decoded-instruction cache beside the
// reduction's (at 32 words): rdi = a + P, rsi = t + 2P words for group P, t[0 .. 32)
// zeroed first, so group 0 adds into memory like the others. A group runs
// the triangle, then the full steps 8 .. 31 - P (24, 16, 8 or none: the
// count is public) and the flush of its rotation at column 32 - P, found by
// comparing rdi with the last three groups' values in xmm3 .. xmm5.
#define LEMIT(k, w) EMIT("8*" #k "(%%rsi)", w)
// The triangle of the group at rdi: group 0's code, its columns added.
#define LEMIT_AT(P, k, w) LEMIT(k, w)
#define LTRI(k, W) CALL(TRI##k, 0, LEMIT_AT, W)
#define LSTEP_(k, w0, w1, w2, w3, w4, w5, w6, w7, w8)                                            \
    STEP("", "rdi", "8*" #k "(%%rdi)", w0, w1, w2, w3, w4, w5, w6, w7, w8) LEMIT(k, w0)
// The flush at column c (rotation W) and the jump to the group's end.
#define LFLUSH(c, W) CALL(FLUSH_, "8*" #c, W) "jmp 9f\n"
#define LEXIT(x, label)                                                                          \
    "movq %%" #x ", %%rax\n\t"                                                                    \
    "cmpq %%rax, %%rdi\n\t"                                                                      \
    "je " #label "f\n\t"

// Eight full steps from column c (the loop's steps take no group offset).
#define LSTEP_AT(P, k, W) CALL(LSTEP_, k, W)
#define LSTEPS_8 STEPS8_8(LSTEP_AT, 0)
#define LSTEPS_16 STEPS8_16(LSTEP_AT, 0)
#define LSTEPS_24 STEPS8_24(LSTEP_AT, 0)
#define LSTEPS_32 STEPS8_32(LSTEP_AT, 0)
#define LSTEPS_40 STEPS8_40(LSTEP_AT, 0)
#define LSTEPS_48 STEPS8_48(LSTEP_AT, 0)
#define LSTEPS_56 STEPS8_56(LSTEP_AT, 0)
// The group loop's body for N words: the triangle, the steps with an exit
// after each eight (to the flush at that column for the group that ends
// there: the last group's value of rdi in xmm3, the one before in xmm4, ...),
// the flushes, the step to the next group.
#define LBODY_32                                                                                 \
    LEXIT(xmm3, 21) LSTEPS_8 LEXIT(xmm4, 22) LSTEPS_16 LEXIT(xmm5, 23) LSTEPS_24
#define LBODY_48 LBODY_32 LEXIT(xmm6, 24) LSTEPS_32 LEXIT(xmm7, 25) LSTEPS_40
#define LBODY_64 LBODY_48 LEXIT(xmm8, 26) LSTEPS_48 LEXIT(xmm9, 27) LSTEPS_56
#define LFLUSHES_32 "23:\n\t" LFLUSH(24, W6) "22:\n\t" LFLUSH(16, W7) "21:\n\t" LFLUSH(8, W8)
#define LFLUSHES_48 "25:\n\t" LFLUSH(40, W4) "24:\n\t" LFLUSH(32, W5) LFLUSHES_32
#define LFLUSHES_64 "27:\n\t" LFLUSH(56, W2) "26:\n\t" LFLUSH(48, W3) LFLUSHES_48
#define LEND_32 LFLUSH(32, W5)
#define LEND_48 LFLUSH(48, W3)
#define LEND_64 LFLUSH(64, W1)
#define LGROUP(N)                                                                                \
    ZERO_COLUMNS LTRI(1, W1) LTRI(2, W2) LTRI(3, W3) LTRI(4, W4)                                 \
    LTRI(5, W5) LTRI(6, W6) LTRI(7, W7)                                                          \
    LBODY_##N LEND_##N LFLUSHES_##N                                                              \
    "9:\n\t"                                                                                     \
    "addq $64, %%rdi\n\t"                                                                        \
    "subq $-128, %%rsi\n\t"

// The exits' values of rdi (the group starts a + c), each in its register.
#define LSET(c, x) "leaq 8*" #c "(%%rdi), %%rax\n\t" "movq %%rax, %%" #x "\n\t"
#define LSETS_32 LSET(24, xmm3) LSET(16, xmm4) LSET(8, xmm5)
#define LSETS_48 LSET(40, xmm3) LSET(32, xmm4) LSET(24, xmm5) LSET(16, xmm6) LSET(8, xmm7)
#define LSETS_64                                                                                 \
    LSET(56, xmm3) LSET(48, xmm4) LSET(40, xmm5) LSET(32, xmm6) LSET(24, xmm7) LSET(16, xmm8)     \
    LSET(8, xmm9)
#define LXMM_32 "xmm4", "xmm5"
#define LXMM_48 LXMM_32, "xmm6", "xmm7"
#define LXMM_64 LXMM_48, "xmm8", "xmm9"
#define DBL_32                                                                                   \
    DBL8(0, 1, 2, 3, 4, 5, 6, 7) DBL8(8, 9, 10, 11, 12, 13, 14, 15)                              \
    DBL8(16, 17, 18, 19, 20, 21, 22, 23) DBL8(24, 25, 26, 27, 28, 29, 30, 31)
#define DBL_48 DBL_32 DBL8(32, 33, 34, 35, 36, 37, 38, 39) DBL8(40, 41, 42, 43, 44, 45, 46, 47)
#define DBL_64 DBL_48 DBL8(48, 49, 50, 51, 52, 53, 54, 55) DBL8(56, 57, 58, 59, 60, 61, 62, 63)

// t[0 .. 2N) = a^2 through the shared group code.
#define SQUARE_LOOP(N)                                                                        \
    TARN_TARGET("bmi2,adx")                                                                      \
    void square_##N(uint64_t* t, const uint64_t* a) noexcept                                     \
    {                                                                                            \
        __asm__ volatile(ENTER "pxor %%xmm1, %%xmm1\n\t" ZERO_##N LSETS_##N                      \
                         "1:\n\t" LGROUP(N) "movq %%xmm3, %%rax\n\t"                             \
                         "addq $64, %%rax\n\t"                                                   \
                         "cmpq %%rax, %%rdi\n\t"                                                 \
                         "jne 1b\n\t" LEAVE                                                      \
                         : "+S"(t), "+D"(a)                                                      \
                         :                                                                       \
                         : CLOBBERS, LXMM_##N);                                                  \
        t -= 2 * N;                                                                              \
        a -= N;                                                                                  \
        DOUBLE(DBL_##N);                                                                         \
    }

SQUARE_LOOP(32)
SQUARE_LOOP(48)
SQUARE_LOOP(64)

// ---------------------------------------------------------------------------
// The reduction of t[0 .. 2N) (below m 2^(64N)) to t[N .. 2N) plus the top
// word, returned; t[2N] holds k0 on entry. Group g: rsi = t + 8g words, rdi
// = m. Its eight quotient words are stored over the columns they clear
// (t[8g .. 8g + 8), which nothing reads again), where the sweep takes them
// as multipliers.

// Row r of the quotients: u = (column r) k0 (IMUL's flags are cleared
// after), then m[0 .. 8) u added from column r; column r becomes zero.
#define RROW(r, W) CALL(RROW_, r, W)
#define RROW_(r, w0, w1, w2, w3, w4, w5, w6, w7, w8)                                             \
    "movq %%xmm1, %%rdx\n\t"                                                                     \
    "imulq %%" #w0 ", %%rdx\n\t"                                                                 \
    "movq %%rdx, 8*" #r "(%%rsi)\n\t"                                                            \
    "xorq %%" #w8 ", %%" #w8 "\n\t" MAC8("", "rdi", w0, w1, w2, w3, w4, w5, w6, w7, w8)          \
    "adcq $0, %%" #w8 "\n\t"
#define RSTEP(P, k, W) CALL(RSTEP_, k, W)
#define RSTEP_(k, w0, w1, w2, w3, w4, w5, w6, w7, w8)                                            \
    STEP("", "rsi", "8*" #k "(%%rdi)", w0, w1, w2, w3, w4, w5, w6, w7, w8)                       \
    EMIT("8*" #k "(%%rsi)", w0)
// Columns N .. N + 7 plus memory on the CF chain (the carry mask first) and
// the previous group's carry on the OF chain (rdx zero); both chains' carries
// out make the next one.
#define RFLUSH_1(N, j, w)                                                                        \
    "adcxq 8*" #N "+8*" #j "(%%rsi), %%" #w "\n\t"                                               \
    "adoxq %%rdx, %%" #w "\n\t"                                                                  \
    "movq %%" #w ", 8*" #N "+8*" #j "(%%rsi)\n\t"
#define RFLUSH(N, W) CALL(RFLUSH_, N, W)
#define RFLUSH_(N, w0, w1, w2, w3, w4, w5, w6, w7, w8)                                           \
    "movq %%xmm2, %%rax\n\t"                                                                     \
    "movl $0, %%edx\n\t"                                                                         \
    "addq %%r15, %%r15\n\t" /* CF = the carry, OF = 0 */                                         \
    "adoxq %%rax, %%" #w0 "\n\t"                                                                 \
    "adcxq 8*" #N "(%%rsi), %%" #w0 "\n\t"                                                        \
    "movq %%" #w0 ", 8*" #N "(%%rsi)\n\t" RFLUSH_1(N, 1, w1) RFLUSH_1(N, 2, w2)                   \
        RFLUSH_1(N, 3, w3) RFLUSH_1(N, 4, w4) RFLUSH_1(N, 5, w5) RFLUSH_1(N, 6, w6)              \
            RFLUSH_1(N, 7, w7)                                                                   \
    "movl $0, %%eax\n\t"                                                                         \
    "adcxq %%rdx, %%rax\n\t"                                                                     \
    "adoxq %%rdx, %%rax\n\t"                                                                     \
    "movq %%rax, %%xmm2\n\t"

#define REDC(N, SWEEP)                                                                           \
    TARN_TARGET("bmi2,adx")                                                                      \
    uint64_t redc_##N(uint64_t* t, const uint64_t* m) noexcept                                   \
    {                                                                                            \
        __asm__ volatile(ENTER "movq 8*2*" #N "(%%rsi), %%xmm1\n\t"                              \
                               "leaq 8*" #N "(%%rsi), %%rax\n\t"                                 \
                               "movq %%rax, %%xmm3\n\t"                                          \
                               "pxor %%xmm2, %%xmm2\n"                                           \
                               "1:\n\t"                                                          \
                               "movq 0(%%rsi), %%rbx\n\t"                                        \
                               "movq 8(%%rsi), %%rbp\n\t"                                        \
                               "movq 16(%%rsi), %%r8\n\t"                                        \
                               "movq 24(%%rsi), %%r9\n\t"                                        \
                               "movq 32(%%rsi), %%r10\n\t"                                       \
                               "movq 40(%%rsi), %%r11\n\t"                                       \
                               "movq 48(%%rsi), %%r12\n\t"                                       \
                               "movq 56(%%rsi), %%r13\n\t" RROW(0, W0) RROW(1, W1) RROW(2, W2)   \
                                   RROW(3, W3) RROW(4, W4) RROW(5, W5) RROW(6, W6) RROW(7, W7)   \
                               "xorq %%r15, %%r15\n\t" SWEEP                                     \
                               "addq $64, %%rsi\n\t"                                             \
                               "movq %%xmm3, %%rax\n\t"                                          \
                               "cmpq %%rax, %%rsi\n\t"                                           \
                               "jne 1b\n\t"                                                      \
                               "movq %%xmm2, %%rax\n\t"                                          \
                               "movq %%rax, 8*" #N "(%%rsi)\n\t" LEAVE                           \
                         : "+S"(t), "+D"(m)                                                      \
                         :                                                                       \
                         : CLOBBERS);                                                            \
        return t[N];                                                                             \
    }

// At 16 words the two groups store their columns plainly instead of adding
// them into memory with the carry mask: group 0's sweep and flush give the
// columns 8 .. 23 of its partial sum (A), group 1 starts its window from A's
// columns 8 .. 15 plus t[8 .. 16) (the carry out, c1, kept at t[0], whose
// quotient is spent), and its sweep and flush give the columns 16 .. 31 (B).
// One chain then adds t[16 .. 32), A, B and c1. Each window starts below
// 2^512 and adds only products, so the bound above holds. A and B share
// t[32 .. 56) (k0 has gone to xmm1, the copy of b is spent): r15 = t + 24
// words, A's columns 8 .. 15 at t[32 ..) (overwritten by B's 16 .. 23 once
// group 1 has loaded them), A's 16 .. 23 at t[40 ..), B's 24 .. 31 at t[48 ..).
#define RSTORE(P, k, W) CALL(RSTORE_, k, W)
#define RSTORE_(k, w0, w1, w2, w3, w4, w5, w6, w7, w8)                                           \
    STEP("", "rsi", "8*" #k "(%%rdi)", w0, w1, w2, w3, w4, w5, w6, w7, w8)                       \
    "movq %%" #w0 ", 8*" #k "(%%r15)\n\t"
#define RSFLUSH(off, W) CALL(RSFLUSH_, off, W)
#define RSFLUSH_(off, w0, w1, w2, w3, w4, w5, w6, w7, w8)                                        \
    "movq %%" #w0 ", 8*" #off "(%%r15)\n\t movq %%" #w1 ", 8*" #off "+8(%%r15)\n\t"              \
    "movq %%" #w2 ", 8*" #off "+16(%%r15)\n\t movq %%" #w3 ", 8*" #off "+24(%%r15)\n\t"          \
    "movq %%" #w4 ", 8*" #off "+32(%%r15)\n\t movq %%" #w5 ", 8*" #off "+40(%%r15)\n\t"          \
    "movq %%" #w6 ", 8*" #off "+48(%%r15)\n\t movq %%" #w7 ", 8*" #off "+56(%%r15)\n\t"
#define RROWS8                                                                                   \
    RROW(0, W0) RROW(1, W1) RROW(2, W2) RROW(3, W3) RROW(4, W4) RROW(5, W5) RROW(6, W6)          \
        RROW(7, W7)

#define RFIN(c, x, y)                                                                            \
    "movq 8*" #c "(%[t]), %%rax\n\t"                                                              \
    "adcxq 8*" #x "(%[t]), %%rax\n\t"                                                             \
    "adoxq " y ", %%rax\n\t"                                                                      \
    "movq %%rax, 8*" #c "(%[t])\n\t"

TARN_TARGET("bmi2,adx")
uint64_t redc_16(uint64_t* t, const uint64_t* m) noexcept
{
    uint64_t* p = t;
    __asm__ volatile(ENTER "movq 8*32(%%rsi), %%xmm1\n\t"
                           "leaq 8*24(%%rsi), %%r15\n\t"
                           "movq 0(%%rsi), %%rbx\n\t"
                           "movq 8(%%rsi), %%rbp\n\t"
                           "movq 16(%%rsi), %%r8\n\t"
                           "movq 24(%%rsi), %%r9\n\t"
                           "movq 32(%%rsi), %%r10\n\t"
                           "movq 40(%%rsi), %%r11\n\t"
                           "movq 48(%%rsi), %%r12\n\t"
                           "movq 56(%%rsi), %%r13\n\t" RROWS8 SB_15(RSTORE, 16) RSFLUSH(16, W7)
                           "addq $64, %%rsi\n\t"
                           "movq 64(%%r15), %%rbx\n\t addq 0(%%rsi), %%rbx\n\t"
                           "movq 72(%%r15), %%rbp\n\t adcq 8(%%rsi), %%rbp\n\t"
                           "movq 80(%%r15), %%r8\n\t adcq 16(%%rsi), %%r8\n\t"
                           "movq 88(%%r15), %%r9\n\t adcq 24(%%rsi), %%r9\n\t"
                           "movq 96(%%r15), %%r10\n\t adcq 32(%%rsi), %%r10\n\t"
                           "movq 104(%%r15), %%r11\n\t adcq 40(%%rsi), %%r11\n\t"
                           "movq 112(%%r15), %%r12\n\t adcq 48(%%rsi), %%r12\n\t"
                           "movq 120(%%r15), %%r13\n\t adcq 56(%%rsi), %%r13\n\t"
                           "movl $0, %%eax\n\t"
                           "adcq $0, %%rax\n\t"
                           "movq %%rax, -64(%%rsi)\n\t" RROWS8 SB_15(RSTORE, 16)
                               RSFLUSH(24, W7) LEAVE
                     : "+S"(p), "+D"(m)
                     :
                     : CLOBBERS);
    // t[16 .. 32) += t[40 .. 56) (A's 16 .. 23, B's 24 .. 31) on the CF chain,
    // which starts from c1 (NEG sets CF for 1 and leaves OF clear), and
    // t[32 .. 40) (B's 16 .. 23) on the OF chain; the two carries out make
    // the top word.
    uint64_t top;
    __asm__ volatile(
        "movq 0(%[t]), %%rcx\n\t"
        "negq %%rcx\n\t"
        RFIN(16, 40, "8*32(%[t])")
        RFIN(17, 41, "8*33(%[t])")
        RFIN(18, 42, "8*34(%[t])")
        RFIN(19, 43, "8*35(%[t])")
        RFIN(20, 44, "8*36(%[t])")
        RFIN(21, 45, "8*37(%[t])")
        RFIN(22, 46, "8*38(%[t])")
        RFIN(23, 47, "8*39(%[t])")
        "movl $0, %%edx\n\t"
        RFIN(24, 48, "%%rdx")
        RFIN(25, 49, "%%rdx")
        RFIN(26, 50, "%%rdx")
        RFIN(27, 51, "%%rdx")
        RFIN(28, 52, "%%rdx")
        RFIN(29, 53, "%%rdx")
        RFIN(30, 54, "%%rdx")
        RFIN(31, 55, "%%rdx")
        "movl $0, %%ecx\n\t"
        "adcxq %%rdx, %%rcx\n\t"
        "adoxq %%rdx, %%rcx\n\t"
        : "=&c"(top)
        : [t] "r"(t)
        : "rax", "rdx", "cc", "memory");
    return top;
}
#undef RFIN
REDC(24, SB_23(RSTEP, 24) RFLUSH(24, W6))
REDC(32, SB_31(RSTEP, 32) RFLUSH(32, W5))
REDC(48, SB_47(RSTEP, 48) RFLUSH(48, W3))
REDC(64, SB_63(RSTEP, 64) RFLUSH(64, W1))

// r = x + top 2^(64N) reduced once, for a value below 2m: x - m, or x itself
// when that borrows and nothing carried out (a masked select). x - m goes
// to d by one borrow chain; the mask comes out of the asm statement, which
// the optimiser cannot see through. The result is made in a local array, so
// the compiler needs no path for r overlapping x.
#define SUB1(j)                                                                                  \
    "movq 8*" #j "(%[x]), %%rax\n\t"                                                             \
    "sbbq 8*" #j "(%[m]), %%rax\n\t"                                                             \
    "movq %%rax, 8*" #j "(%[d])\n\t"
#define SUB8(a, b, c, d, e, f, g, h)                                                             \
    SUB1(a) SUB1(b) SUB1(c) SUB1(d) SUB1(e) SUB1(f) SUB1(g) SUB1(h)
#define SUB_16 SUB8(0, 1, 2, 3, 4, 5, 6, 7) SUB8(8, 9, 10, 11, 12, 13, 14, 15)
#define SUB_24 SUB_16 SUB8(16, 17, 18, 19, 20, 21, 22, 23)
#define SUB_32 SUB_24 SUB8(24, 25, 26, 27, 28, 29, 30, 31)
#define SUB_48 SUB_32 SUB8(32, 33, 34, 35, 36, 37, 38, 39) SUB8(40, 41, 42, 43, 44, 45, 46, 47)
#define SUB_64 SUB_48 SUB8(48, 49, 50, 51, 52, 53, 54, 55) SUB8(56, 57, 58, 59, 60, 61, 62, 63)
#define SUB_KEEP(N)                                                                              \
    inline void sub_keep_##N(uint64_t* r, const uint64_t* x, uint64_t top, const uint64_t* m,    \
                             uint64_t* d) noexcept                                               \
    {                                                                                            \
        uint64_t keep, out[N];                                                                   \
        __asm__ volatile("clc\n\t" SUB_##N "sbbq %[k], %[k]\n\t" /* all ones on a borrow */     \
                         "decq %[top]\n\t"                       /* all ones when top is 0 */    \
                         "andq %[top], %[k]\n\t"                                                 \
                         : [k] "=&r"(keep), [top] "+r"(top)                                      \
                         : [x] "r"(x), [m] "r"(m), [d] "r"(d)                                    \
                         : "rax", "cc", "memory");                                               \
        for (uint32_t j = 0; j < N; j++)                                                         \
            out[j] = ct_select_u64(keep, x[j], d[j]);                                            \
        memcpy(r, out, sizeof out);                                                              \
    }
SUB_KEEP(16)
SUB_KEEP(24)
SUB_KEEP(32)
SUB_KEEP(48)
SUB_KEEP(64)

// r = x + top 2^(64N) - top m for top 0 or 1: x - m by one borrow chain when
// the reduction carried out, else x. m[j] times top makes the word to
// subtract (MULX leaves the borrow alone).
#define LSUB1(j)                                                                                 \
    "mulxq 8*" #j "(%[m]), %%rax, %%rcx\n\t"                                                      \
    "movq 8*" #j "(%[x]), %%rcx\n\t"                                                              \
    "sbbq %%rax, %%rcx\n\t"                                                                       \
    "movq %%rcx, 8*" #j "(%[r])\n\t"
#define LSUB8(a, b, c, d, e, f, g, h)                                                            \
    LSUB1(a) LSUB1(b) LSUB1(c) LSUB1(d) LSUB1(e) LSUB1(f) LSUB1(g) LSUB1(h)
#define LSUB_16 LSUB8(0, 1, 2, 3, 4, 5, 6, 7) LSUB8(8, 9, 10, 11, 12, 13, 14, 15)
#define LSUB_24 LSUB_16 LSUB8(16, 17, 18, 19, 20, 21, 22, 23)
#define LSUB_32 LSUB_24 LSUB8(24, 25, 26, 27, 28, 29, 30, 31)
#define LSUB_48 LSUB_32 LSUB8(32, 33, 34, 35, 36, 37, 38, 39) LSUB8(40, 41, 42, 43, 44, 45, 46, 47)
#define LSUB_64 LSUB_48 LSUB8(48, 49, 50, 51, 52, 53, 54, 55) LSUB8(56, 57, 58, 59, 60, 61, 62, 63)
#define SUB_LAZY(N)                                                                              \
    TARN_TARGET("bmi2")                                                                          \
    inline void sub_lazy_##N(uint64_t* r, const uint64_t* x, uint64_t top,                       \
                             const uint64_t* m) noexcept                                         \
    {                                                                                            \
        __asm__ volatile("xorl %%eax, %%eax\n\t" LSUB_##N                                        \
                         :                                                                       \
                         : [r] "r"(r), [x] "r"(x), [m] "r"(m), "d"(top)                          \
                         : "rax", "rcx", "cc", "memory");                                        \
    }
SUB_LAZY(16)
SUB_LAZY(24)
SUB_LAZY(32)
SUB_LAZY(48)
SUB_LAZY(64)

}  // namespace

// The product or the square into t[0 .. 2N), then the reduction.
#define SQR_ENTRY_POINT(N)                                                                       \
    TARN_TARGET("bmi2,adx")                                                                      \
    void mp_mulx##N##_mont_sqr(uint64_t* r, const uint64_t* a, const uint64_t* m, uint64_t k0,   \
                               uint64_t* t) noexcept                                             \
    {                                                                                            \
        square_##N(t, a);                                                                        \
        t[2 * N] = k0;                                                                           \
        sub_keep_##N(r, t + N, redc_##N(t, m), m, t);                                            \
    }
#define ENTRY_POINTS(N)                                                                          \
    TARN_TARGET("bmi2,adx")                                                                      \
    void mp_mulx##N##_mont_mul(uint64_t* r, const uint64_t* a, const uint64_t* b,                \
                               const uint64_t* m, uint64_t k0, uint64_t* t) noexcept             \
    {                                                                                            \
        product_##N(t, a, b);                                                                    \
        t[2 * N] = k0;                                                                           \
        sub_keep_##N(r, t + N, redc_##N(t, m), m, t);                                            \
    }                                                                                            \
    SQR_ENTRY_POINT(N)

ENTRY_POINTS(16)
ENTRY_POINTS(24)
ENTRY_POINTS(32)
// At 48 and 64 words the squares only: the product written out there takes
// 0.98 and 1.25 of the eight-row product's time on AMD Zen 5 (its code no
// longer stays in the instruction caches), the squares 0.90 and 0.87-0.92.
SQR_ENTRY_POINT(48)
SQR_ENTRY_POINT(64)

// The same with the reduction's carry taken off alone: below 2^(64N), as
// t[N .. 2N) + top 2^(64N) = (a b + q m) / 2^(64N) < 2^(64N) + m.
#define LAZY_SQR_ENTRY_POINT(N)                                                                  \
    TARN_TARGET("bmi2,adx")                                                                      \
    void mp_mulx##N##_mont_sqr_lazy(uint64_t* r, const uint64_t* a, const uint64_t* m,           \
                                    uint64_t k0, uint64_t* t) noexcept                           \
    {                                                                                            \
        square_##N(t, a);                                                                        \
        t[2 * N] = k0;                                                                           \
        sub_lazy_##N(r, t + N, redc_##N(t, m), m);                                               \
    }
#define LAZY_ENTRY_POINTS(N)                                                                     \
    TARN_TARGET("bmi2,adx")                                                                      \
    void mp_mulx##N##_mont_mul_lazy(uint64_t* r, const uint64_t* a, const uint64_t* b,           \
                                    const uint64_t* m, uint64_t k0, uint64_t* t) noexcept        \
    {                                                                                            \
        product_##N(t, a, b);                                                                    \
        t[2 * N] = k0;                                                                           \
        sub_lazy_##N(r, t + N, redc_##N(t, m), m);                                               \
    }                                                                                            \
    LAZY_SQR_ENTRY_POINT(N)

LAZY_ENTRY_POINTS(16)
LAZY_ENTRY_POINTS(24)
LAZY_ENTRY_POINTS(32)
LAZY_SQR_ENTRY_POINT(48)
LAZY_SQR_ENTRY_POINT(64)

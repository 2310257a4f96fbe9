// GF(2^448 - 2^224 - 1) on seven 64-bit limbs (the same fourteen words read
// two at a time), as static inline functions for the files of the 64-bit
// row: baseline x86-64 MUL and ADC, results below 2^448 like the 32-bit forms.
#pragma once

#include "crypto/ecx/curve448_internal.h"

#include <string.h>
#include <x86intrin.h>

typedef unsigned __int128 fe448_u128;

// r + c (2^224 + 1): c at limb 0 and c << 32 at limb 3; a carry out of 2^448
// is folded once more and cannot carry again.
static inline void fe448_fold_x64(unsigned long long r[7], uint64_t c) noexcept
{
    _Pragma("GCC unroll 2") for (int round = 0; round < 2; round++) {
        unsigned char k = _addcarry_u64(0, r[0], c, &r[0]);
        k = _addcarry_u64(k, r[1], 0, &r[1]);
        k = _addcarry_u64(k, r[2], 0, &r[2]);
        k = _addcarry_u64(k, r[3], c << 32, &r[3]);
        k = _addcarry_u64(k, r[4], c >> 32, &r[4]);
        k = _addcarry_u64(k, r[5], 0, &r[5]);
        k = _addcarry_u64(k, r[6], 0, &r[6]);
        c = k;
    }
}

// The fold of a carry (or borrow) flag k in CF: k at limb 0, k << 32 at limb 3.
#define FE448_X64_FOLD(op, opc)                                                                \
    "sbbq %%rax, %%rax\n\t"                                                                    \
    "negq %%rax\n\t"                                                                           \
    "movq %%rax, %%rdx\n\t"                                                                    \
    "shlq $32, %%rdx\n\t"                                                                      \
    op " %%rax, %%r8\n\t"                                                                      \
    opc " $0, %%r9\n\t"                                                                        \
    opc " $0, %%r10\n\t"                                                                       \
    opc " %%rdx, %%r11\n\t"                                                                    \
    opc " $0, %%r12\n\t"                                                                       \
    opc " $0, %%r13\n\t"                                                                       \
    opc " $0, %%r14\n\t"

#define FE448_X64_LOAD(p)                                                                      \
    "movq 0(%[" p "]), %%r8\n\t"                                                               \
    "movq 8(%[" p "]), %%r9\n\t"                                                               \
    "movq 16(%[" p "]), %%r10\n\t"                                                             \
    "movq 24(%[" p "]), %%r11\n\t"                                                             \
    "movq 32(%[" p "]), %%r12\n\t"                                                             \
    "movq 40(%[" p "]), %%r13\n\t"                                                             \
    "movq 48(%[" p "]), %%r14\n\t"

#define FE448_X64_STORE(p)                                                                     \
    "movq %%r8, 0(%[" p "])\n\t"                                                               \
    "movq %%r9, 8(%[" p "])\n\t"                                                               \
    "movq %%r10, 16(%[" p "])\n\t"                                                             \
    "movq %%r11, 24(%[" p "])\n\t"                                                             \
    "movq %%r12, 32(%[" p "])\n\t"                                                             \
    "movq %%r13, 40(%[" p "])\n\t"                                                             \
    "movq %%r14, 48(%[" p "])\n\t"

// The limbs in r8..r14 combined with b's by op, then opc with the flag.
#define FE448_X64_WITH_B(op, opc)                                                              \
    op " 0(%[b]), %%r8\n\t"                                                                    \
    opc " 8(%[b]), %%r9\n\t"                                                                   \
    opc " 16(%[b]), %%r10\n\t"                                                                 \
    opc " 24(%[b]), %%r11\n\t"                                                                 \
    opc " 32(%[b]), %%r12\n\t"                                                                 \
    opc " 40(%[b]), %%r13\n\t"                                                                 \
    opc " 48(%[b]), %%r14\n\t"

// t = L + 2^448 (H1 + 2^224 H2) = L + A + 2^224 (A + H2), A = H1 + H2, with
// H1 and H2 the 224-bit halves of the high seven limbs. In assembly: the
// compiler's form of these chains goes through the stack and is half the
// cost of a whole multiply.
static inline void fe448_reduce_x64(fe448* out, const uint64_t t[14]) noexcept
{
    __asm__ volatile(
        "movq 56(%[t]), %%r8\n\t"
        "movq 64(%[t]), %%r9\n\t"
        "movq 72(%[t]), %%r10\n\t"
        "movq 80(%[t]), %%r11\n\t"
        "movq 88(%[t]), %%r12\n\t"
        "movq 96(%[t]), %%r13\n\t"
        "movq 104(%[t]), %%r14\n\t"
        // H2 = (rax, rbx, rdx, rcx); H1 = (r8, r9, r10, low half of r11).
        "movq %%r11, %%rax\n\t"
        "shrdq $32, %%r12, %%rax\n\t"
        "movq %%r12, %%rbx\n\t"
        "shrdq $32, %%r13, %%rbx\n\t"
        "movq %%r13, %%rdx\n\t"
        "shrdq $32, %%r14, %%rdx\n\t"
        "movq %%r14, %%rcx\n\t"
        "shrq $32, %%rcx\n\t"
        "movl %%r11d, %%r11d\n\t"
        // A = H1 + H2 (below 2^225) in r8..r11; B = A + H2 in rax, rbx, rdx, rcx.
        "addq %%rax, %%r8\n\t"
        "adcq %%rbx, %%r9\n\t"
        "adcq %%rdx, %%r10\n\t"
        "adcq %%rcx, %%r11\n\t"
        "addq %%r8, %%rax\n\t"
        "adcq %%r9, %%rbx\n\t"
        "adcq %%r10, %%rdx\n\t"
        "adcq %%r11, %%rcx\n\t"
        // B << 224: limbs 3..6 in rax, rbx, rdx, rcx and limb 7 (below 4) in r15.
        "movq %%rcx, %%r15\n\t"
        "shrq $32, %%r15\n\t"
        "shldq $32, %%rdx, %%rcx\n\t"
        "shldq $32, %%rbx, %%rdx\n\t"
        "shldq $32, %%rax, %%rbx\n\t"
        "shlq $32, %%rax\n\t"
        // L + A, then + (B << 224); r15 gathers what passes 2^448 (below 8).
        "movq 32(%[t]), %%r12\n\t"
        "movq 40(%[t]), %%r13\n\t"
        "movq 48(%[t]), %%r14\n\t"
        "addq 0(%[t]), %%r8\n\t"
        "adcq 8(%[t]), %%r9\n\t"
        "adcq 16(%[t]), %%r10\n\t"
        "adcq 24(%[t]), %%r11\n\t"
        "adcq $0, %%r12\n\t"
        "adcq $0, %%r13\n\t"
        "adcq $0, %%r14\n\t"
        "adcq $0, %%r15\n\t"
        "addq %%rax, %%r11\n\t"
        "adcq %%rbx, %%r12\n\t"
        "adcq %%rdx, %%r13\n\t"
        "adcq %%rcx, %%r14\n\t"
        "adcq $0, %%r15\n\t"
        // r15 (2^224 + 1) folded in, then the carry that can leave.
        "movq %%r15, %%rax\n\t"
        "shlq $32, %%rax\n\t"
        "addq %%r15, %%r8\n\t"
        "adcq $0, %%r9\n\t"
        "adcq $0, %%r10\n\t"
        "adcq %%rax, %%r11\n\t"
        "adcq $0, %%r12\n\t"
        "adcq $0, %%r13\n\t"
        "adcq $0, %%r14\n\t"
        FE448_X64_FOLD("addq", "adcq")
        FE448_X64_STORE("o")
        :
        : [o] "r"(out->v), [t] "r"(t)
        : "rax", "rbx", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc",
          "memory");
}

// One product into the three-word column accumulator (c0, c1, c2).
static inline void fe448_mac_x64(unsigned long long& c0, unsigned long long& c1,
                                 unsigned long long& c2, uint64_t x, uint64_t y) noexcept
{
    fe448_u128 p = (fe448_u128)x * y;
    unsigned char k = _addcarry_u64(0, c0, (uint64_t)p, &c0);
    k = _addcarry_u64(k, c1, (uint64_t)(p >> 64), &c1);
    c2 += k;
}

static inline void fe448_mul_x64_inline(fe448* out, const fe448* a, const fe448* b) noexcept
{
    uint64_t x[7], y[7], t[14];
    memcpy(x, a->v, 56);
    memcpy(y, b->v, 56);
    // Product scanning: column k gathers x_i y_(k - i) in three words.
    unsigned long long c0 = 0, c1 = 0, c2 = 0;
    _Pragma("GCC unroll 13") for (int k = 0; k < 13; k++) {
        _Pragma("GCC unroll 7") for (int i = (k < 7 ? 0 : k - 6); i <= (k < 7 ? k : 6); i++)
            fe448_mac_x64(c0, c1, c2, x[i], y[k - i]);
        t[k] = c0;
        c0 = c1;
        c1 = c2;
        c2 = 0;
    }
    t[13] = c0;
    fe448_reduce_x64(out, t);
}

static inline void fe448_sqr_x64_inline(fe448* out, const fe448* a) noexcept
{
    uint64_t x[7], t[14];
    memcpy(x, a->v, 56);
    // Per column: the cross products x_i x_j (i < j) in three words, doubled,
    // then the diagonal square and the carry of the previous column.
    unsigned long long r0 = 0, r1 = 0, r2 = 0;
    _Pragma("GCC unroll 13") for (int k = 0; k < 13; k++) {
        unsigned long long d0 = 0, d1 = 0, d2 = 0;
        _Pragma("GCC unroll 6") for (int i = (k < 7 ? 0 : k - 6); 2 * i < k; i++)
            fe448_mac_x64(d0, d1, d2, x[i], x[k - i]);
        d2 = (d2 << 1) | (d1 >> 63);
        d1 = (d1 << 1) | (d0 >> 63);
        d0 <<= 1;
        if ((k & 1) == 0)
            fe448_mac_x64(d0, d1, d2, x[k / 2], x[k / 2]);
        unsigned char c = _addcarry_u64(0, d0, r0, &d0);
        c = _addcarry_u64(c, d1, r1, &d1);
        d2 += c;
        t[k] = d0;
        r0 = d1;
        r1 = d2;
    }
    t[13] = r0;
    (void)r2;
    fe448_reduce_x64(out, t);
}

// Add, subtract and the ladder's 39082 a + b in assembly: written in C, the
// compiler moves the limbs through the stack and vector registers between
// the carry chains, and the stores then fail to forward to the next load.
// Each reads all of a and b before writing out, so out may alias either.

// a + b; a carry out of 2^448 is folded twice (the second cannot carry).
static inline void fe448_add_x64(fe448* out, const fe448* a, const fe448* b) noexcept
{
    __asm__ volatile(FE448_X64_LOAD("a")
                     FE448_X64_WITH_B("addq", "adcq")
                     FE448_X64_FOLD("addq", "adcq") FE448_X64_FOLD("addq", "adcq")
                     FE448_X64_STORE("o")
                     :
                     : [o] "r"(out->v), [a] "r"(a->v), [b] "r"(b->v)
                     : "rax", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "cc", "memory");
}

// a - b; a borrow means 2^448 was added: take 2^224 + 1 away, twice at most.
static inline void fe448_sub_x64(fe448* out, const fe448* a, const fe448* b) noexcept
{
    __asm__ volatile(FE448_X64_LOAD("a")
                     FE448_X64_WITH_B("subq", "sbbq")
                     FE448_X64_FOLD("subq", "sbbq") FE448_X64_FOLD("subq", "sbbq")
                     FE448_X64_STORE("o")
                     :
                     : [o] "r"(out->v), [a] "r"(a->v), [b] "r"(b->v)
                     : "rax", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "cc", "memory");
}

// One limb of 39082 a + b: rdx:rax = a_i 39082 + b_i + r15, the low word to
// the limb, the high one (below 2^16 + 2) carried in r15.
#define FE448_X64_M39082(i, limb)                                                              \
    "movq " #i "(%[a]), %%rax\n\t"                                                             \
    "mulq %%rcx\n\t"                                                                           \
    "addq " #i "(%[b]), %%rax\n\t"                                                             \
    "adcq $0, %%rdx\n\t"                                                                       \
    "addq %%r15, %%rax\n\t"                                                                    \
    "adcq $0, %%rdx\n\t"                                                                       \
    "movq %%rax, %%" limb "\n\t"                                                               \
    "movq %%rdx, %%r15\n\t"

// out = 39082 a + b: the carry c out of 2^448 is below 2^17; c (2^224 + 1)
// is folded in, then a last carry flag as in the add.
static inline void fe448_mul39082_add_x64(fe448* out, const fe448* a, const fe448* b) noexcept
{
    __asm__ volatile("movl $39082, %%ecx\n\t"
                     "xorl %%r15d, %%r15d\n\t"
                     FE448_X64_M39082(0, "r8") FE448_X64_M39082(8, "r9")
                     FE448_X64_M39082(16, "r10") FE448_X64_M39082(24, "r11")
                     FE448_X64_M39082(32, "r12") FE448_X64_M39082(40, "r13")
                     FE448_X64_M39082(48, "r14")
                     "movq %%r15, %%rdx\n\t"
                     "shlq $32, %%rdx\n\t"
                     "addq %%r15, %%r8\n\t"
                     "adcq $0, %%r9\n\t"
                     "adcq $0, %%r10\n\t"
                     "adcq %%rdx, %%r11\n\t"
                     "adcq $0, %%r12\n\t"
                     "adcq $0, %%r13\n\t"
                     "adcq $0, %%r14\n\t"
                     FE448_X64_FOLD("addq", "adcq")
                     FE448_X64_STORE("o")
                     :
                     : [o] "r"(out->v), [a] "r"(a->v), [b] "r"(b->v)
                     : "rax", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15",
                       "cc", "memory");
}

#undef FE448_X64_M39082
#undef FE448_X64_WITH_B
#undef FE448_X64_STORE
#undef FE448_X64_LOAD
#undef FE448_X64_FOLD

// Add, subtract, negate and double of the 64-bit rows.
struct fe448_words64 {
    static void add(fe448* o, const fe448* a, const fe448* b) noexcept { fe448_add_x64(o, a, b); }
    static void sub(fe448* o, const fe448* a, const fe448* b) noexcept { fe448_sub_x64(o, a, b); }
    static void neg(fe448* o, const fe448* a) noexcept { fe448_sub_x64(o, &fe448_zero, a); }
    static void dbl(fe448* o, const fe448* a) noexcept { fe448_add_x64(o, a, a); }
    static void mul39082_add(fe448* o, const fe448* a, const fe448* b) noexcept
    {
        fe448_mul39082_add_x64(o, a, b);
    }
};

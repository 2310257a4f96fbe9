// Field layer, kernels and point routines of the prime-curve engine, exposed
// for the engine's own files and for tests.
#pragma once

#include "crypto/ec/prime/prime_curve.h"
#include "crypto/mp/recode_internal.h"
#include "crypto/runtime/cpu.h"
#include "crypto/runtime/ct.h"

#include <stdint.h>

constexpr uint32_t ECP_MAX_WORDS = 21;
// Field scratch that covers every pair for any word count (2n + 2 at most).
constexpr uint32_t ECP_FIELD_SCRATCH_MAX = 2 * ECP_MAX_WORDS + 2;

// One row of a field table: the pair for word count n and the field scratch
// the engine reserves for it. A null mul means the generic pair serves n.
struct fp_size_row {
    fp_mul_fn* mul;
    fp_sqr_fn* sqr;
    uint32_t extra_words;
};
constexpr uint32_t FP_SIZE_ROWS = 22;

extern const fp_size_row fp_size_table_plain[FP_SIZE_ROWS];
extern const fp_size_row fp_size_table_sse2[FP_SIZE_ROWS];

// The table getters and the engine's one dispatch slot.
using fp_get_size_table_fn = const fp_size_row*() noexcept;
const fp_size_row* fp_get_size_table_plain() noexcept;
const fp_size_row* fp_get_size_table_sse2() noexcept;
const fp_size_row* fp_get_size_table_resolve() noexcept;
fp_get_size_table_fn* fp_get_size_table_choose(const cpu_info& ci) noexcept;
extern dispatch_slot<fp_get_size_table_fn> fp_get_size_table_slot;
// fp_get_size_table: the running processor's table.
inline const fp_size_row* fp_get_size_table() noexcept { return fp_get_size_table_slot.get()(); }

// The generic pair over the multi-precision Montgomery routines (2n scratch).
void fp_mul_generic(mp_limb* r, const mp_limb* a, const mp_limb* b, const ecp_field_ctx* ctx) noexcept;
void fp_sqr_generic(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept;

// ecp_field_ctx_init: the field record for curve from the running table;
// returns the field scratch words the chosen pair needs.
uint32_t ecp_field_ctx_init(ecp_field_ctx* ctx, const prime_curve_descriptor* curve,
                            mp_limb* scratch) noexcept;
// ecp_field_scratch_words: the field scratch of word count n in the running table.
uint32_t ecp_field_scratch_words(uint32_t n) noexcept;

// fp_add: r = a + b mod p over n words for a, b below p; t is an n-word
// temporary that is not r. Constant time.
void fp_add(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_limb* p, uint32_t n,
            mp_limb* t) noexcept;

// fp_sub: r = a - b mod p over n words for a, b below p; r may be a or b.
// Constant time. N = 0 takes the count from n at run time.
template <uint32_t N = 0>
inline void fp_sub(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_limb* p,
                   uint32_t n = N) noexcept
{
    const uint32_t count = N ? N : n;
    mp_limb w = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint64_t d = (uint64_t)a[i] - b[i] - w;
        r[i] = (mp_limb)d;
        w = (mp_limb)(d >> 63);
    }
    const mp_limb mask = ct_mask_u32(w);
    mp_limb c = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint64_t s = (uint64_t)r[i] + (p[i] & mask) + c;
        r[i] = (mp_limb)s;
        c = (mp_limb)(s >> 32);
    }
}

// fp_mask_barrier: mask unchanged, out of line behind an empty asm, so the
// final selection of a kernel cannot become a branch.
uint32_t fp_mask_barrier(uint32_t mask) noexcept;

// Plain kernels (n + 2 scratch words) and SSE2 kernels (n + 1).
#define TARN_FP_KERNELS(n)                                                                      \
    void fp_mul_##n##w(mp_limb* r, const mp_limb* a, const mp_limb* b, const ecp_field_ctx* ctx) noexcept; \
    void fp_sqr_##n##w(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept;        \
    void fp_mul_##n##w_sse2(mp_limb* r, const mp_limb* a, const mp_limb* b,                      \
                            const ecp_field_ctx* ctx) noexcept;                                  \
    void fp_sqr_##n##w_sse2(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept;
TARN_FP_KERNELS(4)
TARN_FP_KERNELS(5)
TARN_FP_KERNELS(6)
TARN_FP_KERNELS(7)
TARN_FP_KERNELS(8)
TARN_FP_KERNELS(10)
TARN_FP_KERNELS(12)
TARN_FP_KERNELS(16)
TARN_FP_KERNELS(17)
#undef TARN_FP_KERNELS

// 64-bit-limb kernels for the even counts (same R, same words); the SSE2
// table's even rows hold them. fp_size_table_sse2_kernels holds the SSE2
// kernels of every count, for the tests.
#define TARN_FP_X64(n)                                                                          \
    void fp_mul_##n##w_x64(mp_limb* r, const mp_limb* a, const mp_limb* b,                       \
                           const ecp_field_ctx* ctx) noexcept;                                   \
    void fp_sqr_##n##w_x64(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept;
TARN_FP_X64(4)
TARN_FP_X64(6)
TARN_FP_X64(8)
TARN_FP_X64(10)
TARN_FP_X64(12)
TARN_FP_X64(16)
#undef TARN_FP_X64
extern const fp_size_row fp_size_table_sse2_kernels[FP_SIZE_ROWS];

// ecp_curve_rhs: out = x^3 + ax + b mod p for x in Montgomery form; out and
// t are n-word arrays distinct from x and each other. Constant time.
void ecp_curve_rhs(mp_limb* out, const mp_limb* x, const ecp_field_ctx* ctx, mp_limb* t) noexcept;

// Point formulas on Jacobian points (3n words, Montgomery form) with a point
// scratch of 6n words. ecp_double: out = 2P, constant time, out may be P.
// ecp_add_mixed: out = P + Q for affine Q (Montgomery form) and one = R mod
// p; with check_special clear it is constant time and returns all ones when
// P = Q (out is then (0, 0, 0)), else 0; with it set every case is handled by
// branches and the result is 0. ecp_add: out = P + Q for public points, every
// special case handled; out may be P, Q or both.
#define TARN_ECP_POINT_MEMBERS(suffix)                                                           \
    void ecp_double_##suffix(mp_limb* out, const mp_limb* pt, const ecp_field_ctx* ctx,           \
                             mp_limb* scratch) noexcept;                                         \
    uint32_t ecp_add_mixed_##suffix(mp_limb* out, const mp_limb* pt, const mp_limb* q,            \
                                    const mp_limb* one, const ecp_field_ctx* ctx,                \
                                    mp_limb* scratch, bool check_special) noexcept;              \
    void ecp_add_##suffix(mp_limb* out, const mp_limb* pt, const mp_limb* q,                      \
                          const ecp_field_ctx* ctx, mp_limb* scratch) noexcept;
TARN_ECP_POINT_MEMBERS(generic)
TARN_ECP_POINT_MEMBERS(4w)
TARN_ECP_POINT_MEMBERS(5w)
TARN_ECP_POINT_MEMBERS(6w)
TARN_ECP_POINT_MEMBERS(7w)
TARN_ECP_POINT_MEMBERS(8w)
TARN_ECP_POINT_MEMBERS(10w)
TARN_ECP_POINT_MEMBERS(12w)
TARN_ECP_POINT_MEMBERS(16w)
TARN_ECP_POINT_MEMBERS(17w)
#undef TARN_ECP_POINT_MEMBERS

// The scalar routines of one word count, as the entries of ecp.h call them
// with the field record in place of the descriptor.
using ecp_mul_var_fn = void(mp_limb* out, const mp_limb* k, const mp_limb* point,
                            const mp_limb* blind, const ecp_field_ctx* ctx,
                            mp_limb* scratch) noexcept;
using ecp_mul_fixed_fn = void(mp_limb* out, const mp_limb* k, const mp_limb* table,
                              const ecp_field_ctx* ctx, mp_limb* scratch) noexcept;
using ecp_fixed_table_build_fn = void(mp_limb* table, const mp_limb* g, const ecp_field_ctx* ctx,
                                      mp_limb* scratch) noexcept;
using ecp_muladd_fn = void(mp_limb* out, const mp_limb* u1, const mp_limb* table,
                           const mp_limb* u2, const mp_limb* q, const ecp_field_ctx* ctx) noexcept;

// One row per word count 0..21; a null mul_var means the generic routines
// serve that count.
struct ecp_scalar_row {
    ecp_mul_var_fn* mul_var;
    ecp_mul_fixed_fn* mul_fixed;
    ecp_fixed_table_build_fn* table_build;
    ecp_muladd_fn* muladd;
};
extern const ecp_scalar_row ecp_scalar_table[FP_SIZE_ROWS];

// ecp_mul_var_*: the variable-base routine; scratch is the 70n-word point
// work area. ecp_mul_fixed_*: the fixed-base routine; scratch is the
// 18n-word point work area. ecp_fixed_table_build_*: the table builder with
// its 4n * 2^(w-1) words of scratch. ecp_muladd_*: the double-scalar routine.
#define TARN_ECP_SCALAR_MEMBERS(suffix)                                                          \
    ecp_mul_var_fn ecp_mul_var_##suffix;                                                         \
    ecp_mul_fixed_fn ecp_mul_fixed_##suffix;                                                     \
    ecp_fixed_table_build_fn ecp_fixed_table_build_##suffix;                                     \
    ecp_muladd_fn ecp_muladd_##suffix;
TARN_ECP_SCALAR_MEMBERS(generic)
TARN_ECP_SCALAR_MEMBERS(4w)
TARN_ECP_SCALAR_MEMBERS(5w)
TARN_ECP_SCALAR_MEMBERS(6w)
TARN_ECP_SCALAR_MEMBERS(7w)
TARN_ECP_SCALAR_MEMBERS(8w)
TARN_ECP_SCALAR_MEMBERS(10w)
TARN_ECP_SCALAR_MEMBERS(12w)
TARN_ECP_SCALAR_MEMBERS(16w)
TARN_ECP_SCALAR_MEMBERS(17w)
#undef TARN_ECP_SCALAR_MEMBERS

// Constant-time table selections: dst = entry `index` of `count` entries of
// `words` words (words even), or zeros when index >= count; every word of
// every entry is read. The 16-entry forms take 16 entries of `count` words.
// The _sse2 forms need SSE2; the slots hold the form the scalar routines use.
using ecp_select_fn = void(mp_limb* dst, const mp_limb* table, uint32_t count, uint32_t words,
                           uint32_t index) noexcept;
using ecp_select16_fn = void(mp_limb* dst, const mp_limb* table, uint32_t count,
                             uint32_t index) noexcept;
void ecp_select_plain(mp_limb* dst, const mp_limb* table, uint32_t count, uint32_t words,
                      uint32_t index) noexcept;
void ecp_select_sse2(mp_limb* dst, const mp_limb* table, uint32_t count, uint32_t words,
                     uint32_t index) noexcept;
void ecp_select16_plain(mp_limb* dst, const mp_limb* table, uint32_t count, uint32_t index) noexcept;
void ecp_select16_sse2(mp_limb* dst, const mp_limb* table, uint32_t count, uint32_t index) noexcept;
ecp_select_fn* ecp_select_choose(const cpu_info& ci) noexcept;
ecp_select16_fn* ecp_select16_choose(const cpu_info& ci) noexcept;
extern dispatch_slot<ecp_select_fn> ecp_select_slot;
extern dispatch_slot<ecp_select16_fn> ecp_select16_slot;

// The point routines of word count N (N = 0: the generic ones), for the
// scalar templates.
template <uint32_t N>
struct ecp_point_fns;
#define TARN_ECP_POINT_FNS(n, suffix)                                                            \
    template <>                                                                                  \
    struct ecp_point_fns<n> {                                                                    \
        static constexpr auto dbl = ecp_double_##suffix;                                         \
        static constexpr auto mixed = ecp_add_mixed_##suffix;                                    \
        static constexpr auto add = ecp_add_##suffix;                                            \
    };
TARN_ECP_POINT_FNS(0, generic)
TARN_ECP_POINT_FNS(4, 4w)
TARN_ECP_POINT_FNS(5, 5w)
TARN_ECP_POINT_FNS(6, 6w)
TARN_ECP_POINT_FNS(7, 7w)
TARN_ECP_POINT_FNS(8, 8w)
TARN_ECP_POINT_FNS(10, 10w)
TARN_ECP_POINT_FNS(12, 12w)
TARN_ECP_POINT_FNS(16, 16w)
TARN_ECP_POINT_FNS(17, 17w)
#undef TARN_ECP_POINT_FNS

// Word loops over multiples of the field's word count, N fixed or (N = 0)
// taken from the curve at run time, for the scalar templates.
template <uint32_t N>
struct ecp_words {
    uint32_t n;
    explicit ecp_words(const prime_curve_descriptor* curve) noexcept
        : n(N ? N : curve->mont.words)
    {
    }
    // r = the first k*n words of a.
    void copy(mp_limb* r, const mp_limb* a, uint32_t k) const noexcept
    {
        for (uint32_t i = 0; i < k * n; i++)
            r[i] = a[i];
    }
    // The OR of the n words of a: zero exactly when a is.
    mp_limb or_words(const mp_limb* a) const noexcept
    {
        mp_limb v = 0;
        for (uint32_t i = 0; i < n; i++)
            v |= a[i];
        return v;
    }
    // r := a under mask over k*n words (mask all ones or zero).
    void merge(mp_limb* r, const mp_limb* a, uint32_t k, mp_limb mask) const noexcept
    {
        for (uint32_t i = 0; i < k * n; i++)
            r[i] ^= (r[i] ^ a[i]) & mask;
    }
    // r = p - y over n words, for y below p.
    void negate(mp_limb* r, const mp_limb* y, const mp_limb* p) const noexcept
    {
        mp_limb borrow = 0;
        for (uint32_t i = 0; i < n; i++) {
            uint64_t d = (uint64_t)p[i] - y[i] - borrow;
            r[i] = (mp_limb)d;
            borrow = (mp_limb)(d >> 63);
        }
    }
};

// The fixed-base window width for an order of b bits: 6, or 7 above 320.
inline uint32_t ecp_fixed_width(uint32_t order_bits) noexcept { return order_bits <= 320 ? 6 : 7; }

// ecp_affine_batch: makes Jacobian entries 1 .. count-1 (entry j at
// jac + 3n*j, Z nonzero) affine with one inversion (Montgomery's trick) and
// packs them at jac + 2n*j; entry 0 must already be affine with Z = one.
// prefix holds (count - 1) n words of running Z products, t 4n words.
// Variable time: only public points (or points set by public data) pass.
template <uint32_t N>
void ecp_affine_batch(const ecp_words<N>& W, const ecp_field_ctx* ctx, mp_limb* jac,
                      uint32_t count, mp_limb* prefix, mp_limb* t) noexcept
{
    const uint32_t n = W.n;
    const mp_limb* r2 = ctx->curve->mont.r2;
    auto z = [&](uint32_t j) { return jac + 3 * n * j + 2 * n; };
    auto pre = [&](uint32_t j) { return prefix + n * (j - 1); };
    W.copy(pre(1), z(1), 1);
    for (uint32_t j = 2; j < count; j++)
        ctx->mul(pre(j), pre(j - 1), z(j), ctx);
    // The product is a Montgomery form read as a plain integer; two products
    // with R^2 turn its plain inverse into the Montgomery one.
    mp_limb *inv = t, *next = t + n;
    (void)mp_mod_inverse_vartime(inv, pre(count - 1), ctx->curve->mont.modulus, n);
    ctx->mul(inv, inv, r2, ctx);
    ctx->mul(inv, inv, r2, ctx);
    for (uint32_t j = count - 1; j >= 2; j--) {
        ctx->mul(next, inv, z(j), ctx);
        ctx->mul(z(j), inv, pre(j - 1), ctx);
        W.copy(inv, next, 1);
    }
    W.copy(z(1), inv, 1);
    // Packing entry j below word 3n*j never overwrites an entry still to come.
    mp_limb *z2 = t, *z3 = t + n, *xy = t + 2 * n;
    for (uint32_t j = 1; j < count; j++) {
        const mp_limb* e = jac + 3 * n * j;
        ctx->sqr(z2, e + 2 * n, ctx);
        ctx->mul(z3, z2, e + 2 * n, ctx);
        ctx->mul(xy, e, z2, ctx);
        ctx->mul(xy + n, e + n, z3, ctx);
        W.copy(jac + 2 * n * j, xy, 2);
    }
}

// ecp_ct_accumulate: one constant-time step of the scalar routines. The
// selected affine point sel has its y replaced by p - y under neg (a zero y
// stays zero); then sum = acc + sel by the branch-free mixed addition, with
// the cases merged in by masks: acc at infinity gives sel with Z = one, and
// zero (a zero digit) gives acc. Returns the addition's equal mask and sets
// *inf to the mask of acc at infinity. work is the 6n-word point scratch.
template <uint32_t N>
mp_limb ecp_ct_accumulate(const ecp_words<N>& W, const ecp_field_ctx* ctx, mp_limb* sum,
                          const mp_limb* acc, mp_limb* sel, const mp_limb* one, mp_limb neg,
                          mp_limb zero, mp_limb* work, mp_limb* inf) noexcept
{
    const uint32_t n = W.n;
    W.negate(work, sel + n, ctx->curve->mont.modulus);
    W.merge(sel + n, work, 1, neg & ct_mask_nonzero_u32(W.or_words(sel + n)));
    *inf = ct_mask_zero_u32(W.or_words(acc + 2 * n));
    const mp_limb equal = ecp_point_fns<N>::mixed(sum, acc, sel, one, ctx, work, false);
    W.merge(sum, sel, 2, *inf);
    W.merge(sum + 2 * n, one, 1, *inf);
    W.merge(sum, acc, 3, zero);
    return equal;
}

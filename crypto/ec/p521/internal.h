// The P-521 field in 18 limbs of 29 bits, the point formulas and scalar
// multiplications of both variants, exposed for the module's own files and
// for tests.
//
// Working form: every limb below 2^29 + 2^7 (any representative of the
// residue). Canonical form: the value below p, limbs 0-16 below 2^29, limb
// 17 below 2^28. Word form: 18 little-endian words of a value below p.
#pragma once

#include "crypto/ec/p521/p521.h"
#include "crypto/runtime/cpu.h"

#include <stdint.h>

constexpr uint32_t P521_LIMBS = 18;
constexpr uint32_t P521_MASK29 = 0x1fffffff;
constexpr uint32_t P521_MASK28 = 0x0fffffff;
constexpr uint32_t P521_TABLE_ROWS = 75;
constexpr uint32_t P521_TABLE_ROW_ENTRIES = 64;
constexpr uint32_t P521_TABLE_WORDS = P521_TABLE_ROWS * P521_TABLE_ROW_ENTRIES * 36;

// Scratch layout of the scalar multiplications (words).
constexpr uint32_t P521_FIXED_WORK = 324;    // p521_mul_fixed before the field scratch
constexpr uint32_t P521_VAR_WORK = 1260;     // p521_mul_var before the field scratch
constexpr uint32_t P521_FIELD_SCRATCH_GENERIC = 53;
constexpr uint32_t P521_FIELD_SCRATCH_SSE2 = 227;
constexpr uint32_t P521_FIELD_SCRATCH_X64 = 0;

// (j, i) = (i + 1) * 2^(7j) * G, affine, x then y in canonical limbs.
extern const mp_limb p521_base_table[P521_TABLE_WORDS];

// The field element one and the prime as 18 words.
extern const mp_limb p521_one[P521_LIMBS];
extern const mp_limb p521_p_words[P521_WORDS];

// r = a * b mod p, r = a^2 mod p (working form in and out); r may be a or b.
void p521_field_mul_generic(mp_limb* r, const mp_limb* a, const mp_limb* b,
                            const ecp_field_ctx* ctx) noexcept;
void p521_field_sqr_generic(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept;
void p521_field_mul_sse2(mp_limb* r, const mp_limb* a, const mp_limb* b,
                         const ecp_field_ctx* ctx) noexcept;
void p521_field_sqr_sse2(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept;
// The x86-64 pair: 58-bit limb pairs and 128-bit products inside; no scratch.
void p521_field_mul_x64(mp_limb* r, const mp_limb* a, const mp_limb* b,
                        const ecp_field_ctx* ctx) noexcept;
void p521_field_sqr_x64(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept;

// One parallel carry step: limb k keeps its low 29 bits and receives the
// bits above 29 of limb k - 1; limb 0 receives those of limb 17 doubled
// (2^522 = 2 mod p).
inline void p521_field_carry(mp_limb* v) noexcept
{
    mp_limb c[P521_LIMBS];
    for (uint32_t k = 0; k < P521_LIMBS; k++)
        c[k] = v[k] >> 29;
    v[0] = (v[0] & P521_MASK29) + 2 * c[17];
    for (uint32_t k = 1; k < P521_LIMBS; k++)
        v[k] = (v[k] & P521_MASK29) + c[k - 1];
}

inline void p521_field_add(mp_limb* r, const mp_limb* a, const mp_limb* b) noexcept
{
    for (uint32_t k = 0; k < P521_LIMBS; k++)
        r[k] = a[k] + b[k];
    p521_field_carry(r);
}

// r = a + 4p - b: no limb of a working-form b exceeds 4p's.
inline void p521_field_sub(mp_limb* r, const mp_limb* a, const mp_limb* b) noexcept
{
    r[0] = a[0] + 0x3ffffffcu - b[0];
    for (uint32_t k = 1; k < P521_LIMBS; k++)
        r[k] = a[k] + 0x3ffffffeu - b[k];
    p521_field_carry(r);
}

inline void p521_field_mul2(mp_limb* r, const mp_limb* a) noexcept
{
    for (uint32_t k = 0; k < P521_LIMBS; k++)
        r[k] = a[k] << 1;
    p521_field_carry(r);
}

// r = 3a and r = 4a with one carry pass: working-form limbs times 4 stay
// below 2^32, and the pass moves at most 4.
inline void p521_field_mul3(mp_limb* r, const mp_limb* a) noexcept
{
    for (uint32_t k = 0; k < P521_LIMBS; k++)
        r[k] = a[k] * 3;
    p521_field_carry(r);
}
inline void p521_field_mul4(mp_limb* r, const mp_limb* a) noexcept
{
    for (uint32_t k = 0; k < P521_LIMBS; k++)
        r[k] = a[k] << 2;
    p521_field_carry(r);
}

// p521_field_to_words: w (18 words) = e fully reduced; w may be e.
void p521_field_to_words(mp_limb* w, const mp_limb* e) noexcept;
// p521_field_from_words: e = the 29-bit limbs of bits 0 to 521 of w; e
// must not overlap w.
void p521_field_from_words(mp_limb* e, const mp_limb* w) noexcept;
// p521_field_is_zero: all ones when the working-form a is 0 mod p (its
// limbs spell 0, p or 2p), else 0. Constant time.
uint32_t p521_field_is_zero(const mp_limb* a) noexcept;
// p521_point_normalize: each coordinate into canonical form; scratch of 18 words.
void p521_point_normalize(mp_limb* pt, mp_limb* scratch) noexcept;

// Point formulas of each variant (Jacobian X, Y, Z; affine x, y).
// double: out = 2P (scratch 72 words), out may be P. add_mixed: out = P + Q
// for affine Q (scratch 108 words); flag 0 is constant time and returns all
// ones when P = Q (out is then not 2P), flag 1 resolves every special case
// and returns 0. add: full addition, public values, out may be P or Q.
// Scalar multiplications: as the slots of fixed_curve_ops. The limb58
// variant keeps 58-bit limbs inside; its named point formulas convert at
// entry and exit, so all take and give the 29-bit working form.
#define TARN_P521_VARIANT(suffix)                                                               \
    void p521_point_double_##suffix(mp_limb* out, const mp_limb* in, const ecp_field_ctx* ctx,   \
                                    mp_limb* scratch) noexcept;                                 \
    uint32_t p521_point_add_mixed_##suffix(mp_limb* out, const mp_limb* p, const mp_limb* q,     \
                                           const mp_limb* one, const ecp_field_ctx* ctx,        \
                                           mp_limb* scratch, uint32_t handle_special) noexcept; \
    void p521_point_add_##suffix(mp_limb* out, const mp_limb* p, const mp_limb* q,               \
                                 const ecp_field_ctx* ctx, mp_limb* scratch) noexcept;          \
    void p521_mul_fixed_##suffix(mp_limb* result, const mp_limb* k, const mp_limb* table,        \
                                 const ecp_field_ctx* ctx, mp_limb* scratch) noexcept;          \
    void p521_mul_var_##suffix(mp_limb* result, const mp_limb* k, const mp_limb* point,          \
                               const mp_limb* blind, const ecp_field_ctx* ctx,                  \
                               mp_limb* scratch) noexcept;                                      \
    void p521_muladd_##suffix(mp_limb* result, const mp_limb* u1, const mp_limb* table,          \
                              const mp_limb* u2, const mp_limb* q,                              \
                              const ecp_field_ctx* ctx) noexcept;
TARN_P521_VARIANT(generic)
TARN_P521_VARIANT(sse2)
TARN_P521_VARIANT(x64)
TARN_P521_VARIANT(limb58)
#undef TARN_P521_VARIANT

// p521_ops_choose: the limb58 table in an x86-64 build (its 64-bit
// products beat PMULUDQ there, and without the x64 table's repacking around
// every product a scalar multiplication runs about 40% fewer instructions,
// on any processor); otherwise the SSE2 table when the record has SSE2,
// else the plain one.
const fixed_curve_ops* p521_ops_choose(const cpu_info& ci) noexcept;
// p521_ops: the selected table, chosen on first use.
const fixed_curve_ops* p521_ops() noexcept;

// The secp256k1 field on plain residues, the point formulas, the scalar
// decomposition and the scalar multiplications of both variants, exposed
// for the module's own files and for tests.
//
// Field elements: 8 words, least significant first, fully reduced below p
// (the field routines accept any 256-bit input).
#pragma once

#include "crypto/ec/secp256k1/secp256k1.h"
#include "crypto/runtime/cpu.h"

#include <stdint.h>

constexpr uint32_t SECP256K1_TABLE_WINDOWS = 37;
constexpr uint32_t SECP256K1_TABLE_WORDS = SECP256K1_TABLE_WINDOWS * 64 * 16;

// Scratch layout (words): the scalar multiplications' workspaces sit in
// front of the field scratch.
constexpr uint32_t SECP256K1_VAR_WORK = 648;
constexpr uint32_t SECP256K1_FIXED_WORK = 144;
constexpr uint32_t SECP256K1_AFFINE_WORK = 24;
constexpr uint32_t SECP256K1_FIELD_SCRATCH_GENERIC = 33;
constexpr uint32_t SECP256K1_FIELD_SCRATCH_SSE2 = 123;
constexpr uint32_t SECP256K1_FIELD_SCRATCH_X64 = 0;

// Window j, entry m - 1: [m * 2^(7j)]G, affine plain x then y.
extern const mp_limb secp256k1_base_table[SECP256K1_TABLE_WORDS];

// p, n, 1 and beta (the cube root of unity mod p of the endomorphism).
extern const mp_limb secp256k1_p[8];
extern const mp_limb secp256k1_n[8];
extern const mp_limb secp256k1_one[8];
extern const mp_limb secp256k1_beta[8];

// r = a * b mod p and r = a^2 mod p; r may be a or b. The plain pair uses
// 33 words of field scratch, the SSE2 pair 117 words from the first 16-byte
// boundary (callers reserve 123).
void secp256k1_field_mul_generic(mp_limb* r, const mp_limb* a, const mp_limb* b,
                                 const ecp_field_ctx* ctx) noexcept;
void secp256k1_field_sqr_generic(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept;
void secp256k1_field_mul_sse2(mp_limb* r, const mp_limb* a, const mp_limb* b,
                              const ecp_field_ctx* ctx) noexcept;
void secp256k1_field_sqr_sse2(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept;
// The x86-64 pair: 64-bit limbs and 128-bit products; no field scratch.
void secp256k1_field_mul_x64(mp_limb* r, const mp_limb* a, const mp_limb* b,
                             const ecp_field_ctx* ctx) noexcept;
void secp256k1_field_sqr_x64(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept;
// secp256k1_field_reduce: r = t mod p for the 512-bit t (16 words), with
// t[16] holding 977 while it runs (t is the product area of the scratch).
void secp256k1_field_reduce(mp_limb* r, mp_limb* t) noexcept;

// Point formulas of each variant (Jacobian X, Y, Z; affine x, y; point
// scratch of 48 words). double: out = 2P, out may be P. add_mixed: out =
// P + Q for affine Q; flag 0 is constant time and returns all ones when
// P = Q (out is then not 2P), flag 1 resolves every special case and
// returns 0. add_masked: *acc = *acc + Q, or Q when *acc is at infinity, or
// *acc unchanged when keep is all ones; the slots are swapped. add: full
// addition of public values, out may be P or Q.
#define TARN_SECP256K1_VARIANT(suffix)                                                          \
    void secp256k1_point_double_##suffix(mp_limb* out, const mp_limb* in,                      \
                                         const ecp_field_ctx* ctx, mp_limb* scratch) noexcept; \
    uint32_t secp256k1_point_add_mixed_##suffix(mp_limb* out, const mp_limb* p,                \
                                                const mp_limb* q, const mp_limb* one,          \
                                                const ecp_field_ctx* ctx, mp_limb* scratch,    \
                                                uint8_t flag) noexcept;                        \
    void secp256k1_point_add_masked_##suffix(mp_limb** acc, mp_limb** spare, const mp_limb* q, \
                                             const mp_limb* one, uint32_t keep,                \
                                             const ecp_field_ctx* ctx,                         \
                                             mp_limb* scratch) noexcept;                       \
    void secp256k1_point_add_##suffix(mp_limb* out, const mp_limb* p, const mp_limb* q,        \
                                      const ecp_field_ctx* ctx, mp_limb* scratch) noexcept;    \
    void secp256k1_mul_var_##suffix(mp_limb* out, const mp_limb* k, const mp_limb* point,      \
                                    const mp_limb* z, const ecp_field_ctx* ctx,                \
                                    mp_limb* scratch) noexcept;                                \
    void secp256k1_mul_fixed_##suffix(mp_limb* out, const mp_limb* k, const mp_limb* table,    \
                                      const ecp_field_ctx* ctx, mp_limb* scratch) noexcept;    \
    void secp256k1_muladd_##suffix(mp_limb* out, const mp_limb* u1, const mp_limb* table,      \
                                   const mp_limb* u2, const mp_limb* q,                        \
                                   const ecp_field_ctx* ctx) noexcept;
TARN_SECP256K1_VARIANT(generic)
TARN_SECP256K1_VARIANT(sse2)
TARN_SECP256K1_VARIANT(x64)
#undef TARN_SECP256K1_VARIANT

// secp256k1_scalar_mul_shift: c (4 words) = round(k * g / 2^384) for 8-word
// k and g; product (16 words) receives k * g.
void secp256k1_scalar_mul_shift(mp_limb* c, const mp_limb* k, const mp_limb* g,
                                mp_limb* product) noexcept;
// secp256k1_scalar_split: k = k1 + k2 * lambda mod n with |k1|, |k2| below
// 2^128: magnitudes k1, k2 (8 words), sign masks s1, s2 (all ones when
// negative). work: 34 words. Returns s2. Constant time.
uint32_t secp256k1_scalar_split(mp_limb* k1, mp_limb* k2, uint32_t* s1, uint32_t* s2,
                                const mp_limb* k, mp_limb* work) noexcept;

// secp256k1_ops_choose: the x86-64 table in an x86-64 build (its 64-bit
// products beat PMULUDQ and the 32-bit columns there); otherwise the SSE2
// table when the record has SSE2, else the plain one.
const fixed_curve_ops* secp256k1_ops_choose(const cpu_info& ci) noexcept;
// secp256k1_ops: the selected table, chosen on first use.
const fixed_curve_ops* secp256k1_ops() noexcept;

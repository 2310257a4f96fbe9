// SM2 internals: the curve's constants, the field pairs of the members, the
// inline addition and subtraction, and the point formulas and scalar
// multiplications of each member, for the module's own files and tests.
//
// Field elements are 8 words in Montgomery form (R = 2^256), always below p.
#pragma once

#include "crypto/ec/fixed/fixed_decl_internal.h"
#include "crypto/ec/fixed/fixed_impl_internal.h"
#include "crypto/ec/sm2/sm2.h"

struct sm2_consts {
    static constexpr uint32_t W = 8;
    // p = 2^256 - 2^224 - 2^96 + 2^64 - 1; -p^-1 = 1 mod 2^64.
    static constexpr mp_limb P[W] = {0xffffffff, 0xffffffff, 0x00000000, 0xffffffff,
                                     0xffffffff, 0xffffffff, 0xffffffff, 0xfffffffe};
    static constexpr mp_limb M0INV = 1;
    static constexpr uint64_t M0INV64 = 1;
    static constexpr mp_limb R2[W] = {0x00000003, 0x00000002, 0xffffffff, 0x00000002,
                                      0x00000001, 0x00000001, 0x00000002, 0x00000004};
    static constexpr mp_limb A[W] = {0xfffffffc, 0xffffffff, 0x00000003, 0xfffffffc,
                                     0xffffffff, 0xffffffff, 0xffffffff, 0xfffffffb};
    static constexpr mp_limb B[W] = {0x2bc0dd42, 0x90d23063, 0xe9b537ab, 0x71cf379a,
                                     0x5ea51c3c, 0x52798150, 0xba20e2c8, 0x240fe188};
    static constexpr mp_limb N[W] = {0x39d54123, 0x53bbf409, 0x21c6052b, 0x7203df6b,
                                     0xffffffff, 0xffffffff, 0xffffffff, 0xfffffffe};
    static constexpr mp_limb ONE[W] = {1, 0, 0, 0, 0, 0, 0, 0};
};

// Scratch of the entries (words): the work areas of [k]P and [k]G come
// first, the field scratch of the member after them.
constexpr uint32_t SM2_VAR_WORK = 560;
constexpr uint32_t SM2_FIXED_WORK = 144;
constexpr uint32_t SM2_FIELD_SCRATCH_GENERIC = 32;
// 35 vectors of 16 bytes from the first 16-byte boundary: 140 words and up
// to 3 words of alignment.
constexpr uint32_t SM2_FIELD_SCRATCH_SSE2 = 143;
constexpr uint32_t SM2_MULADD_FIELD_SCRATCH = 145;

// Field pairs (r = a b / R, r = a^2 / R mod p; r may be a or b), point
// formulas and scalar multiplications of the members generic, sse2, adx.
TARN_FIXED_MEMBER_DECLS(sm2, generic)
TARN_FIXED_MEMBER_DECLS(sm2, sse2)
TARN_FIXED_MEMBER_DECLS(sm2, adx)

// sm2_field_one: r = R mod p, the Montgomery one, through ctx's multiply.
void sm2_field_one(mp_limb* r, const ecp_field_ctx* ctx) noexcept;
// sm2_field_inv: r = the Montgomery form of the inverse of the value a
// stands for; 0 for 0. Variable time (public values only).
void sm2_field_inv(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept;
// sm2_fixed_window_bits: the fixed-base window width for an order of
// order_bits bits: 7 above 320 bits, else 6.
uint32_t sm2_fixed_window_bits(uint32_t order_bits) noexcept;
// sm2_ops_choose: the MULX/ADX table when the record has both, else the
// SSE2 table when it has SSE2, else the plain one.
const fixed_curve_ops* sm2_ops_choose(const cpu_info& ci) noexcept;
// sm2_ops: the selected table, chosen on first use.
const fixed_curve_ops* sm2_ops() noexcept;

// r = a + b and r = a - b mod p for a, b below p; r may be a or b.
// Constant time.
namespace {
inline void sm2_field_add(mp_limb* r, const mp_limb* a, const mp_limb* b) noexcept
{
    fx<sm2_consts>::add(r, a, b);
}
inline void sm2_field_sub(mp_limb* r, const mp_limb* a, const mp_limb* b) noexcept
{
    fx<sm2_consts>::sub(r, a, b);
}
}  // namespace

// Field arithmetic, point formulas and selection of the generic binary-curve
// code, exposed for its own files and for tests.
//
// Constant time: the reductions, every multiplication back-end, the
// inversion, the squaring form of the quadratic solver, the formulas other
// than ec2m_add_mixed_vartime, and both selections. The table form of the
// quadratic solver and ec2m_add_mixed_vartime serve public values only.
#pragma once

#include "crypto/ec/binary/ec2m.h"
#include "crypto/runtime/cpu.h"

#include <stdint.h>

// ---------------------------------------------------------------------------
// Reduction
// ---------------------------------------------------------------------------

// gf2m_reduce: dst (n words) = src (2n words) mod f; src's low n words get
// the same value, its high words are left unspecified. dst may be src.
// gf2m_reduce_generic serves any polynomial the set-up accepts;
// gf2m_reduce runs straight-line code for the 21 standard polynomials.
void gf2m_reduce(uint32_t* dst, uint32_t* src, const ec2m_curve* curve) noexcept;
void gf2m_reduce_generic(uint32_t* dst, uint32_t* src, const ec2m_curve* curve) noexcept;
// gf2m_reduce_specialised: whether gf2m_reduce has straight-line code for
// the curve's polynomial (for tests).
bool gf2m_reduce_specialised(const ec2m_curve* curve) noexcept;

// ---------------------------------------------------------------------------
// Multiplication back-ends
// ---------------------------------------------------------------------------

// mul: out[0..2n-1] = a*b over GF(2)[x]; out holds 2n + 2 + scratch_words(n)
// words (out[2n], out[2n+1] a reserve, then the back-end's scratch) and does
// not overlap a or b. sqr: out[0..2n-1] = a^2, out of 2n + 2 words.
using gf2m_mul_fn = void(uint32_t* out, const uint32_t* a, const uint32_t* b, uint32_t n) noexcept;
using gf2m_sqr_fn = void(uint32_t* out, const uint32_t* a, uint32_t n) noexcept;
struct gf2m_mul_ops {
    gf2m_mul_fn* mul;
    gf2m_sqr_fn* sqr;
    uint32_t (*scratch_words)(uint32_t n) noexcept;
    uint8_t needs_pclmul;  // 1: the point code uses lambda coordinates
};
extern const gf2m_mul_ops gf2m_mul_ops_pclmul, gf2m_mul_ops_sse2, gf2m_mul_ops_generic;

void gf2m_mul_pclmul(uint32_t* out, const uint32_t* a, const uint32_t* b, uint32_t n) noexcept;
void gf2m_sqr_pclmul(uint32_t* out, const uint32_t* a, uint32_t n) noexcept;
void gf2m_mul_sse2(uint32_t* out, const uint32_t* a, const uint32_t* b, uint32_t n) noexcept;
void gf2m_mul_generic(uint32_t* out, const uint32_t* a, const uint32_t* b, uint32_t n) noexcept;
void gf2m_sqr_generic(uint32_t* out, const uint32_t* a, uint32_t n) noexcept;
uint32_t gf2m_mul_scratch_pclmul(uint32_t n) noexcept;
uint32_t gf2m_mul_scratch_sse2(uint32_t n) noexcept;
uint32_t gf2m_mul_scratch_generic(uint32_t n) noexcept;
// The portable product: Karatsuba over n words with gf2m_mul_scratch_generic(n)
// words of buf, down to the masked-integer schoolbook at 3 words or fewer.
void gf2m_mul_karatsuba_generic(uint32_t* out, const uint32_t* a, const uint32_t* b, uint32_t n,
                                uint32_t* buf) noexcept;
void gf2m_mul_schoolbook_generic(uint32_t* out, const uint32_t* a, const uint32_t* b,
                                 uint32_t n) noexcept;

// The row in use: PCLMULQDQ, else SSE2, else portable; chosen on first use.
const gf2m_mul_ops* gf2m_mul_ops_choose(const cpu_info& ci) noexcept;
extern dispatch_slot<const gf2m_mul_ops> gf2m_mul_ops_slot;
inline const gf2m_mul_ops* gf2m_mul_ops_get() noexcept
{
    return gf2m_mul_ops_slot.get_or_choose(gf2m_mul_ops_choose);
}

// gf2m_product_words: words of one product area (the unreduced product,
// two reserve words and the multiplication's scratch).
inline uint32_t gf2m_product_words(uint32_t n) noexcept
{
    return 2 * n + 2 + gf2m_mul_ops_get()->scratch_words(n);
}

// Reduced products through the row in use; prod is a product area. r may be
// an operand.
void gf2m_mul(uint32_t* r, const uint32_t* a, const uint32_t* b, const ec2m_curve* curve,
              uint32_t* prod) noexcept;
void gf2m_sqr(uint32_t* r, const uint32_t* a, const ec2m_curve* curve, uint32_t* prod) noexcept;
// r = a^2 + b*c and r = a*b + c*d with one reduction; scratch of
// 4n + 4 + scratch_words(n) words; r may be any operand.
void gf2m_sqr_add_mul(uint32_t* r, const uint32_t* a, const uint32_t* b, const uint32_t* c,
                      const ec2m_curve* curve, uint32_t* scratch) noexcept;
void gf2m_mul_add_mul(uint32_t* r, const uint32_t* a, const uint32_t* b, const uint32_t* c,
                      const uint32_t* d, const ec2m_curve* curve, uint32_t* scratch) noexcept;

// ---------------------------------------------------------------------------
// Inversion and quadratic solving
// ---------------------------------------------------------------------------

// gf2m_inv: out = a^(2^m - 2) (0 for 0); out may be a; scratch of 2n words
// plus a product area.
void gf2m_inv(uint32_t* out, const uint32_t* a, const ec2m_curve* curve, uint32_t* scratch) noexcept;
// gf2m_solve_quadratic: z = the half-trace of c (odd m); scratch is one
// product area (squaring method).
void gf2m_solve_quadratic(uint32_t* z, const uint32_t* c, const ec2m_curve* curve,
                          uint32_t* scratch) noexcept;
// gf2m_trace: Tr(c) from the record's mask (or one computed on the stack).
uint32_t gf2m_trace(const uint32_t* c, const ec2m_curve* curve) noexcept;

// ---------------------------------------------------------------------------
// Point formulas and selection
// ---------------------------------------------------------------------------

// Lambda-affine (x, x + y/x) and lambda-projective (X, L, Z) points serve the
// carry-less path; LD (X, Y, Z) and affine the others. Each formula takes
// scratch behind its temporaries for the combined products; out may be p.
void ec2m_add_mixed(uint32_t* out, const uint32_t* p, const uint32_t* q, const ec2m_curve* curve,
                    uint32_t* scratch) noexcept;
void ec2m_double(uint32_t* out, const uint32_t* p, const ec2m_curve* curve,
                 uint32_t* scratch) noexcept;
void ec2m_add_mixed_vartime(uint32_t* out, const uint32_t* p, const uint32_t* q,
                            const ec2m_curve* curve, uint32_t* scratch) noexcept;
uint32_t ec2m_add_mixed_flagged(uint32_t* out, const uint32_t* p, const uint32_t* q,
                                const ec2m_curve* curve, uint32_t* scratch, uint8_t flag) noexcept;
void ec2m_add_mixed_complete(uint32_t* p, const uint32_t* q, const ec2m_curve* curve,
                             uint32_t* scratch) noexcept;

// out = entry `index` of count entries of `words` words, or zeros when index
// >= count; every entry is read.
using ec2m_select_fn = void(uint32_t* out, const uint32_t* table, uint32_t count, uint32_t words,
                            uint32_t index) noexcept;
void ec2m_select_generic(uint32_t* out, const uint32_t* table, uint32_t count, uint32_t words,
                         uint32_t index) noexcept;
void ec2m_select_sse2(uint32_t* out, const uint32_t* table, uint32_t count, uint32_t words,
                      uint32_t index) noexcept;
ec2m_select_fn* ec2m_select_choose(const cpu_info& ci) noexcept;
extern dispatch_slot<ec2m_select_fn> ec2m_select_slot;

// ec2m_batch_to_table: cnt LD points (3n words each, none at infinity) to
// affine or lambda-affine entries (2n words each) with one shared inversion;
// pre holds cnt elements, work 2n words and a product area. Public data.
void ec2m_batch_to_table(uint32_t* table, const uint32_t* pts, uint32_t cnt, bool lambda,
                         const ec2m_curve* curve, uint32_t* pre, uint32_t* work) noexcept;

// ec2m_signed_mul_add: acc (acc_words) += or -= |x|*y by the sign rule of the
// Koblitz reduction (see koblitz.cpp); scratch of acc_words + t words.
void ec2m_signed_mul_add(uint32_t* acc, uint32_t acc_words, const uint32_t* y, uint32_t negative,
                         const uint32_t* x, uint8_t wanted, uint32_t t, uint32_t* scratch) noexcept;
// ec2m_negate: r = -a in two's complement over n words (r may be a).
void ec2m_negate(uint32_t* r, const uint32_t* a, uint32_t n) noexcept;
// The residues a_u + b_u*tau of u = 1, 3, ..., 15 modulo tau^5 and tau mod
// tau^5, a block for each mu, found by ec2m_tau_block.
inline constexpr uint32_t ec2m_tau_block(int mu) { return mu > 0 ? 1 : 0; }
inline constexpr int32_t ec2m_tau_residues[2][8][2] = {
    {{1, 0}, {-3, -1}, {-1, -1}, {1, -1}, {-3, -2}, {-1, -2}, {1, -2}, {1, 3}},
    {{1, 0}, {-3, 1}, {-1, 1}, {1, 1}, {-3, 2}, {-1, 2}, {1, 2}, {1, -3}},
};
extern const uint32_t ec2m_tau_t5[2];

// Small helpers on elements of n words.
inline void gf2m_copy(uint32_t* r, const uint32_t* a, uint32_t n) noexcept
{
    for (uint32_t i = 0; i < n; i++)
        r[i] = a[i];
}
inline void gf2m_add(uint32_t* r, const uint32_t* a, const uint32_t* b, uint32_t n) noexcept
{
    for (uint32_t i = 0; i < n; i++)
        r[i] = a[i] ^ b[i];
}
inline void gf2m_zero(uint32_t* r, uint32_t n) noexcept
{
    for (uint32_t i = 0; i < n; i++)
        r[i] = 0;
}
inline void gf2m_set_one(uint32_t* r, uint32_t n) noexcept
{
    gf2m_zero(r, n);
    r[0] = 1;
}
// Variable-time tests on public elements.
bool gf2m_is_zero_vartime(const uint32_t* a, uint32_t n) noexcept;
bool gf2m_equal_vartime(const uint32_t* a, const uint32_t* b, uint32_t n) noexcept;
// gf2m_zero_mask: all ones when the n words of a are zero; constant time.
uint32_t gf2m_zero_mask(const uint32_t* a, uint32_t n) noexcept;
// gf2m_cmove: r = a where mask is all ones (n words).
void gf2m_cmove(uint32_t* r, const uint32_t* a, uint32_t n, uint32_t mask) noexcept;

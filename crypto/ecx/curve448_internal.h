// Curve448 internals of the ecx module, exposed for tests: the field
// GF(2^448 - 2^224 - 1), the Ed448 point forms on the 4-isogenous twisted
// curve, the back-end rows and the group and scalar helpers.
//
// Multiplies, squares, base_mul, point encoding and the scalar helpers run in
// constant time; decoding, the order check and multi_scalar_mul work on
// public data in variable time.
#pragma once

#include "crypto/ecx/ecx.h"
#include "crypto/runtime/cpu.h"

#include <stdint.h>

// ---------------------------------------------------------------------------
// GF(2^448 - 2^224 - 1)
// ---------------------------------------------------------------------------

// A field element: fourteen 32-bit words, least significant first. Any value
// below 2^448 stands for its residue (2^448 = 2^224 + 1 mod p); only
// fe448_to_canonical gives a value below p.
struct fe448 {
    uint32_t v[14];
};

// Multiply scratch: operand copies and the product words (portable row), the
// 16-octet lane blocks (SSE2 row). The caller owns it and wipes it.
struct alignas(16) fe448_scratch {
    uint32_t w[224];
};

extern const fe448 fe448_prime;
extern const fe448 fe448_zero;
extern const fe448 fe448_one;
// 2d' = 2 * -39082 mod p, the factor of T in the cached form.
extern const fe448 ed448_twisted_2d;
// d = -39081 mod p, the constant of edwards448.
extern const fe448 ed448_edwards_d;

// Multiplies and squares: out = a * b (a^2), partly reduced below 2^448; out
// may alias a or b. The rows agree modulo p, not always word for word.
void fe448_mul_generic(fe448* out, const fe448* a, const fe448* b, fe448_scratch* s) noexcept;
void fe448_sqr_generic(fe448* out, const fe448* a, fe448_scratch* s) noexcept;
void fe448_mul_sse2(fe448* out, const fe448* a, const fe448* b, fe448_scratch* s) noexcept;
void fe448_sqr_sse2(fe448* out, const fe448* a, fe448_scratch* s) noexcept;
// Seven 64-bit limbs (baseline x86-64 MUL and ADC).
void fe448_mul_x64(fe448* out, const fe448* a, const fe448* b, fe448_scratch* s) noexcept;
void fe448_sqr_x64(fe448* out, const fe448* a, fe448_scratch* s) noexcept;
// The same seven limbs with MULX/ADX (BMI2 and ADX); the 64-bit row's words.
void fe448_mul_mulx(fe448* out, const fe448* a, const fe448* b, fe448_scratch* s) noexcept;
void fe448_sqr_mulx(fe448* out, const fe448* a, fe448_scratch* s) noexcept;

// fe448_fold_carry: r + c (2^224 + 1) for a small carry c out of 2^448,
// folded at words 0 and 7 (twice at most), leaving r below 2^448.
void fe448_fold_carry(uint32_t r[14], uint32_t c) noexcept;

// Partly reduced add, subtract, negate and double; results below 2^448 for
// any inputs below 2^448.
void fe448_add(fe448* out, const fe448* a, const fe448* b) noexcept;
void fe448_sub(fe448* out, const fe448* a, const fe448* b) noexcept;
void fe448_neg(fe448* out, const fe448* a) noexcept;
void fe448_dbl(fe448* out, const fe448* a) noexcept;

// fe448_mul39082_add: out = 39082 * a + b, partly reduced (the ladder's
// fused step).
void fe448_mul39082_add(fe448* out, const fe448* a, const fe448* b) noexcept;

// fe448_to_canonical: dst = src mod p, below p; dst may be src. Constant
// time; scratch receives src + 2^224 + 1.
void fe448_to_canonical(fe448* dst, const fe448* src, fe448* scratch) noexcept;
// Comparisons on canonical forms, variable time (public data).
bool fe448_is_canonical(const fe448* a) noexcept;
bool fe448_is_zero(const fe448* a) noexcept;
bool fe448_equal(const fe448* a, const fe448* b) noexcept;
// fe448_invert: out = a^-1 mod p for canonical a (0 gives 0), through the
// constant-time modular inverse of the multi-precision module.
void fe448_invert(fe448* out, const fe448* a) noexcept;
// 56 octets little-endian; from_bytes takes every 448-bit value unreduced.
void fe448_from_bytes(fe448* out, const uint8_t in[56]) noexcept;
void fe448_to_bytes(uint8_t out[56], const fe448* a) noexcept;
// fe448_value_barrier: v, opaque to the optimiser (masks stay masks).
uint32_t fe448_value_barrier(uint32_t v) noexcept;

// ---------------------------------------------------------------------------
// Ed448 points on the twisted curve -x^2 + y^2 = 1 + d' x^2 y^2, d' = -39082
// ---------------------------------------------------------------------------

// Extended coordinates (X : Y : Z : T), x = X/Z, y = Y/Z, xy = T/Z.
struct ed448_point {
    fe448 X, Y, Z, T;
};
// Affine table entry (y + x, y - x, 2d'xy), canonical; (1, 1, 0) is neutral.
struct ed448_niels {
    fe448 ypx, ymx, xy2d;
};
// Cached form (Y + X, Y - X, 2Z, 2d'T).
struct ed448_cached {
    fe448 ypx, ymx, z2, t2d;
};

// The work record of all Curve448 point code and of the ladder: sixteen
// slots W0..W15 and the multiply scratch. The point kernels keep their point
// in W0..W3 (X, Y, Z, T) and the entry to add in W4..W6 (niels) or W4..W7
// (cached). The owner wipes it.
struct ed448_work {
    fe448 w[16];
    fe448_scratch scratch;
};

// What point_decode fills: the affine x and y of the edwards448 point, then
// the decoder's temporaries and scratch.
struct ed448_decode_work {
    fe448 x, y;
    fe448 t[10];
    fe448_scratch scratch;
};

// Comb table: window i (0..74), entry j (0..31) = (j + 1) 2^(6i) B'.
extern const ed448_niels ed448_base_comb_table[75 * 32];
// Entry j = (2j + 1) B', and (2j + 1) 2^225 B'.
extern const ed448_niels ed448_base_odd_table[64];
extern const ed448_niels ed448_base225_odd_table[64];

// The X448 ladder's record, laid out as the work record: the input u (x1),
// the projective points (x2 : z2) and (x3 : z3) side by side, temporaries
// and the multiply scratch. The owner wipes it.
struct x448_ladder_state {
    fe448 x1, x2, z2, x3, z3;
    fe448 t[11];
    fe448_scratch scratch;
};
static_assert(sizeof(x448_ladder_state) == sizeof(ed448_work));

// The seven operations of one Curve448 back-end row.
struct curve448_backend_table {
    void (*field_mul)(fe448* out, const fe448* a, const fe448* b, ed448_work* work) noexcept;
    void (*x_ladder)(x448_ladder_state* state, const uint8_t scalar[56]) noexcept;
    // W0..W3 = [k]B' by the comb, any k below 2^448; constant time in k.
    void (*base_mul)(ed448_work* work, const uint32_t k[14], int32_t index[75],
                     uint32_t sign[75]) noexcept;
    // 57 octets to phi(P), with P's affine x, y in dw; false when they do not
    // decode, or decode to (0, 1) or (0, -1).
    bool (*point_decode)(ed448_point* out, const uint8_t in[57], ed448_decode_work* dw) noexcept;
    // table[k] = cached (2k + 1) P, or of -P when negate is set; k = 0..7.
    void (*odd_multiples)(ed448_cached table[8], const ed448_point* p, bool negate,
                          ed448_work* work) noexcept;
    void (*to_cached)(ed448_cached* out, const ed448_point* p, bool negate,
                      ed448_work* work) noexcept;
    // W0..W3 = the signed-digit sum over positions top..0 (variable time):
    // digits over the odd tables of B' and 2^225 B', over two cached tables,
    // then the optional final cached point. Null digit arrays count as zero.
    void (*multi_scalar_mul)(ed448_work* work, int top, const int8_t* d_base,
                             const int8_t* d_base225, const int8_t* d1, const ed448_cached* t1,
                             const int8_t* d2, const ed448_cached* t2,
                             const ed448_cached* final_point) noexcept;
};

// Point kernels of each row on the work record: W0..W3 += niels W4..W6
// (madd) or cached W4..W7 (add_cached); W0..W3 doubled (dbl), or W0..W2 only
// without reading or writing W3 (dbl_xyz).
#define ED448_DECLARE_ROW(suffix)                                                              \
    void fe448_mul_work_##suffix(fe448* out, const fe448* a, const fe448* b,                   \
                                 ed448_work* work) noexcept;                                   \
    void ed448_madd_##suffix(ed448_work* w) noexcept;                                          \
    void ed448_add_cached_##suffix(ed448_work* w) noexcept;                                    \
    void ed448_dbl_##suffix(ed448_work* w) noexcept;                                           \
    void ed448_dbl_xyz_##suffix(ed448_work* w) noexcept;                                       \
    void x448_ladder_##suffix(x448_ladder_state* st, const uint8_t scalar[56]) noexcept;
ED448_DECLARE_ROW(generic)
ED448_DECLARE_ROW(sse2)
ED448_DECLARE_ROW(x64)
ED448_DECLARE_ROW(mulx)
#undef ED448_DECLARE_ROW

extern const curve448_backend_table curve448_backend_generic;
extern const curve448_backend_table curve448_backend_sse2;
extern const curve448_backend_table curve448_backend_x64;
extern const curve448_backend_table curve448_backend_mulx;

// curve448_backend_choose: the row for processor ci (pure): MULX/ADX, then
// the 64-bit row on every other x86-64 (it outruns the two 32-bit rows).
const curve448_backend_table* curve448_backend_choose(const cpu_info& ci) noexcept;
// The chosen row; null until first use.
extern dispatch_slot<const curve448_backend_table> curve448_backend_slot;
// curve448_backend: the chosen row, choosing it on first use.
const curve448_backend_table* curve448_backend() noexcept;

// Point records in and out of the work record's W0..W3.
void ed448_work_load(ed448_work* w, const ed448_point* p) noexcept;
void ed448_work_store(ed448_point* p, const ed448_work* w) noexcept;
void ed448_point_neutral(ed448_point* p) noexcept;
// ed448_point_is_neutral: X = 0 and Y = Z (public data).
bool ed448_point_is_neutral(const ed448_point* p) noexcept;
// ed448_point_encode: the 57 octets of psi(p) on edwards448 (constant time).
void ed448_point_encode(uint8_t out[57], const ed448_point* p, const curve448_backend_table* row,
                        ed448_work* work) noexcept;
// ed448_base_mul_encode: out = [s]B for a clamped scalar s (56 octets, low
// two bits clear), as psi([s/4]B'); constant time.
void ed448_base_mul_encode(uint8_t out[57], const uint8_t scalar[56], ed448_work* work,
                           int32_t index[75], uint32_t sign[75]) noexcept;
// ed448_point_order_check: 1 when the octets decode to a point of order L.
int ed448_point_order_check(const uint8_t in[57]) noexcept;
// ed448_niels_apply_sign: the selected entry made neutral for a zero digit
// (index -1) and negated under the sign mask. Constant time.
void ed448_niels_apply_sign(ed448_niels* e, int32_t index, uint32_t sign) noexcept;
// Copies of a table entry, negated when negate is set (public data).
void ed448_niels_copy_signed(ed448_niels* out, const ed448_niels* e, bool negate) noexcept;
void ed448_cached_copy_signed(ed448_cached* out, const ed448_cached* e, bool negate) noexcept;

// ---------------------------------------------------------------------------
// Scalars and signatures
// ---------------------------------------------------------------------------

extern const uint32_t ed448_order[14];
extern const uint8_t ed448_order_bytes[57];

// ed448_scalar_muladd: r = (a b + c) mod L (14-word values); constant time;
// scratch holds 28 words. r may alias an input.
void ed448_scalar_muladd(uint32_t r[14], const uint32_t a[14], const uint32_t b[14],
                         const uint32_t c[14], uint32_t scratch[28]) noexcept;

// Lattice vectors of the half-size search: first >= 0, second two's complement.
struct ed448_lattice_vec {
    uint32_t first[14];
    uint32_t second[14];
};
// ed448_halfsize_choose: (c0, c1) of the reduction of k (below L): c0 = c1 k
// mod L, 0 < |c1| and both below 2^228.
void ed448_halfsize_choose(ed448_lattice_vec* out, const uint32_t k[14]) noexcept;
// ed448_verify_halfsize: Q, a non-zero multiple of [S]B' - R' - [k]A', in
// the work record's W0..W3; true when it is neutral.
bool ed448_verify_halfsize(const ed448_point* a, const ed448_point* r, const uint32_t s[14],
                           const uint32_t k[14], const curve448_backend_table* row,
                           ed448_work* work) noexcept;
// ed448_verify_core: 1 when sig is a valid signature of msg under pub.
int ed448_verify_core(const uint8_t sig[114], const uint8_t pub[57], const uint8_t* msg,
                      uint32_t len) noexcept;

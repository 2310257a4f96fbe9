// Field, group and back-end internals of the ecx module, exposed for tests.
#pragma once

#include "crypto/ecx/ecx.h"
#include "crypto/hash/hash.h"
#include "crypto/mp/recode_internal.h"
#include "crypto/runtime/cpu.h"
#include "crypto/runtime/sign_text.h"

#include <stdint.h>

// ED25519_SIGN_CODE: places a signature's code in tarn_sign_text, one run
// of a few pages that a cold signature asks for whole at its start
// (crypto/runtime/sign_text.h), rather than a page or two in each file it
// calls, each line fetched when reached.
#define ED25519_SIGN_CODE TARN_SIGN_TEXT

// ed25519_sign_with_public_uncleared: ed25519_sign_with_public leaving its
// frames on the stack for the caller to clear: the raw-key descriptor's
// sign, under the key layer's entry, which clears below itself once a call.
void ed25519_sign_with_public_uncleared(uint8_t sig[64], const uint8_t priv[32],
                                        const uint8_t pub[32], const uint8_t* msg,
                                        uint32_t len) noexcept;

// ---------------------------------------------------------------------------
// GF(2^255 - 19)
// ---------------------------------------------------------------------------

// A field element: eight 32-bit words, least significant first. Any value
// below 2^256 stands for its residue; only fe25519_to_canonical gives a value
// below p.
struct alignas(16) fe25519 {
    uint32_t v[8];
};

// Multiply scratch: copies of the operands, the 16-word product and the SSE2
// column sums. The caller owns it and wipes it.
struct alignas(16) fe25519_scratch {
    uint32_t w[96];
};

extern const fe25519 fe25519_p;
extern const fe25519 fe25519_d;
extern const fe25519 fe25519_d2;
extern const fe25519 fe25519_sqrtm1;
extern const fe25519 fe25519_one;
extern const fe25519 fe25519_zero;

// Multiplies and squares: out = a * b (a^2) partly reduced, below 2^256; out
// may alias a or b. Every variant returns the same words.
void fe25519_mul_generic(fe25519* out, const fe25519* a, const fe25519* b,
                         fe25519_scratch* s) noexcept;
void fe25519_sqr_generic(fe25519* out, const fe25519* a, fe25519_scratch* s) noexcept;
void fe25519_mul_sse2(fe25519* out, const fe25519* a, const fe25519* b,
                      fe25519_scratch* s) noexcept;
void fe25519_sqr_sse2(fe25519* out, const fe25519* a, fe25519_scratch* s) noexcept;
// 64-bit limbs with MULX/ADX; same words as the two above.
void fe25519_mul_mulx(fe25519* out, const fe25519* a, const fe25519* b,
                      fe25519_scratch* s) noexcept;
void fe25519_sqr_mulx(fe25519* out, const fe25519* a, fe25519_scratch* s) noexcept;

// fe25519_reduce_product: out = t (16 words) folded below 2^256 by the
// 2^256 = 38 steps every multiply shares, so the variants agree word for word.
void fe25519_reduce_product(fe25519* out, const uint32_t t[16]) noexcept;

// Partly reduced add, subtract, negate and double (32-bit words).
void fe25519_add(fe25519* out, const fe25519* a, const fe25519* b) noexcept;
void fe25519_sub(fe25519* out, const fe25519* a, const fe25519* b) noexcept;
void fe25519_neg(fe25519* out, const fe25519* a) noexcept;
void fe25519_dbl(fe25519* out, const fe25519* a) noexcept;

// fe25519_mul121666_add: out = 121666 * a + b, partly reduced (the ladder's
// fused step).
void fe25519_mul121666_add(fe25519* out, const fe25519* a, const fe25519* b) noexcept;
// fe25519_value_barrier: v unchanged, through a call the optimiser does not
// see into (the SSE2 ladder's swap masks).
uint32_t fe25519_value_barrier(uint32_t v) noexcept;

// fe25519_to_canonical: dst = src mod p; dst may be src. Returns 1 when a
// subtraction of p took place. Constant time; scratch receives u.
uint32_t fe25519_to_canonical(fe25519* dst, const fe25519* src, fe25519* scratch) noexcept;
// fe25519_is_canonical: the 32 little-endian octets are below p (public data).
bool fe25519_is_canonical(const uint8_t in[32]) noexcept;
// fe25519_equal, fe25519_is_zero: on canonical forms, variable time (public data).
bool fe25519_equal(const fe25519* a, const fe25519* b) noexcept;
bool fe25519_is_zero(const fe25519* a) noexcept;
// fe25519_invert: out = a^-1 mod p for canonical a (0 gives 0), by
// constant-time divsteps on 62-bit limbs (fe25519.cpp).
void fe25519_invert(fe25519* out, const fe25519* a) noexcept;
// fe25519_from_bytes: the 32 octets little-endian, bit 255 cleared when
// clear_top is set. fe25519_to_bytes: canonical a as 32 octets.
void fe25519_from_bytes(fe25519* out, const uint8_t in[32], bool clear_top) noexcept;
void fe25519_to_bytes(uint8_t out[32], const fe25519* a) noexcept;

// ---------------------------------------------------------------------------
// Ed25519 points
// ---------------------------------------------------------------------------

// Extended coordinates (X : Y : Z : T), x = X/Z, y = Y/Z, xy = T/Z.
struct ed25519_point {
    fe25519 X, Y, Z, T;
};
// Affine table entry (y + x, y - x, 2dxy), canonical.
struct ed25519_niels {
    fe25519 ypx, ymx, xy2d;
};
// Cached form (Y + X, Y - X, 2Z, 2dT).
struct ed25519_cached {
    fe25519 ypx, ymx, z2, t2d;
};

// The work record of the point operations: the accumulator, the entry to add
// (niels in the first three elements, cached in all four), the formulas'
// temporaries and the multiply scratch. The owner wipes it.
struct ed25519_work {
    ed25519_point acc;
    fe25519 entry[4];
    fe25519 t[8];
    fe25519_scratch scratch;
};

// Comb table: window a (0..25), entry j (0..15) = (j + 1) * 2^(10a) * B,
// for the 52 signed radix-32 digits of a scalar (two per window). 40 KB on
// ten whole pages: a lone signature reads it cold, and every page and line
// it spans is a wait (a larger radix needs fewer additions but more bytes).
constexpr int ed25519_comb_windows = 26;
constexpr int ed25519_comb_entries = 16;
constexpr int ed25519_comb_digits = 2 * ed25519_comb_windows;
extern const ed25519_niels ed25519_base_comb_table[ed25519_comb_windows * ed25519_comb_entries];
// Entry j = (2j + 1) * B, and (2j + 1) * 2^130 * B.
extern const ed25519_niels ed25519_base_odd_table[64];
extern const ed25519_niels ed25519_base130_odd_table[64];

// The Montgomery ladder's record: the input u (x1), the two projective points
// (x2 : z2) and (x3 : z3), the step's temporaries and the multiply scratch.
// The owner wipes it.
struct x25519_ladder_state {
    fe25519 x1, x2, z2, x3, z3;
    fe25519 t[4];
    fe25519_scratch scratch;
};

// The operations of one field back-end.
struct curve_backend_table {
    void (*field_mul)(fe25519* out, const fe25519* a, const fe25519* b,
                      ed25519_work* work) noexcept;
    void (*x_ladder)(x25519_ladder_state* state, const uint8_t scalar[32]) noexcept;
    // accumulator = [k]B by the comb (any k below 2^256); constant time in
    // k. index and sign receive the secret digits, for the caller to wipe.
    void (*base_mul)(ed25519_work* work, const uint32_t k[8], int32_t index[ed25519_comb_digits],
                     uint32_t sign[ed25519_comb_digits]) noexcept;
    // work[0] and work[1] accumulators = [k0]B and [k1]B, in one pass over the
    // comb table (the words of two base_mul calls); constant time in both.
    void (*base_mul_pair)(ed25519_work work[2], const uint32_t k0[8], const uint32_t k1[8],
                          int32_t index[2 * ed25519_comb_digits],
                          uint32_t sign[2 * ed25519_comb_digits]) noexcept;
    // Decompresses 32 octets (strict: y < p and no x = 0 with the sign bit).
    bool (*point_decode)(ed25519_point* out, const uint8_t in[32], bool strict,
                         ed25519_work* work) noexcept;
    // table[k] = cached (2k + 1) * P, or of -P when negate is set; k = 0..7.
    void (*odd_multiples)(ed25519_cached table[8], const ed25519_point* p, bool negate,
                          ed25519_work* work) noexcept;
    void (*to_cached)(ed25519_cached* out, const ed25519_point* p, bool negate,
                      ed25519_work* work) noexcept;
    // accumulator = the signed-digit sum over positions top..0 (variable time):
    // digits over the odd tables of B and 2^130 B, over two cached tables,
    // then the optional final cached point. Null digit arrays count as zero.
    void (*multi_scalar_mul)(ed25519_work* work, int top, const int8_t* d_base,
                             const int8_t* d_base130, const int8_t* d1,
                             const ed25519_cached* t1, const int8_t* d2,
                             const ed25519_cached* t2, const ed25519_cached* final_point) noexcept;
};

// Point formulas of each row on the work record: accumulator += niels entry
// (madd) or cached entry (add_cached); accumulator doubled with T (dbl) or
// without reading or writing T (dbl_xyz).
#define ED25519_DECLARE_ROW(suffix)                                                            \
    void fe25519_mul_work_##suffix(fe25519* out, const fe25519* a, const fe25519* b,           \
                                   ed25519_work* work) noexcept;                               \
    void ed25519_madd_##suffix(ed25519_work* w) noexcept;                                      \
    void ed25519_add_cached_##suffix(ed25519_work* w) noexcept;                                \
    void ed25519_dbl_##suffix(ed25519_work* w) noexcept;                                       \
    void ed25519_dbl_xyz_##suffix(ed25519_work* w) noexcept;                                   \
    void x25519_ladder_##suffix(x25519_ladder_state* st, const uint8_t scalar[32]) noexcept;
ED25519_DECLARE_ROW(generic)
ED25519_DECLARE_ROW(sse2)
ED25519_DECLARE_ROW(mulx)
#undef ED25519_DECLARE_ROW

extern const curve_backend_table curve25519_backend_generic;
extern const curve_backend_table curve25519_backend_sse2;
extern const curve_backend_table curve25519_backend_mulx;

// curve25519_backend_choose: the row for processor ci (pure): MULX/ADX with
// AVX2, then SSE2, then the portable row.
const curve_backend_table* curve25519_backend_choose(const cpu_info& ci) noexcept;
// The chosen row; null until first use.
extern dispatch_slot<const curve_backend_table> curve25519_backend_slot;
// curve25519_backend: the chosen row, choosing it on first use.
const curve_backend_table* curve25519_backend() noexcept;

// Group helpers shared by the rows.
void ed25519_point_neutral(ed25519_point* p) noexcept;
// ed25519_point_encode: canonical 32 octets of p (constant time).
void ed25519_point_encode(uint8_t out[32], const ed25519_point* p, const curve_backend_table* row,
                          ed25519_work* work) noexcept;
// ed25519_point_encode_pair: the same for p0 and p1 with one inversion.
void ed25519_point_encode_pair(uint8_t out0[32], uint8_t out1[32], const ed25519_point* p0,
                               const ed25519_point* p1, const curve_backend_table* row,
                               ed25519_work* work) noexcept;
// ed25519_point_is_neutral: X = 0 and Y = Z (public data).
bool ed25519_point_is_neutral(const ed25519_point* p, ed25519_work* work) noexcept;
// ed25519_niels_apply_sign: the selected entry made the neutral entry for a
// zero digit (index -1) and negated under the sign mask. Constant time.
void ed25519_niels_apply_sign(ed25519_niels* e, int32_t index, uint32_t sign) noexcept;
// Copies of a table entry, negated when negate is set (public data).
void ed25519_niels_copy_signed(ed25519_niels* out, const ed25519_niels* e, bool negate) noexcept;
void ed25519_cached_copy_signed(ed25519_cached* out, const ed25519_cached* e, bool negate) noexcept;
// ecx_scalar_below: the n little-endian octets at s are below the group order
// in the same form (a signature's S of either curve). Variable time (public).
bool ecx_scalar_below(const uint8_t* s, const uint8_t* order, uint32_t n) noexcept;

// ---------------------------------------------------------------------------
// Scalars and signatures
// ---------------------------------------------------------------------------

extern const uint32_t ed25519_order[8];
extern const uint8_t ed25519_order_bytes[32];
extern const uint8_t ed25519_identity_encoding[32];

// ed25519_scalar_muladd: out = (a * b + c) mod L (8-word scalars); constant
// time; out may alias an input.
void ed25519_scalar_muladd(uint32_t out[8], const uint32_t a[8], const uint32_t b[8],
                           const uint32_t c[8]) noexcept;
// ed25519_scalar_reduce64: out = the 64 octets little-endian mod L.
void ed25519_scalar_reduce64(uint32_t out[8], const uint8_t in[64]) noexcept;

// ed25519_verify_plain / ed25519_verify_halfsize: the final evaluation of a
// verification on decoded A and R, S below L and k; true when [S]B = R + [k]A.
// The half-size form returns -1 when no lattice candidate qualifies.
bool ed25519_verify_plain(const ed25519_point* a, const ed25519_point* r, const uint32_t s[8],
                          const uint32_t k[8], const curve_backend_table* row,
                          ed25519_work* work) noexcept;
int ed25519_verify_halfsize(const ed25519_point* a, const ed25519_point* r, const uint32_t s[8],
                            const uint32_t k[8], const curve_backend_table* row,
                            ed25519_work* work) noexcept;

// Lattice vectors of the half-size search: first >= 0, second two's complement.
struct ed25519_lattice_vec {
    uint32_t first[8];
    uint32_t second[8];
};
// ed25519_halfsize_choose: the (c0, c1) of the reduction of k; false when no
// candidate has an odd second component and fewer than 132 bits.
bool ed25519_halfsize_choose(ed25519_lattice_vec* out, const uint32_t k[8]) noexcept;

// ecx_draw: n octets of generator output with the parts as additional input,
// or, with system_entropy set, all n from the system-entropy mode; false with
// the octets wiped when they fell short.
bool ecx_draw(uint8_t* out, uint32_t n, const byte_span* parts, uint32_t count,
              uint8_t system_entropy) noexcept;

// Which evaluation ed25519_verify_core uses (tests compare the two).
enum ed25519_verify_path : uint32_t {
    ED25519_VERIFY_AUTO,
    ED25519_VERIFY_PLAIN_ONLY,
};
int ed25519_verify_core(const hash_ops* hash, const uint8_t sig[64], const uint8_t pub[32],
                        const uint8_t* msg, uint32_t len, ed25519_verify_path path) noexcept;

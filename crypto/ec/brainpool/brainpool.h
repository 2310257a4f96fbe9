// The brainpool curves brainpoolP256r1/t1, P384r1/t1 and P512r1/t1: [k]G,
// [k]P and [u1]G + [u2]Q in Jacobian coordinates, the base-point table and
// the engine's point checks with each curve's record. All arithmetic runs on
// the t1 curve of a size; the r1 entries map points by (x Z^2, y Z^3) going
// in and multiply the result's Z by Z coming out.
//
// Constant time: the mul_fixed and mul_var entries in k and blind (the point
// P may leak); muladd, the table build, the on-curve, decompression and x
// checks are variable time (public inputs); point_to_affine is constant time.
//
// Scalars are W plain words (8, 12, 16), least significant first; affine
// points x then y (2W plain words); Jacobian results X, Y, Z (3W words,
// Montgomery form) on the entry's own curve, Z = 0 for the point at
// infinity. scratch has brainpoolN_scratch_words() words (the table build:
// brainpoolN_fixed_table_scratch_words()); entries leave values in it.
#pragma once

#include "crypto/ec/prime/prime_curve.h"

#include <stdint.h>

#define TARN_BRAINPOOL_ENTRY_DECLS(N)                                                               \
    extern const prime_curve_descriptor brainpool##N##_r1_descriptor;                              \
    extern const prime_curve_descriptor brainpool##N##_t1_descriptor;                              \
    /* brainpoolN_ops_select: the variant in use (chosen on first call). */                        \
    const fixed_curve_ops* brainpool##N##_ops_select() noexcept;                                  \
    uint32_t brainpool##N##_scratch_words() noexcept;                                             \
    /* Words of the base-point table and of its build scratch. */                                 \
    uint32_t brainpool##N##_fixed_table_words() noexcept;                                         \
    uint32_t brainpool##N##_fixed_table_scratch_words() noexcept;                                 \
    /* brainpoolN_fixed_table_build: the t1 base-point table, shared by r1 and t1. */             \
    void brainpool##N##_fixed_table_build(mp_limb* table, mp_limb* scratch) noexcept;             \
    /* brainpoolN_point_to_affine: false, out untouched, for the point at infinity. */           \
    bool brainpool##N##_point_to_affine(mp_limb* out, const mp_limb* in,                          \
                                        mp_limb* scratch) noexcept;                               \
    /* brainpoolN_point_check_x: the point is finite and X = r Z^2 (r plain). */                 \
    bool brainpool##N##_point_check_x(const mp_limb* point, const mp_limb* r) noexcept;           \
    bool brainpool##N##_r1_point_on_curve(const mp_limb* point) noexcept;                         \
    bool brainpool##N##_t1_point_on_curve(const mp_limb* point) noexcept;                         \
    /* Decompression: out = x then y (plain), y of low bit parity & 1. */                        \
    bool brainpool##N##_r1_point_decompress(mp_limb* out, const mp_limb* x,                       \
                                            uint32_t parity) noexcept;                            \
    bool brainpool##N##_t1_point_decompress(mp_limb* out, const mp_limb* x,                       \
                                            uint32_t parity) noexcept;                            \
    /* [k]P for any k of W words; blind is null or a nonzero value below p. */                   \
    void brainpool##N##_r1_mul_var(mp_limb* out, const mp_limb* k, const mp_limb* point,          \
                                   const mp_limb* blind, mp_limb* scratch) noexcept;              \
    void brainpool##N##_t1_mul_var(mp_limb* out, const mp_limb* k, const mp_limb* point,          \
                                   const mp_limb* blind, mp_limb* scratch) noexcept;              \
    /* [k]G for k below n, from the base-point table. */                                         \
    void brainpool##N##_r1_mul_fixed(mp_limb* out, const mp_limb* k, const mp_limb* table,        \
                                     mp_limb* scratch) noexcept;                                  \
    void brainpool##N##_t1_mul_fixed(mp_limb* out, const mp_limb* k, const mp_limb* table,        \
                                     mp_limb* scratch) noexcept;                                  \
    /* [u1 mod n]G + [u2]Q for public inputs, Q on the curve. */                                 \
    void brainpool##N##_r1_muladd(mp_limb* out, const mp_limb* u1, const mp_limb* table,          \
                                  const mp_limb* u2, const mp_limb* q) noexcept;                  \
    void brainpool##N##_t1_muladd(mp_limb* out, const mp_limb* u1, const mp_limb* table,          \
                                  const mp_limb* u2, const mp_limb* q) noexcept;

TARN_BRAINPOOL_ENTRY_DECLS(256)
TARN_BRAINPOOL_ENTRY_DECLS(384)
TARN_BRAINPOOL_ENTRY_DECLS(512)

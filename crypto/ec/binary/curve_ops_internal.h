// The operation table of one instruction-set tier of a specialised binary
// curve (B-233, K-233): nine operations in a fixed slot order, the key
// layer's only way into such a curve.
//
// Forms (8-word fields): elements and scalars 8 words, least significant
// first; affine points x then y (16 words); projective points Lopez-Dahab X,
// Y, Z (24 words, x = X/Z, y = Y/Z^2, Z = 0 the point at infinity). Scratch
// is scratch_words() words from the caller. Constant time as each curve's
// header says (slots 5 and 6 in the scalar, slot 3 in the point).
#pragma once

#include <stdint.h>

struct binary_curve_ops {
    // 0: both coordinates below 2^m and the point on the curve.
    bool (*point_on_curve)(const uint32_t* p) noexcept;
    // 1: out = the point with x whose y/x has low bit `bit`; false when none
    // (out untouched), except that x = 0 writes (0, sqrt b) and answers bit == 0.
    bool (*point_decompress)(uint32_t* out, const uint32_t* x, uint8_t bit) noexcept;
    // 2: the point (on the curve) lies in the subgroup of order n.
    bool (*point_check_subgroup)(const uint32_t* p) noexcept;
    // 3: out (may be in) = affine form of in, written in every case; false
    // at infinity.
    bool (*point_to_affine)(uint32_t* out, const uint32_t* in, uint32_t* scratch) noexcept;
    // 4: R finite and its affine x equals r.
    bool (*point_check_x)(const uint32_t* r_point, const uint32_t* r) noexcept;
    // 5: out = [k]P; z null or a nonzero projective randomiser.
    void (*mul_var)(uint32_t* out, const uint32_t* k, const uint32_t* p, const uint32_t* z,
                    uint32_t* scratch) noexcept;
    // 6: out = [k]G.
    void (*mul_fixed)(uint32_t* out, const uint32_t* k, uint32_t* scratch) noexcept;
    // 7: out = [u1]G + [u2]Q for public values.
    void (*muladd)(uint32_t* out, const uint32_t* u1, const uint32_t* u2,
                   const uint32_t* q) noexcept;
    // 8: scratch words that slots 3, 5 and 6 need.
    uint32_t (*scratch_words)() noexcept;
};

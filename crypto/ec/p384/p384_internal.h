// P-384 internals: the curve's constants, its members and its fixed-base
// table, for the curve's own files and for tests.
#pragma once

#include "crypto/ec/fixed/fixed_decl_internal.h"
#include "crypto/ec/p384/p384.h"

struct p384_consts {
    static constexpr uint32_t W = 12;
    static constexpr mp_limb P[W] = {0xffffffff, 0x00000000, 0x00000000, 0xffffffff,
                                     0xfffffffe, 0xffffffff, 0xffffffff, 0xffffffff,
                                     0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff};
    static constexpr mp_limb M0INV = 1;
    static constexpr mp_limb R2[W] = {0x00000001, 0xfffffffe, 0x00000000, 0x00000002,
                                      0x00000000, 0xfffffffe, 0x00000000, 0x00000002,
                                      0x00000001, 0x00000000, 0x00000000, 0x00000000};
    static constexpr mp_limb A[W] = {0xfffffffc, 0x00000003, 0x00000000, 0xfffffffc,
                                     0xfffffffb, 0xffffffff, 0xffffffff, 0xffffffff,
                                     0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff};
    static constexpr mp_limb B[W] = {0x9d412dcc, 0x08118871, 0x7a4c32ec, 0xf729add8,
                                     0x1920022e, 0x77f2209b, 0x94938ae2, 0xe3374bee,
                                     0x1f022094, 0xb62b21f4, 0x604fbff9, 0xcd08114b};
    static constexpr mp_limb N[W] = {0xccc52973, 0xecec196a, 0x48b0a77a, 0x581a0db2,
                                     0xf4372ddf, 0xc7634d81, 0xffffffff, 0xffffffff,
                                     0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff};
    static constexpr mp_limb ONE[W] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};

TARN_FIXED_CURVE_DECLS(p384)

// 55 windows of 64 affine entries (24 words each, Montgomery form): entry i
// of window j is (i + 1) 2^(7j) G.
constexpr uint32_t P384_BASE_WINDOWS = 55;
extern const mp_limb p384_base_table[P384_BASE_WINDOWS * 64 * 24];

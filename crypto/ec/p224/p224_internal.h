// P-224 internals: the curve's constants, its members and its fixed-base
// table, for the curve's own files and for tests.
#pragma once

#include "crypto/ec/fixed/fixed_decl_internal.h"
#include "crypto/ec/p224/p224.h"

struct p224_consts {
    static constexpr uint32_t W = 7;
    static constexpr mp_limb P[W] = {0x00000001, 0x00000000, 0x00000000, 0xffffffff,
                                     0xffffffff, 0xffffffff, 0xffffffff};
    static constexpr mp_limb M0INV = 0xffffffff;
    static constexpr mp_limb R2[W] = {0x00000001, 0x00000000, 0x00000000, 0xfffffffe,
                                      0xffffffff, 0xffffffff, 0x00000000};
    static constexpr mp_limb A[W] = {0x00000004, 0x00000000, 0x00000000, 0xfffffffc,
                                     0xffffffff, 0xffffffff, 0xffffffff};
    static constexpr mp_limb B[W] = {0xe768cdf7, 0xccf01310, 0x743b1cc0, 0xc8528150,
                                     0x3dceba98, 0x7fc02f93, 0x9c3fa633};
    static constexpr mp_limb N[W] = {0x5c5c2a3d, 0x13dd2945, 0xe0b8f03e, 0xffff16a2,
                                     0xffffffff, 0xffffffff, 0xffffffff};
    static constexpr mp_limb ONE[W] = {1, 0, 0, 0, 0, 0, 0};
};

TARN_FIXED_CURVE_DECLS(p224)

// p224_fixed_window_bits: the width of the engine-built fixed-base table for
// an order of order_bits bits (6 up to 320 bits, else 7).
uint32_t p224_fixed_window_bits(uint32_t order_bits) noexcept;

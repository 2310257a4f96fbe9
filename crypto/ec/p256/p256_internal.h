// P-256 internals: the curve's constants, its members and its fixed-base
// table, for the curve's own files and for tests.
#pragma once

#include "crypto/ec/fixed/fixed_decl_internal.h"
#include "crypto/ec/p256/p256.h"

struct p256_consts {
    static constexpr uint32_t W = 8;
    static constexpr mp_limb P[W] = {0xffffffff, 0xffffffff, 0xffffffff, 0x00000000,
                                     0x00000000, 0x00000000, 0x00000001, 0xffffffff};
    static constexpr mp_limb M0INV = 1;
    static constexpr mp_limb R2[W] = {0x00000003, 0x00000000, 0xffffffff, 0xfffffffb,
                                      0xfffffffe, 0xffffffff, 0xfffffffd, 0x00000004};
    static constexpr mp_limb A[W] = {0xfffffffc, 0xffffffff, 0xffffffff, 0x00000003,
                                     0x00000000, 0x00000000, 0x00000004, 0xfffffffc};
    static constexpr mp_limb B[W] = {0x29c4bddf, 0xd89cdf62, 0x78843090, 0xacf005cd,
                                     0xf7212ed6, 0xe5a220ab, 0x04874834, 0xdc30061d};
    static constexpr mp_limb N[W] = {0xfc632551, 0xf3b9cac2, 0xa7179e84, 0xbce6faad,
                                     0xffffffff, 0xffffffff, 0x00000000, 0xffffffff};
    static constexpr mp_limb ONE[W] = {1, 0, 0, 0, 0, 0, 0, 0};
};

TARN_FIXED_CURVE_DECLS(p256)

// 37 windows of 64 affine entries (16 words each, Montgomery form): entry i
// of window j is (i + 1) 2^(7j) G.
constexpr uint32_t P256_BASE_WINDOWS = 37;
extern const mp_limb p256_base_table[P256_BASE_WINDOWS * 64 * 16];

// p256_select_sse2, p256_select_avx2, p256_select_avx512: entry mag - 1 of
// n consecutive affine entries (16 words each) into out, zeros for mag 0;
// every entry is read whatever mag is (constant time in mag; n at most 64).
// p256_select_slot holds the form the 64-bit member's scans of [k]G and [k]P
// take; p256_select_choose picks AVX-512 where the tier-order rules name the
// core (CPU_ORDER_P256_SELECT_512), else AVX2 where present, else SSE2.
using p256_select_fn = void(mp_limb* out, const mp_limb* entries, uint32_t n, uint32_t mag) noexcept;
void p256_select_sse2(mp_limb* out, const mp_limb* entries, uint32_t n, uint32_t mag) noexcept;
void p256_select_avx2(mp_limb* out, const mp_limb* entries, uint32_t n, uint32_t mag) noexcept;
void p256_select_avx512(mp_limb* out, const mp_limb* entries, uint32_t n, uint32_t mag) noexcept;
p256_select_fn* p256_select_choose(const cpu_info& ci) noexcept;
extern dispatch_slot<p256_select_fn> p256_select_slot;

// Shared data of the GF(2^233) implementations (f = z^233 + z^74 + 1, the
// field of B-233 and K-233): the linear-map tables of the inversion and the
// half-trace, the squaring spread and masks, and the tier choice of the
// carry-less curve code.
//
// Elements are eight 32-bit words, least significant first, bit j of word i
// the coefficient of z^(32i+j); table entries are canonical (bits 233 and up
// zero). Constant data and a pure resolver: nothing here handles secrets.
#pragma once

#include "crypto/runtime/cpu.h"

#include <stdint.h>

constexpr uint32_t GF233_WORDS = 8;
constexpr uint32_t GF233_BITS = 233;

// Entry i (eight words at 8 * i) of each table, i = 0 .. 232; entry 0 is 1.
// gf233_sqr58_table: (z^i)^(2^58); gf233_sqr116_table: (z^i)^(2^116);
// gf233_halftrace_table: the half-trace sum over k = 0..116 of (z^i)^(4^k).
// Generated at build time by gen_gf233_tables.py; 32-byte aligned.
extern const uint32_t gf233_sqr58_table[233 * 8];
extern const uint32_t gf233_sqr116_table[233 * 8];
extern const uint32_t gf233_halftrace_table[233 * 8];

// gf233_sqr_spread: byte v holds the four bits of v at the even positions
// (the nibble table of squaring by byte shuffle). gf233_high_mask: the 105
// valid bits of an element's high 128-bit half. 16-byte aligned.
extern const uint8_t gf233_sqr_spread[16];
extern const uint32_t gf233_high_mask[4];

// The instruction-set tiers of the carry-less GF(2^233) curve code.
enum gf233_tier : uint32_t {
    GF233_TIER_GENERIC = 0,  // no PCLMULQDQ: the generic binary-curve code
    GF233_TIER_SSE41 = 1,    // SSE4.1 (with SSSE3) and PCLMULQDQ
    GF233_TIER_AVX = 2,      // AVX and PCLMULQDQ
    GF233_TIER_AVX2 = 3,     // AVX2 and VPCLMULQDQ
    GF233_TIER_AVX512 = 4,   // AVX-512F/VL and VPCLMULQDQ
};

// gf233_tier_choose: the tier for a processor record. No PCLMULQDQ: generic.
// AVX2 (with the OS saving YMM): with VPCLMULQDQ the AVX-512 tier when
// AVX-512F and VL are usable, else AVX2; without VPCLMULQDQ the AVX tier.
// Otherwise AVX when usable, else SSE4.1 when present, else generic.
gf233_tier gf233_tier_choose(const cpu_info& ci) noexcept;

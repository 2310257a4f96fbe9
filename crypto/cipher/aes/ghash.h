// GHASH, the universal hash of GCM (NIST SP 800-38D): Y = (Y XOR X) * H in
// GF(2^128) for each 16-byte block X. The key table holds 48 powers of H and
// their forms for the carry-less-multiply tiers; the tier is chosen on first
// use. Constant-time in H, the data and Y: no branch or memory index depends
// on them in any tier.
#pragma once

#include <stdint.h>

// The key table. An element is the block read as a 128-bit big-endian
// integer, held as two native halves, high first. `shifted_powers` entry
// 47 - i is H^(i+1) * x^-1 (the power shifted left one bit, reduced by
// 0xC2000000000000000000000000000001) as a native 128-bit value, low half
// first; `folded_powers` entry j holds low XOR high of shifted entry j in both
// halves. `power_count` is 48 when set up, 0 when wiped.
struct alignas(32) ghash_key {
    uint64_t powers[48][2];
    uint64_t shifted_powers[48][2];
    uint64_t folded_powers[48][2];
    uint32_t power_count;
};

// The running hash: the bound key table and Y in element layout.
struct ghash_state {
    const ghash_key* key_table;
    uint64_t accumulator[2];
};

// ghash_init_key: the table of H (16 bytes, E_K(0^128)). Never fails; the
// table is the same whichever tier builds it.
void ghash_init_key(ghash_key* key, const uint8_t h[16]) noexcept;

// ghash_wipe_key: zeroes the filled entries of the three arrays, then the count.
void ghash_wipe_key(ghash_key* key) noexcept;

// ghash_start: binds st to key (which must outlive it) and sets Y = 0.
void ghash_start(ghash_state* st, const ghash_key* key) noexcept;

// ghash_update_blocks: absorbs n whole 16-byte blocks (n = 0 changes
// nothing); data needs no alignment. A final partial block is the caller's
// to zero-pad.
void ghash_update_blocks(ghash_state* st, const uint8_t* data, uint32_t n) noexcept;

// ghash_finish: writes Y as 16 bytes, then zeroes Y and the key binding.
void ghash_finish(ghash_state* st, uint8_t out[16]) noexcept;

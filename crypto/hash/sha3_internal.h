// Internal operations of the Keccak, Tiger and Whirlpool modules, declared so
// that the constructions and the tests reach every variant directly.
#pragma once

#include "crypto/hash/sha3.h"
#include "crypto/hash/tiger.h"
#include "crypto/hash/whirlpool.h"
#include "crypto/runtime/cpu.h"

// Keccak-f[1600] kernels on the 25 lanes of a state (keccak_context::lanes).
// A permute applies the permutation once. An absorb takes nblocks whole
// blocks of rate bytes (rate a multiple of 8 below 200): each is XORed into
// the first rate bytes of the state, then the state is permuted; nblocks 0
// leaves the state as it is.
using keccak_permute_fn = void(uint64_t lanes[25]) noexcept;
using keccak_absorb_fn = void(uint64_t lanes[25], const uint8_t* data, size_t nblocks,
                              uint32_t rate) noexcept;
void keccak_permute_generic(uint64_t lanes[25]) noexcept;
void keccak_absorb_generic(uint64_t lanes[25], const uint8_t* data, size_t nblocks,
                           uint32_t rate) noexcept;
// BMI1 and BMI2: ANDN for chi, RORX for the rotations; generated assembly
// that keeps the state between rounds in its frame and clears it on return.
void keccak_permute_bmi2(uint64_t lanes[25]) noexcept;
void keccak_absorb_bmi2(uint64_t lanes[25], const uint8_t* data, size_t nblocks,
                        uint32_t rate) noexcept;
// AVX-512F: the state in five 512-bit registers, one line of five lanes each.
void keccak_permute_avx512(uint64_t lanes[25]) noexcept;
void keccak_absorb_avx512(uint64_t lanes[25], const uint8_t* data, size_t nblocks,
                          uint32_t rate) noexcept;
// AVX-512F and VL: one lane per xmm register, three-way logic in one
// instruction (VPTERNLOGQ).
void keccak_permute_avx512vl(uint64_t lanes[25]) noexcept;
void keccak_absorb_avx512vl(uint64_t lanes[25], const uint8_t* data, size_t nblocks,
                            uint32_t rate) noexcept;

// A tier: its absorb and the permutation that absorb uses.
struct keccak_tier {
    const char* name;
    keccak_permute_fn* permute;
    keccak_absorb_fn* absorb;
};
extern const keccak_tier keccak_tier_generic, keccak_tier_bmi2, keccak_tier_avx512, keccak_tier_avx512vl;

// keccak_absorb_avx512_long: the AVX-512 absorb for runs of
// KECCAK_WIDE_MIN_BLOCKS blocks or more, the BMI2 absorb below; its tier
// permutes with BMI2 (tuning class 8).
constexpr size_t KECCAK_WIDE_MIN_BLOCKS = 24;
void keccak_absorb_avx512_long(uint64_t lanes[25], const uint8_t* data, size_t nblocks,
                               uint32_t rate) noexcept;
extern const keccak_tier keccak_tier_avx512_long;

// keccak_choose: for a "GenuineIntel" record, the AVX-512 tier when it reports
// AVX-512F (with the OS saving the state; in tuning class 8 with BMI1 and
// BMI2, the long-run tier above), else the BMI2 tier when it reports
// BMI1 and BMI2, else the portable tier. Where the tier order has
// CPU_ORDER_KECCAK_AVX512_LANES, the AVX-512VL tier when the record reports
// AVX-512F and VL, else BMI2, else portable; where it has
// CPU_ORDER_KECCAK_BMI2, BMI2 when the record reports BMI1 and BMI2, else
// portable; the portable tier for every other record (keccak.cpp says why).
// A pure function of the record.
const keccak_tier* keccak_choose(const cpu_info& ci) noexcept;

// The two slots start at their resolvers; whichever runs first stores the
// chosen tier into both and then performs its own operation.
void keccak_permute_resolve(uint64_t lanes[25]) noexcept;
void keccak_absorb_resolve(uint64_t lanes[25], const uint8_t* data, size_t nblocks,
                           uint32_t rate) noexcept;
extern dispatch_slot<keccak_permute_fn> keccak_permute_slot;
extern dispatch_slot<keccak_absorb_fn> keccak_absorb_slot;

// The 24 round constants of iota.
extern const uint64_t keccak_round_constants[24];

// keccak_absorb_rate<R>: the sponge's absorb at rate R bytes; a completed
// block is permuted at once, so 0 <= position < R between calls.
void keccak_absorb_rate72(keccak_context* ctx, const void* data, uint32_t len) noexcept;
void keccak_absorb_rate104(keccak_context* ctx, const void* data, uint32_t len) noexcept;
void keccak_absorb_rate136(keccak_context* ctx, const void* data, uint32_t len) noexcept;
void keccak_absorb_rate144(keccak_context* ctx, const void* data, uint32_t len) noexcept;
void keccak_absorb_rate168(keccak_context* ctx, const void* data, uint32_t len) noexcept;

// keccak_pad: XORs the domain byte at the position and 0x80 into byte rate - 1.
void keccak_pad(keccak_context* ctx, uint32_t rate, uint8_t domain) noexcept;
// keccak_squeeze: after the padding, writes outlen bytes, one permutation
// before each rate block (ceil(outlen / rate) permutations).
void keccak_squeeze(keccak_context* ctx, uint32_t rate, uint8_t* out, uint32_t outlen) noexcept;

// Tiger block function: nblocks 64-byte blocks into the three chaining words.
using tiger_compress_fn = void(uint64_t state[3], const uint8_t* blocks, uint32_t nblocks) noexcept;
void tiger_compress_generic(uint64_t state[3], const uint8_t* blocks, uint32_t nblocks) noexcept;
void tiger_compress_sse2(uint64_t state[3], const uint8_t* blocks, uint32_t nblocks) noexcept;
void tiger_compress_resolve(uint64_t state[3], const uint8_t* blocks, uint32_t nblocks) noexcept;
// tiger_compress_choose: the variant for a processor record (SSE2 form when
// the record has SSE2, unless its tier order says the portable form is faster).
tiger_compress_fn* tiger_compress_choose(const cpu_info& ci) noexcept;
extern dispatch_slot<tiger_compress_fn> tiger_compress_slot;
// The four S-boxes t1..t4, 256 words each, then three constants of the key
// schedule (all ones, 0xA5.., 0x0123456789ABCDEF).
extern const uint64_t tiger_sboxes[4 * 256 + 3];

// Whirlpool block function: nblocks 64-byte blocks into the eight state rows.
using whirlpool_compress_fn = void(uint64_t state[8], const uint8_t* blocks, uint32_t nblocks) noexcept;
void whirlpool_compress_generic(uint64_t state[8], const uint8_t* blocks, uint32_t nblocks) noexcept;
void whirlpool_compress_sse(uint64_t state[8], const uint8_t* blocks, uint32_t nblocks) noexcept;
void whirlpool_compress_avx512(uint64_t state[8], const uint8_t* blocks, uint32_t nblocks) noexcept;
void whirlpool_compress_resolve(uint64_t state[8], const uint8_t* blocks, uint32_t nblocks) noexcept;
// whirlpool_compress_choose: the variant for a processor record: the
// AVX-512 form with AVX-512F, BW, VBMI and GFNI, else the form with four
// tables when the record has SSE, unless its tier order says the eight-table
// form is faster than that one.
whirlpool_compress_fn* whirlpool_compress_choose(const cpu_info& ci) noexcept;
extern dispatch_slot<whirlpool_compress_fn> whirlpool_compress_slot;
// C0..C7 of the reference description (Ct is C0 rotated right by 8t bits),
// the ten round constants, and for kernels that work on bytes in registers
// the S-box itself and multiplication by 2, 4 and 8 as GF2P8AFFINEQB bit
// matrices (byte 7 - i of a matrix selects the input bits of output bit i).
struct whirlpool_table_set {
    uint64_t c[8][256];
    uint64_t rc[10];
    uint8_t sbox[256];
    uint64_t mul_matrix[3];
};
extern const whirlpool_table_set whirlpool_tables;

// One Tiger round on (a, b, c) with message word x and multiplier mul, and
// the key schedule between passes; shared by both block-function forms.
inline void tiger_round(uint64_t& a, uint64_t& b, uint64_t& c, uint64_t x, uint64_t mul) noexcept
{
    const uint64_t* t = tiger_sboxes;
    c ^= x;
    a -= t[uint8_t(c)] ^ t[256 + uint8_t(c >> 16)] ^ t[512 + uint8_t(c >> 32)] ^
         t[768 + uint8_t(c >> 48)];
    b += t[768 + uint8_t(c >> 8)] ^ t[512 + uint8_t(c >> 24)] ^ t[256 + uint8_t(c >> 40)] ^
         t[uint8_t(c >> 56)];
    b *= mul;
}

inline void tiger_key_schedule(uint64_t x[8]) noexcept
{
    x[0] -= x[7] ^ 0xA5A5A5A5A5A5A5A5;
    x[1] ^= x[0];
    x[2] += x[1];
    x[3] -= x[2] ^ (~x[1] << 19);
    x[4] ^= x[3];
    x[5] += x[4];
    x[6] -= x[5] ^ (~x[4] >> 23);
    x[7] ^= x[6];
    x[0] += x[7];
    x[1] -= x[0] ^ (~x[7] << 19);
    x[2] ^= x[1];
    x[3] += x[2];
    x[4] -= x[3] ^ (~x[2] >> 23);
    x[5] ^= x[4];
    x[6] += x[5];
    x[7] -= x[6] ^ 0x0123456789ABCDEF;
}

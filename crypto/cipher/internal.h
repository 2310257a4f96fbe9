// Kernel tables and variants of the cipher module, exposed for tests.
#pragma once

#include "crypto/cipher/chacha20.h"
#include "crypto/cipher/poly1305.h"
#include "crypto/runtime/cpu.h"

#include <stdint.h>

// ChaCha20 kernels. Block i of a call is the block function of the context's
// sixteen state words with word 12 replaced by word 12 + i (32-bit, no carry);
// the caller keeps word 12 from wrapping inside a call and advances the
// counter afterwards. Kernels never write the context; in may equal out.
using chacha20_xor_fn = void(const chacha20_context* ctx, const uint8_t* in, uint8_t* out,
                             uint32_t groups) noexcept;
using chacha20_keystream_fn = void(const chacha20_context* ctx, uint8_t* out,
                                   uint32_t groups) noexcept;
// A tail kernel XORs the whole blocks of a run of len bytes and, when the run
// ends in a partial block and keystream_out is not null, stores that block's
// full keystream there. It leaves the partial bytes of out and the counter alone.
using chacha20_tail_fn = void(const chacha20_context* ctx, const uint8_t* in, uint8_t* out,
                              uint32_t len, uint8_t* keystream_out) noexcept;

// One row of a kernel table. Rows have strictly decreasing blocks_per_group;
// the table ends with its one-block row (blocks_per_group 1).
struct chacha20_kernel_row {
    chacha20_xor_fn* xor_fn;
    chacha20_keystream_fn* keystream_fn;
    uint32_t blocks_per_group;
    uint32_t tail_min_blocks;  // fewest blocks a partial run needs to use this row's tail path
    chacha20_tail_fn* tail_fn;
    uint32_t min_run_blocks = 0;  // fewest blocks in a run for this row (0: one group)
};

// Portable one-block kernels and the table made of them.
void chacha20_xor1_generic(const chacha20_context* ctx, const uint8_t* in, uint8_t* out,
                           uint32_t nblocks) noexcept;
void chacha20_keystream1_generic(const chacha20_context* ctx, uint8_t* out,
                                 uint32_t nblocks) noexcept;
extern const chacha20_kernel_row chacha20_scalar_table[1];

// SIMD kernels (xor_fn / keystream_fn forms of each instruction set and
// group size) and their tables, widest rows first. The XOP kernels run only on
// processors that report XOP.
#define CHACHA20_DECLARE_KERNELS(blocks, isa)                                                  \
    void chacha20_xor##blocks##_##isa(const chacha20_context* ctx, const uint8_t* in,          \
                                      uint8_t* out, uint32_t groups) noexcept;                 \
    void chacha20_keystream##blocks##_##isa(const chacha20_context* ctx, uint8_t* out,         \
                                            uint32_t groups) noexcept;
CHACHA20_DECLARE_KERNELS(1, sse2)
CHACHA20_DECLARE_KERNELS(2, sse2)
CHACHA20_DECLARE_KERNELS(4, sse2)
CHACHA20_DECLARE_KERNELS(1, ssse3)
CHACHA20_DECLARE_KERNELS(2, ssse3)
CHACHA20_DECLARE_KERNELS(4, ssse3)
CHACHA20_DECLARE_KERNELS(1, avx)
CHACHA20_DECLARE_KERNELS(2, avx)
CHACHA20_DECLARE_KERNELS(4, avx)
CHACHA20_DECLARE_KERNELS(1, xop)
CHACHA20_DECLARE_KERNELS(2, xop)
CHACHA20_DECLARE_KERNELS(4, xop)
CHACHA20_DECLARE_KERNELS(2, avx2)
CHACHA20_DECLARE_KERNELS(4, avx2)
CHACHA20_DECLARE_KERNELS(8, avx2)
CHACHA20_DECLARE_KERNELS(1, avx512)
CHACHA20_DECLARE_KERNELS(2, avx512)
CHACHA20_DECLARE_KERNELS(4, avx512)
CHACHA20_DECLARE_KERNELS(8, avx512)
CHACHA20_DECLARE_KERNELS(16, avx512)
#undef CHACHA20_DECLARE_KERNELS

// chacha20_xor16_tail_avx512: the tail_fn of the 16-block AVX-512 row (len at
// most 1024): XORs blocks 0 .. len/64 - 1 and, when len is not a multiple of
// 64 and keystream_out is not null, writes block len/64's keystream there.
void chacha20_xor16_tail_avx512(const chacha20_context* ctx, const uint8_t* in, uint8_t* out,
                                uint32_t len, uint8_t* keystream_out) noexcept;

extern const chacha20_kernel_row chacha20_sse2_table[3];
extern const chacha20_kernel_row chacha20_ssse3_table[3];
extern const chacha20_kernel_row chacha20_avx_table[3];
extern const chacha20_kernel_row chacha20_xop_table[3];
extern const chacha20_kernel_row chacha20_avx2_table[4];
// AVX2 for 8 blocks only, AVX below (tuning class 2).
extern const chacha20_kernel_row chacha20_avx2_avx_table[4];
extern const chacha20_kernel_row chacha20_avx512_table[5];
// The same rows, the 16-block (zmm) row only from CHACHA20_WIDE_MIN_BLOCKS
// (tuning class 8).
constexpr uint32_t CHACHA20_WIDE_MIN_BLOCKS = 144;
extern const chacha20_kernel_row chacha20_avx512_long_table[5];

// chacha20_choose: the table for processor ci (a pure function of the record).
const chacha20_kernel_row* chacha20_choose(const cpu_info& ci) noexcept;

// chacha20_select_backend: stores chacha20_choose(process record) into
// chacha20_table_slot and returns it.
const chacha20_kernel_row* chacha20_select_backend() noexcept;

// The table in use: null until the first operation needs a kernel.
extern dispatch_slot<const chacha20_kernel_row> chacha20_table_slot;

// The walks behind the stream operations (also used by the AEAD).
// chacha20_keystream_blocks / chacha20_xor_blocks: nblocks whole blocks
// through the table in use, largest groups first; the counter advances.
void chacha20_keystream_blocks(chacha20_context* ctx, uint8_t* out, uint32_t nblocks) noexcept;
void chacha20_xor_blocks(chacha20_context* ctx, const uint8_t* in, uint8_t* out,
                         uint32_t nblocks) noexcept;

// chacha20_xor_tail: a final run of len bytes (0 < len < one group of the
// first row) done with one group of a wider row. Returns false, changing
// nothing, when no row fits; true when the whole run is encrypted, the counter
// advanced and the rest of a partial last block buffered.
bool chacha20_xor_tail(chacha20_context* ctx, const uint8_t* in, uint8_t* out,
                       uint32_t len) noexcept;

// aead_verify: all ones when the first len bytes (1 to 16) of computed and
// given agree, else 0 with errno EBADMSG; constant time (errno is chosen by
// mask). Any other len is 0 with EINVAL. computed is wiped.
uint32_t aead_verify(uint8_t computed[16], const uint8_t* given, uint32_t len) noexcept;

// A streamed message's length after it refused an update.
constexpr uint64_t AEAD_STREAM_REFUSED = UINT64_MAX;

// aead_admit: whether len more bytes keep *message_length within limit;
// otherwise *message_length becomes AEAD_STREAM_REFUSED, errno EMSGSIZE, and
// the update must do nothing.
bool aead_admit(uint64_t* message_length, uint32_t len, uint64_t limit) noexcept;

// The Poly1305 framing of the AEAD constructions over a one-time key:
// poly1305_aead_start keys st and absorbs the AAD padded to 16 bytes;
// poly1305_aead_final pads the message, absorbs the two lengths as 64-bit
// little-endian words and writes the tag (the state is zeroed).
void poly1305_aead_start(poly1305_state* st, const uint8_t key[32], const uint8_t* aad,
                         uint32_t aad_len) noexcept;
void poly1305_aead_final(poly1305_state* st, uint64_t aad_len, uint64_t message_len,
                         uint8_t tag[16]) noexcept;

// Poly1305 block kernels. A kernel absorbs groups x blocks_per_group full
// 16-byte blocks (each with the 2^128 bit) exactly as the portable loop
// would, and leaves h in the form poly1305_store_h gives. The _pairs kernels
// take two groups a step.
using poly1305_kernel_fn = void(poly1305_state* st, const uint8_t* data, uint32_t groups) noexcept;

// One row of a Poly1305 kernel table, widest first; the table ends with its
// one-block row {poly1305_blocks_generic, 1, 0}. A row runs when one call
// covers at least min_groups groups.
struct poly1305_kernel_row {
    poly1305_kernel_fn* kernel_fn;
    uint32_t blocks_per_group;
    uint32_t min_groups;
};

// poly1305_blocks_generic: the portable loop over nblocks full blocks.
void poly1305_blocks_generic(poly1305_state* st, const uint8_t* data, uint32_t nblocks) noexcept;
void poly1305_blocks_sse2(poly1305_state* st, const uint8_t* data, uint32_t groups) noexcept;
void poly1305_blocks_avx2(poly1305_state* st, const uint8_t* data, uint32_t groups) noexcept;
void poly1305_blocks_avx2_pairs(poly1305_state* st, const uint8_t* data, uint32_t groups) noexcept;
void poly1305_blocks_avx512(poly1305_state* st, const uint8_t* data, uint32_t groups) noexcept;
void poly1305_blocks_avx512_pairs(poly1305_state* st, const uint8_t* data, uint32_t groups) noexcept;
void poly1305_blocks_ifma(poly1305_state* st, const uint8_t* data, uint32_t groups) noexcept;

// poly1305_blocks: nblocks full blocks through the table in use.
void poly1305_blocks(poly1305_state* st, const uint8_t* data, uint32_t nblocks) noexcept;

extern const poly1305_kernel_row poly1305_ifma_table[2];
extern const poly1305_kernel_row poly1305_ifma_two_table[2];  // CPU_ORDER_POLY1305_IFMA_TWO_GROUPS
extern const poly1305_kernel_row poly1305_avx512_table[3];
extern const poly1305_kernel_row poly1305_avx512_single_table[3];  // one group a step
// The 512-bit (or IFMA) kernel only from POLY1305_WIDE_MIN_GROUPS groups of
// 8 blocks, the AVX2 kernel below (tuning class 8).
constexpr uint32_t POLY1305_WIDE_MIN_GROUPS = 96;
extern const poly1305_kernel_row poly1305_avx512_long_table[3];
extern const poly1305_kernel_row poly1305_ifma_long_table[3];
extern const poly1305_kernel_row poly1305_avx2_amd_table[3];  // tuning class 2
extern const poly1305_kernel_row poly1305_avx2_table[2];
extern const poly1305_kernel_row poly1305_avx2_single_table[2];  // one group a step
extern const poly1305_kernel_row poly1305_sse2_table[2];
extern const poly1305_kernel_row poly1305_portable_table[1];

// poly1305_choose: the table for processor ci (a pure function of the record).
const poly1305_kernel_row* poly1305_choose(const cpu_info& ci) noexcept;

// The table in use, null until the first poly1305_blocks.
extern dispatch_slot<const poly1305_kernel_row> poly1305_table_slot;

// Limb helpers of the kernels. poly1305_copy_limbs: dst = src (five limbs).
// poly1305_load_h: dst = the accumulator. poly1305_store_h: carries the five
// limb sums a (each below 2^32) and stores them as the accumulator.
// poly1305_mul: out = a * b modulo 2^130 - 5, limbs carried below 2^26.
void poly1305_copy_limbs(const uint32_t src[5], uint32_t dst[5]) noexcept;
void poly1305_load_h(const poly1305_state* st, uint32_t dst[5]) noexcept;
void poly1305_store_h(poly1305_state* st, const uint32_t a[5]) noexcept;
void poly1305_mul(uint32_t out[5], const uint32_t a[5], const uint32_t b[5]) noexcept;

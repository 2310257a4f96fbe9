// AES tiers, dispatch slots and selection, exposed for tests.
#pragma once

#include "crypto/cipher/aes/aes.h"
#include "crypto/cipher/aes/ghash.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/cpu.h"
#include "crypto/runtime/vector_wipe.h"

#include <stdint.h>

// AES_CLEAR_XMM / AES_CLEAR_YMM / AES_CLEAR_ZMM: a kernel's clear of the
// vector registers its instructions name (xmm0-15 in legacy SSE code,
// ymm0-15 in VEX code, zmm0-31 in AVX-512 code), once a call. In a sanitizer
// build every copy the compiler makes goes through the sanitizer's checked
// memcpy and so the C library's, whose forms follow the host (a struct copy
// in the stitched AES-NI GCM kernel left round keys in xmm17): there each is
// every register the host has.
#if defined(__SANITIZE_ADDRESS__)
#define AES_COPIES_CALL_THE_C_LIBRARY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AES_COPIES_CALL_THE_C_LIBRARY 1
#endif
#endif
#ifdef AES_COPIES_CALL_THE_C_LIBRARY
#define AES_CLEAR_XMM() vector_registers_wipe()
#define AES_CLEAR_YMM() vector_registers_wipe()
#define AES_CLEAR_ZMM() vector_registers_wipe()
#else
#define AES_CLEAR_XMM() TARN_WIPE_XMM()
#define AES_CLEAR_YMM() TARN_WIPE_YMM()
#define AES_CLEAR_ZMM() TARN_WIPE_ZMM()
#endif

using aes_set_key128_fn = void(aes_key_schedule* ks, const uint8_t key[16]) noexcept;
using aes_set_key192_fn = void(aes_key_schedule* ks, const uint8_t key[24]) noexcept;
using aes_set_key256_fn = void(aes_key_schedule* ks, const uint8_t key[32]) noexcept;
using aes_wipe_key_fn = void(aes_key_schedule* ks) noexcept;
using aes_block_fn = void(const aes_key_schedule* ks, const uint8_t in[16], uint8_t out[16]) noexcept;
using aes_blocks_fn = void(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out,
                           uint32_t n) noexcept;
using aes_xor_blocks_fn = void(const aes_key_schedule* ks, const uint8_t* in, const uint8_t* x,
                               uint8_t* out, uint32_t n) noexcept;
using aes_chain_blocks_fn = void(const aes_key_schedule* ks, uint8_t chain[16], const uint8_t* in,
                                 uint8_t* out, uint32_t n) noexcept;
using aes_cbc_mac_blocks_fn = void(const aes_key_schedule* ks, uint8_t mac[16], const uint8_t* in,
                                   uint32_t n) noexcept;
using aes_ofb_keystream_blocks_fn = void(aes_ofb_context* ctx, uint8_t* out, uint32_t n) noexcept;
using aes_ctr_xor_blocks_fn = void(const aes_key_schedule* ks, aes_counter_block* counter,
                                   const uint8_t* in, uint8_t* out, uint32_t n) noexcept;
using aes_ctr_ctx_xor_blocks_fn = void(aes_ctr_context* ctx, const uint8_t* in, uint8_t* out,
                                       uint32_t n) noexcept;
using aes_ctr_ctx_keystream_blocks_fn = void(aes_ctr_context* ctx, uint8_t* out,
                                             uint32_t n) noexcept;
using aes_ccm_blocks_fn = void(const aes_key_schedule* ks, uint8_t mac[16], uint8_t counter[16],
                               const uint8_t* in, uint8_t* out, uint32_t n) noexcept;
using aes_gcm_blocks_fn = void(const aes_key_schedule* ks, ghash_state* gh,
                               aes_counter_block* counter, const uint8_t* in, uint8_t* out,
                               uint32_t n, uint8_t* next_keystream) noexcept;

// X(name, function type) for the 26 operations, in the order of the slot table.
#define AES_OPERATIONS(X)                                              \
    X(aes_gcm_decrypt_blocks, aes_gcm_blocks_fn)                       \
    X(aes_gcm_encrypt_blocks, aes_gcm_blocks_fn)                       \
    X(aes_ctr_xor_blocks, aes_ctr_xor_blocks_fn)                       \
    X(aes_ctr_ctx_xor_blocks, aes_ctr_ctx_xor_blocks_fn)               \
    X(aes_ctr_ctx_keystream_blocks, aes_ctr_ctx_keystream_blocks_fn)   \
    X(aes_ofb_xor_blocks, aes_chain_blocks_fn)                         \
    X(aes_ofb_keystream_blocks, aes_ofb_keystream_blocks_fn)           \
    X(aes_cfb_encrypt_blocks, aes_chain_blocks_fn)                     \
    X(aes_cbc_mac_blocks, aes_cbc_mac_blocks_fn)                       \
    X(aes_cbc_encrypt_blocks, aes_chain_blocks_fn)                     \
    X(aes_cbc_decrypt_blocks, aes_chain_blocks_fn)                     \
    X(aes_ccm_decrypt_blocks, aes_ccm_blocks_fn)                       \
    X(aes_ccm_encrypt_blocks, aes_ccm_blocks_fn)                       \
    X(aes_decrypt_xor_blocks, aes_xor_blocks_fn)                       \
    X(aes_encrypt_xor_blocks, aes_xor_blocks_fn)                       \
    X(aes_decrypt_blocks, aes_blocks_fn)                               \
    X(aes_encrypt_blocks, aes_blocks_fn)                               \
    X(aes_decrypt_block, aes_block_fn)                                 \
    X(aes_encrypt_block, aes_block_fn)                                 \
    X(aes_wipe_key, aes_wipe_key_fn)                                   \
    X(aes256_set_encrypt_key, aes_set_key256_fn)                       \
    X(aes192_set_encrypt_key, aes_set_key192_fn)                       \
    X(aes128_set_encrypt_key, aes_set_key128_fn)                       \
    X(aes256_set_decrypt_key, aes_set_key256_fn)                       \
    X(aes192_set_decrypt_key, aes_set_key192_fn)                       \
    X(aes128_set_decrypt_key, aes_set_key128_fn)

// One implementation per operation: what aes_select_backend installs.
struct aes_tier {
    const char* name;
#define AES_TIER_FIELD(op, type) type* op;
    AES_OPERATIONS(AES_TIER_FIELD)
#undef AES_TIER_FIELD
};

// The 26 slots. Each starts at its first-call resolver (aes_wipe_key_slot at
// the portable wipe, which zeroes the same 480 bytes in every tier).
#define AES_DECLARE_SLOT(op, type) extern dispatch_slot<type> op##_slot;
AES_OPERATIONS(AES_DECLARE_SLOT)
#undef AES_DECLARE_SLOT

// aes_choose: the function for every slot on processor ci (a pure function
// of the record): one tier for all, or on AES-NI processors the AES-NI tier
// with the bulk, counter and GCM functions the processor's features and
// tuning class pick. AES-NI needs SSSE3 as well.
aes_tier aes_choose(const cpu_info& ci) noexcept;

// aes_scrub_stack: zeroes `bytes` (at most AES_SCRUB_MAX) of stack below the
// caller's frame. Called right after a kernel returns, it clears what the
// compiler spilled there (round keys, keystream, bitsliced state) in the
// kernel's frames (AES_SCRUB_DEFAULT bytes reach them). The bitsliced
// kernels' frames hold their 1,920-byte key masks above the state, so they
// scrub AES_SCRUB_BITSLICED bytes.
constexpr uint32_t AES_SCRUB_MAX = 4096;
constexpr uint32_t AES_SCRUB_DEFAULT = 1024;
constexpr uint32_t AES_SCRUB_BITSLICED = 3072;
void aes_scrub_stack(uint32_t bytes = AES_SCRUB_DEFAULT) noexcept;

// aes_install_tier: stores every operation of tier t into its slot.
void aes_install_tier(const aes_tier* t) noexcept;

// aes_select_backend: aes_install_tier(aes_choose(cpu_info_get())).
void aes_select_backend() noexcept;

extern const aes_tier aes_tier_generic;
extern const aes_tier aes_tier_sse2;
extern const aes_tier aes_tier_ssse3;
extern const aes_tier aes_tier_aesni;

// The portable GCM bulk operations: the counter step and GHASH over the
// ciphertext (counter first when encrypting, GHASH first when decrypting, so
// in may equal out). Every tier without a stitched GCM kernel uses them.
aes_gcm_blocks_fn aes_gcm_encrypt_blocks_generic;
aes_gcm_blocks_fn aes_gcm_decrypt_blocks_generic;
// aes_gcm_ctr: out[i] = in[i] XOR E(counter + i), counter += n. From 16
// blocks on through aes_ctr_xor_blocks, below that 8 counter blocks at a
// time through aes_encrypt_blocks.
void aes_gcm_ctr(const aes_key_schedule* ks, aes_counter_block* counter, const uint8_t* in,
                 uint8_t* out, uint32_t n) noexcept;

// ---- GHASH tiers -----------------------------------------------------------
// The update routine absorbs blocks; the key routine extends powers[0 ..
// power_count - 1] to all 48 powers of H and sets power_count to 48. The two
// slots are always filled together from one tier.
using ghash_update_fn = void(ghash_state* st, const uint8_t* data, uint32_t n) noexcept;
using ghash_precompute_fn = void(ghash_key* key) noexcept;
struct ghash_tier {
    const char* name;
    ghash_update_fn* update;
    ghash_precompute_fn* precompute;
};
extern dispatch_slot<ghash_update_fn> ghash_update_blocks_slot;
extern dispatch_slot<ghash_precompute_fn> ghash_precompute_slot;

// The tiers in the order the processor table tries them.
enum ghash_tier_id : uint32_t {
    GHASH_TIER_AVX512,  // VPCLMULQDQ, AVX-512F/BW, SSSE3
    GHASH_TIER_AVX2,    // VPCLMULQDQ, AVX2, SSSE3
    GHASH_TIER_PCLMUL,  // PCLMULQDQ, SSSE3
    GHASH_TIER_SSE2,
    GHASH_TIER_GENERIC,
};
// ghash_choose_tier: the tier the processor table gives for ci (VPCLMULQDQ
// without SSSE3 goes on to SSE2).
ghash_tier_id ghash_choose_tier(const cpu_info& ci) noexcept;
// ghash_choose: the built routines for ci.
const ghash_tier* ghash_choose(const cpu_info& ci) noexcept;
// ghash_install_tier: stores both routines of t.
void ghash_install_tier(const ghash_tier* t) noexcept;

// Portable bit-serial tier: 128 masked steps per block, 64-bit words.
extern const ghash_tier ghash_tier_generic;
void ghash_update_blocks_generic(ghash_state* st, const uint8_t* data, uint32_t n) noexcept;
void ghash_precompute_generic(ghash_key* key) noexcept;

// SSE2 tier: emulated carry-less products; fewer than 32 blocks one at a
// time, from 32 on groups of 8 with one reduction.
extern const ghash_tier ghash_tier_sse2;
void ghash_update_blocks_sse2(ghash_state* st, const uint8_t* data, uint32_t n) noexcept;
void ghash_update_short_sse2(ghash_state* st, const uint8_t* data, uint32_t n) noexcept;
void ghash_update_long_sse2(ghash_state* st, const uint8_t* data, uint32_t n) noexcept;
void ghash_precompute_sse2(ghash_key* key) noexcept;

// Carry-less-multiply tiers: groups of blocks with one reduction each, on the
// shifted powers and Karatsuba words. ghash_precompute_pclmul is the key
// routine of all of them.
extern const ghash_tier ghash_tier_pclmul;
void ghash_update_blocks_pclmul(ghash_state* st, const uint8_t* data, uint32_t n) noexcept;
void ghash_precompute_pclmul(ghash_key* key) noexcept;
extern const ghash_tier ghash_tier_avx2;
void ghash_update_blocks_avx2(ghash_state* st, const uint8_t* data, uint32_t n) noexcept;
extern const ghash_tier ghash_tier_avx512;
void ghash_update_blocks_avx512(ghash_state* st, const uint8_t* data, uint32_t n) noexcept;

// ---- An open's plaintext release ------------------------------------------
// aes_aead_keep_if (modes_internal.h) through a slot: out AND the verdict's
// mask over n bytes, without a branch on it; the AVX2 form where AVX2 is
// present, else the portable one.
using aes_aead_keep_if_fn = void(uint8_t* out, size_t n, uint32_t ok) noexcept;
aes_aead_keep_if_fn aes_aead_keep_if_generic;
aes_aead_keep_if_fn aes_aead_keep_if_avx2;
aes_aead_keep_if_fn* aes_aead_keep_if_choose(const cpu_info& ci) noexcept;
extern dispatch_slot<aes_aead_keep_if_fn> aes_aead_keep_if_slot;

// ---- Portable fixsliced tier ---------------------------------------------
// Two blocks bitsliced in eight 32-bit words; bit 8r + 2c + b of word k is
// bit k of the byte at row r, column c of block b. The schedule holds round
// keys 0..Nr in that form (32 bytes each), keys 1..Nr-1 pre-rotated; one
// schedule serves both directions.
void aes_bitslice_transpose_generic(uint32_t q[8]) noexcept;
void aes_sbox_generic(uint32_t q[8]) noexcept;
void aes_inv_sbox_generic(uint32_t q[8]) noexcept;
void aes_encrypt_rounds_generic(const aes_key_schedule* ks, uint32_t q[8]) noexcept;
void aes_decrypt_rounds_generic(const aes_key_schedule* ks, uint32_t q[8]) noexcept;
uint32_t aes_subword_generic(uint32_t w) noexcept;

aes_set_key128_fn aes128_set_key_generic;
aes_set_key192_fn aes192_set_key_generic;
aes_set_key256_fn aes256_set_key_generic;
aes_wipe_key_fn aes_wipe_key_generic;
aes_block_fn aes_encrypt_block_generic;
aes_block_fn aes_decrypt_block_generic;
aes_blocks_fn aes_encrypt_blocks_generic;
aes_blocks_fn aes_decrypt_blocks_generic;
aes_xor_blocks_fn aes_encrypt_xor_blocks_generic;
aes_xor_blocks_fn aes_decrypt_xor_blocks_generic;
aes_chain_blocks_fn aes_cbc_encrypt_blocks_generic;
aes_chain_blocks_fn aes_cbc_decrypt_blocks_generic;
aes_cbc_mac_blocks_fn aes_cbc_mac_blocks_generic;
aes_chain_blocks_fn aes_cfb_encrypt_blocks_generic;
aes_chain_blocks_fn aes_ofb_xor_blocks_generic;
aes_ofb_keystream_blocks_fn aes_ofb_keystream_blocks_generic;
aes_ctr_xor_blocks_fn aes_ctr_xor_blocks_generic;
aes_ctr_ctx_xor_blocks_fn aes_ctr_ctx_xor_blocks_generic;
aes_ctr_ctx_keystream_blocks_fn aes_ctr_ctx_keystream_blocks_generic;
aes_ccm_blocks_fn aes_ccm_encrypt_blocks_generic;
aes_ccm_blocks_fn aes_ccm_decrypt_blocks_generic;

// ---- SSE2 bitsliced tier ---------------------------------------------------
// Eight blocks bitsliced in eight 128-bit registers. Slots 0..Nr hold the
// FIPS round keys in row-major byte order (byte 4r + c is row r, column c);
// a decrypt set-up adds dk[i] = InvMixColumns(rk[Nr-i]) XOR 0x63 (dk[0] =
// rk[Nr] XOR 0x63, dk[Nr] = rk[0]) in slots 15..15+Nr. Every call builds
// its bitsliced round keys on its own stack.
void aes_set_encrypt_key_sse2(aes_key_schedule* ks, const uint8_t* key, uint32_t key_bytes) noexcept;
void aes_set_decrypt_key_sse2(aes_key_schedule* ks, const uint8_t* key, uint32_t key_bytes) noexcept;
aes_set_key128_fn aes128_set_encrypt_key_sse2;
aes_set_key192_fn aes192_set_encrypt_key_sse2;
aes_set_key256_fn aes256_set_encrypt_key_sse2;
aes_set_key128_fn aes128_set_decrypt_key_sse2;
aes_set_key192_fn aes192_set_decrypt_key_sse2;
aes_set_key256_fn aes256_set_decrypt_key_sse2;
aes_wipe_key_fn aes_wipe_key_sse2;
aes_block_fn aes_encrypt_block_sse2;
aes_block_fn aes_decrypt_block_sse2;
aes_blocks_fn aes_encrypt_blocks_sse2;
aes_blocks_fn aes_decrypt_blocks_sse2;
aes_xor_blocks_fn aes_encrypt_xor_blocks_sse2;
aes_xor_blocks_fn aes_decrypt_xor_blocks_sse2;
aes_chain_blocks_fn aes_cbc_encrypt_blocks_sse2;
aes_chain_blocks_fn aes_cbc_decrypt_blocks_sse2;
aes_cbc_mac_blocks_fn aes_cbc_mac_blocks_sse2;
aes_chain_blocks_fn aes_cfb_encrypt_blocks_sse2;
aes_chain_blocks_fn aes_ofb_xor_blocks_sse2;
aes_ofb_keystream_blocks_fn aes_ofb_keystream_blocks_sse2;
aes_ctr_xor_blocks_fn aes_ctr_xor_blocks_sse2;
aes_ctr_ctx_xor_blocks_fn aes_ctr_ctx_xor_blocks_sse2;
aes_ctr_ctx_keystream_blocks_fn aes_ctr_ctx_keystream_blocks_sse2;
aes_ccm_blocks_fn aes_ccm_encrypt_blocks_sse2;
aes_ccm_blocks_fn aes_ccm_decrypt_blocks_sse2;

// aes_expand_key_words: FIPS 197 KeyExpansion of nk key words (4, 6, 8)
// into 4(nk + 7) little-endian words, with the tier's SubWord.
void aes_expand_key_words(uint32_t w[60], const uint8_t* key, uint32_t nk,
                          uint32_t (*sub_word)(uint32_t) noexcept) noexcept;
// aes_ctr_counter_to_block: the cipher input of a counter record (`high`,
// then `low` big-endian).
void aes_ctr_counter_to_block(const aes_counter_block* counter, uint8_t out[16]) noexcept;
// aes_wipe_8_blocks / aes_wipe_15_blocks: zero 128 / 240 bytes.
void aes_wipe_8_blocks(void* p) noexcept;
void aes_wipe_15_blocks(void* p) noexcept;

// ---- SSSE3 vector-permute tier ----------------------------------------------
// Bytes split into nibbles; every non-linear step is a 16-entry byte-shuffle
// lookup in the tower field T = GF(16)[t]/(t^2 + t + y^3). Slots 0..Nr:
// phi(K_0), phi(K_r XOR 0x63) for 0 < r < Nr, K_Nr XOR 0x63; a decrypt
// set-up adds psi(K_Nr XOR 0x63), psi(InvMixColumns(K_(Nr-i)) XOR 0x63),
// K_0 in slots 15..15+Nr. The schedule must be 16-byte aligned. Groups of
// eight independent blocks go through the bitsliced rounds of the SSE2 tier
// with byte-shuffle row shifts.

// The nibble tables, in the order of aes_vperm_tables.cpp (gen_vperm_tables.py).
enum aes_ssse3_table : uint32_t {
    AES_SSSE3_PHI_LO, AES_SSSE3_PHI_HI, AES_SSSE3_PSI_LO, AES_SSSE3_PSI_HI,
    AES_SSSE3_PHI_INV_LO, AES_SSSE3_PHI_INV_HI, AES_SSSE3_INV, AES_SSSE3_SCALED_INV,
    AES_SSSE3_SBOX_U, AES_SSSE3_SBOX_V, AES_SSSE3_SBOX2_U, AES_SSSE3_SBOX2_V,
    AES_SSSE3_SBOX_BYTES_U, AES_SSSE3_SBOX_BYTES_V,
    AES_SSSE3_INV9_U, AES_SSSE3_INV9_V, AES_SSSE3_INV11_U, AES_SSSE3_INV11_V,
    AES_SSSE3_INV13_U, AES_SSSE3_INV13_V, AES_SSSE3_INV14_U, AES_SSSE3_INV14_V,
    AES_SSSE3_INV_BYTES_U, AES_SSSE3_INV_BYTES_V,
    AES_SSSE3_TABLE_COUNT
};
extern const uint8_t aes_ssse3_tables[AES_SSSE3_TABLE_COUNT][16];

// aesNNN_set_key_ssse3: the schedule above; decrypt = 1 adds the
// decryption round keys.
void aes128_set_key_ssse3(aes_key_schedule* ks, const uint8_t key[16], int decrypt) noexcept;
void aes192_set_key_ssse3(aes_key_schedule* ks, const uint8_t key[24], int decrypt) noexcept;
void aes256_set_key_ssse3(aes_key_schedule* ks, const uint8_t key[32], int decrypt) noexcept;
// The one- and two-block cores on FIPS-order blocks, in place; decryption
// reads slots 15..15+Nr.
void aes_encrypt_block_ssse3_core(const aes_key_schedule* ks, uint8_t block[16]) noexcept;
void aes_encrypt_pair_ssse3_core(const aes_key_schedule* ks, uint8_t blocks[32]) noexcept;
void aes_decrypt_block_ssse3_core(const aes_key_schedule* ks, uint8_t block[16]) noexcept;
void aes_decrypt_pair_ssse3_core(const aes_key_schedule* ks, uint8_t blocks[32]) noexcept;

aes_set_key128_fn aes128_set_encrypt_key_ssse3;
aes_set_key192_fn aes192_set_encrypt_key_ssse3;
aes_set_key256_fn aes256_set_encrypt_key_ssse3;
aes_set_key128_fn aes128_set_decrypt_key_ssse3;
aes_set_key192_fn aes192_set_decrypt_key_ssse3;
aes_set_key256_fn aes256_set_decrypt_key_ssse3;
aes_wipe_key_fn aes_wipe_key_ssse3;
aes_block_fn aes_encrypt_block_ssse3;
aes_block_fn aes_decrypt_block_ssse3;
aes_blocks_fn aes_encrypt_blocks_ssse3;
aes_blocks_fn aes_decrypt_blocks_ssse3;
aes_xor_blocks_fn aes_encrypt_xor_blocks_ssse3;
aes_xor_blocks_fn aes_decrypt_xor_blocks_ssse3;
aes_chain_blocks_fn aes_cbc_encrypt_blocks_ssse3;
aes_chain_blocks_fn aes_cbc_decrypt_blocks_ssse3;
aes_cbc_mac_blocks_fn aes_cbc_mac_blocks_ssse3;
aes_chain_blocks_fn aes_cfb_encrypt_blocks_ssse3;
aes_chain_blocks_fn aes_ofb_xor_blocks_ssse3;
aes_ofb_keystream_blocks_fn aes_ofb_keystream_blocks_ssse3;
aes_ctr_xor_blocks_fn aes_ctr_xor_blocks_ssse3;
aes_ctr_ctx_xor_blocks_fn aes_ctr_ctx_xor_blocks_ssse3;
aes_ctr_ctx_keystream_blocks_fn aes_ctr_ctx_keystream_blocks_ssse3;
aes_ccm_blocks_fn aes_ccm_encrypt_blocks_ssse3;
aes_ccm_blocks_fn aes_ccm_decrypt_blocks_ssse3;

// ---- AES-NI tier (needs AES-NI and SSSE3) --------------------------------
// Slots 0..Nr of the area (16 bytes each) hold rk[0..Nr] in instruction
// order; a decrypt set-up adds dk[i] in slots 15..15+Nr (equivalent inverse
// cipher).
aes_set_key128_fn aes128_set_encrypt_key_aesni;
aes_set_key192_fn aes192_set_encrypt_key_aesni;
aes_set_key256_fn aes256_set_encrypt_key_aesni;
aes_set_key128_fn aes128_set_decrypt_key_aesni;
aes_set_key192_fn aes192_set_decrypt_key_aesni;
aes_set_key256_fn aes256_set_decrypt_key_aesni;
aes_wipe_key_fn aes_wipe_key_aesni;
aes_block_fn aes_encrypt_block_aesni;
aes_block_fn aes_decrypt_block_aesni;
aes_blocks_fn aes_encrypt_blocks_aesni;
aes_blocks_fn aes_decrypt_blocks_aesni;
aes_xor_blocks_fn aes_encrypt_xor_blocks_aesni;
aes_xor_blocks_fn aes_decrypt_xor_blocks_aesni;
aes_chain_blocks_fn aes_cbc_encrypt_blocks_aesni;
aes_chain_blocks_fn aes_cbc_decrypt_blocks_aesni;
aes_cbc_mac_blocks_fn aes_cbc_mac_blocks_aesni;
aes_chain_blocks_fn aes_cfb_encrypt_blocks_aesni;
aes_chain_blocks_fn aes_ofb_xor_blocks_aesni;
aes_ofb_keystream_blocks_fn aes_ofb_keystream_blocks_aesni;
aes_ctr_xor_blocks_fn aes_ctr_xor_blocks_aesni;
aes_ctr_ctx_xor_blocks_fn aes_ctr_ctx_xor_blocks_aesni;
aes_ctr_ctx_keystream_blocks_fn aes_ctr_ctx_keystream_blocks_aesni;
aes_ccm_blocks_fn aes_ccm_encrypt_blocks_aesni;
aes_ccm_blocks_fn aes_ccm_decrypt_blocks_aesni;

// Kernels behind the slot functions, also used by the wider tiers.
void aes_ctr_xor_blocks_aesni_core(const aes_key_schedule* ks, aes_counter_block* counter,
                                   const uint8_t* in, uint8_t* out, uint32_t n) noexcept;
void aes_ctr_keystream_blocks_aesni_core(const aes_key_schedule* ks, aes_counter_block* counter,
                                         uint8_t* out, uint32_t n) noexcept;
using aes_ctr_keystream_blocks_fn = void(const aes_key_schedule* ks, aes_counter_block* counter,
                                         uint8_t* out, uint32_t n) noexcept;

// Stitched GCM (AES-NI rounds interleaved with PCLMULQDQ GHASH) for 2 blocks
// or more; n = 0 and 1, or a counter whose `low` would reach 2^64, go to the
// portable functions. Need the 48-power key table.
aes_gcm_blocks_fn aes_gcm_encrypt_blocks_aesni;
aes_gcm_blocks_fn aes_gcm_decrypt_blocks_aesni;

// ---- VAES (256-bit) and AVX-512 (512-bit) tiers --------------------------
// Only the bulk and counter operations; everything else, and the schedule,
// is the AES-NI tier's. A slot function hands runs shorter than its width to
// a narrower kernel; each kernel takes any count, does whole groups (8
// blocks for VAES, 16 for AVX-512) and hands the rest down the same way
// (AVX-512: 8 or more to VAES, fewer to AES-NI). Counter kernels pass a
// call whose `low` would wrap down whole.
extern const aes_tier aes_tier_vaes;        // VAES, AVX2
extern const aes_tier aes_tier_avx512;      // and AVX-512F/BW
extern const aes_tier aes_tier_avx512_alt;  // the same with the masked CTR kernels
aes_blocks_fn aes_encrypt_blocks_vaes;
aes_blocks_fn aes_decrypt_blocks_vaes;
aes_xor_blocks_fn aes_encrypt_xor_blocks_vaes;
aes_xor_blocks_fn aes_decrypt_xor_blocks_vaes;
aes_chain_blocks_fn aes_cbc_decrypt_blocks_vaes;
aes_ctr_xor_blocks_fn aes_ctr_xor_blocks_vaes;
aes_ctr_ctx_xor_blocks_fn aes_ctr_ctx_xor_blocks_vaes;
aes_ctr_ctx_keystream_blocks_fn aes_ctr_ctx_keystream_blocks_vaes;
aes_blocks_fn aes_encrypt_blocks_vaes_core;
aes_blocks_fn aes_decrypt_blocks_vaes_core;
aes_xor_blocks_fn aes_encrypt_xor_blocks_vaes_core;
aes_xor_blocks_fn aes_decrypt_xor_blocks_vaes_core;
aes_chain_blocks_fn aes_cbc_decrypt_blocks_vaes_core;
aes_ctr_xor_blocks_fn aes_ctr_xor_blocks_vaes_core;
aes_ctr_keystream_blocks_fn aes_ctr_keystream_blocks_vaes_core;

// The 512-bit bulk functions need AVX-512F only; the counter ones AVX-512BW.
aes_blocks_fn aes_encrypt_blocks_avx512;
aes_blocks_fn aes_decrypt_blocks_avx512;
aes_xor_blocks_fn aes_encrypt_xor_blocks_avx512;
aes_xor_blocks_fn aes_decrypt_xor_blocks_avx512;
aes_chain_blocks_fn aes_cbc_decrypt_blocks_avx512;
aes_ctr_xor_blocks_fn aes_ctr_xor_blocks_avx512;
aes_ctr_ctx_xor_blocks_fn aes_ctr_ctx_xor_blocks_avx512;
aes_ctr_ctx_keystream_blocks_fn aes_ctr_ctx_keystream_blocks_avx512;
aes_blocks_fn aes_encrypt_blocks_avx512_core;
aes_blocks_fn aes_decrypt_blocks_avx512_core;
aes_xor_blocks_fn aes_encrypt_xor_blocks_avx512_core;
aes_xor_blocks_fn aes_decrypt_xor_blocks_avx512_core;
aes_chain_blocks_fn aes_cbc_decrypt_blocks_avx512_core;
aes_ctr_xor_blocks_fn aes_ctr_xor_blocks_avx512_core;
aes_ctr_keystream_blocks_fn aes_ctr_keystream_blocks_avx512_core;

// The alternative counter kernels: groups of 16, and a last group of 10 to
// 15 blocks computed whole but read and written under masks. Slot functions:
// up to 7 blocks AES-NI, 8, 9 and 24 VAES, the rest the masked kernel.
aes_ctr_xor_blocks_fn aes_ctr_xor_blocks_avx512_alt;
aes_ctr_ctx_xor_blocks_fn aes_ctr_ctx_xor_blocks_avx512_alt;
aes_ctr_ctx_keystream_blocks_fn aes_ctr_ctx_keystream_blocks_avx512_alt;
aes_ctr_xor_blocks_fn aes_ctr_xor_blocks_avx512_alt_core;
aes_ctr_keystream_blocks_fn aes_ctr_keystream_blocks_avx512_alt_core;

// GCM on VAES and VPCLMULQDQ processors: up to 15 blocks the stitched AES-NI
// kernels, from 16 on the portable composition (whose counter and GHASH
// steps run the wide kernels through their slots).
aes_gcm_blocks_fn aes_gcm_encrypt_blocks_vaes;
aes_gcm_blocks_fn aes_gcm_decrypt_blocks_vaes;
// The same below 16 blocks; from 16 on the stitched 512-bit kernels
// (AVX-512F/BW): batches of 16, the rest as one more batch under masks. A
// call whose `low` would carry goes to the portable function whole.
aes_gcm_blocks_fn aes_gcm_encrypt_blocks_avx512;
aes_gcm_blocks_fn aes_gcm_decrypt_blocks_avx512;

// Runs `call` with constexpr int Nr set to the schedule's round count.
#define AES_BY_ROUNDS(ks, call)                                \
    switch ((ks)->rounds) {                                    \
    case 10: { constexpr int Nr = 10; call; } break;           \
    case 12: { constexpr int Nr = 12; call; } break;           \
    default: { constexpr int Nr = 14; call; } break;           \
    }

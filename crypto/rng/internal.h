// Internals of the random generator, exposed for tests.
#pragma once

#include "crypto/rng/rng.h"
#include "crypto/runtime/cpu.h"

#include <pthread.h>
#include <stdint.h>

// The keystream cipher's operations, all on ctx->cipher. Chosen once per
// process on the first seeding and shared by every context.
struct rng_cipher_ops {
    uint32_t rekey_interval;  // output blocks between reseeds from the system
    uint32_t block_size;      // bytes per keystream block
    uint32_t key_size;        // seed bytes S[0..key_size) taken as the key
    uint32_t mix_size;        // key-mix bytes the cipher uses (of the 48 given)
    void (*mix_key)(rng_context* ctx, uint8_t m[48]) noexcept;  // overwrites m
    void (*rekey)(rng_context* ctx) noexcept;
    void (*wipe)(void* cipher) noexcept;
    void (*crypt)(void* cipher, const uint8_t* in, uint8_t* out, uint32_t len) noexcept;
    void (*next_blocks)(void* cipher, uint8_t* out, uint32_t n) noexcept;
    void (*next_block)(void* cipher, uint8_t* out) noexcept;
    void (*seed_key)(void* cipher, const uint8_t* key, const uint8_t nonce[8]) noexcept;
};

extern const rng_cipher_ops rng_chacha20_ops;

// The AES-128 counter-mode filling, on an aes_ctr_context in the cipher
// field: aes128_ctr_64_init, aes128_set_encrypt_key, aes_ctr_crypt,
// aes_ctr_next_block, aes_ctr_ctx_keystream_blocks and aes_ctr_wipe.
extern const rng_cipher_ops rng_aes_ops;

// rng_cipher_choose: AES when the processor has SSSE3 and AES-NI, else
// ChaCha20. A pure function of the record.
const rng_cipher_ops* rng_cipher_choose(const cpu_info& ci) noexcept;

// The filling in use: null until the first seeding. Tests force one with
// rng_test::scoped_sources (before seeding the contexts they use).
extern dispatch_slot<const rng_cipher_ops> rng_cipher_slot;
const rng_cipher_ops* rng_cipher_get() noexcept;

void rng_chacha20_mix_key(rng_context* ctx, uint8_t m[48]) noexcept;
void rng_chacha20_rekey(rng_context* ctx) noexcept;
void rng_aes_mix_key(rng_context* ctx, uint8_t m[48]) noexcept;
void rng_aes_rekey(rng_context* ctx) noexcept;

// Seed bytes: S[0..64) the pool digest, S[64..92) the process-state digest.
constexpr uint32_t RNG_SEED_BYTES = 92;
// Fewest system-entropy bytes (system service and RDRAND) seeding accepts.
constexpr uint32_t RNG_MIN_POOL = 32;

// rng_ctx_seed: gathers entropy afresh and keys ctx (choosing the cipher on
// the first call in the process); records pid; empties the buffer. 1, or 0
// with errno EIO (ctx left unseeded and its cipher wiped) when the pool got
// fewer than RNG_MIN_POOL bytes.
[[nodiscard]] int rng_ctx_seed(rng_context* ctx, uint64_t pid) noexcept;

// rng_ctx_seed_from: rng_ctx_seed, then one keystream block of the parent
// cipher state (copied into ctx first unless it is ctx's own) mixed into the
// key and a rekey. 1, or 0 with errno EIO as rng_ctx_seed.
[[nodiscard]] int rng_ctx_seed_from(rng_context* ctx, const uint8_t* parent_cipher,
                                    uint64_t pid) noexcept;

// rng_seed_apply: keys ctx from the 92 seed bytes: key, nonce S[32..40), the
// key mix S[40..) with the bytes the cipher leaves unused XORed in, rekey.
void rng_seed_apply(rng_context* ctx, const uint8_t s[RNG_SEED_BYTES]) noexcept;

// rng_ctx_reseed_from_os: fresh system entropy through keyed BLAKE2b-384 into
// the key mix; blocks_left back to the rekey interval. Cannot fail.
void rng_ctx_reseed_from_os(rng_context* ctx) noexcept;

// Byte sources for the value functions.
using rng_byte_source = void(rng_context* ctx, uint8_t* out, uint32_t len) noexcept;
void rng_ctx_generate_cb(rng_context* ctx, uint8_t* out, uint32_t len) noexcept;
void rng_ctx_bytes_cb(rng_context* ctx, uint8_t* out, uint32_t len) noexcept;

// The global generator.
extern rng_context rng_global;
extern bool rng_global_initialised;
extern pthread_mutex_t rng_global_lock;

// rng_global_acquire: takes the lock and brings the global generator up
// (first use, unseeded, or a changed process id). On failure releases the
// lock and returns 0 with errno EIO. rng_global_release: releases the lock.
[[nodiscard]] int rng_global_acquire() noexcept;
void rng_global_release() noexcept;

// rng_with_global: f(&rng_global) between acquire and release; `failed` when
// the generator cannot be brought up.
template <class R, class F>
R rng_with_global(R failed, F f) noexcept
{
    if (!rng_global_acquire())
        return failed;
    R r = f(&rng_global);
    rng_global_release();
    return r;
}

// rng_check_fork: reseeds the global generator (caller holds the lock) when
// the process id differs from the recorded one. 0 with EIO when that fails.
[[nodiscard]] int rng_check_fork() noexcept;

// rng_global_wipe_at_exit: zeroes the global generator (run at exit).
void rng_global_wipe_at_exit() noexcept;

// Value building blocks.
void rng_fill_range_with(rng_context* ctx, uint8_t* out, uint32_t len, uint8_t lo, uint8_t hi,
                         rng_byte_source* source) noexcept;
void rng_ctx_fill_range_core(rng_context* ctx, uint8_t* out, uint32_t len, uint8_t lo,
                             uint8_t hi) noexcept;
void rng_shuffle_with(rng_context* ctx, void* base, uint32_t size, uint32_t count,
                      rng_byte_source* source) noexcept;
[[nodiscard]] int rng_ctx_class_string(rng_context* ctx, char* out, uint32_t size,
                                       const rng_char_class* classes, uint32_t count) noexcept;
[[nodiscard]] int rng_ctx_class_string_unique(rng_context* ctx, char* out, uint32_t size,
                                              const rng_char_class* classes,
                                              uint32_t count) noexcept;

// AES-128/192/256 (FIPS 197): the expanded key, the 26 block operations and
// the ECB, CBC, CFB-128, OFB and counter modes over them. Every tier (the
// portable fixsliced one, SSE2 bitsliced, SSSE3 vector permute, AES-NI, VAES,
// AVX-512) runs in constant time in the key and the data: no branch and no
// memory index depends on a secret.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The expanded key: a 480-byte round-key area in the form of the tier that
// built it, the round count (10, 12 or 14), 28 reserved bytes. A schedule is
// meaningful only to the tier that built it; the tier is chosen once per
// process on the first AES operation.
struct alignas(32) aes_key_schedule {
    uint8_t round_keys[480];
    uint32_t rounds;
    uint8_t reserved[28];
};

// A 128-bit big-endian counter in split form: `high` is bytes 0-7 of the
// counter block as they stand, `low` the value of bytes 8-15 as a native
// integer. A step adds 1 to `low` and, when it wraps to 0, 1 to `high` read
// as a big-endian number.
struct aes_counter_block {
    uint8_t high[8];
    uint64_t low;
};

// Counter mode: the keystream is E(counter), E(counter + 1), ...; its next
// bytes are the last `keystream_left` bytes of `keystream`, then E(counter).
// No pointer inside: a byte copy is an independent context.
struct alignas(32) aes_ctr_context {
    aes_key_schedule schedule;
    aes_counter_block counter;
    uint8_t keystream[16];
    uint32_t keystream_left;  // 0 to 16
};

// CBC: `iv` is the IV before the first block, afterwards the last
// ciphertext block. A decrypting context holds both schedules.
struct alignas(32) aes_cbc_context {
    aes_key_schedule schedule;
    uint8_t iv[16];
};

// CFB-128: the last `keystream_left` bytes (1 to 16) of `feedback` are unused
// keystream; the bytes before them are ciphertext of the current block.
struct alignas(32) aes_cfb_context {
    aes_key_schedule schedule;
    uint8_t feedback[16];
    uint32_t keystream_left;
};

// OFB: `feedback` is the IV, afterwards the last keystream block; its last
// `keystream_left` bytes (0 to 16) are unused keystream.
struct alignas(32) aes_ofb_context {
    aes_key_schedule schedule;
    uint8_t feedback[16];
    uint32_t keystream_left;
};

struct ghash_state;

// ---- Key set-up and wipe -------------------------------------------------
// aesNNN_set_encrypt_key: the encryption schedule of a 16-, 24- or 32-byte key.
// aesNNN_set_decrypt_key: a schedule that serves encryption and decryption.
void aes128_set_encrypt_key(aes_key_schedule* ks, const uint8_t key[16]) noexcept;
void aes192_set_encrypt_key(aes_key_schedule* ks, const uint8_t key[24]) noexcept;
void aes256_set_encrypt_key(aes_key_schedule* ks, const uint8_t key[32]) noexcept;
void aes128_set_decrypt_key(aes_key_schedule* ks, const uint8_t key[16]) noexcept;
void aes192_set_decrypt_key(aes_key_schedule* ks, const uint8_t key[24]) noexcept;
void aes256_set_decrypt_key(aes_key_schedule* ks, const uint8_t key[32]) noexcept;
// aes_wipe_key: zeroes the whole 480-byte round-key area (encryption and
// decryption round keys of every tier); the round count stays.
void aes_wipe_key(aes_key_schedule* ks) noexcept;

// ---- Block operations ----------------------------------------------------
// Whole 16-byte blocks; n = 0 changes nothing (except as noted). No argument
// is checked. in may equal out everywhere; out must not overlap x in the two
// XOR operations; partial overlaps are not supported. E/D: one block under ks.

// aes_encrypt_block / aes_decrypt_block: out = E(in) / D(in).
void aes_encrypt_block(const aes_key_schedule* ks, const uint8_t in[16], uint8_t out[16]) noexcept;
void aes_decrypt_block(const aes_key_schedule* ks, const uint8_t in[16], uint8_t out[16]) noexcept;
// aes_encrypt_blocks / aes_decrypt_blocks: out[i] = E(in[i]) / D(in[i]).
void aes_encrypt_blocks(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out,
                        uint32_t n) noexcept;
void aes_decrypt_blocks(const aes_key_schedule* ks, const uint8_t* in, uint8_t* out,
                        uint32_t n) noexcept;
// aes_encrypt_xor_blocks / aes_decrypt_xor_blocks: out[i] = E(in[i]) XOR x[i]
// / D(in[i]) XOR x[i].
void aes_encrypt_xor_blocks(const aes_key_schedule* ks, const uint8_t* in, const uint8_t* x,
                            uint8_t* out, uint32_t n) noexcept;
void aes_decrypt_xor_blocks(const aes_key_schedule* ks, const uint8_t* in, const uint8_t* x,
                            uint8_t* out, uint32_t n) noexcept;
// aes_cbc_encrypt_blocks: chain = E(chain XOR in[i]); out[i] = chain.
void aes_cbc_encrypt_blocks(const aes_key_schedule* ks, uint8_t chain[16], const uint8_t* in,
                            uint8_t* out, uint32_t n) noexcept;
// aes_cbc_decrypt_blocks: out[i] = D(in[i]) XOR the previous ciphertext
// block (chain for i = 0); chain ends as in[n-1].
void aes_cbc_decrypt_blocks(const aes_key_schedule* ks, uint8_t chain[16], const uint8_t* in,
                            uint8_t* out, uint32_t n) noexcept;
// aes_cbc_mac_blocks: mac = E(mac XOR in[i]).
void aes_cbc_mac_blocks(const aes_key_schedule* ks, uint8_t mac[16], const uint8_t* in,
                        uint32_t n) noexcept;
// aes_cfb_encrypt_blocks: feedback = E(feedback) XOR in[i]; out[i] = feedback.
void aes_cfb_encrypt_blocks(const aes_key_schedule* ks, uint8_t feedback[16], const uint8_t* in,
                            uint8_t* out, uint32_t n) noexcept;
// aes_ofb_xor_blocks: feedback = E(feedback); out[i] = in[i] XOR feedback.
void aes_ofb_xor_blocks(const aes_key_schedule* ks, uint8_t feedback[16], const uint8_t* in,
                        uint8_t* out, uint32_t n) noexcept;
// aes_ofb_keystream_blocks: with ctx's feedback, feedback = E(feedback);
// out[i] = feedback; then keystream_left = 0 (also for n = 0).
void aes_ofb_keystream_blocks(aes_ofb_context* ctx, uint8_t* out, uint32_t n) noexcept;
// aes_ctr_xor_blocks: out[i] = in[i] XOR E(counter); counter steps by one
// per block (carrying into `high`).
void aes_ctr_xor_blocks(const aes_key_schedule* ks, aes_counter_block* counter, const uint8_t* in,
                        uint8_t* out, uint32_t n) noexcept;
// aes_ctr_ctx_xor_blocks / aes_ctr_ctx_keystream_blocks: the same with ctx's
// schedule and counter; the keystream form writes E(counter) itself. Neither
// reads or changes keystream / keystream_left.
void aes_ctr_ctx_xor_blocks(aes_ctr_context* ctx, const uint8_t* in, uint8_t* out,
                            uint32_t n) noexcept;
void aes_ctr_ctx_keystream_blocks(aes_ctr_context* ctx, uint8_t* out, uint32_t n) noexcept;
// aes_ccm_encrypt_blocks: k = E(counter); mac = E(mac XOR in[i]); out[i] =
// in[i] XOR k; counter steps. aes_ccm_decrypt_blocks: p = in[i] XOR E(counter);
// mac = E(mac XOR p); out[i] = p. The CCM counter is bytes 12-15 of the block
// as a big-endian 32-bit number; across 0xFFFFFFFF within one call the
// portable, SSE2 and SSSE3 tiers wrap it alone, the AES-NI tier carries into
// bytes 8-11.
void aes_ccm_encrypt_blocks(const aes_key_schedule* ks, uint8_t mac[16], uint8_t counter[16],
                            const uint8_t* in, uint8_t* out, uint32_t n) noexcept;
void aes_ccm_decrypt_blocks(const aes_key_schedule* ks, uint8_t mac[16], uint8_t counter[16],
                            const uint8_t* in, uint8_t* out, uint32_t n) noexcept;
// aes_gcm_encrypt_blocks / aes_gcm_decrypt_blocks: GCM bulk operations over
// n >= 1 blocks. out[i] = in[i] XOR E(high || BE64(low + i)); gh absorbs the
// n ciphertext blocks (out when encrypting, in when decrypting); low += n;
// next_keystream, when not null, receives E(high || BE64(low)) of the
// advanced counter without advancing it. gh is bound to the GHASH table of
// the same key.
void aes_gcm_encrypt_blocks(const aes_key_schedule* ks, ghash_state* gh, aes_counter_block* counter,
                            const uint8_t* in, uint8_t* out, uint32_t n,
                            uint8_t* next_keystream) noexcept;
void aes_gcm_decrypt_blocks(const aes_key_schedule* ks, ghash_state* gh, aes_counter_block* counter,
                            const uint8_t* in, uint8_t* out, uint32_t n,
                            uint8_t* next_keystream) noexcept;

// aes_ctr_increment: one counter step (see aes_counter_block).
void aes_ctr_increment(aes_counter_block* counter) noexcept;

// aes_zeroize: zeroes n bytes, 16 at a time, then 8 and 4 by the bits of the
// rest; n is a multiple of 4 (a remainder below 4 stays).
void aes_zeroize(void* p, size_t n) noexcept;

// ---- Counter mode ----------------------------------------------------------
// aesNNN_ctr_128_init: counter block = iv (16 bytes).
// aesNNN_ctr_96_init: counter block = nonce (12 bytes) || 0x00000000.
// aesNNN_ctr_64_init: counter block = nonce (8 bytes) || 0 (8 bytes).
// Each expands the encryption schedule and empties the buffered keystream.
void aes128_ctr_128_init(aes_ctr_context* ctx, const uint8_t key[16], const uint8_t iv[16]) noexcept;
void aes192_ctr_128_init(aes_ctr_context* ctx, const uint8_t key[24], const uint8_t iv[16]) noexcept;
void aes256_ctr_128_init(aes_ctr_context* ctx, const uint8_t key[32], const uint8_t iv[16]) noexcept;
void aes128_ctr_96_init(aes_ctr_context* ctx, const uint8_t key[16], const uint8_t nonce[12]) noexcept;
void aes192_ctr_96_init(aes_ctr_context* ctx, const uint8_t key[24], const uint8_t nonce[12]) noexcept;
void aes256_ctr_96_init(aes_ctr_context* ctx, const uint8_t key[32], const uint8_t nonce[12]) noexcept;
void aes128_ctr_64_init(aes_ctr_context* ctx, const uint8_t key[16], const uint8_t nonce[8]) noexcept;
void aes192_ctr_64_init(aes_ctr_context* ctx, const uint8_t key[24], const uint8_t nonce[8]) noexcept;
void aes256_ctr_64_init(aes_ctr_context* ctx, const uint8_t key[32], const uint8_t nonce[8]) noexcept;
// aes_ctr_crypt: out = in XOR the next len keystream bytes (encryption and
// decryption alike); in may equal out. Any split of a message into pieces
// gives the bytes of one call over the whole. The 128-bit counter runs on
// past the end of any nonce form (a 12-byte nonce's last bytes change after
// 2^32 blocks).
void aes_ctr_crypt(aes_ctr_context* ctx, const uint8_t* in, uint8_t* out, size_t len) noexcept;
// aes_ctr_set_counter: `low` = value (`high` kept); buffered keystream dropped.
void aes_ctr_set_counter(aes_ctr_context* ctx, uint64_t value) noexcept;
// aes_ctr_set_counter32: the last four counter bytes = value (bytes 8-11
// kept); buffered keystream dropped.
void aes_ctr_set_counter32(aes_ctr_context* ctx, uint32_t value) noexcept;
// aes_ctr_next_block: out = E(counter); counter steps; buffer untouched.
void aes_ctr_next_block(aes_ctr_context* ctx, uint8_t out[16]) noexcept;
// aes_ctr_wipe: zeroes the round keys; counter and buffer stay.
void aes_ctr_wipe(aes_ctr_context* ctx) noexcept;

// ---- ECB -------------------------------------------------------------------
// The ECB context is the schedule with the block operations above.
// aes_ecb_wipe: zeroes every round key of either direction (the round count stays).
void aes_ecb_wipe(aes_key_schedule* ks) noexcept;

// ---- CBC (no padding; counts are whole blocks) ---------------------------
void aes128_cbc_init_encrypt(aes_cbc_context* ctx, const uint8_t key[16], const uint8_t iv[16]) noexcept;
void aes192_cbc_init_encrypt(aes_cbc_context* ctx, const uint8_t key[24], const uint8_t iv[16]) noexcept;
void aes256_cbc_init_encrypt(aes_cbc_context* ctx, const uint8_t key[32], const uint8_t iv[16]) noexcept;
void aes128_cbc_init_decrypt(aes_cbc_context* ctx, const uint8_t key[16], const uint8_t iv[16]) noexcept;
void aes192_cbc_init_decrypt(aes_cbc_context* ctx, const uint8_t key[24], const uint8_t iv[16]) noexcept;
void aes256_cbc_init_decrypt(aes_cbc_context* ctx, const uint8_t key[32], const uint8_t iv[16]) noexcept;
// aes_cbc_set_iv: replaces the chaining block; the schedule stays.
void aes_cbc_set_iv(aes_cbc_context* ctx, const uint8_t iv[16]) noexcept;
// aes_cbc_encrypt / aes_cbc_decrypt: count blocks; in may equal out.
void aes_cbc_encrypt(aes_cbc_context* ctx, const uint8_t* in, uint8_t* out, size_t count) noexcept;
void aes_cbc_decrypt(aes_cbc_context* ctx, const uint8_t* in, uint8_t* out, size_t count) noexcept;
// aes_cbc_encrypt_block: one block; in may equal out.
void aes_cbc_encrypt_block(aes_cbc_context* ctx, const uint8_t in[16], uint8_t out[16]) noexcept;
// aes_cbc_decrypt_block: one block; in and out must be different buffers.
void aes_cbc_decrypt_block(aes_cbc_context* ctx, const uint8_t in[16], uint8_t out[16]) noexcept;
// aes_cbc_wipe: zeroes every round key as aes_ecb_wipe; iv stays.
void aes_cbc_wipe(aes_cbc_context* ctx) noexcept;

// ---- CFB-128 (any length, any split) ------------------------------------
// aesNNN_cfb_init: feedback = E(iv), keystream_left = 16.
void aes128_cfb_init(aes_cfb_context* ctx, const uint8_t key[16], const uint8_t iv[16]) noexcept;
void aes192_cfb_init(aes_cfb_context* ctx, const uint8_t key[24], const uint8_t iv[16]) noexcept;
void aes256_cfb_init(aes_cfb_context* ctx, const uint8_t key[32], const uint8_t iv[16]) noexcept;
// aes_cfb_encrypt: in may equal out. aes_cfb_decrypt: in and out must not overlap.
void aes_cfb_encrypt(aes_cfb_context* ctx, const uint8_t* in, uint8_t* out, size_t len) noexcept;
void aes_cfb_decrypt(aes_cfb_context* ctx, const uint8_t* in, uint8_t* out, size_t len) noexcept;
// aes_cfb_wipe: zeroes the round keys; feedback and keystream_left stay.
void aes_cfb_wipe(aes_cfb_context* ctx) noexcept;

// ---- OFB (any length, any split; one operation both ways) ---------------
// aesNNN_ofb_init: feedback = iv, keystream_left = 0.
void aes128_ofb_init(aes_ofb_context* ctx, const uint8_t key[16], const uint8_t iv[16]) noexcept;
void aes192_ofb_init(aes_ofb_context* ctx, const uint8_t key[24], const uint8_t iv[16]) noexcept;
void aes256_ofb_init(aes_ofb_context* ctx, const uint8_t key[32], const uint8_t iv[16]) noexcept;
// aes_ofb_crypt: in may equal out.
void aes_ofb_crypt(aes_ofb_context* ctx, const uint8_t* in, uint8_t* out, size_t len) noexcept;
// aes_ofb_next_block: feedback = E(feedback); keystream_left = 0; out =
// feedback (buffered keystream is skipped).
void aes_ofb_next_block(aes_ofb_context* ctx, uint8_t out[16]) noexcept;
// aes_ofb_wipe: zeroes the round keys; feedback and keystream_left stay.
void aes_ofb_wipe(aes_ofb_context* ctx) noexcept;

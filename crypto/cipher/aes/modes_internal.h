// Shared by the mode files.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Largest block count handed to one block operation, so that byte counts
// above 2^32 blocks never truncate the u32 count.
constexpr size_t AES_MAX_CALL_BLOCKS = size_t(1) << 28;

// aes_set_key_by_size: the encryption (or, with decrypt, both) schedule of a 16-, 24- or 32-byte key.
struct aes_key_schedule;
void aes_set_key_by_size(aes_key_schedule* ks, const uint8_t* key, uint32_t key_bytes,
                         bool decrypt) noexcept;

// aes_xor_buffered: out = in XOR the unused keystream at the end of block
// (its last *left bytes), for min(*left, len) bytes; *left shrinks by as
// many. Returns the bytes done.
size_t aes_xor_buffered(const uint8_t block[16], uint32_t* left, const uint8_t* in, uint8_t* out,
                        size_t len) noexcept;

// aes_in_chunks: f(in, out, blocks) over count blocks in calls of at most
// AES_MAX_CALL_BLOCKS; in and out advance.
template <class F>
void aes_in_chunks(const uint8_t* in, uint8_t* out, size_t count, F f) noexcept
{
    while (count > 0) {
        size_t take = count < AES_MAX_CALL_BLOCKS ? count : AES_MAX_CALL_BLOCKS;
        f(in, out, uint32_t(take));
        in += 16 * take;
        out += 16 * take;
        count -= take;
    }
}

// ---- Shared by the AEAD modes ----------------------------------------------
struct aes_counter_block;

// aes_aead_ctr: out = in XOR the next len keystream bytes of counter mode:
// first the last *left bytes of keystream, then whole blocks through
// aes_ctr_xor_blocks, then a tail from E(counter) kept in keystream (the
// counter steps past it, *left = 16 - tail).
void aes_aead_ctr(const aes_key_schedule* ks, aes_counter_block* counter, uint8_t keystream[16],
                  uint32_t* left, const uint8_t* in, uint8_t* out, uint32_t len) noexcept;

// aes_aead_keep_if: zeroes the n bytes of out unless ok is all ones, without
// a branch on ok, so that a failed open leaves no plaintext.
void aes_aead_keep_if(uint8_t* out, size_t n, uint32_t ok) noexcept;

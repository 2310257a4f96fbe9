// Messages that take every path of the AES-NI GCM and CCM kernels, for the
// constant-time checks (trace_aes.cpp on the processor, ct_aes_aead.cpp
// under valgrind): each length reaches a branch or a kernel instance no
// other one does. Lengths and AAD are public; the tests make the key and the
// message secret.
#pragma once

#include <cstdint>
#include <vector>

namespace aead_sizes {

struct message {
    uint32_t len;
    uint32_t aad_len;
};

// AAD taken in turn: none, a partial block, a block, a block and a partial
// one, three blocks and a partial one.
constexpr uint32_t gcm_aad[] = {0, 5, 16, 20, 60};

// A tail of 1 to 15 bytes after n blocks, a different one for each n.
constexpr uint32_t tail_after(uint32_t n)
{
    return 1 + (7 * n + 6) % 15;
}

constexpr uint32_t gcm_max = 16 * 40 + 15;

// GCM: no message; a tail alone; one block with and without a tail (the
// single-block path below 32 bytes); 2 to 15 blocks with and without a tail
// (the stitched kernels: encrypt_short<2..8>, encrypt_long<1..7>,
// decrypt_short<2..7>, decrypt_long<0..7>, each with and without the
// keystream block of the tail, after one batch of eight in line); 16 to 24
// blocks with and without a tail (each remainder after the batch loop, the
// loop's pair of batches and its odd last batch in both directions); 40
// blocks with and without a tail (the pair loop's second turn).
inline std::vector<message> gcm_messages()
{
    std::vector<message> v;
    auto add = [&v](uint32_t len) { v.push_back({len, gcm_aad[v.size() % 5]}); };
    auto blocks = [&add](uint32_t n) {
        add(16 * n);
        add(16 * n + tail_after(n));
    };
    blocks(0);
    for (uint32_t n = 1; n <= 24; n++)
        blocks(n);
    blocks(40);
    return v;
}

// The 512-bit stitched GCM (16 blocks and more; traced only, valgrind
// cannot run it): a last masked batch in one to four registers (1 to 3, 4 to
// 7, 8 to 11, 12 to 15 blocks), each with and without the keystream block of
// a tail, and none after two whole batches, with and without a tail (the
// first encrypted before any is hashed, the second while the first is).
// Then 3 to 7 batches, with and without a masked one (the loop's batches
// at every place in the 48-block hash chunks, one that starts a chunk
// hashed in the loop); the masked batches hold 1 to 15 blocks, and each
// register count of them starts a hash chunk or follows the batch that does.
inline std::vector<message> gcm_wide_messages()
{
    return {{16 * 17 + 9, 0},  {16 * 18, 5},      {16 * 20, 20},      {16 * 21 + 5, 60},
            {16 * 24 + 7, 5},  {16 * 26, 16},     {16 * 31, 16},      {16 * 29 + 11, 0},
            {16 * 32 + 3, 60}, {16 * 32, 20},     {16 * 48, 0},       {16 * 54 + 7, 16},
            {16 * 57 + 1, 5},  {16 * 64, 16},     {16 * 66 + 5, 20},  {16 * 75 + 8, 20},
            {16 * 80, 60},     {16 * 87 + 2, 0},  {16 * 96, 5},       {16 * 99 + 5, 20},
            {16 * 110 + 3, 0}, {16 * 112, 16},    {16 * 118 + 1, 5},  {16 * 124 + 4, 0}};
}

// The longest message of these plans.
constexpr uint32_t wide_max = 16 * 124 + 15;

// CCM: a tag alone; a tail alone; one block (the kernel's first block
// alone); three blocks and a tail (its loop). AAD in turn: none, within the
// 14 bytes of the first MAC block, then one whole block and a partial one,
// then three whole blocks.
inline std::vector<message> ccm_messages()
{
    return {{0, 0}, {5, 10}, {16, 14 + 16 + 6}, {16 * 3 + 7, 14 + 48}};
}

}  // namespace aead_sizes

// Portable ChaCha20 kernels: one block at a time.
#include "crypto/cipher/internal.h"
#include "crypto/runtime/bits.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/vector_wipe.h"

#include <string.h>

namespace {

inline void quarter(uint32_t* x, int a, int b, int c, int d)
{
    x[a] += x[b]; x[d] = rotl32(x[d] ^ x[a], 16);
    x[c] += x[d]; x[b] = rotl32(x[b] ^ x[c], 12);
    x[a] += x[b]; x[d] = rotl32(x[d] ^ x[a], 8);
    x[c] += x[d]; x[b] = rotl32(x[b] ^ x[c], 7);
}

// One block of the input words `in` into 64 little-endian bytes.
void block(const uint32_t in[16], uint32_t x[16], uint8_t out[64])
{
    memcpy(x, in, 64);
    for (int i = 0; i < 10; i++) {
        quarter(x, 0, 4, 8, 12);
        quarter(x, 1, 5, 9, 13);
        quarter(x, 2, 6, 10, 14);
        quarter(x, 3, 7, 11, 15);
        quarter(x, 0, 5, 10, 15);
        quarter(x, 1, 6, 11, 12);
        quarter(x, 2, 7, 8, 13);
        quarter(x, 3, 4, 9, 14);
    }
    for (int i = 0; i < 16; i++) {
        uint32_t v = x[i] + in[i];
        out[4 * i] = uint8_t(v);
        out[4 * i + 1] = uint8_t(v >> 8);
        out[4 * i + 2] = uint8_t(v >> 16);
        out[4 * i + 3] = uint8_t(v >> 24);
    }
}

// The bodies: not inlined, so their frames (with `block`'s below) lie below
// the exported functions', which clear them once a call.
[[gnu::noinline]] void keystream_body(const chacha20_context* ctx, uint8_t* out, uint32_t nblocks)
{
    uint32_t in[16], x[16];
    memcpy(in, ctx->state, sizeof in);
    for (uint32_t i = 0; i < nblocks; i++, out += 64) {
        block(in, x, out);
        in[12]++;
    }
}

[[gnu::noinline]] void xor_body(const chacha20_context* ctx, const uint8_t* in, uint8_t* out,
                                uint32_t nblocks)
{
    uint32_t words[16], x[16];
    uint8_t ks[64];
    memcpy(words, ctx->state, sizeof words);
    for (uint32_t i = 0; i < nblocks; i++, in += 64, out += 64) {
        block(words, x, ks);
        words[12]++;
        mem_xor(out, in, ks, 64);
    }
}

// The deepest the bodies reach with their callees (read from the
// disassembly, rounded up).
constexpr size_t body_frames = 448;

}  // namespace

void chacha20_keystream1_generic(const chacha20_context* ctx, uint8_t* out,
                                 uint32_t nblocks) noexcept
{
    keystream_body(ctx, out, nblocks);
    // The compiler moves the words through xmm registers (copies, the XOR).
    TARN_WIPE_XMM();
    stack_wipe(body_frames);
}

void chacha20_xor1_generic(const chacha20_context* ctx, const uint8_t* in, uint8_t* out,
                           uint32_t nblocks) noexcept
{
    xor_body(ctx, in, out, nblocks);
    TARN_WIPE_XMM();
    stack_wipe(body_frames);
}

const chacha20_kernel_row chacha20_scalar_table[1] = {
    {chacha20_xor1_generic, chacha20_keystream1_generic, 1, 1, nullptr},
};

// Tiger and Tiger2: the portable block function, the buffered update, the
// finals and the dispatch of the block function.
#include "crypto/hash/construction_internal.h"
#include "crypto/hash/sha3_internal.h"

#include <string.h>

// Data passes through a context's 64-byte buffer: the update path feeds blocks to whichever block
// function tiger_compress_slot holds, and a final sends its padding and length down that same path
// before copying the state out. Tiger and Tiger2 share everything except the padding array handed
// to the final. The slot starts at a resolver, so the first block compressed also picks the
// implementation. A context must go through tiger2_init before its first update, and again after a
// final.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "message words are read in place");

namespace {

// A pass of eight rounds with multiplier mul, rotating the roles of a, b, c.
inline void tiger_pass(uint64_t& a, uint64_t& b, uint64_t& c, const uint64_t x[8], uint64_t mul)
{
    // Eight rounds end on (b, c, a), so the next in sequence is (c, a, b); this is why the caller
    // passes its second pass (c, a, b) and its third (b, c, a).
    tiger_round(a, b, c, x[0], mul);
    tiger_round(b, c, a, x[1], mul);
    tiger_round(c, a, b, x[2], mul);
    tiger_round(a, b, c, x[3], mul);
    tiger_round(b, c, a, x[4], mul);
    tiger_round(c, a, b, x[5], mul);
    tiger_round(a, b, c, x[6], mul);
    tiger_round(b, c, a, x[7], mul);
}

// 64 bytes cover the longest pad, needed when 56 bytes are already buffered: 120 - 56 = 64.
const uint8_t tiger_padding[64] = {0x01};
const uint8_t tiger2_padding[64] = {0x80};

// The Merkle-Damgard buffering of internal.h over the Tiger block function;
// the fixed-length forms instantiate it with a constant length.
struct tiger_md {
    using context = tiger_context;
    static constexpr uint32_t block_size = 64;
    static void compress(uint64_t* s, const uint8_t* b, uint32_t n) noexcept { tiger_compress_slot.get()(s, b, n); }
    static uint32_t count_add(context* c, uint32_t len) noexcept
    {
        // The offset in the buffer where the new bytes go, so it is taken before count moves.
        uint32_t idx = uint32_t(c->count % 64);
        c->count += len;
        return idx;
    }
    // Bytes to bits; the shift drops the top three bits, leaving the bit length modulo 2^64.
    static void length(const context* c, uint8_t* out) noexcept { store_le64(out, c->count << 3); }
};

inline void update(tiger_context* ctx, const void* p, uint32_t len) { md_update<tiger_md>(ctx, p, len); }

// The padding differs between Tiger (0x01) and Tiger2 (0x80); the bit count
// is taken before it.
inline void final(uint8_t out[24], tiger_context* ctx, const uint8_t* padding)
{
    uint8_t bits[8];
    tiger_md::length(ctx, bits);
    uint32_t pos = uint32_t(ctx->count % 64);
    // Pads to 56 modulo 64 so that the 8 length bytes complete a block and nothing stays buffered.
    // With pos 3 it adds 53 bytes; with pos 60 there is no room for the length, so 60 bytes run on
    // to offset 56 of the next block.
    update(ctx, padding, pos < 56 ? 56 - pos : 120 - pos);
    update(ctx, bits, 8);
    memcpy(out, ctx->state, 24);
}

// Tiger and Tiger2 as the constructions see them; the inline update lets the
// counters, pads and chained digests compile to fixed-length copies.
template <const uint8_t* Padding>
struct tiger_desc {
    using context = tiger_context;
    using hmac_context = tiger_hmac_context;
    static constexpr uint32_t block_size = 64;
    static constexpr uint32_t digest_size = 24;
    static void init(context* c) noexcept { tiger2_init(c); }
    static void update(context* c, const void* p, uint32_t n) noexcept
    {
        ::update(c, p, n);
    }
    static void final(uint8_t* out, context* c) noexcept { ::final(out, c, Padding); }
};

using tiger1_desc = tiger_desc<tiger_padding>;
using tiger2_desc = tiger_desc<tiger2_padding>;

}  // namespace

void tiger_compress_generic(uint64_t state[3], const uint8_t* blocks, uint32_t nblocks) noexcept
{
    uint64_t a = state[0], b = state[1], c = state[2];
    for (; nblocks > 0; nblocks--, blocks += 64) {
        // A copy, because the key schedule rewrites the words in place between passes and the
        // input is const.
        uint64_t x[8];
        memcpy(x, blocks, 64);
        uint64_t aa = a, bb = b, cc = c;
        tiger_pass(a, b, c, x, 5);
        tiger_key_schedule(x);
        tiger_pass(c, a, b, x, 7);
        tiger_key_schedule(x);
        tiger_pass(b, c, a, x, 9);
        // Feed-forward of the chaining value saved before the passes, with a different operation
        // for each word; the order of operands in the subtraction matters.
        a ^= aa;
        b -= bb;
        c += cc;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
}

tiger_compress_fn* tiger_compress_choose(const cpu_info& ci) noexcept
{
    // Tested first, so this flag selects the portable form even where SSE2 is present.
    if (ci.tier_order & CPU_ORDER_PORTABLE_TIGER)
        return tiger_compress_generic;
    return cpu_has(ci, CPU_SSE2) ? tiger_compress_sse2 : tiger_compress_generic;
}

void tiger_compress_resolve(uint64_t state[3], const uint8_t* blocks, uint32_t nblocks) noexcept
{
    // The chosen function is run at once on the same arguments, so the call that resolves also
    // does its hashing.
    tiger_compress_slot.choose_now(tiger_compress_choose)(state, blocks, nblocks);
}

// constinit sets the slot before any dynamic initialisation, so a static constructor elsewhere can
// already hash.
constinit dispatch_slot<tiger_compress_fn> tiger_compress_slot{tiger_compress_resolve};

void tiger2_init(tiger_context* ctx) noexcept
{
    ctx->state[0] = 0x0123456789ABCDEF;
    ctx->state[1] = 0xFEDCBA9876543210;
    ctx->state[2] = 0xF096A5B4C3B2E187;
    ctx->count = 0;
}

void tiger2_update(tiger_context* ctx, const void* data, uint32_t len) noexcept
{
    update(ctx, data, len);
}

void tiger2_update_len4(tiger_context* ctx, const void* data) noexcept
{
    update(ctx, data, 4);
}

void tiger2_update_len8(tiger_context* ctx, const void* data) noexcept
{
    update(ctx, data, 8);
}

void tiger2_update_len24(tiger_context* ctx, const void* data) noexcept
{
    update(ctx, data, 24);
}

void tiger2_update_len64(tiger_context* ctx, const void* data) noexcept
{
    update(ctx, data, 64);
}

void tiger_final(uint8_t out[24], tiger_context* ctx) noexcept
{
    final(out, ctx, tiger_padding);
}

void tiger2_final(uint8_t out[24], tiger_context* ctx) noexcept
{
    final(out, ctx, tiger2_padding);
}

void tiger_digest(uint8_t out[24], const void* data, uint32_t len) noexcept
{
    tiger_context ctx;
    tiger2_init(&ctx);
    // With len 0 the final still compresses one block: 56 bytes of padding and a zero length.
    update(&ctx, data, len);
    final(out, &ctx, tiger_padding);
}

void tiger2_digest(uint8_t out[24], const void* data, uint32_t len) noexcept
{
    tiger_context ctx;
    tiger2_init(&ctx);
    update(&ctx, data, len);
    final(out, &ctx, tiger2_padding);
}

TARN_HASH_HMAC_DEFINE(tiger, tiger1_desc)
TARN_HASH_KDF_DEFINE(tiger, tiger1_desc)
TARN_HASH_KDF_NOPAD_DEFINE(tiger, tiger1_desc)
TARN_HASH_HMAC_DEFINE(tiger2, tiger2_desc)
TARN_HASH_KDF_DEFINE(tiger2, tiger2_desc)
TARN_HASH_KDF_NOPAD_DEFINE(tiger2, tiger2_desc)

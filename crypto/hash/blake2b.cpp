// BLAKE2b core: parameter-block initialisation, update, final, the portable
// compression and the choice of tier.
#include "crypto/hash/blake2_internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/vector_wipe.h"

#include <string.h>

namespace {

const blake2b_tier* resolve() noexcept
{
    return blake2_install(blake2b_choose(*cpu_info_get()), blake2b_update_slot, blake2b_compress_slot);
}

}  // namespace

namespace {

// The compression, not inlined: its frame (message words, working vector)
// lies below the exported functions', which clear it once a call.
[[gnu::noinline]] void compress_body(blake2b_context* ctx, const uint8_t* block) noexcept
{
    blake2_compress_portable<uint64_t, 12, 32, 24, 16, 63>(ctx, block, blake2b_iv);
}

// After the blocks of a call: the xmm registers the compiler moves words
// through, and compress_body's frame (its depth in the disassembly, rounded up).
[[gnu::always_inline]] inline void wipe_after() noexcept
{
    TARN_WIPE_XMM();
    stack_wipe(320);
}

}  // namespace

void blake2b_compress_generic(blake2b_context* ctx, const uint8_t* block) noexcept
{
    compress_body(ctx, block);
    wipe_after();
}

void blake2b_update_generic(blake2b_context* ctx, const void* data, uint32_t len) noexcept
{
    if (blake2_update_with<blake2b_context, compress_body>(ctx, data, len))
        wipe_after();
}

const blake2b_tier blake2b_tier_generic = {"generic", blake2b_update_generic,
                                        blake2b_compress_generic};

const blake2b_tier* blake2b_choose(const cpu_info& ci) noexcept
{
    if (ci.tier_order & CPU_ORDER_PORTABLE_BLAKE2B)
        return &blake2b_tier_generic;
    if (cpu_has(ci, CPU_AVX2))
        return &blake2b_tier_avx2;
    if (cpu_has(ci, CPU_SSSE3))
        return &blake2b_tier_ssse3;
    if (cpu_has(ci, CPU_SSE2))
        return &blake2b_tier_sse2;
    return &blake2b_tier_generic;
}

void blake2b_update_resolve(blake2b_context* ctx, const void* data, uint32_t len) noexcept
{
    resolve()->update(ctx, data, len);
}

void blake2b_compress_resolve(blake2b_context* ctx, const uint8_t* block) noexcept
{
    resolve()->compress(ctx, block);
}

dispatch_slot<blake2b_update_fn> blake2b_update_slot(blake2b_update_resolve);
dispatch_slot<blake2b_compress_fn> blake2b_compress_slot(blake2b_compress_resolve);

void blake2b_init_n(blake2b_context* ctx, uint32_t n, const uint8_t* salt,
                    const uint8_t* personal) noexcept
{
    for (int i = 0; i < 8; i++)
        ctx->h[i] = blake2b_iv[i];
    // Parameter block word 0: digest length, key length 0, fanout 1, depth 1.
    ctx->h[0] ^= 0x01010000u | (n & 0xFF);
    if (salt) {
        ctx->h[4] ^= load_le64(salt);
        ctx->h[5] ^= load_le64(salt + 8);
    }
    if (personal) {
        ctx->h[6] ^= load_le64(personal);
        ctx->h[7] ^= load_le64(personal + 8);
    }
    ctx->t[0] = ctx->t[1] = 0;
    ctx->f[0] = ctx->f[1] = 0;
    ctx->buflen = 0;
}

void blake2b_init_keyed_param(blake2b_context* ctx, uint8_t digest_length, const void* key,
                              uint32_t keylen, const uint8_t* salt,
                              const uint8_t* personal) noexcept
{
    blake2b_init_n(ctx, digest_length, salt, personal);
    if (keylen == 0)
        return;
    uint8_t block[128] = {};
    if (keylen <= 64) {
        memcpy(block, key, keylen);
    } else {
        // Longer keys than RFC 7693 allows are replaced by their BLAKE2b-512
        // digest, which then fills the 64-byte key field.
        blake2b_context tmp;
        blake2b_init_n(&tmp, 64, nullptr, nullptr);
        blake2b_update_slot.get()(&tmp, key, keylen);
        blake2b_final(block, &tmp, 64);
        mem_wipe(&tmp, sizeof tmp);
        keylen = 64;
    }
    ctx->h[0] ^= keylen << 8;
    blake2b_update_slot.get()(ctx, block, 128);
    mem_wipe(block, 64);
}

void blake2b_init_keyed(blake2b_context* ctx, uint32_t outlen, const void* key, uint32_t keylen,
                        const uint8_t* salt, const uint8_t* personal) noexcept
{
    blake2b_init_keyed_param(ctx, uint8_t(outlen < 64 ? outlen : 64), key, keylen, salt, personal);
}

void blake2b_update(blake2b_context* ctx, const void* data, uint32_t len) noexcept
{
    blake2b_update_slot.get()(ctx, data, len);
}

void blake2b_final(uint8_t* out, blake2b_context* ctx, uint32_t outlen) noexcept
{
    blake2_count(ctx, ctx->buflen);
    ctx->f[0] = ~uint64_t{0};
    memset(ctx->buf + ctx->buflen, 0, 128 - ctx->buflen);
    blake2b_compress_slot.get()(ctx, ctx->buf);
    memcpy(out, ctx->h, outlen < 64 ? outlen : 64);
}

// BLAKE2s core: parameter-block initialisation, update, finalisation, the
// portable compression and the choice of tier.
#include "crypto/hash/blake2_internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/vector_wipe.h"

#include <string.h>

namespace {

// Runs BLAKE2s from parameter block to digest, sending the block work through two slots that start
// at resolvers. The first call through a slot picks a tier from the CPU features, hands both slots
// to blake2_install and finishes through the tier returned. A context must be initialised before
// it is updated, and finalised last; the keyed forms also feed the key in as a first 64-byte
// block. Its chaining words, byte counter, flags and buffer carry all state between calls.
const blake2s_tier* resolve() noexcept
{
    return blake2_install(blake2s_choose(*cpu_info_get()), blake2s_update_slot, blake2s_compress_slot);
}

}  // namespace

namespace {

// The compression, not inlined: its frame (message words, working vector)
// lies below the exported functions', which clear it once a call.
[[gnu::noinline]] void compress_body(blake2s_context* ctx, const uint8_t* block) noexcept
{
    // Ten rounds on 32-bit words, with G rotating right by 16, 12, 8 and 7.
    blake2_compress_portable<uint32_t, 10, 16, 12, 8, 7>(ctx, block, blake2s_iv);
}

// After the blocks of a call: the xmm registers the compiler moves words
// through, and compress_body's frame (its depth in the disassembly, rounded up).
[[gnu::always_inline]] inline void wipe_after() noexcept
{
    TARN_WIPE_XMM();
    stack_wipe(224);
}

}  // namespace

void blake2s_compress_generic(blake2s_context* ctx, const uint8_t* block) noexcept
{
    compress_body(ctx, block);
    wipe_after();
}

void blake2s_update_generic(blake2s_context* ctx, const void* data, uint32_t len) noexcept
{
    if (blake2_update_with<blake2s_context, compress_body>(ctx, data, len))
        wipe_after();
}

const blake2s_tier blake2s_tier_generic = {"generic", blake2s_update_generic,
                                        blake2s_compress_generic};

const blake2s_tier* blake2s_choose(const cpu_info& ci) noexcept
{
    // Tested first, so this preference bit overrides every vector tier the CPU could run.
    if (ci.tier_order & CPU_ORDER_PORTABLE_BLAKE2S)
        return &blake2s_tier_generic;
    if (cpu_has(ci, CPU_AVX512F) && cpu_has(ci, CPU_AVX512VL))
        return &blake2s_tier_avx512;
    if (cpu_has(ci, CPU_SSSE3) && cpu_has(ci, CPU_SSE41))
        return &blake2s_tier_ssse3;
    // The vendor field is compared as 12 raw bytes. A CPU of another vendor with SSE2 but not
    // SSSE3 and SSE4.1 falls through to the portable code.
    if (cpu_has(ci, CPU_SSE2) && memcmp(ci.vendor, "GenuineIntel", 12) == 0)
        return &blake2s_tier_sse2;
    return &blake2s_tier_generic;
}

void blake2s_update_resolve(blake2s_context* ctx, const void* data, uint32_t len) noexcept
{
    resolve()->update(ctx, data, len);
}

void blake2s_compress_resolve(blake2s_context* ctx, const uint8_t* block) noexcept
{
    resolve()->compress(ctx, block);
}

dispatch_slot<blake2s_update_fn> blake2s_update_slot(blake2s_update_resolve);
dispatch_slot<blake2s_compress_fn> blake2s_compress_slot(blake2s_compress_resolve);

blake2s_context* blake2s_init_n(blake2s_context* ctx, uint32_t n, const uint8_t* salt,
                                const uint8_t* personal) noexcept
{
    for (int i = 0; i < 8; i++)
        ctx->h[i] = blake2s_iv[i];
    // Parameter block word 0: digest length, key length 0, fanout 1, depth 1.
    ctx->h[0] ^= 0x01010000u | (n & 0xFF);
    // A null salt leaves h[4] and h[5] at the IV, the same state as eight zero bytes.
    if (salt) {
        ctx->h[4] ^= load_le32(salt);
        ctx->h[5] ^= load_le32(salt + 4);
    }
    if (personal) {
        ctx->h[6] ^= load_le32(personal);
        ctx->h[7] ^= load_le32(personal + 4);
    }
    ctx->t[0] = ctx->t[1] = 0;
    ctx->f[0] = ctx->f[1] = 0;
    ctx->buflen = 0;
    return ctx;
}

void blake2s_init_keyed_personal(blake2s_context* ctx, uint32_t outlen, const void* key,
                                 uint32_t keylen, const uint8_t* salt,
                                 const uint8_t* personal) noexcept
{
    // Clamped before narrowing: 256 cast straight to uint8_t would become 0, whereas here it
    // becomes 32.
    blake2s_init_keyed_param(ctx, uint8_t(outlen < 32 ? outlen : 32), key, keylen, salt, personal);
}

void blake2s_init_keyed_param(blake2s_context* ctx, uint8_t digest_length, const void* key,
                              uint32_t keylen, const uint8_t* salt,
                              const uint8_t* personal) noexcept
{
    blake2s_init_n(ctx, digest_length, salt, personal);
    if (keylen == 0)
        return;
    uint8_t block[64] = {};
    if (keylen <= 32) {
        memcpy(block, key, keylen);
    } else {
        // Keys longer than RFC 7693 allows are replaced by their BLAKE2s-256
        // digest, which then fills the 32-byte key field.
        blake2s_context tmp;
        blake2s_init_n(&tmp, 32, nullptr, nullptr);
        blake2s_update_slot.get()(&tmp, key, keylen);
        blake2s_final(block, &tmp, 32);
        mem_wipe(&tmp, sizeof tmp);
        keylen = 32;
    }
    // The key length belongs in byte 1 of parameter word 0, which init left zero, and must be in
    // before any block is compressed. A 32-byte key with a 32-byte digest gives 0x01012020.
    ctx->h[0] ^= keylen << 8;
    blake2s_update_slot.get()(ctx, block, 64);
    // Both branches write at most 32 bytes of key material; the rest of the block was zero
    // throughout.
    mem_wipe(block, 32);
}

void blake2s_init_keyed(blake2s_context* ctx, uint32_t outlen, const void* key, uint32_t keylen,
                        const uint8_t* salt) noexcept
{
    blake2s_init_keyed_personal(ctx, outlen, key, keylen, salt, nullptr);
}

void blake2s_update(blake2s_context* ctx, const void* data, uint32_t len) noexcept
{
    blake2s_update_slot.get()(ctx, data, len);
}

void blake2s_final(uint8_t* out, blake2s_context* ctx, uint32_t outlen) noexcept
{
    // Counts only the buffered message bytes, before the zero padding is added.
    blake2_count(ctx, ctx->buflen);
    // Marks the last block, so it must be set before the compression below.
    ctx->f[0] = 0xFFFFFFFFu;
    memset(ctx->buf + ctx->buflen, 0, 64 - ctx->buflen);
    blake2s_compress_slot.get()(ctx, ctx->buf);
    // Truncates the state; an outlen above 32 leaves the further bytes of out unwritten.
    memcpy(out, ctx->h, outlen < 32 ? outlen : 32);
}

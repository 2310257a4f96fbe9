// Whirlpool: the portable block function (all eight tables), the buffered
// update with its 256-bit count, the final and the dispatch.
#include "crypto/hash/construction_internal.h"
#include "crypto/hash/sha3_internal.h"

#include <string.h>

namespace {

inline uint8_t byte_at(uint64_t w, int k) { return uint8_t(w >> (56 - 8 * k)); }

// The round's S-box, shift and mix steps in table form: out[i] takes byte k
// of row i - k through Ck. Unrolled, every row index is a constant and the
// bytes are shifted out of registers (without it GCC computes (i + k) & 7 at
// run time and reloads the bytes from memory: 1.4x slower).
inline void mix(uint64_t out[8], const uint64_t in[8])
{
    const auto& C = whirlpool_tables.c;
#pragma GCC unroll 8
    for (int i = 0; i < 8; i++)
        out[i] = C[0][byte_at(in[i], 0)] ^ C[1][byte_at(in[(i + 7) & 7], 1)] ^
                 C[2][byte_at(in[(i + 6) & 7], 2)] ^ C[3][byte_at(in[(i + 5) & 7], 3)] ^
                 C[4][byte_at(in[(i + 4) & 7], 4)] ^ C[5][byte_at(in[(i + 3) & 7], 5)] ^
                 C[6][byte_at(in[(i + 2) & 7], 6)] ^ C[7][byte_at(in[(i + 1) & 7], 7)];
}

// The Merkle-Damgard buffering and padding of internal.h (0x80, zeros, the
// 256-bit bit count big-endian) over the Whirlpool block function.
struct whirlpool_md {
    using context = whirlpool_context;
    static constexpr uint32_t block_size = 64;
    static constexpr uint32_t length_size = 32;
    static void compress(uint64_t* s, const uint8_t* b, uint32_t n) noexcept
    {
        whirlpool_compress_slot.get()(s, b, n);
    }
    static uint32_t count_add(context* c, uint32_t len) noexcept
    {
        uint32_t idx = uint32_t(c->count[0] % 64);
        c->count[0] += len;
        if (c->count[0] < len)  // carry on through the words that wrap to zero
            for (int i = 1; i < 4 && ++c->count[i] == 0; i++) {
            }
        return idx;
    }
    static void length(const context* c, uint8_t* out) noexcept
    {
        for (int i = 0; i < 4; i++)
            store_be64(out + 8 * (3 - i), c->count[i] << 3 | (i > 0 ? c->count[i - 1] >> 61 : 0));
    }
};

inline void update(whirlpool_context* ctx, const void* p, uint32_t len)
{
    md_update<whirlpool_md>(ctx, p, len);
}

}  // namespace

void whirlpool_compress_generic(uint64_t state[8], const uint8_t* blocks, uint32_t nblocks) noexcept
{
    for (; nblocks > 0; nblocks--, blocks += 64) {
        uint64_t K[8], L[8], K2[8], L2[8];
        for (int i = 0; i < 8; i++) {
            uint64_t m = load_be64(blocks + 8 * i);
            K[i] = state[i];
            L[i] = m ^ K[i];
            state[i] ^= m;
        }
        for (int r = 0; r < 10; r += 2) {
            mix(K2, K);
            K2[0] ^= whirlpool_tables.rc[r];
            mix(L2, L);
            for (int i = 0; i < 8; i++)
                L2[i] ^= K2[i];
            mix(K, K2);
            K[0] ^= whirlpool_tables.rc[r + 1];
            mix(L, L2);
            for (int i = 0; i < 8; i++)
                L[i] ^= K[i];
        }
        for (int i = 0; i < 8; i++)
            state[i] ^= L[i];
    }
}

// The AVX-512 form first, then the four-table one, unless the tier order
// names the processor as one where the eight-table code beats the
// four-table form.
whirlpool_compress_fn* whirlpool_compress_choose(const cpu_info& ci) noexcept
{
    // The cores of the wide clock cost that have VBMI and GFNI (Ice and Tiger
    // Lake) are not measured: they keep the table forms, as the
    // operating-system kernels' list has them prefer narrow registers.
    if (cpu_has(ci, CPU_AVX512F) && cpu_has(ci, CPU_AVX512BW) && cpu_has(ci, CPU_AVX512VBMI) &&
        cpu_has(ci, CPU_GFNI) && cpu_wide_short_ok(ci))
        return whirlpool_compress_avx512;
    if (ci.tier_order & CPU_ORDER_WHIRLPOOL_EIGHT_TABLES)
        return whirlpool_compress_generic;
    return cpu_has(ci, CPU_SSE) ? whirlpool_compress_sse : whirlpool_compress_generic;
}

void whirlpool_compress_resolve(uint64_t state[8], const uint8_t* blocks, uint32_t nblocks) noexcept
{
    whirlpool_compress_slot.choose_now(whirlpool_compress_choose)(state, blocks, nblocks);
}

constinit dispatch_slot<whirlpool_compress_fn> whirlpool_compress_slot{whirlpool_compress_resolve};

void whirlpool_init(whirlpool_context* ctx) noexcept
{
    memset(ctx, 0, sizeof *ctx);
}

void whirlpool_update(whirlpool_context* ctx, const void* data, uint32_t len) noexcept
{
    update(ctx, data, len);
}

void whirlpool_update_len4(whirlpool_context* ctx, const void* data) noexcept
{
    update(ctx, data, 4);
}

void whirlpool_update_len64(whirlpool_context* ctx, const void* data) noexcept
{
    update(ctx, data, 64);
}

void whirlpool_final(uint8_t out[64], whirlpool_context* ctx) noexcept
{
    md_pad<whirlpool_md>(ctx);
    for (int i = 0; i < 8; i++)
        store_be64(out + 8 * i, ctx->state[i]);
}

void whirlpool_digest(uint8_t out[64], const void* data, uint32_t len) noexcept
{
    whirlpool_context ctx;
    whirlpool_init(&ctx);
    update(&ctx, data, len);
    whirlpool_final(out, &ctx);
}

namespace {

struct whirlpool_desc {
    using context = whirlpool_context;
    using hmac_context = whirlpool_hmac_context;
    static constexpr uint32_t block_size = 64;
    static constexpr uint32_t digest_size = 64;
    static void init(context* c) noexcept { whirlpool_init(c); }
    static void update(context* c, const void* p, uint32_t n) noexcept
    {
        ::update(c, p, n);
    }
    static void final(uint8_t* out, context* c) noexcept { whirlpool_final(out, c); }
};

}  // namespace

TARN_HASH_HMAC_DEFINE(whirlpool, whirlpool_desc)
TARN_HASH_KDF_DEFINE(whirlpool, whirlpool_desc)
TARN_HASH_KDF_NOPAD_DEFINE(whirlpool, whirlpool_desc)

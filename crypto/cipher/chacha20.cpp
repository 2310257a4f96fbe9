// ChaCha20 set-ups, the 128-bit counter, and the table walks behind the
// stream operations.
#include "crypto/cipher/internal.h"
#include "crypto/runtime/bits.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/vector_wipe.h"

#include <string.h>

constinit dispatch_slot<const chacha20_kernel_row> chacha20_table_slot{nullptr};

namespace {

// "expand 32-byte k" and "expand 16-byte k" as little-endian words.
constexpr uint32_t sigma[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
constexpr uint32_t tau[4] = {0x61707865, 0x3120646e, 0x79622d36, 0x6b206574};

void load_words(uint32_t* w, const uint8_t* p, int n)
{
    for (int i = 0; i < n; i++)
        w[i] = load_le32(p + 4 * i);
}

// out = a XOR b for n bytes; out may equal a. Short runs inline, the rest
// through mem_xor.
void xor_bytes(uint8_t* out, const uint8_t* a, const uint8_t* b, uint32_t n)
{
    if (n > 32) {
        mem_xor(out, a, b, n);
        return;
    }
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        memcpy(&x, a + i, 8);
        memcpy(&y, b + i, 8);
        x ^= y;
        memcpy(out + i, &x, 8);
    }
    for (; i < n; i++)
        out[i] = a[i] ^ b[i];
}

const chacha20_kernel_row* table_in_use()
{
    return chacha20_table_slot.get_or_choose(chacha20_choose);
}

const chacha20_kernel_row* one_block_row(const chacha20_kernel_row* t)
{
    while (t->blocks_per_group != 1)
        t++;
    return t;
}

// Words 12-15 are one 128-bit little-endian counter. Branch-free: the
// generator keeps secret values in these words.
void counter_add(chacha20_context* ctx, uint32_t n)
{
    uint32_t* w = ctx->state + 12;
    unsigned __int128 c = w[0] | uint64_t(w[1]) << 32;
    c |= (unsigned __int128)(w[2] | uint64_t(w[3]) << 32) << 64;
    c += n;
    for (int i = 0; i < 4; i++)
        w[i] = uint32_t(c >> (32 * i));
}

void set_key(chacha20_context* ctx, const uint32_t constants[4], const uint8_t* key,
             bool short_key)
{
    memcpy(ctx->state, constants, 16);
    load_words(ctx->state + 4, key, short_key ? 4 : 8);
    if (short_key)
        load_words(ctx->state + 8, key, 4);
    ctx->available = 0;
    TARN_WIPE_XMM();  // the key's words, if the loads were vectorised
}

// Whole blocks through the table, largest groups first. Each run ends at the
// latest where word 12 returns to 0, so no kernel call wraps it. Where word 12
// is secret (the generator), the cut reveals only that the counter wrapped.
template <bool with_xor>
[[gnu::always_inline]] inline void walk(const chacha20_kernel_row* table, chacha20_context* ctx, const uint8_t* in, uint8_t* out,
          uint32_t n)
{
    while (n > 0) {
        uint32_t w12 = ctx->state[12];
        uint32_t run = (w12 == 0 || n <= 0u - w12) ? n : 0u - w12;
        n -= run;
        for (const chacha20_kernel_row* r = table; run > 0; r++) {
            if (run < r->blocks_per_group || run < r->min_run_blocks)
                continue;
            uint32_t g = run / r->blocks_per_group;
            if constexpr (with_xor)
                r->xor_fn(ctx, in, out, g);
            else
                r->keystream_fn(ctx, out, g);
            uint32_t blocks = g * r->blocks_per_group;
            counter_add(ctx, blocks);
            if constexpr (with_xor)
                in += size_t(blocks) * 64;
            out += size_t(blocks) * 64;
            run -= blocks;
        }
    }
}

bool xor_tail(const chacha20_kernel_row* r, chacha20_context* ctx, const uint8_t* in, uint8_t* out,
              uint32_t len)
{
    uint32_t nb = (len + 63) / 64, pb = len % 64;
    // The row with the smallest group that still covers all nb blocks.
    while (r->blocks_per_group != 1 && r[1].blocks_per_group >= nb)
        r++;
    if (r->blocks_per_group == 1)
        return false;
    if ((nb == r->blocks_per_group && pb == 0) || nb < r->tail_min_blocks)
        return false;
    uint32_t w12 = ctx->state[12];
    if (w12 != 0 && 0u - w12 < nb)
        return false;

    if (r->tail_fn) {
        r->tail_fn(ctx, in, out, len, ctx->keystream);
        counter_add(ctx, nb);
        if (pb) {
            xor_bytes(out + len - pb, in + len - pb, ctx->keystream, pb);
            ctx->available = 64 - pb;
        }
        return true;
    }
    alignas(64) uint8_t tmp[16 * 64];
    r->keystream_fn(ctx, tmp, 1);
    counter_add(ctx, nb);
    xor_bytes(out, in, tmp, len);
    if (pb) {
        memcpy(ctx->keystream, tmp + 64 * (nb - 1), 64);
        ctx->available = 64 - pb;
    }
    mem_wipe(tmp, size_t(r->blocks_per_group) * 64);
    return true;
}

}  // namespace

const chacha20_kernel_row* chacha20_choose(const cpu_info& ci) noexcept
{
    // First match wins. Tuning class 2 keeps 256-bit work to the 8-block
    // kernel; class 1 (Intel family 6 models 0x0F, 0x16) passes over pshufb.
    // Where 512-bit work costs clock (tuning class 8) the 16-block kernel
    // runs from 144 blocks (9 KiB) on. On Intel 6/0x55 it is not faster
    // alone at 1 KiB (5.30 against 4.79 us for the 8-block AVX2 kernels) and
    // 2.1x faster at 16 KiB; taking the gain as growing evenly between the
    // two (2.7 us per KiB), it covers from 9 KiB the cost it leaves: the
    // 12.5 us stall and a signature after it run up to 1.23x slower (an
    // Ed25519 or P-256 signature taken as 40 us at 2.0 GHz: 12.5 + 0.23 x 40
    // = 22 us). Kernel and signature: the guest of cpu.cpp; bench_after_wide
    // times the pair in both forms on any processor.
    if (cpu_has(ci, CPU_AVX512F) && cpu_has(ci, CPU_AVX512VL))
        return cpu_wide_short_ok(ci) ? chacha20_avx512_table : chacha20_avx512_long_table;
    if (cpu_has(ci, CPU_AVX2))
        return (ci.tuning & CPU_TUNING_SLOW_256) ? chacha20_avx2_avx_table : chacha20_avx2_table;
    if (cpu_has(ci, CPU_XOP))
        return chacha20_xop_table;
    if (cpu_has(ci, CPU_AVX))
        return chacha20_avx_table;
    if (cpu_has(ci, CPU_SSSE3) && !(ci.tuning & CPU_TUNING_SLOW_PSHUFB))
        return chacha20_ssse3_table;
    if (cpu_has(ci, CPU_SSE2))
        return chacha20_sse2_table;
    return chacha20_scalar_table;
}

const chacha20_kernel_row* chacha20_select_backend() noexcept
{
    return chacha20_table_slot.choose_now(chacha20_choose);
}

void chacha20_256_96_set_key(chacha20_context* ctx, const uint8_t key[32],
                             const uint8_t nonce[12]) noexcept
{
    set_key(ctx, sigma, key, false);
    ctx->state[12] = 0;
    load_words(ctx->state + 13, nonce, 3);
}

void chacha20_256_64_set_key(chacha20_context* ctx, const uint8_t key[32],
                             const uint8_t nonce[8]) noexcept
{
    set_key(ctx, sigma, key, false);
    ctx->state[12] = ctx->state[13] = 0;
    load_words(ctx->state + 14, nonce, 2);
}

void chacha20_128_64_set_key(chacha20_context* ctx, const uint8_t key[16],
                             const uint8_t nonce[8]) noexcept
{
    set_key(ctx, tau, key, true);
    ctx->state[12] = ctx->state[13] = 0;
    load_words(ctx->state + 14, nonce, 2);
}

void chacha20_set_counter(chacha20_context* ctx, uint32_t low, uint32_t high) noexcept
{
    ctx->state[12] = low;
    ctx->state[13] = high;
    ctx->available = 0;
}

void chacha20_keystream_blocks(chacha20_context* ctx, uint8_t* out, uint32_t nblocks) noexcept
{
    walk<false>(table_in_use(), ctx, nullptr, out, nblocks);
}

void chacha20_xor_blocks(chacha20_context* ctx, const uint8_t* in, uint8_t* out,
                         uint32_t nblocks) noexcept
{
    walk<true>(table_in_use(), ctx, in, out, nblocks);
}

bool chacha20_xor_tail(chacha20_context* ctx, const uint8_t* in, uint8_t* out,
                       uint32_t len) noexcept
{
    const bool done = xor_tail(table_in_use(), ctx, in, out, len);
    TARN_WIPE_XMM();  // keystream the compiled XOR held
    return done;
}

// The whole groups go through the kernels, which clear their registers; the
// compiled XOR of buffered or one-block keystream (here and in xor_tail)
// leaves it in xmm registers, so a call that takes that path clears them as
// it returns (no C library call touches the keystream).
void chacha20_xor(chacha20_context* ctx, const uint8_t* in, uint8_t* out, uint32_t len) noexcept
{
    bool buffered = false;
    if (ctx->available > 0) {
        uint32_t k = len < ctx->available ? len : ctx->available;
        xor_bytes(out, in, ctx->keystream + 64 - ctx->available, k);
        buffered = true;
        ctx->available -= k;
        in += k;
        out += k;
        len -= k;
    }
    // One table read for the whole call. Groups are powers of two.
    const chacha20_kernel_row* table = table_in_use();
    uint32_t group = table->blocks_per_group * 64;
    uint32_t bulk = len & ~(group - 1);
    if (bulk) {
        walk<true>(table, ctx, in, out, bulk / 64);
        in += bulk;
        out += bulk;
        len -= bulk;
    }
    const bool rest = len > 0;
    if (rest && !xor_tail(table, ctx, in, out, len)) {
        uint32_t whole = len / 64 * 64;
        if (whole)
            walk<true>(table, ctx, in, out, whole / 64);
        uint32_t pb = len - whole;
        if (pb) {
            one_block_row(table)->keystream_fn(ctx, ctx->keystream, 1);
            counter_add(ctx, 1);
            xor_bytes(out + whole, in + whole, ctx->keystream, pb);
            ctx->available = 64 - pb;
        }
    }
    if (buffered || rest)
        TARN_WIPE_XMM();
}

void chacha20_xor_inplace(chacha20_context* ctx, uint8_t* buf, uint32_t len) noexcept
{
    chacha20_xor(ctx, buf, buf, len);
}

void chacha20_generate_block(chacha20_context* ctx, uint8_t out[64]) noexcept
{
    chacha20_keystream_blocks(ctx, out, 1);
}

void chacha20_generate(chacha20_context* ctx, uint8_t* out, uint32_t nblocks) noexcept
{
    chacha20_keystream_blocks(ctx, out, nblocks);
}

void chacha20_wipe(chacha20_context* ctx) noexcept
{
    mem_wipe(ctx, sizeof *ctx);
}

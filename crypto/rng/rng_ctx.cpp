// Seeding, reseeding, output and additional input of one generator.
#include "crypto/hash/blake2.h"
#include "crypto/rng/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/process.h"

#include <errno.h>
#include <string.h>

namespace {

// The buffer is served from back to front of its count: with available bytes unserved, the next
// one sits at buffer_size - available.
constexpr uint32_t buffer_size = sizeof(rng_context{}.buffer);

// Callback handed to the process sources so that they hash straight into the caller's BLAKE2b
// state, which travels as the untyped first argument.
void absorb(void* state, const void* data, size_t len) noexcept
{
    blake2b_update(static_cast<blake2b_context*>(state), data, uint32_t(len));
}

void absorb_u64(blake2b_context* s, uint64_t v) { blake2b_update(s, &v, 8); }

// A stack address, the wall clock and the monotonic clock (8 bytes each; a
// failed clock adds nothing).
void absorb_timing(blake2b_context* s, const process_sources* src)
{
    // Only the address of scratch matters here; its contents are never hashed.
    alignas(16) uint8_t scratch[16] = {};
    absorb_u64(s, src->address(scratch));
    uint64_t t;
    if (src->realtime(&t))
        absorb_u64(s, t);
    if (src->monotonic(&t))
        absorb_u64(s, t);
}

// Keyed BLAKE2b-224 over the process state (key: a stack address and pid).
void process_state_digest(uint8_t out[28], const process_sources* src, uint64_t pid)
{
    // As in absorb_timing, scratch exists for its stack address, which fills the first half of the
    // MAC key; the pid fills the second.
    alignas(16) uint8_t scratch[16] = {};
    uint8_t key[16];
    uint64_t addr = src->address(scratch);
    memcpy(key, &addr, 8);
    memcpy(key + 8, &pid, 8);
    blake2b_context s;
    blake2b224_mac_init(&s, key, sizeof key);
    src->runtime(absorb, &s, reinterpret_cast<const void*>(&rng_bytes));
    src->memory(absorb, &s);
    blake2b_update(&s, cpu_info_raw(), cpu_info_raw_size());
    src->network(absorb, &s);
    src->times(absorb, &s);
    // The monotonic clock counts nanoseconds: its frequency, then the clocks.
    absorb_u64(&s, 1000000000u);
    uint64_t t;
    if (src->realtime(&t))
        absorb_u64(&s, t);
    if (src->monotonic(&t))
        absorb_u64(&s, t);
    uint8_t cpu[32];
    // cpu_fill runs while the arguments are evaluated, so cpu is filled before it is hashed. Just
    // the count it returns is absorbed, and a source that yields nothing leaves the unset bytes
    // unread.
    blake2b_update(&s, cpu, uint32_t(src->cpu_fill(cpu, sizeof cpu)));
    blake2b224_final(out, &s);
    mem_wipe(cpu, sizeof cpu);
    mem_wipe(&s, sizeof s);
}

// rng_ctx_generate ends with a rekey, so by the time these bytes are served the cipher key that
// made them has already been replaced.
void refill(rng_context* ctx)
{
    rng_ctx_generate(ctx, ctx->buffer, buffer_size);
    ctx->available = buffer_size;
}

// Serves len bytes from the end of the buffer, refilling whenever it runs
// empty (also right after the last byte served). Served bytes are wiped as
// they are copied out: a nonce or key drawn here is not left readable in
// the generator until the next refill.
void read_buffered(rng_context* ctx, uint8_t* out, uint32_t len)
{
    while (len > 0) {
        if (ctx->available == 0)
            refill(ctx);
        // One pass takes no more than what is left. With 10 bytes available and len 30, the first
        // pass copies 10 and refills, and the second copies 20.
        uint32_t take = len < ctx->available ? len : ctx->available;
        uint8_t* served = ctx->buffer + buffer_size - ctx->available;
        memcpy(out, served, take);
        mem_wipe(served, take);
        ctx->available -= take;
        out += take;
        len -= take;
        if (ctx->available == 0)
            refill(ctx);
    }
}

}  // namespace

uint32_t rng_ctx_size() noexcept
{
    // A layout change that alters the size stops the build here instead of silently changing what
    // this function reports.
    static_assert(sizeof(rng_context) == 4704);
    return sizeof(rng_context);
}

void rng_seed_apply(rng_context* ctx, const uint8_t s[RNG_SEED_BYTES]) noexcept
{
    const rng_cipher_ops* ops = rng_cipher_get();
    uint8_t m[48];
    // The seed is laid out as 32 key bytes, 8 nonce bytes from offset 32, then 48 key-mix bytes
    // from offset 40.
    memcpy(m, s + 40, 48);
    // Every seed byte the cipher does not take as key, nonce or key mix is
    // folded into the key mix, so all of S reaches the key.
    uint32_t k = 0;
    // ChaCha20 uses all 32 key bytes, so this loop does nothing for it. AES takes 16, so s[16..31]
    // fold into m[0..15]; k then runs on into the next loop, where s[56] lands on m[16 % 16], that
    // is m[0].
    for (uint32_t i = ops->key_size; i < 32; i++, k++)
        m[k % ops->mix_size] ^= s[i];
    for (uint32_t i = 40 + ops->mix_size; i < RNG_SEED_BYTES; i++, k++)
        m[k % ops->mix_size] ^= s[i];
    // The order is fixed: mix_key XORs m with keystream, so the cipher needs its key and nonce
    // first. rekey then replaces that mixed key with fresh keystream.
    ops->seed_key(ctx->cipher, s, s + 32);
    ops->mix_key(ctx, m);
    ops->rekey(ctx);
    // Unserved bytes of the old key are dropped, and wiped: after a fork
    // they are the parent's output to come.
    mem_wipe(ctx->buffer, sizeof ctx->buffer);
    ctx->available = 0;
    ctx->blocks_left = ops->rekey_interval;
    mem_wipe(m, sizeof m);
}

int rng_ctx_seed(rng_context* ctx, uint64_t pid) noexcept
{
    const rng_cipher_ops* ops = rng_cipher_get();
    const process_sources* src = process_sources_get();
    uint8_t pool[128], s[RNG_SEED_BYTES];
    // The OS is asked for 16 bytes, then for the rest of the 128, and the CPU source is asked for
    // whatever is still lacking. After full OS reads that last request is for 0 bytes.
    size_t n = src->os_fill(pool, 16);
    n += src->os_fill(pool + n, sizeof pool - n);
    n += src->cpu_fill(pool + n, sizeof pool - n);
    if (n < RNG_MIN_POOL) {
        // No fixed or stale state may serve output: leave ctx unseeded.
        mem_wipe(pool, sizeof pool);
        ops->wipe(ctx->cipher);
        mem_wipe(ctx->buffer, sizeof ctx->buffer);
        ctx->available = 0;
        ctx->blocks_left = 0;
        // A zero pid marks the global generator as unseeded, so its next acquire tries to seed
        // again.
        ctx->pid[0] = ctx->pid[1] = 0;
        errno = EIO;
        return 0;
    }
    ctx->pid[0] = uint32_t(pid);
    ctx->pid[1] = uint32_t(pid >> 32);
    blake2b_context h;
    blake2b512_init(&h);
    blake2b_update(&h, pool, uint32_t(n));
    // The pool hash fills s[0..63] and the 28-byte process digest fills s[64..91]. Together they
    // cover the key, the nonce, the key mix and the bytes folded into it.
    blake2b512_final(s, &h);
    process_state_digest(s + 64, src, pid);
    rng_seed_apply(ctx, s);
    mem_wipe(pool, sizeof pool);
    mem_wipe(s, sizeof s);
    mem_wipe(&h, sizeof h);
    return 1;
}

int rng_ctx_seed_from(rng_context* ctx, const uint8_t* parent_cipher, uint64_t pid) noexcept
{
    const rng_cipher_ops* ops = rng_cipher_get();
    uint8_t t[64];
    // A generator reseeding from itself, as the fork check does, skips the copy. Otherwise the
    // block is drawn from the copy in ctx, so the parent's cipher does not advance.
    if (parent_cipher != ctx->cipher)
        memcpy(ctx->cipher, parent_cipher, sizeof ctx->cipher);
    // This must come before rng_ctx_seed, which overwrites the cipher. An AES block fills just
    // t[0..15], which is all that its mix_key reads.
    ops->next_block(ctx->cipher, t);
    int ok = rng_ctx_seed(ctx, pid);
    if (ok) {
        // Mixing the inherited block in after seeding makes the new key depend on both the old
        // state and the fresh seed.
        ops->mix_key(ctx, t);
        ops->rekey(ctx);
    }
    mem_wipe(t, sizeof t);
    return ok;
}

void rng_ctx_reseed_from_os(rng_context* ctx) noexcept
{
    const rng_cipher_ops* ops = rng_cipher_get();
    const process_sources* src = process_sources_get();
    uint8_t key[16], b[48], d[48];
    blake2b_context h;
    // The MAC key is as long as the OS read turned out to be. A short read of b below is topped up
    // from the CPU source.
    blake2b384_mac_init(&h, key, uint32_t(src->os_fill(key, sizeof key)));
    absorb_timing(&h, src);
    size_t n = src->os_fill(b, sizeof b);
    n += src->cpu_fill(b + n, sizeof b - n);
    blake2b_update(&h, b, uint32_t(n));
    blake2b384_final(d, &h);
    // mix_key XORs d with current keystream, so the old key still contributes however little the
    // sources gave. Bytes already in the output buffer stay as they are.
    ops->mix_key(ctx, d);
    ctx->blocks_left = ops->rekey_interval;
    mem_wipe(key, sizeof key);
    mem_wipe(b, sizeof b);
    mem_wipe(d, sizeof d);
    mem_wipe(&h, sizeof h);
}

void rng_ctx_generate(rng_context* ctx, uint8_t* out, uint32_t len) noexcept
{
    const rng_cipher_ops* ops = rng_cipher_get();
    uint32_t bs = ops->block_size;
    // For ChaCha20 and len 150, block size 64 gives two full blocks and a tail of 22 bytes.
    uint32_t full = len / bs, tail = len % bs;
    while (full > 0) {
        // Capping the run at blocks_left puts the reseed exactly on the interval. With 3 blocks
        // left and 10 wanted, it makes 3, reseeds, then makes 7.
        uint32_t n = full < ctx->blocks_left ? full : ctx->blocks_left;
        ops->next_blocks(ctx->cipher, out, n);
        out += size_t(n) * bs;
        full -= n;
        ctx->blocks_left -= n;
        if (ctx->blocks_left == 0)
            rng_ctx_reseed_from_os(ctx);
    }
    if (tail > 0) {
        uint8_t t[64];
        // The tail costs a whole block: its unused bytes are wiped, not kept for the next call.
        ops->next_block(ctx->cipher, t);
        memcpy(out, t, tail);
        mem_wipe(t, sizeof t);
        if (--ctx->blocks_left == 0)
            rng_ctx_reseed_from_os(ctx);
    }
    // Replacing the key last means the state left behind no longer holds the key that made this
    // output. The blocks spent on rekeying are not counted in blocks_left.
    ops->rekey(ctx);
}

void rng_ctx_bytes(rng_context* ctx, uint8_t* out, uint32_t len) noexcept
{
    // With 200 bytes available, a request for 400 goes through the buffer and refills it, while
    // one for 600 is generated directly and leaves those 200 in place.
    uint32_t limit = ctx->available > 511 ? ctx->available : 511;
    if (len > limit)
        rng_ctx_generate(ctx, out, len);
    else
        read_buffered(ctx, out, len);
}

void rng_ctx_add_input(rng_context* ctx, const byte_span* parts, uint32_t count) noexcept
{
    const process_sources* src = process_sources_get();
    uint8_t key[48], e[8], d[48];
    // Keying the MAC with the generator's own output makes the mixed value depend on its state as
    // well as on the input.
    read_buffered(ctx, key, sizeof key);
    blake2b_context h;
    blake2b384_mac_init(&h, key, sizeof key);
    absorb_timing(&h, src);
    blake2b_update(&h, e, uint32_t(src->cpu_fill(e, sizeof e)));
    // The parts are hashed back to back with no lengths between them. With count 0 the clocks and
    // CPU bytes are still mixed in.
    for (uint32_t i = 0; i < count; i++)
        blake2b_update(&h, parts[i].data, parts[i].length);
    blake2b384_final(d, &h);
    rng_cipher_get()->mix_key(ctx, d);
    mem_wipe(key, sizeof key);
    mem_wipe(e, sizeof e);
    mem_wipe(d, sizeof d);
    mem_wipe(&h, sizeof h);
}

void rng_ctx_bytes_with_input(rng_context* ctx, uint8_t* out, uint32_t len,
                              const byte_span* parts, uint32_t count) noexcept
{
    rng_ctx_add_input(ctx, parts, count);
    // This bypasses rng_ctx_bytes because the buffer may hold bytes made before the input was
    // mixed in.
    if (len > 0)
        rng_ctx_generate(ctx, out, len);
}

void rng_ctx_bytes_with_data(rng_context* ctx, uint8_t* out, uint32_t len, const void* data,
                             uint32_t data_len) noexcept
{
    byte_span part = {data, data_len};
    rng_ctx_bytes_with_input(ctx, out, len, &part, 1);
}

uint32_t rng_ctx_system_bytes_with_input(rng_context* ctx, uint8_t* out, uint32_t len,
                                         const byte_span* parts, uint32_t count) noexcept
{
    const rng_cipher_ops* ops = rng_cipher_get();
    const process_sources* src = process_sources_get();
    rng_context tmp;
    uint8_t t[64];
    uint32_t produced = 0;
    // Seeding and input go to tmp, so ctx is read but not changed. If seeding fails, the result is
    // 0 and out is untouched.
    if (rng_ctx_seed_from(&tmp, ctx->cipher,
                          uint64_t(ctx->pid[0]) | uint64_t(ctx->pid[1]) << 32)) {
        rng_ctx_add_input(&tmp, parts, count);
        while (produced < len) {
            uint32_t chunk = len - produced < 64 ? len - produced : 64;
            uint32_t n = uint32_t(src->os_fill(t, chunk));
            // Each OS byte is XORed with tmp's keystream, so the output depends on both sources.
            ops->crypt(tmp.cipher, t, out + produced, n);
            produced += n;
            // A short OS read ends the loop, and the return value tells the caller how many bytes
            // of out are valid.
            if (n < chunk)
                break;
        }
    }
    // The whole temporary generator: cipher, buffered output and counters.
    mem_wipe(&tmp, sizeof tmp);
    mem_wipe(t, sizeof t);
    return produced;
}

uint32_t rng_ctx_system_bytes_with_data(rng_context* ctx, uint8_t* out, uint32_t len,
                                        const void* data, uint32_t data_len) noexcept
{
    byte_span part = {data, data_len};
    return rng_ctx_system_bytes_with_input(ctx, out, len, &part, 1);
}

void rng_ctx_generate_cb(rng_context* ctx, uint8_t* out, uint32_t len) noexcept
{
    // A zero length returns early, since rng_ctx_generate would still rekey for it.
    if (len > 0)
        rng_ctx_generate(ctx, out, len);
}

void rng_ctx_bytes_cb(rng_context* ctx, uint8_t* out, uint32_t len) noexcept
{
    // Unlike rng_ctx_generate_cb, this source may serve bytes that were buffered earlier.
    rng_ctx_bytes(ctx, out, len);
}

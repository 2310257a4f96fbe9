// Internal operations of the BLAKE2b and BLAKE2s cores: the compression and
// update variants of every tier, their dispatch slots and resolvers, and the
// steps the per-size functions share. Tests reach every variant from here.
#pragma once

#include "crypto/hash/blake2.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/cpu.h"

#include <stdint.h>
#include <string.h>
#include <utility>

// Words are loaded and the digest stored with plain copies: x86-64 only.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

// RFC 7693 initialisation vectors and message schedule (rows 10 and 11 of the
// BLAKE2b schedule repeat rows 0 and 1).
inline constexpr uint64_t blake2b_iv[8] = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179,
};
inline constexpr uint32_t blake2s_iv[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};
inline constexpr uint8_t blake2_sigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};

// ---------------------------------------------------------------------------
// Cores
// ---------------------------------------------------------------------------

// Compression: one block into ctx->h with ctx->t and ctx->f as they stand;
// nothing but h is written, and the block may be ctx->buf.
template <class Ctx>
using blake2_compress_fn = void(Ctx* ctx, const uint8_t* block) noexcept;
template <class Ctx>
using blake2_update_fn = void(Ctx* ctx, const void* data, uint32_t len) noexcept;
using blake2b_compress_fn = blake2_compress_fn<blake2b_context>;
using blake2b_update_fn = blake2_update_fn<blake2b_context>;
using blake2s_compress_fn = blake2_compress_fn<blake2s_context>;
using blake2s_update_fn = blake2_update_fn<blake2s_context>;

void blake2b_compress_generic(blake2b_context* ctx, const uint8_t* block) noexcept;
void blake2b_compress_sse2(blake2b_context* ctx, const uint8_t* block) noexcept;
void blake2b_compress_ssse3(blake2b_context* ctx, const uint8_t* block) noexcept;
void blake2b_compress_avx2(blake2b_context* ctx, const uint8_t* block) noexcept;
void blake2b_update_generic(blake2b_context* ctx, const void* data, uint32_t len) noexcept;
void blake2b_update_sse2(blake2b_context* ctx, const void* data, uint32_t len) noexcept;
void blake2b_update_ssse3(blake2b_context* ctx, const void* data, uint32_t len) noexcept;
void blake2b_update_avx2(blake2b_context* ctx, const void* data, uint32_t len) noexcept;
void blake2s_compress_generic(blake2s_context* ctx, const uint8_t* block) noexcept;
void blake2s_compress_sse2(blake2s_context* ctx, const uint8_t* block) noexcept;
void blake2s_compress_ssse3(blake2s_context* ctx, const uint8_t* block) noexcept;
void blake2s_compress_avx512(blake2s_context* ctx, const uint8_t* block) noexcept;
void blake2s_update_generic(blake2s_context* ctx, const void* data, uint32_t len) noexcept;
void blake2s_update_sse2(blake2s_context* ctx, const void* data, uint32_t len) noexcept;
void blake2s_update_ssse3(blake2s_context* ctx, const void* data, uint32_t len) noexcept;
void blake2s_update_avx512(blake2s_context* ctx, const void* data, uint32_t len) noexcept;

// A tier: its update and the compression that update uses.
template <class Ctx>
struct blake2_tier {
    const char* name;
    blake2_update_fn<Ctx>* update;
    blake2_compress_fn<Ctx>* compress;
};
using blake2b_tier = blake2_tier<blake2b_context>;
using blake2s_tier = blake2_tier<blake2s_context>;
extern const blake2b_tier blake2b_tier_generic, blake2b_tier_sse2, blake2b_tier_ssse3,
    blake2b_tier_avx2;
extern const blake2s_tier blake2s_tier_generic, blake2s_tier_sse2, blake2s_tier_ssse3,
    blake2s_tier_avx512;

// blake2b_choose: the portable tier where the record's tier order says the
// scalar code is faster; else AVX2 when the record reports it (with the OS saving the ymm
// state), else SSSE3 when it reports that (SSE2 is not tested), else SSE2,
// else the portable tier. A pure function of the record.
const blake2b_tier* blake2b_choose(const cpu_info& ci) noexcept;
// blake2s_choose: the portable tier where the record's tier order says the
// scalar code is faster; else AVX-512 when the record reports AVX-512F and
// AVX-512VL (with the OS saving the state); else SSSE3 when it reports SSSE3
// and SSE4.1 (whatever the vendor); else SSE2 when it reports SSE2 and the
// vendor is "GenuineIntel"; else the portable tier. A pure function of the record.
const blake2s_tier* blake2s_choose(const cpu_info& ci) noexcept;

// The two slots of each family start at their resolvers; whichever runs first
// stores the chosen tier into both and then performs its own operation.
void blake2b_update_resolve(blake2b_context* ctx, const void* data, uint32_t len) noexcept;
void blake2b_compress_resolve(blake2b_context* ctx, const uint8_t* block) noexcept;
extern dispatch_slot<blake2b_update_fn> blake2b_update_slot;
extern dispatch_slot<blake2b_compress_fn> blake2b_compress_slot;
void blake2s_update_resolve(blake2s_context* ctx, const void* data, uint32_t len) noexcept;
void blake2s_compress_resolve(blake2s_context* ctx, const uint8_t* block) noexcept;
extern dispatch_slot<blake2s_update_fn> blake2s_update_slot;
extern dispatch_slot<blake2s_compress_fn> blake2s_compress_slot;

// Stores a tier into both slots of its family; returns it.
template <class Ctx>
const blake2_tier<Ctx>* blake2_install(const blake2_tier<Ctx>* tier,
                                       dispatch_slot<blake2_update_fn<Ctx>>& update,
                                       dispatch_slot<blake2_compress_fn<Ctx>>& compress) noexcept
{
    update.set(tier->update);
    compress.set(tier->compress);
    return tier;
}

// blake2_count: adds n to the double-word byte counter t.
template <class Ctx>
inline void blake2_count(Ctx* ctx, uint32_t n) noexcept
{
    ctx->t[0] += n;
    ctx->t[1] += ctx->t[0] < n;
}

// The buffering rule every tier's update follows: a block is compressed only
// when more input follows it, so the final always finds the last block (or
// the key block) in buf. Whole blocks go straight from the caller's memory.
// True when a block was compressed (the caller then clears what the
// compression left).
template <class Ctx, blake2_compress_fn<Ctx>* Compress>
inline bool blake2_update_with(Ctx* ctx, const void* data, uint32_t len) noexcept
{
    constexpr uint32_t B = sizeof ctx->buf;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    if (len == 0)
        return false;
    bool compressed = false;
    if (ctx->buflen != 0) {
        uint32_t take = B - ctx->buflen < len ? B - ctx->buflen : len;
        memcpy(ctx->buf + ctx->buflen, in, take);
        if (take == len) {
            ctx->buflen += take;
            return false;
        }
        blake2_count(ctx, B);
        Compress(ctx, ctx->buf);
        compressed = true;
        ctx->buflen = 0;
        in += take;
        len -= take;
    }
    while (len > B) {
        blake2_count(ctx, B);
        Compress(ctx, in);
        compressed = true;
        in += B;
        len -= B;
    }
    memcpy(ctx->buf, in, len);
    ctx->buflen = len;
    return compressed;
}

// The portable compression over W-bit words (uint64_t: BLAKE2b, 12 rounds and
// rotations 32, 24, 16, 63; uint32_t: BLAKE2s, 10 rounds and 16, 12, 8, 7),
// all rounds unrolled with the schedule folded in.
template <class W, int N>
inline W blake2_rotr(W v) noexcept
{
    return W(v >> N | v << (8 * sizeof(W) - N));
}

template <class W, int R0, int R1, int R2, int R3>
inline void blake2_g(W& a, W& b, W& c, W& d, W x, W y) noexcept
{
    // b is the last value ready: the message word goes in first.
    a = a + x + b;
    d = blake2_rotr<W, R0>(d ^ a);
    c = c + d;
    b = blake2_rotr<W, R1>(b ^ c);
    a = a + y + b;
    d = blake2_rotr<W, R2>(d ^ a);
    c = c + d;
    b = blake2_rotr<W, R3>(b ^ c);
}

// The sixteen words of the working vector as separate variables: held in an
// array, GCC folds the last ones with vector code through the stack and
// stalls on store forwarding at the end of every block.
template <class W>
struct blake2_work {
    W v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15;
};

template <class W, int R0, int R1, int R2, int R3, int R>
[[gnu::always_inline]] inline void blake2_round(blake2_work<W>& w, const W m[16]) noexcept
{
    constexpr const uint8_t* s = blake2_sigma[R];
    blake2_g<W, R0, R1, R2, R3>(w.v0, w.v4, w.v8, w.v12, m[s[0]], m[s[1]]);
    blake2_g<W, R0, R1, R2, R3>(w.v1, w.v5, w.v9, w.v13, m[s[2]], m[s[3]]);
    blake2_g<W, R0, R1, R2, R3>(w.v2, w.v6, w.v10, w.v14, m[s[4]], m[s[5]]);
    blake2_g<W, R0, R1, R2, R3>(w.v3, w.v7, w.v11, w.v15, m[s[6]], m[s[7]]);
    blake2_g<W, R0, R1, R2, R3>(w.v0, w.v5, w.v10, w.v15, m[s[8]], m[s[9]]);
    blake2_g<W, R0, R1, R2, R3>(w.v1, w.v6, w.v11, w.v12, m[s[10]], m[s[11]]);
    blake2_g<W, R0, R1, R2, R3>(w.v2, w.v7, w.v8, w.v13, m[s[12]], m[s[13]]);
    blake2_g<W, R0, R1, R2, R3>(w.v3, w.v4, w.v9, w.v14, m[s[14]], m[s[15]]);
}

template <class W, int R0, int R1, int R2, int R3, int... R>
[[gnu::always_inline]] inline void blake2_rounds(blake2_work<W>& w, const W m[16],
                                                 std::integer_sequence<int, R...>) noexcept
{
    (blake2_round<W, R0, R1, R2, R3, R>(w, m), ...);
}

// Inlined into each family's compression, so the IV folds into immediates.
template <class W, int Rounds, int R0, int R1, int R2, int R3, class Ctx>
[[gnu::always_inline]] inline void blake2_compress_portable(Ctx* ctx, const uint8_t* block,
                                                            const W iv[8]) noexcept
{
    W m[16];
    memcpy(m, block, sizeof m);
    const W* h = ctx->h;
    blake2_work<W> w = {h[0],  h[1],  h[2],  h[3],  h[4],  h[5],  h[6],  h[7],
                        iv[0], iv[1], iv[2], iv[3], W(iv[4] ^ ctx->t[0]), W(iv[5] ^ ctx->t[1]),
                        W(iv[6] ^ ctx->f[0]), W(iv[7] ^ ctx->f[1])};
    blake2_rounds<W, R0, R1, R2, R3>(w, m, std::make_integer_sequence<int, Rounds>());
    ctx->h[0] ^= w.v0 ^ w.v8;
    ctx->h[1] ^= w.v1 ^ w.v9;
    ctx->h[2] ^= w.v2 ^ w.v10;
    ctx->h[3] ^= w.v3 ^ w.v11;
    ctx->h[4] ^= w.v4 ^ w.v12;
    ctx->h[5] ^= w.v5 ^ w.v13;
    ctx->h[6] ^= w.v6 ^ w.v14;
    ctx->h[7] ^= w.v7 ^ w.v15;
}

// blake2b_init_n: the unkeyed state for an n-byte digest with optional salt
// and personalisation (buf is not cleared).
void blake2b_init_n(blake2b_context* ctx, uint32_t n, const uint8_t* salt,
                    const uint8_t* personal) noexcept;

// blake2s_init_n: the unkeyed state for an n-byte digest with optional salt
// and personalisation; returns ctx.
blake2s_context* blake2s_init_n(blake2s_context* ctx, uint32_t n, const uint8_t* salt,
                                const uint8_t* personal) noexcept;

// blake2b_init_keyed_param, blake2s_init_keyed_param: blake2b_init_keyed and
// blake2s_init_keyed_personal with the parameter block's digest-length byte
// given as it is (the BLAKE2-keyed KDF puts its output length's low byte there).
void blake2b_init_keyed_param(blake2b_context* ctx, uint8_t digest_length, const void* key,
                              uint32_t keylen, const uint8_t* salt,
                              const uint8_t* personal) noexcept;
void blake2s_init_keyed_param(blake2s_context* ctx, uint8_t digest_length, const void* key,
                              uint32_t keylen, const uint8_t* salt,
                              const uint8_t* personal) noexcept;

// blake2s_final: the finalisation steps (buffered count into t, last-block
// flag, zero fill, one compression through the slot), then the first outlen
// bytes of the chaining value (at most 32: a larger outlen writes 32).
void blake2s_final(uint8_t* out, blake2s_context* ctx, uint32_t outlen) noexcept;

// ---------------------------------------------------------------------------
// Per-size functions
// ---------------------------------------------------------------------------

// The hash of one family at an N-byte digest, in the form the shared
// constructions of construction_internal.h take, plus the salted and keyed inits.
template <uint32_t N>
struct blake2b_desc {
    using context = blake2b_context;
    using hmac_context = blake2b_hmac_context;
    static constexpr uint32_t block_size = 128;
    static constexpr uint32_t digest_size = N;
    static void init(context* c) noexcept { blake2b_init_n(c, N, nullptr, nullptr); }
    static void init_salted(context* c, const uint8_t* salt, const uint8_t* personal) noexcept
    {
        blake2b_init_n(c, N, salt, personal);
    }
    static void init_keyed(context* c, const void* key, uint32_t keylen, const uint8_t* salt,
                           const uint8_t* personal) noexcept
    {
        blake2b_init_keyed(c, N, key, keylen, salt, personal);
    }
    static void update(context* c, const void* data, uint32_t len) noexcept
    {
        blake2b_update_slot.get()(c, data, len);
    }
    static void final(uint8_t* out, context* c) noexcept { blake2b_final(out, c, N); }
};

template <uint32_t N>
struct blake2s_desc {
    using context = blake2s_context;
    using hmac_context = blake2s_hmac_context;
    static constexpr uint32_t block_size = 64;
    static constexpr uint32_t digest_size = N;
    static void init(context* c) noexcept { blake2s_init_n(c, N, nullptr, nullptr); }
    static void init_salted(context* c, const uint8_t* salt, const uint8_t* personal) noexcept
    {
        blake2s_init_n(c, N, salt, personal);
    }
    static void init_keyed(context* c, const void* key, uint32_t keylen, const uint8_t* salt,
                           const uint8_t* personal) noexcept
    {
        blake2s_init_keyed_personal(c, N, key, keylen, salt, personal);
    }
    static void update(context* c, const void* data, uint32_t len) noexcept
    {
        blake2s_update_slot.get()(c, data, len);
    }
    static void final(uint8_t* out, context* c) noexcept { blake2s_final(out, c, N); }
};

// One-shot digest (salt and personalisation optional) and keyed MAC.
template <class D>
void blake2_digest(uint8_t* out, const uint8_t* salt, const uint8_t* personal, const void* data,
                   uint32_t len) noexcept
{
    typename D::context c;
    D::init_salted(&c, salt, personal);
    D::update(&c, data, len);
    D::final(out, &c);
}

template <class D>
void blake2_mac(uint8_t* out, const void* key, uint32_t keylen, const uint8_t* salt,
                const uint8_t* personal, const void* data, uint32_t len) noexcept
{
    typename D::context c;
    D::init_keyed(&c, key, keylen, salt, personal);
    D::update(&c, data, len);
    D::final(out, &c);
    // The chaining value beyond outlen, and what is left of the key block.
    mem_wipe(&c, sizeof c);
    vector_registers_wipe();
}

// The seventeen functions of one size S of family F (blake2b, blake2s), INIT
// the result type of the unkeyed inits. Expanded once per size in
// blake2b_sizes.cpp and blake2s_sizes.cpp, which include construction_internal.h.
#define TARN_BLAKE2_SIZE_DEFINE(F, S, INIT)                                                       \
    INIT F##S##_init(F##_context* ctx) noexcept                                                   \
    {                                                                                             \
        return F##_init_n(ctx, S / 8, nullptr, nullptr);                                          \
    }                                                                                             \
    INIT F##S##_init_salt(F##_context* ctx, const uint8_t* salt) noexcept                         \
    {                                                                                             \
        return F##_init_n(ctx, S / 8, salt, nullptr);                                             \
    }                                                                                             \
    INIT F##S##_init_salt_personal(F##_context* ctx, const uint8_t* salt,                         \
                                   const uint8_t* personal) noexcept                              \
    {                                                                                             \
        return F##_init_n(ctx, S / 8, salt, personal);                                            \
    }                                                                                             \
    void F##S##_final(uint8_t* out, F##_context* ctx) noexcept                                    \
    {                                                                                             \
        F##_desc<S / 8>::final(out, ctx);                                                         \
    }                                                                                             \
    void F##S##_digest(uint8_t* out, const void* data, uint32_t len) noexcept                     \
    {                                                                                             \
        blake2_digest<F##_desc<S / 8>>(out, nullptr, nullptr, data, len);                         \
    }                                                                                             \
    void F##S##_digest_salt(uint8_t* out, const uint8_t* salt, const void* data,                  \
                            uint32_t len) noexcept                                                \
    {                                                                                             \
        blake2_digest<F##_desc<S / 8>>(out, salt, nullptr, data, len);                            \
    }                                                                                             \
    void F##S##_digest_salt_personal(uint8_t* out, const uint8_t* salt, const uint8_t* personal,  \
                                     const void* data, uint32_t len) noexcept                     \
    {                                                                                             \
        blake2_digest<F##_desc<S / 8>>(out, salt, personal, data, len);                           \
    }                                                                                             \
    void F##S##_mac_init(F##_context* ctx, const void* key, uint32_t keylen) noexcept             \
    {                                                                                             \
        registers_wiped_on_return wiped;                                                          \
        F##_desc<S / 8>::init_keyed(ctx, key, keylen, nullptr, nullptr);                          \
    }                                                                                             \
    void F##S##_mac_init_salt(F##_context* ctx, const void* key, uint32_t keylen,                 \
                              const uint8_t* salt) noexcept                                       \
    {                                                                                             \
        registers_wiped_on_return wiped;                                                          \
        F##_desc<S / 8>::init_keyed(ctx, key, keylen, salt, nullptr);                             \
    }                                                                                             \
    void F##S##_mac_init_salt_personal(F##_context* ctx, const void* key, uint32_t keylen,        \
                                       const uint8_t* salt, const uint8_t* personal) noexcept     \
    {                                                                                             \
        registers_wiped_on_return wiped;                                                          \
        F##_desc<S / 8>::init_keyed(ctx, key, keylen, salt, personal);                            \
    }                                                                                             \
    void F##S##_mac(uint8_t* out, const void* key, uint32_t keylen, const void* data,             \
                    uint32_t len) noexcept                                                        \
    {                                                                                             \
        blake2_mac<F##_desc<S / 8>>(out, key, keylen, nullptr, nullptr, data, len);               \
    }                                                                                             \
    void F##S##_mac_salt(uint8_t* out, const void* key, uint32_t keylen, const uint8_t* salt,     \
                         const void* data, uint32_t len) noexcept                                 \
    {                                                                                             \
        blake2_mac<F##_desc<S / 8>>(out, key, keylen, salt, nullptr, data, len);                  \
    }                                                                                             \
    void F##S##_mac_salt_personal(uint8_t* out, const void* key, uint32_t keylen,                 \
                                  const uint8_t* salt, const uint8_t* personal, const void* data, \
                                  uint32_t len) noexcept                                          \
    {                                                                                             \
        blake2_mac<F##_desc<S / 8>>(out, key, keylen, salt, personal, data, len);                 \
    }                                                                                             \
    void F##S##_hmac_init(F##_hmac_context* ctx, const void* key, uint32_t keylen) noexcept       \
    {                                                                                             \
        registers_wiped_on_return wiped;                                                          \
        hash_construct::hmac_init<F##_desc<S / 8>>(ctx, key, keylen);                             \
    }                                                                                             \
    void F##S##_hmac_update(F##_hmac_context* ctx, const void* data, uint32_t len) noexcept       \
    {                                                                                             \
        registers_wiped_on_return wiped;                                                          \
        hash_construct::hmac_update<F##_desc<S / 8>>(ctx, data, len);                             \
    }                                                                                             \
    void F##S##_hmac_final(uint8_t* out, F##_hmac_context* ctx) noexcept                          \
    {                                                                                             \
        registers_wiped_on_return wiped;                                                          \
        hash_construct::hmac_final<F##_desc<S / 8>>(out, ctx);                                    \
    }                                                                                             \
    void F##S##_hmac(uint8_t* out, const void* key, uint32_t keylen, const void* data,            \
                     uint32_t len) noexcept                                                       \
    {                                                                                             \
        registers_wiped_on_return wiped;                                                          \
        hash_construct::hmac<F##_desc<S / 8>>(out, key, keylen, data, len);                       \
    }

// ---------------------------------------------------------------------------
// Short digests as integers
// ---------------------------------------------------------------------------

// The sizeof(T)-byte digest (keyed when keylen > 0) read little-endian.
template <class F, class T>
T blake2_value(const void* key, uint32_t keylen, const uint8_t* salt, const uint8_t* personal,
               const void* data, uint32_t len) noexcept
{
    uint8_t out[sizeof(T)];
    blake2_mac<F>(out, key, keylen, salt, personal, data, len);
    T v;
    memcpy(&v, out, sizeof v);
    return v;
}

// The six forms of one width W (bits) of family F, with result type T.
#define TARN_BLAKE2_VALUE_DEFINE(F, W, T)                                                         \
    T F##W##_value(const void* data, uint32_t len) noexcept                                       \
    {                                                                                             \
        return blake2_value<F##_desc<W / 8>, T>(nullptr, 0, nullptr, nullptr, data, len);         \
    }                                                                                             \
    T F##W##_value_salt(const uint8_t* salt, const void* data, uint32_t len) noexcept             \
    {                                                                                             \
        return blake2_value<F##_desc<W / 8>, T>(nullptr, 0, salt, nullptr, data, len);            \
    }                                                                                             \
    T F##W##_value_salt_personal(const uint8_t* salt, const uint8_t* personal, const void* data,  \
                                 uint32_t len) noexcept                                           \
    {                                                                                             \
        return blake2_value<F##_desc<W / 8>, T>(nullptr, 0, salt, personal, data, len);           \
    }                                                                                             \
    T F##W##_mac_value(const void* key, uint32_t keylen, const void* data, uint32_t len) noexcept \
    {                                                                                             \
        return blake2_value<F##_desc<W / 8>, T>(key, keylen, nullptr, nullptr, data, len);        \
    }                                                                                             \
    T F##W##_mac_value_salt(const void* key, uint32_t keylen, const uint8_t* salt,                \
                            const void* data, uint32_t len) noexcept                              \
    {                                                                                             \
        return blake2_value<F##_desc<W / 8>, T>(key, keylen, salt, nullptr, data, len);           \
    }                                                                                             \
    T F##W##_mac_value_salt_personal(const void* key, uint32_t keylen, const uint8_t* salt,       \
                                     const uint8_t* personal, const void* data,                   \
                                     uint32_t len) noexcept                                       \
    {                                                                                             \
        return blake2_value<F##_desc<W / 8>, T>(key, keylen, salt, personal, data, len);          \
    }

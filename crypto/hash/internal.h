// Internals of the hash module: block-function variants and their dispatch,
// the shared Merkle-Damgard buffering, and scrypt's hash-independent core.
#pragma once

#include "crypto/hash/hash.h"
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/cpu.h"
#include "crypto/runtime/vector_wipe.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// The two encodings of a SHA-extensions block function, defined in its file
// from an always-inline compress(state, p, nblocks): name (legacy SSE) and
// name_avx, the same code VEX-encoded and entered with a vzeroupper. The SHA
// instructions have only legacy-SSE forms, and after a caller's wide code
// they would pay for the stale upper halves on every write. Both clear
// xmm0-15 once the blocks are done: the working variables after the last
// round are the chaining value less its input, so a keyed midstate
// (HMAC's opad state) follows from them and the digest.
#define TARN_HASH_SHANI_ENTRIES(name, words)                                                     \
    TARN_TARGET("sha,ssse3,sse4.1") void name(uint32_t state[words], const uint8_t* p,          \
                                              uint32_t nblocks) noexcept                          \
    {                                                                                             \
        compress(state, p, nblocks);                                                              \
        TARN_WIPE_XMM();                                                                          \
    }                                                                                             \
    TARN_TARGET("sha,ssse3,sse4.1,avx") void name##_avx(uint32_t state[words], const uint8_t* p, \
                                                        uint32_t nblocks) noexcept                \
    {                                                                                             \
        _mm256_zeroupper();                                                                       \
        compress(state, p, nblocks);                                                              \
        TARN_WIPE_YMM();                                                                          \
    }

// Block functions: (state, blocks, nblocks); nblocks 0 leaves state as it is.
typedef void sha256_compress_fn(uint32_t state[8], const uint8_t* blocks, uint32_t nblocks) noexcept;
typedef void sha512_compress_fn(uint64_t state[8], const uint8_t* blocks, uint32_t nblocks) noexcept;
typedef void sha1_compress_fn(uint32_t state[5], const uint8_t* blocks, uint32_t nblocks) noexcept;

sha256_compress_fn sha256_compress_generic;
sha256_compress_fn sha256_compress_shani;   // SHA extensions, SSSE3, SSE4.1
sha256_compress_fn sha256_compress_shani_avx;  // the same VEX-encoded, after a vzeroupper; + AVX
sha256_compress_fn sha256_compress_avx2;    // AVX2 schedule of two blocks, BMI1 and BMI2 rounds
sha256_compress_fn sha256_compress_avx512vl;  // the same with AVX-512VL rotations; + AVX-512F, VL
sha256_compress_fn sha256_compress_ssse3;   // SSSE3 schedule of one block
sha256_compress_fn sha256_compress_avx;     // the same VEX-encoded; SSSE3 and AVX
sha256_compress_fn sha256_compress_resolve;
sha512_compress_fn sha512_compress_generic;
sha512_compress_fn sha512_compress_sse2;    // SSE2 message schedule
sha512_compress_fn sha512_compress_avx2;    // AVX2 schedule of two blocks, BMI2 rounds
sha512_compress_fn sha512_compress_avx512;  // the same with AVX-512VL rotations
sha512_compress_fn sha512_compress_compact; // rolled rounds in little code, AVX-512VL and BMI2
sha512_compress_fn sha512_compress_resolve;
sha1_compress_fn sha1_compress_generic;
sha1_compress_fn sha1_compress_shani;       // SHA extensions, SSSE3, SSE4.1
sha1_compress_fn sha1_compress_shani_avx;   // the same VEX-encoded, after a vzeroupper; + AVX
sha1_compress_fn sha1_compress_avx2;        // AVX2 schedule of two blocks, BMI1 and BMI2 rounds
sha1_compress_fn sha1_compress_avx512vl;    // the same with AVX-512VL rotations; + AVX-512F, VL
sha1_compress_fn sha1_compress_ssse3;       // SSSE3 schedule of one block
sha1_compress_fn sha1_compress_avx;         // the same VEX-encoded; SSSE3 and AVX
sha1_compress_fn sha1_compress_resolve;

// The slots every SHA-1/SHA-2 code path compresses through.
extern dispatch_slot<sha256_compress_fn> sha256_compress_slot;
extern dispatch_slot<sha512_compress_fn> sha512_compress_slot;
extern dispatch_slot<sha1_compress_fn> sha1_compress_slot;

// The resolvers' choices, pure functions of a processor record.
sha256_compress_fn* sha256_compress_choose(const cpu_info& ci) noexcept;
sha512_compress_fn* sha512_compress_choose(const cpu_info& ci) noexcept;
sha1_compress_fn* sha1_compress_choose(const cpu_info& ci) noexcept;

// SHA-512 for short inputs hashed once, where the code a call fetches cold
// costs more than its rounds (an Ed25519 signature's three hashes): the row
// sha512_short_ops compresses a lone block through sha512_short_slot (the
// compact kernel where AVX-512VL and BMI2 are, else the tier) and longer runs
// through the tier; the same digests as SHA-512's row.
sha512_compress_fn sha512_short_resolve;
extern dispatch_slot<sha512_compress_fn> sha512_short_slot;
sha512_compress_fn* sha512_short_choose(const cpu_info& ci) noexcept;
extern const hash_ops sha512_short_ops;

extern const uint32_t sha256_round_constants[64];
extern const uint64_t sha512_round_constants[80];

// 0x80 and zeros: the padding every finalisation takes its bytes from.
extern const uint8_t md_padding[128];

// Merkle-Damgard buffering shared by the 64- and 128-byte-block hashes. M
// gives: context (buffer, state), block_size, length_size (8 or 16 bytes),
// compress(state, blocks, n), count_add(ctx, len) returning the byte count
// before the addition mod block_size, and length(ctx, out) writing the bit
// length in the hash's byte order.
template <class M>
inline __attribute__((always_inline)) void md_update(typename M::context* ctx, const void* data,
                                                     uint32_t len) noexcept
{
    constexpr uint32_t B = M::block_size;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t idx = M::count_add(ctx, len);
    if (idx) {
        uint32_t fill = B - idx;
        if (len < fill) {
            if (len)
                memcpy(ctx->buffer + idx, p, len);
            return;
        }
        memcpy(ctx->buffer + idx, p, fill);
        M::compress(ctx->state, ctx->buffer, 1);
        p += fill;
        len -= fill;
    }
    if (uint32_t n = len / B) {
        M::compress(ctx->state, p, n);
        p += size_t(n) * B;
        len -= n * B;
    }
    if (len)
        memcpy(ctx->buffer, p, len);
}

// The M of the 64-byte-block hashes, whose contexts count bytes in a uint64
// `count`, keep 32-bit state words and end with a 64-bit bit length, all in
// the given byte order.
template <class Ctx, bool BigEndian>
struct md64 {
    using context = Ctx;
    using word = uint32_t;
    static constexpr uint32_t block_size = 64;
    static constexpr uint32_t length_size = 8;
    static void reset(Ctx* c) noexcept { c->count = 0; }
    static uint32_t count_add(Ctx* c, uint32_t len) noexcept
    {
        uint32_t idx = uint32_t(c->count % 64);
        c->count += len;
        return idx;
    }
    static void length(const Ctx* c, uint8_t* out) noexcept
    {
        BigEndian ? store_be64(out, c->count << 3) : store_le64(out, c->count << 3);
    }
    static void store(uint8_t* out, uint32_t w) noexcept
    {
        BigEndian ? store_be32(out, w) : store_le32(out, w);
    }
};

// Pads to the length field, appends the bit length; the caller writes state.
template <class M>
inline void md_pad(typename M::context* ctx) noexcept
{
    constexpr uint32_t B = M::block_size;
    constexpr uint32_t L = M::length_size;
    uint8_t length[L];
    M::length(ctx, length);
    uint32_t idx = M::count_add(ctx, 0);
    md_update<M>(ctx, md_padding, idx < B - L ? B - L - idx : 2 * B - L - idx);
    md_update<M>(ctx, length, L);
}

// Pads and writes the first Words state words with M::store(out, word), which
// puts a `word` in the hash's byte order.
template <class M, int Words>
inline void md_finish(uint8_t* out, typename M::context* ctx) noexcept
{
    md_pad<M>(ctx);
    for (int i = 0; i < Words; ++i)
        M::store(out + sizeof(typename M::word) * i, ctx->state[i]);
}

// The construction_internal.h descriptor of an M-buffered hash that starts from Iv
// (M::reset clears the count) and outputs Words state words.
template <class M, class HmacCtx, const typename M::word* Iv, int Words>
struct md_desc {
    using context = typename M::context;
    using hmac_context = HmacCtx;
    static constexpr uint32_t block_size = M::block_size;
    static constexpr uint32_t digest_size = uint32_t(sizeof(typename M::word) * Words);
    static void init(context* c) noexcept
    {
        memcpy(c->state, Iv, sizeof c->state);
        M::reset(c);
    }
    static void update(context* c, const void* p, uint32_t n) noexcept { md_update<M>(c, p, n); }
    static void final(uint8_t* out, context* c) noexcept { md_finish<M, Words>(out, c); }
    static void digest(uint8_t* out, const void* data, uint32_t len) noexcept
    {
        context c;
        init(&c);
        md_update<M>(&c, data, len);
        md_finish<M, Words>(out, &c);
    }
};

// The feed-forward of SHA-2: adds the working variables into the state.
// Plain scalar code, so every tier may call it.
template <class W>
inline void sha2_add_state(W state[8], W a, W b, W c, W d, W e, W f, W g, W h) noexcept
{
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

// scrypt's work area: V (128 r N bytes), the mixed blocks (128 r p bytes, or
// 128 r for the iterated KDF), the BlockMix table of 2r pointers, then the
// output T (iterated KDF only), which may leave the end unaligned.
struct scrypt_layout {
    size_t v_bytes;
    size_t b_bytes;
    size_t total;
};

// scrypt_plan: checks N, r, p (EINVAL and false when out of bounds) and fills
// the layout. All sizes are computed in 64 bits.
bool scrypt_plan(scrypt_layout* lay, uint32_t N, uint32_t r, uint32_t p) noexcept;
// iterated_scrypt_plan: the same for the iterated KDF, whose HKDF outputs
// (outlen and 128 r bytes) must stay within limit = 255 hLen.
bool iterated_scrypt_plan(scrypt_layout* lay, uint32_t N, uint32_t r, uint32_t outlen,
                          uint32_t limit) noexcept;
// scrypt_blockmix: BlockMix of RFC 7914 (Salsa20/8) in place on 128 r bytes,
// using table (2r pointers) to put the blocks into order without a copy.
void scrypt_blockmix(uint8_t* block, uint32_t r, void** table) noexcept;
// scrypt_romix: ROMix of RFC 7914 in place on X (128 r bytes) with V
// (128 r N bytes) and table (2r pointers).
void scrypt_romix(uint8_t* X, uint32_t r, uint8_t* V, uint32_t N, void** table) noexcept;

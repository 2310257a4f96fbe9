// SHA-1 (FIPS 180-4): portable block function, dispatch, streaming interface
// and the constructions.
#include "crypto/hash/construction_internal.h"
#include "crypto/hash/internal.h"
#include "crypto/runtime/buffer.h"

// Round t on the rotating names; the schedule lives in a 16-word ring.
#define SHA1_W(t)                                                                     \
    ((t) < 16 ? (w[(t)] = load_be32(p + 4 * (t)))                                    \
              : (w[(t) & 15] = rotl32(w[((t) - 3) & 15] ^ w[((t) - 8) & 15] ^         \
                                      w[((t) - 14) & 15] ^ w[(t) & 15], 1)))
#define SHA1_ROUND(a, b, c, d, e, t, f, k)                        \
    do {                                                          \
        e += rotl32(a, 5) + (f) + (k) + SHA1_W(t);                \
        b = rotl32(b, 30);                                        \
    } while (0)
#define SHA1_CH(b, c, d) (d ^ (b & (c ^ d)))
#define SHA1_PARITY(b, c, d) (b ^ c ^ d)
#define SHA1_MAJ(b, c, d) ((b & c) | (d & (b | c)))
#define SHA1_FIVE(t, F, k)                                      \
    SHA1_ROUND(a, b, c, d, e, (t) + 0, F(b, c, d), k);          \
    SHA1_ROUND(e, a, b, c, d, (t) + 1, F(a, b, c), k);          \
    SHA1_ROUND(d, e, a, b, c, (t) + 2, F(e, a, b), k);          \
    SHA1_ROUND(c, d, e, a, b, (t) + 3, F(d, e, a), k);          \
    SHA1_ROUND(b, c, d, e, a, (t) + 4, F(c, d, e), k)
#define SHA1_TWENTY(t, F, k) \
    SHA1_FIVE((t), F, k);    \
    SHA1_FIVE((t) + 5, F, k); \
    SHA1_FIVE((t) + 10, F, k); \
    SHA1_FIVE((t) + 15, F, k)

namespace {

[[gnu::noinline]] void sha1_blocks(uint32_t state[5], const uint8_t* p, uint32_t nblocks) noexcept
{
    for (; nblocks; --nblocks, p += 64) {
        uint32_t w[16];
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        SHA1_TWENTY(0, SHA1_CH, 0x5a827999u);
        SHA1_TWENTY(20, SHA1_PARITY, 0x6ed9eba1u);
        SHA1_TWENTY(40, SHA1_MAJ, 0x8f1bbcdcu);
        SHA1_TWENTY(60, SHA1_PARITY, 0xca62c1d6u);
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

}  // namespace

// sha1_blocks leaves the schedule ring and the working variables (the
// message, the key pads under HMAC, the chaining state) that the compiler
// spilled in its frame: at most 168 bytes below this function's stack
// pointer (return address, pushes, red zone) from GCC 12 and clang 14 at -O2
// and -O3. They are zeroed once per call.
void sha1_compress_generic(uint32_t state[5], const uint8_t* p, uint32_t nblocks) noexcept
{
    sha1_blocks(state, p, nblocks);
    stack_wipe(256);
}

// As SHA-256 (sha256.cpp), measured the same way on AMD Zen 5: without the
// SHA extensions the AVX2 form, else a one-block form, each faster than the
// portable code (16 KiB: 17, 19 and 19 against 27 us; 1 KiB 1.19, 1.25 and
// 1.27 against 1.81 us). With AVX-512VL its one-instruction rotations,
// measured as SHA-256's: 16 KiB 0.98-0.99 of OpenSSL's time against 1.06
// with plain AVX2, 64 B 0.67-0.70 against 0.91-0.92.
sha1_compress_fn* sha1_compress_choose(const cpu_info& ci) noexcept
{
    if (cpu_has(ci, CPU_SHA) && cpu_has(ci, CPU_SSSE3) && cpu_has(ci, CPU_SSE41))
        return cpu_has(ci, CPU_AVX) ? sha1_compress_shani_avx : sha1_compress_shani;
    if (cpu_has(ci, CPU_AVX2) && cpu_has(ci, CPU_BMI1) && cpu_has(ci, CPU_BMI2)) {
        if (cpu_has(ci, CPU_AVX512F) && cpu_has(ci, CPU_AVX512VL))
            return sha1_compress_avx512vl;
        return sha1_compress_avx2;
    }
    if (cpu_has(ci, CPU_SSSE3))
        return cpu_has(ci, CPU_AVX) ? sha1_compress_avx : sha1_compress_ssse3;
    return sha1_compress_generic;
}

dispatch_slot<sha1_compress_fn> sha1_compress_slot(sha1_compress_resolve);

void sha1_compress_resolve(uint32_t state[5], const uint8_t* blocks, uint32_t nblocks) noexcept
{
    sha1_compress_slot.choose_now(sha1_compress_choose)(state, blocks, nblocks);
}

void sha1_compress(uint32_t state[5], const uint8_t* blocks, uint32_t nblocks) noexcept
{
    sha1_compress_slot.get()(state, blocks, nblocks);
}

namespace {

struct sha1_md : md64<sha1_context, true> {
    static void compress(uint32_t* s, const uint8_t* b, uint32_t n) noexcept
    {
        sha1_compress_slot.get()(s, b, n);
    }
};

const uint32_t sha1_iv[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};

using sha1_desc = md_desc<sha1_md, sha1_hmac_context, sha1_iv, 5>;

}  // namespace

sha1_context* sha1_init(sha1_context* ctx) noexcept
{
    sha1_desc::init(ctx);
    return ctx;
}

void sha1_update(sha1_context* ctx, const void* data, uint32_t len) noexcept
{
    md_update<sha1_md>(ctx, data, len);
}

void sha1_update_len4(sha1_context* ctx, const void* d) noexcept { md_update<sha1_md>(ctx, d, 4); }
void sha1_update_len20(sha1_context* ctx, const void* d) noexcept { md_update<sha1_md>(ctx, d, 20); }

void sha1_final(uint8_t out[20], sha1_context* ctx) noexcept { sha1_desc::final(out, ctx); }

void sha1_digest(uint8_t out[20], const void* data, uint32_t len) noexcept
{
    sha1_desc::digest(out, data, len);
}

TARN_HASH_HMAC_DEFINE(sha1, sha1_desc)
TARN_HASH_KDF_DEFINE(sha1, sha1_desc)
TARN_HASH_KDF_NOPAD_DEFINE(sha1, sha1_desc)

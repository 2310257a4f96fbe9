// SHA-224 and SHA-256 (FIPS 180-4): portable block function, dispatch,
// streaming interface and the constructions over both hashes.
#include "crypto/hash/construction_internal.h"
#include "crypto/hash/internal.h"
#include "crypto/hash/sha2_portable_internal.h"

const uint32_t sha256_round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

namespace {

struct sha256_rounds {
    using word = uint32_t;
    static constexpr int rounds = 64;
    // compress_blocks's frame (return address, pushes, locals, red zone):
    // 168 bytes from GCC 12, 340 from clang 14, at -O2 and -O3.
    static constexpr size_t frame_bound = 448;
    static constexpr uint32_t block_size = 64;
    static constexpr const uint32_t* k = sha256_round_constants;
    static word load(const uint8_t* p) { return load_be32(p); }
    static word big_sigma0(word x) { return rotr32(x, 2) ^ rotr32(x, 13) ^ rotr32(x, 22); }
    static word big_sigma1(word x) { return rotr32(x, 6) ^ rotr32(x, 11) ^ rotr32(x, 25); }
    static word small_sigma0(word x) { return rotr32(x, 7) ^ rotr32(x, 18) ^ (x >> 3); }
    static word small_sigma1(word x) { return rotr32(x, 17) ^ rotr32(x, 19) ^ (x >> 10); }
};

}  // namespace

void sha256_compress_generic(uint32_t state[8], const uint8_t* p, uint32_t nblocks) noexcept
{
    sha2_portable::compress<sha256_rounds>(state, p, nblocks);
}

// The SHA extensions first. Without them the vector schedule: measured on
// AMD Zen 5 (family 0x1A model 2) with the SHA extensions set aside, at 64 B,
// 1 KiB, 16 KiB and HMAC 300 B and 16 KiB, the AVX2 form is the fastest, and
// each one-block form beats the portable code (16 KiB: 37, 44 and 45 against
// 64 us); AVX picks the VEX encoding, which upper halves left set by a
// caller's wide code do not slow. With AVX-512VL (Skylake-SP and its kin:
// AVX-512 without the SHA extensions) the same form with one-instruction
// rotations, 256-bit registers only. Measured on the Zen 5 limited to
// Skylake-SP's features, OpenSSL likewise: 16 KiB 1.03-1.04 of OpenSSL's
// time with plain AVX2, 0.99-1.01 with AVX-512VL; 64 B 0.87-0.88 and
// 0.81-0.85.
sha256_compress_fn* sha256_compress_choose(const cpu_info& ci) noexcept
{
    if (cpu_has(ci, CPU_SHA) && cpu_has(ci, CPU_SSSE3) && cpu_has(ci, CPU_SSE41))
        return cpu_has(ci, CPU_AVX) ? sha256_compress_shani_avx : sha256_compress_shani;
    if (cpu_has(ci, CPU_AVX2) && cpu_has(ci, CPU_BMI1) && cpu_has(ci, CPU_BMI2)) {
        if (cpu_has(ci, CPU_AVX512F) && cpu_has(ci, CPU_AVX512VL))
            return sha256_compress_avx512vl;
        return sha256_compress_avx2;
    }
    if (cpu_has(ci, CPU_SSSE3))
        return cpu_has(ci, CPU_AVX) ? sha256_compress_avx : sha256_compress_ssse3;
    return sha256_compress_generic;
}

dispatch_slot<sha256_compress_fn> sha256_compress_slot(sha256_compress_resolve);

void sha256_compress_resolve(uint32_t state[8], const uint8_t* blocks, uint32_t nblocks) noexcept
{
    sha256_compress_slot.choose_now(sha256_compress_choose)(state, blocks, nblocks);
}

void sha256_compress(uint32_t state[8], const uint8_t* blocks, uint32_t nblocks) noexcept
{
    sha256_compress_slot.get()(state, blocks, nblocks);
}

namespace {

struct sha256_md : md64<sha256_context, true> {
    static void compress(uint32_t* s, const uint8_t* b, uint32_t n) noexcept
    {
        sha256_compress_slot.get()(s, b, n);
    }
};

const uint32_t sha256_iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
const uint32_t sha224_iv[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                               0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};

using sha256_desc = md_desc<sha256_md, sha256_hmac_context, sha256_iv, 8>;
using sha224_desc = md_desc<sha256_md, sha256_hmac_context, sha224_iv, 7>;

}  // namespace

sha256_context* sha256_init(sha256_context* ctx) noexcept
{
    sha256_desc::init(ctx);
    return ctx;
}

sha256_context* sha224_init(sha256_context* ctx) noexcept
{
    sha224_desc::init(ctx);
    return ctx;
}

void sha256_update(sha256_context* ctx, const void* data, uint32_t len) noexcept
{
    md_update<sha256_md>(ctx, data, len);
}

void sha256_update_len4(sha256_context* ctx, const void* d) noexcept { md_update<sha256_md>(ctx, d, 4); }
void sha256_update_len8(sha256_context* ctx, const void* d) noexcept { md_update<sha256_md>(ctx, d, 8); }
void sha256_update_len28(sha256_context* ctx, const void* d) noexcept { md_update<sha256_md>(ctx, d, 28); }
void sha256_update_len32(sha256_context* ctx, const void* d) noexcept { md_update<sha256_md>(ctx, d, 32); }
void sha256_update_len64(sha256_context* ctx, const void* d) noexcept { md_update<sha256_md>(ctx, d, 64); }

void sha256_final(uint8_t out[32], sha256_context* ctx) noexcept { sha256_desc::final(out, ctx); }
void sha224_final(uint8_t out[28], sha256_context* ctx) noexcept { sha224_desc::final(out, ctx); }

void sha256_digest(uint8_t out[32], const void* data, uint32_t len) noexcept
{
    sha256_desc::digest(out, data, len);
}

void sha224_digest(uint8_t out[28], const void* data, uint32_t len) noexcept
{
    sha224_desc::digest(out, data, len);
}

TARN_HASH_HMAC_DEFINE(sha256, sha256_desc)
TARN_HASH_KDF_DEFINE(sha256, sha256_desc)
TARN_HASH_KDF_NOPAD_DEFINE(sha256, sha256_desc)
TARN_HASH_HMAC_DEFINE(sha224, sha224_desc)
TARN_HASH_KDF_DEFINE(sha224, sha224_desc)
TARN_HASH_KDF_NOPAD_DEFINE(sha224, sha224_desc)

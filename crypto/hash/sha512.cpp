// SHA-384 and SHA-512 (FIPS 180-4): portable block function, dispatch,
// streaming interface and the constructions over both hashes.
#include "crypto/hash/construction_internal.h"
#include "crypto/hash/internal.h"
#include "crypto/hash/sha2_portable_internal.h"
#include "crypto/runtime/sign_text.h"

// Computes SHA-512 and SHA-384 over one context type and one block function; the two differ in
// their initial state and in how many state words they output. The streaming templates take the
// block size, byte counter and length encoding from a traits record here, and pass whole blocks to
// a kernel through a dispatch slot. Each slot starts at a resolver that chooses a kernel for the
// processor and then does the work of that first call. A second slot and descriptor serve short
// inputs, sending lone blocks to a compact kernel with the same results. A context needs its init
// first, then updates, then the final of the same hash.
const uint64_t sha512_round_constants[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

namespace {

// The traits record that turns the shared portable compression into SHA-512.
struct sha512_rounds {
    using word = uint64_t;
    // Must stay a multiple of 8: the rounds are unrolled in groups of eight, here 80 / 8 = 10
    // groups, and the names a to h return to their places only after a whole group.
    static constexpr int rounds = 80;
    // compress_blocks's frame (return address, pushes, locals, red zone):
    // 256 bytes from GCC 12, 376 from clang 14, at -O2 and -O3.
    static constexpr size_t frame_bound = 448;
    // Sixteen words of 8 bytes, which is what the first 16 rounds load, and the step from one
    // block to the next.
    static constexpr uint32_t block_size = 128;
    static constexpr const uint64_t* k = sha512_round_constants;
    static word load(const uint8_t* p) { return load_be64(p); }
    static word big_sigma0(word x) { return rotr64(x, 28) ^ rotr64(x, 34) ^ rotr64(x, 39); }
    static word big_sigma1(word x) { return rotr64(x, 14) ^ rotr64(x, 18) ^ rotr64(x, 41); }
    // The last term of both small sigmas is a plain shift, unlike the three rotations of the big
    // ones; a rotation there would change every digest.
    static word small_sigma0(word x) { return rotr64(x, 1) ^ rotr64(x, 8) ^ (x >> 7); }
    static word small_sigma1(word x) { return rotr64(x, 19) ^ rotr64(x, 61) ^ (x >> 6); }
};

}  // namespace

void sha512_compress_generic(uint64_t state[8], const uint8_t* p, uint32_t nblocks) noexcept
{
    sha2_portable::compress<sha512_rounds>(state, p, nblocks);
}

// The AVX-512VL form (256-bit registers only, so no clock cost on
// Skylake-SP) where it is, then AVX2; on AMD family 0x1A the AVX2 kernel,
// measured faster there from 1 KiB (CPU_ORDER_SHA512_AVX2, cpu.cpp). SSE2
// loses to the portable code on Zen 5 (1.94 of OpenSSL's time against 1.45
// at 16 KiB) but is the choice only without AVX2, on processors it was
// chosen for before.
sha512_compress_fn* sha512_compress_choose(const cpu_info& ci) noexcept
{
    // The wide kernels are considered only when AVX2 and BMI2 are both present. A record with AVX2
    // but no BMI2 falls through to the SSE2 test below.
    if (cpu_has(ci, CPU_AVX2) && cpu_has(ci, CPU_BMI2)) {
        if (cpu_has(ci, CPU_AVX512F) && cpu_has(ci, CPU_AVX512VL) && (ci.tier_order & CPU_ORDER_SHA512_AVX2) == 0)
            return sha512_compress_avx512;
        return sha512_compress_avx2;
    }
    return cpu_has(ci, CPU_SSE2) ? sha512_compress_sse2 : sha512_compress_generic;
}

// Starting at the resolver means that callers need no setup step.
dispatch_slot<sha512_compress_fn> sha512_compress_slot(sha512_compress_resolve);

void sha512_compress_resolve(uint64_t state[8], const uint8_t* blocks, uint32_t nblocks) noexcept
{
    // The call that triggers the choice still carries blocks to hash, so the chosen kernel runs at
    // once on the same arguments.
    sha512_compress_slot.choose_now(sha512_compress_choose)(state, blocks, nblocks);
}

void sha512_compress(uint64_t state[8], const uint8_t* blocks, uint32_t nblocks) noexcept
{
    sha512_compress_slot.get()(state, blocks, nblocks);
}

// The compact kernel wherever its instructions are, on any vendor: what it
// saves is code fetched cold, which does not depend on the microarchitecture.
// Elsewhere the tier serves short inputs too.
sha512_compress_fn* sha512_short_choose(const cpu_info& ci) noexcept
{
    // The tier order is not consulted here, so a processor marked CPU_ORDER_SHA512_AVX2 can use
    // the compact kernel for lone blocks and the AVX2 kernel for runs. That is why this choice has
    // a slot of its own.
    if (cpu_has(ci, CPU_BMI2) && cpu_has(ci, CPU_AVX512F) && cpu_has(ci, CPU_AVX512VL))
        return sha512_compress_compact;
    return sha512_compress_choose(ci);
}

dispatch_slot<sha512_compress_fn> sha512_short_slot(sha512_short_resolve);

void sha512_short_resolve(uint64_t state[8], const uint8_t* blocks, uint32_t nblocks) noexcept
{
    sha512_short_slot.choose_now(sha512_short_choose)(state, blocks, nblocks);
}

namespace {

struct sha512_md {
    using context = sha512_context;
    using word = uint64_t;
    static constexpr uint32_t block_size = 128;
    // The length field is 128 bits. With the 0x80 byte before it, a tail of up to 111 bytes is
    // padded within one block, and a tail of 112 needs a second.
    static constexpr uint32_t length_size = 16;
    // Clears the counters only; the chaining words depend on which hash is starting and come from
    // the descriptor's initial values.
    static void reset(context* c) noexcept
    {
        c->count_lo = 0;
        c->count_hi = 0;
    }
    static void compress(uint64_t* s, const uint8_t* b, uint32_t n) noexcept
    {
        sha512_compress_slot.get()(s, b, n);
    }
    static uint32_t count_add(context* c, uint32_t len) noexcept
    {
        // Taken before the addition, since the caller needs the offset where the new bytes go: a
        // count of 200 gives 72, leaving 56 bytes to fill the block.
        uint32_t idx = uint32_t(c->count_lo % 128);
        c->count_lo += len;
        // Carries into the high word. After a wrap the sum is smaller than len, otherwise it is at
        // least len: 2^64 - 56 plus 100 leaves 44, and 44 < 100 adds one.
        c->count_hi += c->count_lo < len;
        return idx;
    }
    static void length(const context* c, uint8_t* out) noexcept
    {
        // Turns the 128-bit byte count into bits, high word first. The top three bits of the low
        // word move into the high one, so a count of 2^61 bytes is written as 1 and then 0.
        store_be64(out, (c->count_hi << 3) | (c->count_lo >> 61));
        store_be64(out + 8, c->count_lo << 3);
    }
    static void store(uint8_t* out, uint64_t w) noexcept { store_be64(out, w); }
};

const uint64_t sha512_iv[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                               0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                               0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
// Different starting words keep a SHA-384 digest from being a prefix of the SHA-512 digest of the
// same message. The descriptor below outputs 6 of the 8 words, 48 bytes.
const uint64_t sha384_iv[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                               0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                               0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};

using sha512_desc = md_desc<sha512_md, sha512_hmac_context, sha512_iv, 8>;
using sha384_desc = md_desc<sha512_md, sha512_hmac_context, sha384_iv, 6>;

// The short-input row's code joins a cold Ed25519 signature's, on the same
// pages, asked for with it.
#define SHA512_SHORT_CODE TARN_SIGN_TEXT

// Lone blocks through the short-input kernel, runs of blocks through the tier.
struct sha512_short_md : sha512_md {
    // Hides the inherited compress by name, not by virtual call, so it takes effect only in
    // templates instantiated with this record.
    static void compress(uint64_t* s, const uint8_t* b, uint32_t n) noexcept
    {
        (n == 1 ? sha512_short_slot : sha512_compress_slot).get()(s, b, n);
    }
};

using sha512_short_desc = md_desc<sha512_short_md, sha512_hmac_context, sha512_iv, 8>;

// These wrappers give the descriptor the untyped signatures of hash_ops; c must point to a
// sha512_context.
SHA512_SHORT_CODE void short_init(void* c) noexcept
{
    sha512_short_desc::init(static_cast<sha512_context*>(c));
}
SHA512_SHORT_CODE void short_update(void* c, const void* data, uint32_t len) noexcept
{
    sha512_short_desc::update(static_cast<sha512_context*>(c), data, len);
}
SHA512_SHORT_CODE void short_final(uint8_t* out, void* c) noexcept
{
    sha512_short_desc::final(out, static_cast<sha512_context*>(c));
}

}  // namespace

// The digest entry needs no wrapper because it takes no context.
const hash_ops sha512_short_ops = {short_init, short_update, short_final,
                                   sha512_short_desc::digest};

sha512_context* sha512_init(sha512_context* ctx) noexcept
{
    sha512_desc::init(ctx);
    return ctx;
}

sha512_context* sha384_init(sha512_context* ctx) noexcept
{
    sha384_desc::init(ctx);
    return ctx;
}

// Serves SHA-384 contexts too: absorbing is the same for both hashes once the init has set the
// state.
void sha512_update(sha512_context* ctx, const void* data, uint32_t len) noexcept
{
    md_update<sha512_md>(ctx, data, len);
}

// Each of these equals sha512_update with that length; the literal lets the compiler specialise
// the copy and block logic.
void sha512_update_len4(sha512_context* ctx, const void* d) noexcept { md_update<sha512_md>(ctx, d, 4); }
void sha512_update_len8(sha512_context* ctx, const void* d) noexcept { md_update<sha512_md>(ctx, d, 8); }
void sha512_update_len48(sha512_context* ctx, const void* d) noexcept { md_update<sha512_md>(ctx, d, 48); }
void sha512_update_len64(sha512_context* ctx, const void* d) noexcept { md_update<sha512_md>(ctx, d, 64); }
void sha512_update_len128(sha512_context* ctx, const void* d) noexcept { md_update<sha512_md>(ctx, d, 128); }

void sha512_final(uint8_t out[64], sha512_context* ctx) noexcept { sha512_desc::final(out, ctx); }
// The context does not record which hash it was started for, so this must follow sha384_init.
void sha384_final(uint8_t out[48], sha512_context* ctx) noexcept { sha384_desc::final(out, ctx); }

void sha512_digest(uint8_t out[64], const void* data, uint32_t len) noexcept
{
    sha512_desc::digest(out, data, len);
}

void sha384_digest(uint8_t out[48], const void* data, uint32_t len) noexcept
{
    sha384_desc::digest(out, data, len);
}

// Both HMACs work on 128-byte key blocks, since SHA-384 keeps the block size of SHA-512 and
// shortens only the digest.
TARN_HASH_HMAC_DEFINE(sha512, sha512_desc)
TARN_HASH_KDF_DEFINE(sha512, sha512_desc)
TARN_HASH_HMAC_DEFINE(sha384, sha384_desc)
TARN_HASH_KDF_DEFINE(sha384, sha384_desc)

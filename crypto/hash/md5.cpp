// MD5 (RFC 1321): block function, streaming interface, the global-context
// facility and the constructions.
#include "crypto/hash/construction_internal.h"
#include "crypto/hash/internal.h"

// Hashes data with MD5 in three ways: through a caller's context fed in pieces, in a single call,
// or through one context kept at file scope. The work comes down to md5_compress, which folds
// 64-byte blocks into four 32-bit words. Two small policy structs hand it to the shared
// construction templates, and the one for the file-scope context also tells them how to count and
// store. A message needs init, then its updates in order, then final. The closing macros receive
// the same descriptor as the ordinary streaming functions.
#define MD5_F(x, y, z) (z ^ (x & (y ^ z)))
// Like MD5_F, this is a bitwise select built from xor and a single and. Where a bit of z is 1 it
// gives y ^ x ^ y = x, and where it is 0 it gives y. MD5_F selects by x instead, taking y for 1
// and z for 0.
#define MD5_G(x, y, z) (y ^ (z & (x ^ y)))
#define MD5_H(x, y, z) (x ^ y ^ z)
#define MD5_I(x, y, z) (y ^ (x | ~z))
// Overwrites only its first word, so callers rotate the names (a,b,c,d), (d,a,b,c), (c,d,a,b),
// (b,c,d,a) instead of moving values. Four steps update each word once. The message array x is
// taken from the enclosing scope.
#define MD5_STEP(f, a, b, c, d, k, t, s) a = b + rotl32(a + f(b, c, d) + x[k] + (t), s)

// Reads exactly 64 * nblocks bytes and adds no padding or length; that is the caller's part. With
// nblocks 0 the state is unchanged.
void md5_compress(uint32_t state[4], const uint8_t* p, uint32_t nblocks) noexcept
{
    for (; nblocks; --nblocks, p += 64) {
        uint32_t x[16];
        // MD5 words are little-endian whatever the host: bytes 01 02 03 04 load as 0x04030201.
        for (int i = 0; i < 16; ++i)
            x[i] = load_le32(p + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        MD5_STEP(MD5_F, a, b, c, d, 0, 0xd76aa478, 7);
        MD5_STEP(MD5_F, d, a, b, c, 1, 0xe8c7b756, 12);
        MD5_STEP(MD5_F, c, d, a, b, 2, 0x242070db, 17);
        MD5_STEP(MD5_F, b, c, d, a, 3, 0xc1bdceee, 22);
        MD5_STEP(MD5_F, a, b, c, d, 4, 0xf57c0faf, 7);
        MD5_STEP(MD5_F, d, a, b, c, 5, 0x4787c62a, 12);
        MD5_STEP(MD5_F, c, d, a, b, 6, 0xa8304613, 17);
        MD5_STEP(MD5_F, b, c, d, a, 7, 0xfd469501, 22);
        MD5_STEP(MD5_F, a, b, c, d, 8, 0x698098d8, 7);
        MD5_STEP(MD5_F, d, a, b, c, 9, 0x8b44f7af, 12);
        MD5_STEP(MD5_F, c, d, a, b, 10, 0xffff5bb1, 17);
        MD5_STEP(MD5_F, b, c, d, a, 11, 0x895cd7be, 22);
        MD5_STEP(MD5_F, a, b, c, d, 12, 0x6b901122, 7);
        MD5_STEP(MD5_F, d, a, b, c, 13, 0xfd987193, 12);
        MD5_STEP(MD5_F, c, d, a, b, 14, 0xa679438e, 17);
        MD5_STEP(MD5_F, b, c, d, a, 15, 0x49b40821, 22);
        // From here the message words are visited in a new order, (5i + 1) mod 16: 1, 6, 11, 0, 5
        // and so on.
        MD5_STEP(MD5_G, a, b, c, d, 1, 0xf61e2562, 5);
        MD5_STEP(MD5_G, d, a, b, c, 6, 0xc040b340, 9);
        MD5_STEP(MD5_G, c, d, a, b, 11, 0x265e5a51, 14);
        MD5_STEP(MD5_G, b, c, d, a, 0, 0xe9b6c7aa, 20);
        MD5_STEP(MD5_G, a, b, c, d, 5, 0xd62f105d, 5);
        MD5_STEP(MD5_G, d, a, b, c, 10, 0x02441453, 9);
        MD5_STEP(MD5_G, c, d, a, b, 15, 0xd8a1e681, 14);
        MD5_STEP(MD5_G, b, c, d, a, 4, 0xe7d3fbc8, 20);
        MD5_STEP(MD5_G, a, b, c, d, 9, 0x21e1cde6, 5);
        MD5_STEP(MD5_G, d, a, b, c, 14, 0xc33707d6, 9);
        MD5_STEP(MD5_G, c, d, a, b, 3, 0xf4d50d87, 14);
        MD5_STEP(MD5_G, b, c, d, a, 8, 0x455a14ed, 20);
        MD5_STEP(MD5_G, a, b, c, d, 13, 0xa9e3e905, 5);
        MD5_STEP(MD5_G, d, a, b, c, 2, 0xfcefa3f8, 9);
        MD5_STEP(MD5_G, c, d, a, b, 7, 0x676f02d9, 14);
        MD5_STEP(MD5_G, b, c, d, a, 12, 0x8d2a4c8a, 20);
        // The third round visits word (3i + 5) mod 16: 5, 8, 11, 14, 1 and so on.
        MD5_STEP(MD5_H, a, b, c, d, 5, 0xfffa3942, 4);
        MD5_STEP(MD5_H, d, a, b, c, 8, 0x8771f681, 11);
        MD5_STEP(MD5_H, c, d, a, b, 11, 0x6d9d6122, 16);
        MD5_STEP(MD5_H, b, c, d, a, 14, 0xfde5380c, 23);
        MD5_STEP(MD5_H, a, b, c, d, 1, 0xa4beea44, 4);
        MD5_STEP(MD5_H, d, a, b, c, 4, 0x4bdecfa9, 11);
        MD5_STEP(MD5_H, c, d, a, b, 7, 0xf6bb4b60, 16);
        MD5_STEP(MD5_H, b, c, d, a, 10, 0xbebfbc70, 23);
        MD5_STEP(MD5_H, a, b, c, d, 13, 0x289b7ec6, 4);
        MD5_STEP(MD5_H, d, a, b, c, 0, 0xeaa127fa, 11);
        MD5_STEP(MD5_H, c, d, a, b, 3, 0xd4ef3085, 16);
        MD5_STEP(MD5_H, b, c, d, a, 6, 0x04881d05, 23);
        MD5_STEP(MD5_H, a, b, c, d, 9, 0xd9d4d039, 4);
        MD5_STEP(MD5_H, d, a, b, c, 12, 0xe6db99e5, 11);
        MD5_STEP(MD5_H, c, d, a, b, 15, 0x1fa27cf8, 16);
        MD5_STEP(MD5_H, b, c, d, a, 2, 0xc4ac5665, 23);
        // The last round visits word 7i mod 16: 0, 7, 14, 5, 12 and so on.
        MD5_STEP(MD5_I, a, b, c, d, 0, 0xf4292244, 6);
        MD5_STEP(MD5_I, d, a, b, c, 7, 0x432aff97, 10);
        MD5_STEP(MD5_I, c, d, a, b, 14, 0xab9423a7, 15);
        MD5_STEP(MD5_I, b, c, d, a, 5, 0xfc93a039, 21);
        MD5_STEP(MD5_I, a, b, c, d, 12, 0x655b59c3, 6);
        MD5_STEP(MD5_I, d, a, b, c, 3, 0x8f0ccc92, 10);
        MD5_STEP(MD5_I, c, d, a, b, 10, 0xffeff47d, 15);
        MD5_STEP(MD5_I, b, c, d, a, 1, 0x85845dd1, 21);
        MD5_STEP(MD5_I, a, b, c, d, 8, 0x6fa87e4f, 6);
        MD5_STEP(MD5_I, d, a, b, c, 15, 0xfe2ce6e0, 10);
        MD5_STEP(MD5_I, c, d, a, b, 6, 0xa3014314, 15);
        MD5_STEP(MD5_I, b, c, d, a, 13, 0x4e0811a1, 21);
        MD5_STEP(MD5_I, a, b, c, d, 4, 0xf7537e82, 6);
        MD5_STEP(MD5_I, d, a, b, c, 11, 0xbd3af235, 10);
        MD5_STEP(MD5_I, c, d, a, b, 2, 0x2ad7d2bb, 15);
        MD5_STEP(MD5_I, b, c, d, a, 9, 0xeb86d391, 21);
        // Adding the incoming state back keeps the block function from being run backwards, since
        // the 64 steps alone are invertible. The sums wrap modulo 2^32.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
    }
}

namespace {

const uint32_t md5_iv[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

struct md5_md : md64<md5_context, false> {
    static void compress(uint32_t* s, const uint8_t* b, uint32_t n) noexcept { md5_compress(s, b, n); }
};

using md5_desc = md_desc<md5_md, md5_hmac_context, md5_iv, 4>;

// The global facility's one context; it counts bits, not bytes.
struct md5_global_context {
    uint8_t buffer[64];
    uint32_t state[4];
    uint64_t bits;
} md5_global;

// Policy for the same templates over a context that counts in bits, so it brings its own counting
// and length code.
struct md5_global_md {
    using context = md5_global_context;
    using word = uint32_t;
    static constexpr uint32_t block_size = 64;
    static constexpr uint32_t length_size = 8;
    static void compress(uint32_t* s, const uint8_t* b, uint32_t n) noexcept { md5_compress(s, b, n); }
    static uint32_t count_add(context* c, uint32_t len) noexcept
    {
        // The fill offset must be taken before the count moves, as it says where the new data
        // starts. For example, 800 bits are 100 bytes, giving offset 36.
        uint32_t idx = uint32_t((c->bits >> 3) % 64);
        // Widening before the shift keeps the top bits of lengths from 2^29 bytes up.
        c->bits += uint64_t(len) << 3;
        return idx;
    }
    // The count is already in bits, so it goes out without the shift a byte count would need.
    static void length(const context* c, uint8_t* out) noexcept { store_le64(out, c->bits); }
    static void store(uint8_t* out, uint32_t w) noexcept { store_le32(out, w); }
};

}  // namespace

md5_context* md5_init(md5_context* ctx) noexcept
{
    md5_desc::init(ctx);
    return ctx;
}

void md5_update(md5_context* ctx, const void* data, uint32_t len) noexcept
{
    md_update<md5_md>(ctx, data, len);
}

void md5_update_len4(md5_context* ctx, const void* d) noexcept { md_update<md5_md>(ctx, d, 4); }
void md5_update_len16(md5_context* ctx, const void* d) noexcept { md_update<md5_md>(ctx, d, 16); }

void md5_final(uint8_t out[16], md5_context* ctx) noexcept { md5_desc::final(out, ctx); }

void md5_digest(uint8_t out[16], const void* data, uint32_t len) noexcept
{
    md5_desc::digest(out, data, len);
}

void md5_global_init() noexcept
{
    // The buffer is not cleared: with the count at 0 the next fill offset is 0, so old bytes get
    // overwritten.
    memcpy(md5_global.state, md5_iv, sizeof md5_global.state);
    md5_global.bits = 0;
}

void md5_global_update(const void* data, uint32_t len) noexcept
{
    md_update<md5_global_md>(&md5_global, data, len);
}

void md5_global_final(uint8_t out[16]) noexcept
{
    // Four state words of 4 bytes each make the 16-byte digest.
    md_finish<md5_global_md, 4>(out, &md5_global);
}

// Restarts the shared context, so a message in progress there is lost.
void md5_global_digest(uint8_t out[16], const void* data, uint32_t len) noexcept
{
    md5_global_init();
    md5_global_update(data, len);
    md5_global_final(out);
}

// Works on the global state alone: neither the buffer nor the bit count changes, so these blocks
// are not added to the length.
void md5_global_compress(const uint8_t* blocks, uint32_t nblocks) noexcept
{
    md5_compress(md5_global.state, blocks, nblocks);
}

TARN_HASH_HMAC_DEFINE(md5, md5_desc)
TARN_HASH_KDF_DEFINE(md5, md5_desc)
TARN_HASH_KDF_NOPAD_DEFINE(md5, md5_desc)

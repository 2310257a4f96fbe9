// RIPEMD-160: block function, streaming interface and the constructions.
#include "crypto/hash/construction_internal.h"
#include "crypto/hash/internal.h"

#include <utility>

namespace {

// Word indices and rotations of the left (r, s) and right (rr, sr) lines.
constexpr uint8_t rl[80] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8, 9,  10, 11, 12, 13, 14, 15, 7,  4,  13, 1,
    10, 6, 15, 3,  12, 0,  9,  5,  2, 14, 11, 8,  3,  10, 14, 4,  9,  15, 8,  1,
    2, 7, 0,  6,  13, 11, 5,  12, 1, 9,  11, 10, 0,  8,  12, 4,  13, 3,  7,  15,
    14, 5, 6,  2,  4,  0,  5,  9,  7, 12, 2,  10, 14, 1,  3,  8,  11, 6,  15, 13};
constexpr uint8_t rr[80] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12, 6,  11, 3,  7,
    0,  13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,  15, 5,  1,  3,  7,  14, 6,  9,
    11, 8,  12, 2, 10, 0,  4,  13, 8,  6,  4,  1,  3,  11, 15, 0,  5,  12, 2,  13,
    9,  7,  10, 14, 12, 15, 10, 4,  1,  5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
constexpr uint8_t sl[80] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  7,  6,  8,  13,
    11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12, 11, 13, 6,  7,  14, 9,  13, 15,
    14, 8,  13, 6,  5,  12, 7,  5,  11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,
    8,  6,  5,  12, 9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr uint8_t sr[80] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,  9,  13, 15, 7,
    12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11, 9,  7,  15, 11, 8,  6,  6,  14,
    12, 13, 5,  14, 13, 13, 7,  5,  15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,
    12, 5,  15, 8,  8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
// Indexed by round, j / 16. The zero entry of each line falls where that line uses f<0>: round 0
// on the left, round 4 on the right.
constexpr uint32_t kl[5] = {0x00000000, 0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xa953fd4e};
constexpr uint32_t kr[5] = {0x50a28be6, 0x5c4dd124, 0x6d703ef3, 0x7a6d76e9, 0x00000000};

// The round is a template argument, so the choice is made at compile time and no branch remains in
// a step. Rounds 1 and 3 are bitwise selects written with one AND: round 1 takes y where x is set
// and z elsewhere, round 3 takes x where z is set and y elsewhere.
template <int round>
inline uint32_t f(uint32_t x, uint32_t y, uint32_t z)
{
    if constexpr (round == 0)
        return x ^ y ^ z;
    else if constexpr (round == 1)
        return z ^ (x & (y ^ z));
    else if constexpr (round == 2)
        return (x | ~y) ^ z;
    else if constexpr (round == 3)
        return y ^ (z & (x ^ y));
    else
        return x ^ (y | ~z);
}

struct line {
    uint32_t a, b, c, d, e;
};

// Advances both lines by one step. They share only the message words; the right line runs through
// the boolean functions in reverse, hence f<4 - round>. For j = 16, round is 1: the left line uses
// f<1>, word 7 and rotation 7, the right line f<3>, word 6 and rotation 9.
template <int j>
inline __attribute__((always_inline)) void step(line& L, line& R, const uint32_t* x)
{
    constexpr int round = j / 16;
    uint32_t t = rotl32(L.a + f<round>(L.b, L.c, L.d) + x[rl[j]] + kl[round], sl[j]) + L.e;
    // The braced value is built in full from the old fields before it is assigned, so the shift of
    // the five words needs no further temporary.
    L = {L.e, t, L.b, rotl32(L.c, 10), L.d};
    t = rotl32(R.a + f<4 - round>(R.b, R.c, R.d) + x[rr[j]] + kr[round], sr[j]) + R.e;
    R = {R.e, t, R.b, rotl32(R.c, 10), R.d};
}

template <int... j>
inline __attribute__((always_inline)) void steps(line& L, line& R, const uint32_t* x,
                                                 std::integer_sequence<int, j...>)
{
    (step<j>(L, R, x), ...);
}

}  // namespace

// Updates h in place for nblocks consecutive 64-byte blocks; with nblocks zero, h stays as it was.
void ripemd160_compress(uint32_t h[5], const uint8_t* p, uint32_t nblocks) noexcept
{
    for (; nblocks; --nblocks, p += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = load_le32(p + 4 * i);
        line L{h[0], h[1], h[2], h[3], h[4]};
        // Both lines start from the same chaining value, and h itself is left untouched until they
        // are combined.
        line R = L;
        steps(L, R, x, std::make_integer_sequence<int, 80>());
        // Each new word adds an old chaining word and one word from each line, with the positions
        // rotated. The sum for h[0] waits in t because the old h[0] is still needed for h[4].
        uint32_t t = h[1] + L.c + R.d;
        h[1] = h[2] + L.d + R.e;
        h[2] = h[3] + L.e + R.a;
        h[3] = h[4] + L.a + R.b;
        h[4] = h[0] + L.b + R.c;
        h[0] = t;
    }
}

namespace {

// Passes false where the SHA-1 and SHA-256 counterparts, which load big-endian words, pass true;
// this hash loads little-endian words.
struct ripemd160_md : md64<ripemd160_context, false> {
    static void compress(uint32_t* st, const uint8_t* b, uint32_t n) noexcept
    {
        ripemd160_compress(st, b, n);
    }
};

// The IV of MD4 and SHA-1.
const uint32_t ripemd160_iv[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};

using ripemd160_desc = md_desc<ripemd160_md, ripemd160_hmac_context, ripemd160_iv, 5>;

}  // namespace

ripemd160_context* ripemd160_init(ripemd160_context* ctx) noexcept
{
    ripemd160_desc::init(ctx);
    return ctx;
}

void ripemd160_update(ripemd160_context* ctx, const void* data, uint32_t len) noexcept
{
    md_update<ripemd160_md>(ctx, data, len);
}

void ripemd160_update_len4(ripemd160_context* ctx, const void* d) noexcept { md_update<ripemd160_md>(ctx, d, 4); }
void ripemd160_update_len20(ripemd160_context* ctx, const void* d) noexcept { md_update<ripemd160_md>(ctx, d, 20); }

void ripemd160_final(uint8_t out[20], ripemd160_context* ctx) noexcept { ripemd160_desc::final(out, ctx); }

void ripemd160_digest(uint8_t out[20], const void* data, uint32_t len) noexcept
{
    ripemd160_desc::digest(out, data, len);
}

TARN_HASH_HMAC_DEFINE(ripemd160, ripemd160_desc)
TARN_HASH_KDF_DEFINE(ripemd160, ripemd160_desc)
TARN_HASH_KDF_NOPAD_DEFINE(ripemd160, ripemd160_desc)

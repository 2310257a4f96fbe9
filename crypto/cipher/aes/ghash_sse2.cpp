// GHASH without a carry-less multiply instruction: 32 x 32-bit carry-less
// products emulated with SSE2 integer multiplies of masked operands (every
// fourth bit, so that no column carries into the next kept bit), Karatsuba
// up to 128 x 128 bits, and a shift-and-XOR reduction. Secret: H, its
// powers, the data and Y; no branch or index depends on them.
#include "crypto/cipher/aes/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/vector_wipe.h"

#include <emmintrin.h>

#define GHASH_SSE2 TARN_TARGET("sse2")

namespace {

const uint32_t part_masks[4] = {0x11111111, 0x22222222, 0x44444444, 0x88888888};

// The 9 32-bit operands of a 128-bit value for two Karatsuba levels: for each
// of low, high and low XOR high 64 bits, its low, high and low XOR high half.
struct split128 {
    uint32_t w[9];
};

split128 split(uint64_t lo, uint64_t hi)
{
    split128 s;
    const uint64_t v[3] = {lo, hi, lo ^ hi};
    for (int k = 0; k < 3; k++) {
        s.w[3 * k] = uint32_t(v[k]);
        s.w[3 * k + 1] = uint32_t(v[k] >> 32);
        s.w[3 * k + 2] = uint32_t(v[k]) ^ uint32_t(v[k] >> 32);
    }
    return s;
}

// Two 32 x 32-bit carry-less products, in the two 64-bit lanes.
GHASH_SSE2 __m128i clmul32x2(uint32_t a0, uint32_t b0, uint32_t a1, uint32_t b1)
{
    const __m128i a = _mm_set_epi32(0, int(a1), 0, int(a0));
    const __m128i b = _mm_set_epi32(0, int(b1), 0, int(b0));
    __m128i am[4], bm[4];
    for (int i = 0; i < 4; i++) {
        const __m128i m = _mm_set1_epi32(int(part_masks[i]));
        am[i] = _mm_and_si128(a, m);
        bm[i] = _mm_and_si128(b, m);
    }
    __m128i r = _mm_setzero_si128();
    for (int c = 0; c < 4; c++) {
        __m128i acc = _mm_setzero_si128();
        for (int i = 0; i < 4; i++)
            acc = _mm_xor_si128(acc, _mm_mul_epu32(am[i], bm[(c - i) & 3]));
        r = _mm_xor_si128(r, _mm_and_si128(acc, _mm_set1_epi64x(int64_t(0x1111111111111111ull << c))));
    }
    return r;
}

// Adds the 256-bit carry-less product of x and y (split forms) into t
// (t[0] least significant).
GHASH_SSE2 void clmul128_add(const split128& x, const split128& y, uint64_t t[4])
{
    uint64_t p[10];
    for (int k = 0; k < 10; k += 2) {
        const int k1 = k + 1 < 9 ? k + 1 : 0;
        const __m128i r = clmul32x2(x.w[k], y.w[k], x.w[k1], y.w[k1]);
        p[k] = uint64_t(_mm_cvtsi128_si64(r));
        p[k + 1] = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(r, r)));
    }
    uint64_t q[3][2];
    for (int k = 0; k < 3; k++) {
        const uint64_t p0 = p[3 * k], p2 = p[3 * k + 1], p1 = p[3 * k + 2] ^ p0 ^ p2;
        q[k][0] = p0 ^ (p1 << 32);
        q[k][1] = p2 ^ (p1 >> 32);
    }
    const uint64_t m0 = q[2][0] ^ q[0][0] ^ q[1][0], m1 = q[2][1] ^ q[0][1] ^ q[1][1];
    t[0] ^= q[0][0];
    t[1] ^= q[0][1] ^ m0;
    t[2] ^= q[1][0] ^ m1;
    t[3] ^= q[1][1];
}

// The 256-bit product of two elements (bit 127 the coefficient of x^0)
// shifted left one bit and reduced; returns {high, low} in element layout.
void reduce(const uint64_t t[4], uint64_t out[2])
{
    const uint64_t x3 = (t[3] << 1) | (t[2] >> 63), x2 = (t[2] << 1) | (t[1] >> 63);
    const uint64_t x1 = (t[1] << 1) | (t[0] >> 63), x0 = t[0] << 1;
    const uint64_t d = x1 ^ (x0 << 63) ^ (x0 << 62) ^ (x0 << 57);
    const uint64_t h0 = x0 ^ ((x0 >> 1) | (d << 63)) ^ ((x0 >> 2) | (d << 62)) ^ ((x0 >> 7) | (d << 57));
    const uint64_t h1 = d ^ (d >> 1) ^ (d >> 2) ^ (d >> 7);
    out[0] = x3 ^ h1;
    out[1] = x2 ^ h0;
}

// Y = (Y XOR X) * H for each block, one reduction per block.
void update_short(ghash_state* st, const uint8_t* data, uint32_t n)
{
    const uint64_t* h = st->key_table->powers[0];
    split128 hs = split(h[1], h[0]);
    uint64_t y[2] = {st->accumulator[0], st->accumulator[1]};
    for (uint32_t i = 0; i < n; i++, data += 16) {
        uint64_t t[4] = {0, 0, 0, 0};
        split128 xs = split(y[1] ^ load_be64(data + 8), y[0] ^ load_be64(data));
        clmul128_add(xs, hs, t);
        reduce(t, y);
        mem_wipe(t, sizeof t);
        mem_wipe(&xs, sizeof xs);
    }
    st->accumulator[0] = y[0];
    st->accumulator[1] = y[1];
    mem_wipe(y, sizeof y);
    mem_wipe(&hs, sizeof hs);
}

[[gnu::noinline]] GHASH_SSE2 void precompute(ghash_key* key)
{
    split128 hs = split(key->powers[0][1], key->powers[0][0]);
    for (uint32_t c = key->power_count; c < 48; c++) {
        uint64_t t[4] = {0, 0, 0, 0};
        clmul128_add(split(key->powers[c - 1][1], key->powers[c - 1][0]), hs, t);
        reduce(t, key->powers[c]);
        mem_wipe(t, sizeof t);
    }
    if (key->power_count < 48)
        key->power_count = 48;
    mem_wipe(&hs, sizeof hs);
}

// A bound on the stack precompute() uses with its callees below the caller
// of ghash_precompute_sse2, read from the disassembly: 344 bytes with GCC
// 12, 296 with clang 14 (clmul128_add keeps its products in the red zone).
constexpr size_t precompute_stack = 512;

}  // namespace

void ghash_update_short_sse2(ghash_state* st, const uint8_t* data, uint32_t n) noexcept
{
    update_short(st, data, n);
}

void ghash_update_long_sse2(ghash_state* st, const uint8_t* data, uint32_t n) noexcept
{
    // The split forms of H^8 .. H^1, in the order the blocks of a group use them.
    split128 hs[8];
    for (int j = 0; j < 8; j++) {
        const uint64_t* h = st->key_table->powers[7 - j];
        hs[j] = split(h[1], h[0]);
    }
    uint64_t y[2] = {st->accumulator[0], st->accumulator[1]};
    for (; n >= 8; n -= 8, data += 128) {
        uint64_t t[4] = {0, 0, 0, 0};
        for (int j = 0; j < 8; j++) {
            uint64_t lo = load_be64(data + 16 * j + 8), hi = load_be64(data + 16 * j);
            if (j == 0) {
                lo ^= y[1];
                hi ^= y[0];
            }
            split128 xs = split(lo, hi);
            clmul128_add(xs, hs[j], t);
            mem_wipe(&xs, sizeof xs);
        }
        reduce(t, y);
        mem_wipe(t, sizeof t);
    }
    st->accumulator[0] = y[0];
    st->accumulator[1] = y[1];
    mem_wipe(y, sizeof y);
    mem_wipe(hs, sizeof hs);
    update_short(st, data, n);
}

// The portable kernels clear every register the host has, once a call: the
// compiler may copy Y and the powers through the C library's string
// functions (a sanitizer build does for every copy), whose forms follow the
// host.
void ghash_update_blocks_sse2(ghash_state* st, const uint8_t* data, uint32_t n) noexcept
{
    registers_wiped_on_return wiped;
    if (n < 32)
        ghash_update_short_sse2(st, data, n);
    else
        ghash_update_long_sse2(st, data, n);
}

void ghash_precompute_sse2(ghash_key* key) noexcept
{
    precompute(key);
    vector_registers_wipe();
    stack_wipe(precompute_stack);
}

const ghash_tier ghash_tier_sse2 = {"sse2", ghash_update_blocks_sse2, ghash_precompute_sse2};

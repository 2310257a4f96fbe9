// Poly1305 on AVX-512 IFMA: eight blocks per group in eight 64-bit lanes, as
// the AVX-512 kernel lays them out (blocks 0, 4, 1, 5, 2, 6, 3, 7 of a group
// in lanes 0-7, every lane times r^8 per group, the last group times the lane
// powers), but in three limbs of 44, 44 and 42 bits multiplied by the 52-bit
// multiply-add instructions. Tags are identical to the other kernels. Only
// the group count branches.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "crypto/cipher/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/vector_wipe.h"

#include <immintrin.h>

#define P_TARGET TARN_TARGET("avx512f,avx512ifma")

namespace {

constexpr uint64_t mask44 = (uint64_t(1) << 44) - 1;
constexpr uint64_t mask42 = (uint64_t(1) << 42) - 1;

struct limbs44 {
    __m512i v[3];
};

// Five 26-bit limbs (a limb may be a little above 2^26) to three limbs of
// 44, 44 and 42 bits, the top one then possibly a little above 2^42.
void to_base44(const uint32_t l[5], uint64_t out[3])
{
    uint64_t acc = l[0] + (uint64_t(l[1]) << 26);
    out[0] = acc & mask44;
    acc = (acc >> 44) + (uint64_t(l[2]) << 8) + (uint64_t(l[3]) << 34);
    out[1] = acc & mask44;
    out[2] = (acc >> 44) + (uint64_t(l[4]) << 16);
}

// Three limbs (below 2^44 + 2^6, 2^44 and 2^42) as the state's five 26-bit
// limbs: each below 2^26 but the top one, at most 2^26, whose carry comes
// back into limb 0 times 5 (limb 0 then below 2^26 + 5), the form
// poly1305_store_h leaves.
void store_base26(poly1305_state* st, const uint64_t s[3])
{
    constexpr uint64_t mask26 = 0x3ffffff;
    uint64_t acc = s[0];
    uint32_t l0 = uint32_t(acc & mask26);
    acc = (acc >> 26) + (s[1] << 18);
    st->h[1] = uint32_t(acc & mask26);
    acc >>= 26;
    st->h[2] = uint32_t(acc & mask26);
    acc = (acc >> 26) + (s[2] << 10);
    st->h[3] = uint32_t(acc & mask26);
    const uint32_t l4 = uint32_t(acc >> 26);
    st->h[4] = l4 & uint32_t(mask26);
    st->h[0] = l0 + (l4 >> 26) * 5;
}

using u128 = unsigned __int128;

// The sums of a product's three columns carried into limbs of 44, 44 and 42
// bits, the bits above 2^130 folded back times 5.
[[gnu::always_inline]] inline void carry44(u128 d0, u128 d1, u128 d2, uint64_t out[3])
{
    d1 += uint64_t(d0 >> 44);
    d2 += uint64_t(d1 >> 44);
    uint64_t c = uint64_t(d2 >> 42);
    uint64_t l0 = (uint64_t(d0) & mask44) + c * 5;
    out[1] = (uint64_t(d1) & mask44) + (l0 >> 44);
    out[0] = l0 & mask44;
    out[2] = uint64_t(d2) & mask42;
}

// out = a b modulo 2^130 - 5 in three limbs (inputs below 2^45, 2^45, 2^43);
// the result is below 2^44, 2^44 + 2^14, 2^42.
[[gnu::always_inline]] inline void mul44(const uint64_t a[3], const uint64_t b[3], uint64_t out[3])
{
    const uint64_t s1 = b[1] * 20, s2 = b[2] * 20;
    u128 d0 = u128(a[0]) * b[0] + u128(a[1]) * s2 + u128(a[2]) * s1;
    u128 d1 = u128(a[0]) * b[1] + u128(a[1]) * b[0] + u128(a[2]) * s2;
    u128 d2 = u128(a[0]) * b[2] + u128(a[1]) * b[1] + u128(a[2]) * b[0];
    carry44(d0, d1, d2, out);
}

// out = a^2, as mul44 with the three cross products doubled instead of
// computed twice: six products rather than nine.
[[gnu::always_inline]] inline void sqr44(const uint64_t a[3], uint64_t out[3])
{
    const uint64_t a1x2 = a[1] * 2, a2x2 = a[2] * 2, a2x20 = a[2] * 20, a2x40 = a[2] * 40;
    u128 d0 = u128(a[0]) * a[0] + u128(a[1]) * a2x40;
    u128 d1 = u128(a[0]) * a1x2 + u128(a[2]) * a2x20;
    u128 d2 = u128(a[0]) * a2x2 + u128(a[1]) * a[1];
    carry44(d0, d1, d2, out);
}

// The blocks of one group with the 2^128 bit (bit 40 of the top limb).
P_TARGET inline limbs44 load_group(const uint8_t* p)
{
    const __m512i m = _mm512_set1_epi64(int64_t(mask44));
    __m512i x = _mm512_loadu_si512(p), y = _mm512_loadu_si512(p + 64);
    __m512i lo = _mm512_unpacklo_epi64(x, y), hi = _mm512_unpackhi_epi64(x, y);
    limbs44 l;
    l.v[0] = _mm512_and_si512(lo, m);
    l.v[1] = _mm512_and_si512(_mm512_or_si512(_mm512_srli_epi64(lo, 44), _mm512_slli_epi64(hi, 20)), m);
    l.v[2] = _mm512_or_si512(_mm512_srli_epi64(hi, 24), _mm512_set1_epi64(int64_t(1) << 40));
    return l;
}

// h = h r + m with s = 20 r (2^132 = 20 modulo 2^130 - 5), m starting the
// low sums. With h and m below 2^46 per limb and r below 2^45 (the madd
// instructions read 52 bits) the result has limb 0 below 2^44, limb 1 below
// 2^44 + 2^9 and limb 2 below 2^42. Out of the previous product limb 2 is
// ready first and limb 1 last, so each sum takes h2, h0, h1 in that order,
// and the high halves join the carry chain before it reaches them.
P_TARGET inline void mul_add_carry(limbs44& h, const limbs44& r, const limbs44& s, const limbs44& m)
{
    const __m512i z = _mm512_setzero_si512();
    const __m512i h0 = h.v[0], h1 = h.v[1], h2 = h.v[2];
    __m512i d0lo = _mm512_madd52lo_epu64(m.v[0], h2, s.v[1]);
    __m512i d0hi = _mm512_madd52hi_epu64(z, h2, s.v[1]);
    __m512i d1lo = _mm512_madd52lo_epu64(m.v[1], h2, s.v[2]);
    __m512i d1hi = _mm512_madd52hi_epu64(z, h2, s.v[2]);
    __m512i d2lo = _mm512_madd52lo_epu64(m.v[2], h2, r.v[0]);
    __m512i d2hi = _mm512_madd52hi_epu64(z, h2, r.v[0]);
    d0lo = _mm512_madd52lo_epu64(d0lo, h0, r.v[0]);
    d0hi = _mm512_madd52hi_epu64(d0hi, h0, r.v[0]);
    d1lo = _mm512_madd52lo_epu64(d1lo, h0, r.v[1]);
    d1hi = _mm512_madd52hi_epu64(d1hi, h0, r.v[1]);
    d2lo = _mm512_madd52lo_epu64(d2lo, h0, r.v[2]);
    d2hi = _mm512_madd52hi_epu64(d2hi, h0, r.v[2]);
    d0lo = _mm512_madd52lo_epu64(d0lo, h1, s.v[2]);
    d0hi = _mm512_madd52hi_epu64(d0hi, h1, s.v[2]);
    d1lo = _mm512_madd52lo_epu64(d1lo, h1, r.v[0]);
    d1hi = _mm512_madd52hi_epu64(d1hi, h1, r.v[0]);
    d2lo = _mm512_madd52lo_epu64(d2lo, h1, r.v[1]);
    d2hi = _mm512_madd52hi_epu64(d2hi, h1, r.v[1]);

    // Limb i is dilo + dihi 2^52; 2^52 is 2^8 in the next limb, and above
    // limb 2 everything comes back times 5 (2^130 = 5).
    const __m512i m44 = _mm512_set1_epi64(int64_t(mask44));
    const __m512i m42 = _mm512_set1_epi64(int64_t(mask42));
    __m512i t1 = _mm512_add_epi64(d1lo, _mm512_slli_epi64(d0hi, 8));
    __m512i t2 = _mm512_add_epi64(d2lo, _mm512_slli_epi64(d1hi, 8));
    const __m512i top = _mm512_slli_epi64(d2hi, 10);
    t1 = _mm512_add_epi64(t1, _mm512_srli_epi64(d0lo, 44));
    __m512i t0 = _mm512_and_si512(d0lo, m44);
    t2 = _mm512_add_epi64(t2, _mm512_srli_epi64(t1, 44));
    t1 = _mm512_and_si512(t1, m44);
    const __m512i c = _mm512_add_epi64(_mm512_srli_epi64(t2, 42), top);
    t2 = _mm512_and_si512(t2, m42);
    t0 = _mm512_add_epi64(_mm512_add_epi64(t0, c), _mm512_slli_epi64(c, 2));
    t1 = _mm512_add_epi64(t1, _mm512_srli_epi64(t0, 44));
    t0 = _mm512_and_si512(t0, m44);
    h.v[0] = t0;
    h.v[1] = t1;
    h.v[2] = t2;
}

P_TARGET inline void mul_carry(limbs44& h, const limbs44& r, const limbs44& s)
{
    limbs44 zero;
    for (int i = 0; i < 3; i++)
        zero.v[i] = _mm512_setzero_si512();
    mul_add_carry(h, r, s, zero);
}

P_TARGET inline void times20(limbs44& s, const limbs44& r)
{
    for (int i = 0; i < 3; i++)
        s.v[i] = _mm512_add_epi64(_mm512_slli_epi64(r.v[i], 4), _mm512_slli_epi64(r.v[i], 2));
}

P_TARGET inline void add_group(limbs44& h, const uint8_t* data)
{
    limbs44 m = load_group(data);
    for (int i = 0; i < 3; i++)
        h.v[i] = _mm512_add_epi64(h.v[i], m.v[i]);
}

// Lanes 0-7 of the vector of powers hold r^8, r^4, r^7, r^3, r^6, r^2, r^5,
// r (the order of the blocks in a group, counted back from the last), made
// as one product of x = r^4, r^4, r^3, r^3, r^2, r^2, r, r and y = r^4, 1,
// r^4, 1, ... (limbs of r^k in q[k]); the scalar unit meanwhile makes r^8
// and r^16, which the loop waits on first.
P_TARGET inline limbs44 lane_powers(const uint64_t q[5][3])
{
    limbs44 x, y, s;
    for (int i = 0; i < 3; i++) {
        __m512i v = _mm512_set1_epi64(int64_t(q[1][i]));
        v = _mm512_mask_set1_epi64(v, 0x30, int64_t(q[2][i]));
        v = _mm512_mask_set1_epi64(v, 0x0c, int64_t(q[3][i]));
        x.v[i] = _mm512_mask_set1_epi64(v, 0x03, int64_t(q[4][i]));
        y.v[i] = _mm512_mask_set1_epi64(_mm512_set1_epi64(i == 0), 0x55, int64_t(q[4][i]));
    }
    times20(s, y);
    mul_carry(x, y, s);
    return x;
}

P_TARGET inline limbs44 broadcast(const uint64_t q[3])
{
    limbs44 v;
    for (int i = 0; i < 3; i++)
        v.v[i] = _mm512_set1_epi64(int64_t(q[i]));
    return v;
}

// The registers the state went through, cleared on return.
P_TARGET inline void clear_vector_registers()
{
    TARN_WIPE_ZMM();
}

// Not inlined, so that its frame, which holds the powers of r, their
// multiples and the accumulator, lies below the caller's, which clears it.
[[gnu::noinline]] P_TARGET void blocks(poly1305_state* st, const uint8_t* data, uint32_t groups)
{
    uint32_t h26[5];
    uint64_t q[5][3], q8[3], q16[3], h0[3];  // q[k] = r^k
    to_base44(st->r, q[1]);
    sqr44(q[1], q[2]);
    mul44(q[2], q[1], q[3]);
    sqr44(q[2], q[4]);
    limbs44 rl = lane_powers(q), sl;
    sqr44(q[4], q8);
    sqr44(q8, q16);
    poly1305_load_h(st, h26);
    to_base44(h26, h0);
    times20(sl, rl);

    // Two accumulators take alternate groups, so two multiplication chains
    // overlap, each times r^16 per step; at the end h = (a r^8 + b) times
    // the lane powers. With an odd count a leaves its first group empty (no
    // blocks, no pad bit); with one group there is no a.
    limbs44 b;
    for (int i = 0; i < 3; i++)
        b.v[i] = _mm512_maskz_set1_epi64(groups % 2 ? 1 : 0, int64_t(h0[i]));
    if (groups > 1) {
        limbs44 a, r16 = broadcast(q16), s16, r8 = broadcast(q8), s8;
        times20(s16, r16);
        times20(s8, r8);
        for (int i = 0; i < 3; i++)
            a.v[i] = _mm512_maskz_set1_epi64(groups % 2 ? 0 : 1, int64_t(h0[i]));
        if (groups % 2 == 0) {
            add_group(a, data);
            data += 128;
        }
        add_group(b, data);
        data += 128;
        for (uint32_t g = 2 - groups % 2; g < groups; g += 2, data += 256) {
            mul_add_carry(a, r16, s16, load_group(data));
            mul_add_carry(b, r16, s16, load_group(data + 128));
        }
        mul_add_carry(a, r8, s8, b);
        b = a;
    } else {
        add_group(b, data);
    }
    mul_carry(b, rl, sl);

    // Lane sums stay below 2^48; one carry pass brings them below 2^44 + 2^6,
    // 2^44 and 2^42, whose base-26 limbs are written in the accumulator's
    // form directly (no second carry pass through poly1305_store_h).
    uint64_t s[3];
    for (int i = 0; i < 3; i++)
        s[i] = uint64_t(_mm512_reduce_add_epi64(b.v[i]));
    s[1] += s[0] >> 44;
    s[0] &= mask44;
    s[2] += s[1] >> 44;
    s[1] &= mask44;
    s[0] += (s[2] >> 42) * 5;
    s[2] &= mask42;
    store_base26(st, s);
    clear_vector_registers();
}

// A bound on the stack blocks() uses with its callees below the caller of
// poly1305_blocks_ifma, read from the disassembly: 904 bytes with GCC 12,
// 488 with clang 14 (the kernel's frame, blocks' own with its alignment, 8
// for poly1305_load_h).
constexpr size_t blocks_stack = 1024;

}  // namespace

void poly1305_blocks_ifma(poly1305_state* st, const uint8_t* data, uint32_t groups) noexcept
{
    if (groups == 0)
        return;
    blocks(st, data, groups);
    stack_wipe(blocks_stack);
}

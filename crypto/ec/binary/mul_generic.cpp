// Portable carry-less products: Karatsuba over 32-bit words down to a
// schoolbook whose word products are integer multiplications of operands
// with holes, squaring by bit spreading, and the row selection.
#include "crypto/ec/binary/internal.h"
#include "crypto/runtime/ct.h"

namespace {

// 32 x 32 -> 64-bit carry-less product. Each masked operand keeps every
// fourth bit, so a column of an integer product sums at most 8 ones and its
// carries stay in the three positions the class mask drops.
inline uint64_t clmul32(uint32_t x, uint32_t y) noexcept
{
    // The masks split each operand into four classes by bit position modulo 4. Classes i and j
    // multiply into class (i + j) mod 4, which is how the sixteen products are grouped. For 3
    // times 3, class 0 gives 1, the two class 1 products cancel, and class 2 gives 4, so the
    // result is 5 and not 9.
    const uint32_t m0 = 0x11111111, m1 = 0x22222222, m2 = 0x44444444, m3 = 0x88888888;
    const uint64_t x0 = x & m0, x1 = x & m1, x2 = x & m2, x3 = x & m3;
    const uint64_t y0 = y & m0, y1 = y & m1, y2 = y & m2, y3 = y & m3;
    uint64_t z0 = (x0 * y0) ^ (x1 * y3) ^ (x2 * y2) ^ (x3 * y1);
    uint64_t z1 = (x0 * y1) ^ (x1 * y0) ^ (x2 * y3) ^ (x3 * y2);
    uint64_t z2 = (x0 * y2) ^ (x1 * y1) ^ (x2 * y0) ^ (x3 * y3);
    uint64_t z3 = (x0 * y3) ^ (x1 * y2) ^ (x2 * y1) ^ (x3 * y0);
    z0 &= 0x1111111111111111ull;
    z1 &= 0x2222222222222222ull;
    z2 &= 0x4444444444444444ull;
    z3 &= 0x8888888888888888ull;
    return z0 | z1 | z2 | z3;
}

// Moves bit i to bit 2i for a 16-bit input by halving the group size at each step: 0x0B ends as
// 0x45.
inline uint32_t spread16(uint32_t x) noexcept
{
    x = (x | (x << 8)) & 0x00FF00FF;
    x = (x | (x << 4)) & 0x0F0F0F0F;
    x = (x | (x << 2)) & 0x33333333;
    x = (x | (x << 1)) & 0x55555555;
    return x;
}

}  // namespace

// Clears out before it reads the operands, so out must not overlap a or b.
void gf2m_mul_schoolbook_generic(uint32_t* out, const uint32_t* a, const uint32_t* b,
                                 uint32_t n) noexcept
{
    for (uint32_t i = 0; i < 2 * n; i++)
        out[i] = 0;
    for (uint32_t i = 0; i < n; i++) {
        for (uint32_t j = 0; j < n; j++) {
            const uint64_t p = clmul32(a[i], b[j]);
            out[i + j] ^= (uint32_t)p;
            out[i + j + 1] ^= (uint32_t)(p >> 32);
        }
    }
}

// Splits at h = (n + 1)/2 words, so the low half is the longer one when n is odd. Three half-size
// products replace four: low, high, and the product of the half sums. buf holds the two sums in 2h
// words, then the middle product in 2h words, and the rest serves the recursion. The three calls
// can share that rest because they run one after another.
void gf2m_mul_karatsuba_generic(uint32_t* out, const uint32_t* a, const uint32_t* b, uint32_t n,
                                uint32_t* buf) noexcept
{
    if (n <= 3) {
        gf2m_mul_schoolbook_generic(out, a, b, n);
        return;
    }
    const uint32_t h = (n + 1) / 2;
    const uint32_t l = n - h;
    uint32_t* deeper = buf + 4 * h;
    gf2m_mul_karatsuba_generic(out, a, b, h, deeper);
    gf2m_mul_karatsuba_generic(out + 2 * h, a + h, b + h, l, deeper);
    for (uint32_t i = 0; i < h; i++) {
        // The high half may be one word shorter and is padded with zero.
        buf[i] = a[i] ^ (i < l ? a[h + i] : 0);
        buf[h + i] = b[i] ^ (i < l ? b[h + i] : 0);
    }
    uint32_t* p1 = buf + 2 * h;
    gf2m_mul_karatsuba_generic(p1, buf, buf + h, h, deeper);
    // The middle term is completed in p1 before out changes, because the words it is added to
    // overlap both the low and the high product.
    for (uint32_t i = 0; i < 2 * h; i++)
        p1[i] ^= out[i];
    for (uint32_t i = 0; i < 2 * l; i++)
        p1[i] ^= out[2 * h + i];
    for (uint32_t i = 0; i < 2 * h; i++)
        out[h + i] ^= p1[i];
}

// Adds up 4h words per level along the longer half, which also covers the shorter one. For n = 8
// the levels need 16 and 8 words, 24 in total.
uint32_t gf2m_mul_scratch_generic(uint32_t n) noexcept
{
    uint32_t s = 0;
    while (n > 3) {
        n = (n + 1) / 2;
        s += 4 * n;
    }
    return s;
}

void gf2m_mul_generic(uint32_t* out, const uint32_t* a, const uint32_t* b, uint32_t n) noexcept
{
    gf2m_mul_karatsuba_generic(out, a, b, n, out + 2 * n + 2);
}

// Over GF(2) the cross terms of a square cancel, so squaring just puts a zero after each bit. The
// words of out are written while a is still being read, so the two must not overlap.
void gf2m_sqr_generic(uint32_t* out, const uint32_t* a, uint32_t n) noexcept
{
    for (uint32_t i = 0; i < n; i++) {
        out[2 * i] = spread16(a[i] & 0xFFFF);
        out[2 * i + 1] = spread16(a[i] >> 16);
    }
}

const gf2m_mul_ops gf2m_mul_ops_generic = {gf2m_mul_generic, gf2m_sqr_generic,
                                           gf2m_mul_scratch_generic, 0};
// The SSE2 row has its own multiplication but shares the portable squaring.
const gf2m_mul_ops gf2m_mul_ops_sse2 = {gf2m_mul_sse2, gf2m_sqr_generic, gf2m_mul_scratch_sse2, 0};
const gf2m_mul_ops gf2m_mul_ops_pclmul = {gf2m_mul_pclmul, gf2m_sqr_pclmul,
                                          gf2m_mul_scratch_pclmul, 1};

const gf2m_mul_ops* gf2m_mul_ops_choose(const cpu_info& ci) noexcept
{
    if (cpu_has(ci, CPU_PCLMUL))
        return &gf2m_mul_ops_pclmul;
    if (cpu_has(ci, CPU_SSE2))
        return &gf2m_mul_ops_sse2;
    return &gf2m_mul_ops_generic;
}

dispatch_slot<const gf2m_mul_ops> gf2m_mul_ops_slot(nullptr);

// The full product is formed in prod before r is written, which is what lets r be an operand.
void gf2m_mul(uint32_t* r, const uint32_t* a, const uint32_t* b, const ec2m_curve* curve,
              uint32_t* prod) noexcept
{
    gf2m_mul_ops_get()->mul(prod, a, b, curve->words);
    gf2m_reduce(r, prod, curve);
}

void gf2m_sqr(uint32_t* r, const uint32_t* a, const ec2m_curve* curve, uint32_t* prod) noexcept
{
    gf2m_mul_ops_get()->sqr(prod, a, curve->words);
    gf2m_reduce(r, prod, curve);
}

// Reduction is linear, so the unreduced square and product can be XORed first and reduced once.
// The second product sits 2n + 2 words in, with its multiplication scratch behind it.
void gf2m_sqr_add_mul(uint32_t* r, const uint32_t* a, const uint32_t* b, const uint32_t* c,
                      const ec2m_curve* curve, uint32_t* scratch) noexcept
{
    const gf2m_mul_ops* ops = gf2m_mul_ops_get();
    const uint32_t n = curve->words;
    uint32_t* second = scratch + 2 * n + 2;
    ops->sqr(scratch, a, n);
    ops->mul(second, b, c, n);
    for (uint32_t i = 0; i < 2 * n; i++)
        scratch[i] ^= second[i];
    gf2m_reduce(r, scratch, curve);
}

void gf2m_mul_add_mul(uint32_t* r, const uint32_t* a, const uint32_t* b, const uint32_t* c,
                      const uint32_t* d, const ec2m_curve* curve, uint32_t* scratch) noexcept
{
    const gf2m_mul_ops* ops = gf2m_mul_ops_get();
    const uint32_t n = curve->words;
    uint32_t* second = scratch + 2 * n + 2;
    // The first product's own scratch lies at scratch + 2n + 2, under the
    // second product, which is formed afterwards.
    ops->mul(scratch, a, b, n);
    // This call writes from second upwards, so the first product below it stays intact.
    ops->mul(second, c, d, n);
    for (uint32_t i = 0; i < 2 * n; i++)
        scratch[i] ^= second[i];
    gf2m_reduce(r, scratch, curve);
}

bool gf2m_is_zero_vartime(const uint32_t* a, uint32_t n) noexcept
{
    for (uint32_t i = 0; i < n; i++)
        if (a[i])
            return false;
    return true;
}

bool gf2m_equal_vartime(const uint32_t* a, const uint32_t* b, uint32_t n) noexcept
{
    for (uint32_t i = 0; i < n; i++)
        if (a[i] != b[i])
            return false;
    return true;
}

uint32_t gf2m_zero_mask(const uint32_t* a, uint32_t n) noexcept
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; i++)
        v |= a[i];
    // For nonzero v, either v or -v has its top bit set, so the shift gives 1 and the result is 0.
    // For v = 0 the subtraction wraps to all ones.
    return ct_barrier_u32(((((0u - v) | v) >> 31)) - 1);
}

void gf2m_cmove(uint32_t* r, const uint32_t* a, uint32_t n, uint32_t mask) noexcept
{
    // mask must be 0 or all ones; any other value would mix bits of r and a.
    for (uint32_t i = 0; i < n; i++)
        r[i] ^= (r[i] ^ a[i]) & mask;
}

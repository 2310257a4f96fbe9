// The plain secp256k1 field: product scanning on 32-bit words and the
// reduction by 2^256 = 2^32 + 977 mod p shared with the SSE2 pair.
#include "crypto/ec/secp256k1/internal.h"
#include "crypto/runtime/ct.h"

const mp_limb secp256k1_p[8] = {0xfffffc2f, 0xfffffffe, 0xffffffff, 0xffffffff,
                                0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff};
const mp_limb secp256k1_one[8] = {1};

void secp256k1_field_reduce(mp_limb* r, mp_limb* t) noexcept
{
    mp_limb* h = t + 8;
    t[16] = 977;
    const uint64_t k = t[16];
    // First fold: L + H * (2^32 + 977).
    uint64_t carry = 0;
    for (uint32_t i = 0; i < 8; i++) {
        const uint64_t s = (uint64_t)t[i] + k * h[i] + (i ? h[i - 1] : 0) + carry;
        t[i] = (mp_limb)s;
        carry = s >> 32;
    }
    const uint64_t c = carry + h[7];  // at most 33 bits
    // Second fold: c * (2^32 + 977), carried through all eight words.
    const uint64_t lo = c * k;
    uint64_t s = (uint64_t)t[0] + (lo & 0xffffffff);
    t[0] = (mp_limb)s;
    s = (s >> 32) + (lo >> 32) + t[1] + (mp_limb)c;
    t[1] = (mp_limb)s;
    s = (s >> 32) + t[2] + (c >> 32);
    t[2] = (mp_limb)s;
    for (uint32_t i = 3; i < 8; i++) {
        s = (s >> 32) + t[i];
        t[i] = (mp_limb)s;
    }
    const uint32_t overflow = (uint32_t)(s >> 32);
    // One conditional subtraction of p, as the addition of 2^256 - p: the
    // trial addition's carry says whether t >= p.
    uint64_t trial = (uint64_t)t[0] + 977;
    trial = (trial >> 32) + t[1] + 1;
    for (uint32_t i = 2; i < 8; i++)
        trial = (trial >> 32) + t[i];
    const mp_limb mask = ct_mask_u32(overflow + (uint32_t)(trial >> 32));
    s = (uint64_t)t[0] + (mask & t[16]);
    r[0] = (mp_limb)s;
    s = (s >> 32) + t[1] + (mask & 1);
    r[1] = (mp_limb)s;
    for (uint32_t i = 2; i < 8; i++) {
        s = (s >> 32) + t[i];
        r[i] = (mp_limb)s;
    }
}

namespace {

// Column k of the product goes to t[k]; acc keeps three words.
struct column_acc {
    unsigned __int128 v = 0;
    void add(uint64_t p) noexcept { v += p; }
    mp_limb take() noexcept
    {
        const mp_limb w = (mp_limb)v;
        v >>= 32;
        return w;
    }
};

}  // namespace

void secp256k1_field_mul_generic(mp_limb* r, const mp_limb* a, const mp_limb* b,
                                 const ecp_field_ctx* ctx) noexcept
{
    mp_limb* x = ctx->scratch;
    mp_limb* y = x + 8;
    mp_limb* t = x + 16;
    for (uint32_t i = 0; i < 8; i++) {
        x[i] = a[i];
        y[i] = b[i];
    }
    column_acc acc;
#pragma GCC unroll 15
    for (uint32_t k = 0; k < 15; k++) {
        const uint32_t lo = k > 7 ? k - 7 : 0, hi = k < 7 ? k : 7;
#pragma GCC unroll 8
        for (uint32_t i = lo; i <= hi; i++)
            acc.add((uint64_t)x[i] * y[k - i]);
        t[k] = acc.take();
    }
    t[15] = acc.take();
    secp256k1_field_reduce(r, t);
}

void secp256k1_field_sqr_generic(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept
{
    mp_limb* x = ctx->scratch;
    mp_limb* t = x + 16;
    for (uint32_t i = 0; i < 8; i++)
        x[i] = a[i];
    column_acc acc;
#pragma GCC unroll 15
    for (uint32_t k = 0; k < 15; k++) {
        const uint32_t lo = k > 7 ? k - 7 : 0;
#pragma GCC unroll 8
        for (uint32_t i = lo; 2 * i < k; i++) {
            const uint64_t p = (uint64_t)x[i] * x[k - i];
            acc.add(p);
            acc.add(p);
        }
        if (k % 2 == 0)
            acc.add((uint64_t)x[k / 2] * x[k / 2]);
        t[k] = acc.take();
    }
    t[15] = acc.take();
    secp256k1_field_reduce(r, t);
}

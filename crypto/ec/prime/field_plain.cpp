// Plain Montgomery kernels: operand scanning with a product pass and a
// reduction pass per word of b, 32-bit words and 64-bit sums.
#include "crypto/ec/prime/internal.h"

namespace {

// Computes a * b / R mod p for R = 2^(32N), in a local accumulator of N + 2 words. Each round adds
// a times one word of b, then a multiple of p that clears the lowest word, and moves everything
// down one word. For inputs below p the accumulator ends below 2p, so one masked subtraction
// finishes the reduction. r is written only after the last read of a and b, so it may be either of
// them.
template <uint32_t N>
void fp_mul_plain(mp_limb* r, const mp_limb* a, const mp_limb* b, const ecp_field_ctx* ctx) noexcept
{
    const mp_limb* p = ctx->curve->mont.modulus;
    const mp_limb m0inv = ctx->curve->mont.m0inv;
    mp_limb* t = ctx->scratch;
    mp_limb aw[N], pw[N], acc[N + 2];
    for (uint32_t j = 0; j < N; j++) {
        aw[j] = a[j];
        pw[j] = p[j];
        acc[j] = 0;
    }
    acc[N] = 0;
    acc[N + 1] = 0;
    for (uint32_t i = 0; i < N; i++) {
        const uint64_t bi = b[i];
        uint64_t c = 0;
        for (uint32_t j = 0; j < N; j++) {
            // Cannot overflow: (2^32 - 1)^2 + 2(2^32 - 1) is exactly 2^64 - 1.
            uint64_t s = acc[j] + aw[j] * bi + c;
            acc[j] = (mp_limb)s;
            c = s >> 32;
        }
        uint64_t s = acc[N] + c;
        acc[N] = (mp_limb)s;
        acc[N + 1] = (mp_limb)(s >> 32);
        // q makes acc[0] + q * pw[0] a multiple of 2^32. With pw[0] = 2^32 - 1, m0inv is 1; acc[0]
        // = 5 then gives q = 5 and a sum of 5 * 2^32, so the low word is zero and 5 is carried.
        const uint64_t q = (mp_limb)(acc[0] * m0inv);
        c = (acc[0] + q * pw[0]) >> 32;
        for (uint32_t j = 1; j < N; j++) {
            s = acc[j] + q * pw[j] + c;
            // Storing one place lower is the division by 2^32.
            acc[j - 1] = (mp_limb)s;
            c = s >> 32;
        }
        s = acc[N] + c;
        acc[N - 1] = (mp_limb)s;
        acc[N] = acc[N + 1] + (mp_limb)(s >> 32);
    }
    for (uint32_t j = 0; j < N + 2; j++)
        t[j] = acc[j];
    mp_limb w = 0;
    for (uint32_t j = 0; j < N; j++) {
        uint64_t d = (uint64_t)acc[j] - pw[j] - w;
        r[j] = (mp_limb)d;
        w = (mp_limb)(d >> 63);
    }
    // The unsubtracted value is kept only when its top word is 0 and the subtraction borrowed,
    // that is, when it was already below p.
    const mp_limb mask = ct_mask_u32((acc[N] ^ 1) & w & 1);
    for (uint32_t j = 0; j < N; j++)
        r[j] ^= (acc[j] ^ r[j]) & mask;
}

}  // namespace

// Squaring is the same product with a passed twice.
#define FP_PLAIN(n)                                                                              \
    void fp_mul_##n##w(mp_limb* r, const mp_limb* a, const mp_limb* b, const ecp_field_ctx* ctx) noexcept \
    {                                                                                            \
        fp_mul_plain<n>(r, a, b, ctx);                                                           \
    }                                                                                            \
    void fp_sqr_##n##w(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept         \
    {                                                                                            \
        fp_mul_plain<n>(r, a, a, ctx);                                                           \
    }
FP_PLAIN(4)
FP_PLAIN(5)
FP_PLAIN(6)
FP_PLAIN(7)
FP_PLAIN(8)
FP_PLAIN(10)
FP_PLAIN(12)
FP_PLAIN(16)
FP_PLAIN(17)

// 64-bit-limb Montgomery kernels for the even word counts: the same
// R = 2^(32n) and the same result words as the 32-bit kernels (the quotient
// M that makes a*b + M*p divisible by R is unique), with a quarter of the
// word products. Operand scanning with 128-bit products; the final
// subtraction is a masked selection.
#include "crypto/ec/prime/internal.h"

#include <string.h>

namespace {

using u128 = unsigned __int128;

template <uint32_t N>
void fp_mul_x64(mp_limb* r, const mp_limb* a32, const mp_limb* b32, const ecp_field_ctx* ctx) noexcept
{
    constexpr uint32_t L = N / 2;
    uint64_t a[L], b[L], p[L], t[L + 2], d[L];
    memcpy(a, a32, sizeof a);
    memcpy(b, b32, sizeof b);
    memcpy(p, ctx->curve->mont.modulus, sizeof p);
    // -p^-1 mod 2^64 from the 32-bit one by a Newton step.
    const uint64_t inv32 = (uint64_t)(uint32_t)(0u - ctx->curve->mont.m0inv);
    const uint64_t m0 = 0 - inv32 * (2 - p[0] * inv32);
    for (uint32_t j = 0; j < L + 2; j++)
        t[j] = 0;
    for (uint32_t i = 0; i < L; i++) {
        uint64_t c = 0;
        for (uint32_t j = 0; j < L; j++) {
            const u128 s = (u128)a[j] * b[i] + t[j] + c;
            t[j] = (uint64_t)s;
            c = (uint64_t)(s >> 64);
        }
        u128 s = (u128)t[L] + c;
        t[L] = (uint64_t)s;
        t[L + 1] = (uint64_t)(s >> 64);
        const uint64_t m = t[0] * m0;
        s = (u128)m * p[0] + t[0];
        c = (uint64_t)(s >> 64);
        for (uint32_t j = 1; j < L; j++) {
            s = (u128)m * p[j] + t[j] + c;
            t[j - 1] = (uint64_t)s;
            c = (uint64_t)(s >> 64);
        }
        s = (u128)t[L] + c;
        t[L - 1] = (uint64_t)s;
        t[L] = t[L + 1] + (uint64_t)(s >> 64);
    }
    uint64_t w = 0;
    for (uint32_t j = 0; j < L; j++) {
        const u128 s = (u128)t[j] - p[j] - w;
        d[j] = (uint64_t)s;
        w = (uint64_t)(s >> 64) & 1;
    }
    // Keep T when it is below p: the subtraction borrowed and T has no top word.
    const uint32_t keep32 = fp_mask_barrier(0u - (uint32_t)((t[L] ^ 1) & w & 1));
    const uint64_t keep = ((uint64_t)keep32 << 32) | keep32;
    for (uint32_t j = 0; j < L; j++)
        d[j] ^= (t[j] ^ d[j]) & keep;
    memcpy(r, d, sizeof d);
}

}  // namespace

#define FP_X64(n)                                                                                \
    void fp_mul_##n##w_x64(mp_limb* r, const mp_limb* a, const mp_limb* b,                       \
                           const ecp_field_ctx* ctx) noexcept                                    \
    {                                                                                            \
        fp_mul_x64<n>(r, a, b, ctx);                                                             \
    }                                                                                            \
    void fp_sqr_##n##w_x64(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept     \
    {                                                                                            \
        fp_mul_x64<n>(r, a, a, ctx);                                                             \
    }
FP_X64(4)
FP_X64(6)
FP_X64(8)
FP_X64(10)
FP_X64(12)
FP_X64(16)

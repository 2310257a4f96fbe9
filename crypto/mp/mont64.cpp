// Montgomery reduction and product on 64-bit words for contexts with an even
// word count: the same R = 2^(32n) and the same results as the 32-bit loops,
// with a quarter of the multiplications on a 64-bit processor. The limb
// arrays stay 32-bit; pairs are joined on load and split on store.
#include "crypto/mp/internal.h"
#include "crypto/runtime/ct.h"

#include <string.h>

namespace {

using u128 = unsigned __int128;

// 64-bit word i of a limb array (two limbs, low first).
inline uint64_t ld(const mp_limb* p, uint32_t i) noexcept
{
    uint64_t v;
    memcpy(&v, p + 2 * (size_t)i, sizeof v);
    return v;
}

inline void st(mp_limb* p, uint32_t i, uint64_t v) noexcept
{
    memcpy(p + 2 * (size_t)i, &v, sizeof v);
}

// -m^-1 mod 2^64 from the context's -m^-1 mod 2^32 (one Newton step).
inline uint64_t m0inv64(const mp_mont_ctx* ctx) noexcept
{
    uint64_t m0 = ld(ctx->modulus, 0);
    uint64_t y = (uint64_t)(mp_limb)(0u - ctx->m0inv);  // m^-1 mod 2^32
    y *= 2 - m0 * y;
    return 0 - y;
}

}  // namespace

void mp_mont_redc64(mp_limb* r, mp_limb* t, const mp_mont_ctx* ctx) noexcept
{
    const mp_limb* m = ctx->modulus;
    uint32_t N = ctx->words / 2;
    uint64_t minv = m0inv64(ctx), top = 0;
    for (uint32_t i = 0; i < N; i++) {
        uint64_t u = ld(t, i) * minv, c = 0;
        for (uint32_t j = 0; j < N; j++) {
            u128 p = (u128)u * ld(m, j) + ld(t, i + j) + c;
            st(t, i + j, (uint64_t)p);
            c = (uint64_t)(p >> 64);
        }
        u128 s = (u128)ld(t, i + N) + c + top;
        st(t, i + N, (uint64_t)s);
        top = (uint64_t)(s >> 64);
    }
    // r = high half - m; keep the high half when that borrows and nothing
    // carried out (the value was already below m).
    uint64_t borrow = 0;
    for (uint32_t j = 0; j < N; j++) {
        u128 x = (u128)ld(t, N + j) - ld(m, j) - borrow;
        st(r, j, (uint64_t)x);
        borrow = (uint64_t)(x >> 64) & 1;
    }
    mp_ct_select(r, t + 2 * N, 2 * N, ct_mask_u32((mp_limb)(borrow & (top ^ 1))));
}

void mp_mont_mul64(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_mont_ctx* ctx,
                   mp_limb* scratch) noexcept
{
    uint32_t N = ctx->words / 2;
    // Schoolbook product by rows into the 2n scratch words, then REDC.
    uint64_t b0 = ld(b, 0), c = 0;
    for (uint32_t i = 0; i < N; i++) {
        u128 p = (u128)ld(a, i) * b0 + c;
        st(scratch, i, (uint64_t)p);
        c = (uint64_t)(p >> 64);
    }
    st(scratch, N, c);
    for (uint32_t j = 1; j < N; j++) {
        uint64_t bj = ld(b, j);
        c = 0;
        for (uint32_t i = 0; i < N; i++) {
            u128 p = (u128)ld(a, i) * bj + ld(scratch, i + j) + c;
            st(scratch, i + j, (uint64_t)p);
            c = (uint64_t)(p >> 64);
        }
        st(scratch, j + N, c);
    }
    mp_mont_redc64(r, scratch, ctx);
}

void mp_mont_sqr64(mp_limb* r, const mp_limb* a, const mp_mont_ctx* ctx, mp_limb* scratch) noexcept
{
    uint32_t N = ctx->words / 2;
    // Cross products a[i] * a[j], i < j, once; then doubled; then the squares.
    memset(scratch, 0, 4 * (size_t)N * sizeof(mp_limb));
    for (uint32_t i = 0; i + 1 < N; i++) {
        uint64_t ai = ld(a, i), c = 0;
        for (uint32_t j = i + 1; j < N; j++) {
            u128 p = (u128)ai * ld(a, j) + ld(scratch, i + j) + c;
            st(scratch, i + j, (uint64_t)p);
            c = (uint64_t)(p >> 64);
        }
        st(scratch, i + N, c);
    }
    uint64_t out = 0;
    for (uint32_t k = 0; k < 2 * N; k++) {
        uint64_t x = ld(scratch, k);
        st(scratch, k, (x << 1) | out);
        out = x >> 63;
    }
    uint64_t c = 0;
    for (uint32_t i = 0; i < N; i++) {
        uint64_t ai = ld(a, i);
        u128 sq = (u128)ai * ai;
        u128 lo = (u128)ld(scratch, 2 * i) + (uint64_t)sq + c;
        st(scratch, 2 * i, (uint64_t)lo);
        u128 hi = (u128)ld(scratch, 2 * i + 1) + (uint64_t)(sq >> 64) + (uint64_t)(lo >> 64);
        st(scratch, 2 * i + 1, (uint64_t)hi);
        c = (uint64_t)(hi >> 64);
    }
    mp_mont_redc64(r, scratch, ctx);
}

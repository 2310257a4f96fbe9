// Inversion by Itoh-Tsujii (a chain of squarings fixed by m) and the
// half-trace, by squarings or through the stored table of the field.
#include "crypto/ec/binary/internal.h"

void gf2m_inv(uint32_t* out, const uint32_t* a, const ec2m_curve* curve, uint32_t* scratch) noexcept
{
    const uint32_t n = curve->words;
    const uint32_t e = curve->m - 1;
    uint32_t* s = scratch;
    uint32_t* t = scratch + n;
    uint32_t* prod = scratch + 2 * n;
    if (e <= 1) {
        gf2m_sqr(out, a, curve, prod);
        return;
    }
    uint32_t p = 31 - (uint32_t)__builtin_clz(e);
    gf2m_copy(s, a, n);
    uint32_t k = 1;
    for (uint32_t i = p; i-- > 0;) {
        gf2m_copy(t, s, n);
        for (uint32_t j = 0; j < k; j++)
            gf2m_sqr(t, t, curve, prod);
        gf2m_mul(s, t, s, curve, prod);
        k *= 2;
        if ((e >> i) & 1) {
            gf2m_sqr(s, s, curve, prod);
            gf2m_mul(s, s, a, curve, prod);
            k++;
        }
    }
    gf2m_sqr(out, s, curve, prod);
}

uint32_t gf2m_trace(const uint32_t* c, const ec2m_curve* curve) noexcept
{
    const uint32_t n = curve->words;
    uint32_t local[EC2M_MAX_WORDS];
    const uint32_t* mask = curve->trace_mask;
    if (!mask) {
        gf2m_trace_mask(local, curve);
        mask = local;
    }
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; i++)
        v ^= c[i] & mask[i];
    return (uint32_t)__builtin_parity(v);
}

void gf2m_solve_quadratic(uint32_t* z, const uint32_t* c, const ec2m_curve* curve,
                          uint32_t* scratch) noexcept
{
    const uint32_t n = curve->words;
    const uint32_t m = curve->m;
    if (!curve->halftrace) {
        uint32_t acc[EC2M_MAX_WORDS];
        gf2m_copy(acc, c, n);
        for (uint32_t i = 0; i < (m - 1) / 2; i++) {
            gf2m_sqr(acc, acc, curve, scratch);
            gf2m_sqr(acc, acc, curve, scratch);
            gf2m_add(acc, acc, c, n);
        }
        gf2m_copy(z, acc, n);
        return;
    }
    // H is linear and H(d^2) = H(d) + d + Tr(d): the even part of c is
    // compressed to its square root until nothing is left, and the odd
    // powers come from the table.
    uint32_t odd[EC2M_MAX_WORDS] = {}, v[EC2M_MAX_WORDS], acc[EC2M_MAX_WORDS] = {};
    uint32_t t0 = (c[0] & 1) & (((m + 1) / 2) & 1);
    gf2m_copy(v, c, n);
    v[0] &= ~1u;
    for (;;) {
        uint32_t d[EC2M_MAX_WORDS] = {};
        for (uint32_t i = 0; i < n; i++) {
            odd[i] ^= v[i] & 0xAAAAAAAA;
            // Bits 0, 2, ..., 30 of v[i] go to bits 16*(i%2) .. of d[i/2].
            uint32_t x = v[i] & 0x55555555;
            x = (x | (x >> 1)) & 0x33333333;
            x = (x | (x >> 2)) & 0x0F0F0F0F;
            x = (x | (x >> 4)) & 0x00FF00FF;
            x = (x | (x >> 8)) & 0x0000FFFF;
            d[i / 2] |= x << (16 * (i & 1));
        }
        if (gf2m_is_zero_vartime(d, n))
            break;
        gf2m_add(acc, acc, d, n);
        t0 ^= gf2m_trace(d, curve);
        gf2m_copy(v, d, n);
    }
    const uint32_t entry_words = 2 * ((m + 63) / 64);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t w = odd[i];
        while (w) {
            const uint32_t bit = 32 * i + (uint32_t)__builtin_ctz(w);
            w &= w - 1;
            const uint32_t* entry = curve->halftrace + (bit - 1) / 2 * entry_words;
            gf2m_add(acc, acc, entry, n);
        }
    }
    acc[0] ^= t0;
    gf2m_copy(z, acc, n);
}

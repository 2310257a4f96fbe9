// The batch of thirty divsteps shared by the gcd, Jacobi and inverse bodies.
#pragma once

#include <stdint.h>
#include <type_traits>

// Transition matrix of a batch, scaled by 2^30:
// f' * 2^30 = u * f + v * g, g' * 2^30 = q * f + r * g.
struct divsteps_matrix {
    int32_t u, v, q, r;
};

// divsteps_30: thirty constant-time divsteps on the low bits of f (odd) and
// g. zeta is -(delta + 1/2) and is returned updated. With jac non-null, *jac
// collects the batch's Jacobi counter: bit 0 follows the sign of f's row
// coefficient of g, bit 1 the sign changes of the symbol (g | f).
static inline int32_t divsteps_30(int32_t zeta, uint32_t f, uint32_t g, divsteps_matrix* t,
                                  uint32_t* jac = nullptr) noexcept
{
    uint32_t u = 1, v = 0, q = 0, r = 1, j = 0;
    for (int i = 0; i < 30; i++) {
        uint32_t f_before = f;
        uint32_t c1 = (uint32_t)(zeta >> 31);  // delta > 0
        uint32_t c2 = 0u - (g & 1);            // g odd
        uint32_t x = (f ^ c1) - c1, y = (u ^ c1) - c1, z = (v ^ c1) - c1;
        g += x & c2;
        q += y & c2;
        r += z & c2;
        c1 &= c2;  // swap
        zeta = (int32_t)(((uint32_t)zeta ^ c1) - 1);
        f += g & c1;
        u += q & c1;
        v += r & c1;
        g >>= 1;
        u <<= 1;
        v <<= 1;
        if (jac) {
            uint32_t flip = (((f_before & f) ^ (f >> 1)) >> 1) & 1;
            j += 2 * flip + ((j & 1) ^ (v >> 31));
        }
    }
    t->u = (int32_t)u;
    t->v = (int32_t)v;
    t->q = (int32_t)q;
    t->r = (int32_t)r;
    if (jac)
        *jac = j;
    return zeta;
}

// The matrix updates and the final normalisation of the divsteps inverse,
// over signed limbs of B bits held in L (with W twice as wide): the 30-bit
// form in int32_t and the variable-time 62-bit form in int64_t. Constant
// time in the values.
template <typename L, typename W, int B>
struct divsteps_limbs {
    using U = std::make_unsigned_t<L>;
    static constexpr L MASK = (L(1) << B) - 1;

    // (f, g) = (u f + v g, q f + r g) / 2^B over len limbs; nonzero when g is.
    static U update_fg(L* f, L* g, L u, L v, L q, L r, uint32_t len) noexcept
    {
        W cf = (W)u * f[0] + (W)v * g[0];
        W cg = (W)q * f[0] + (W)r * g[0];
        cf >>= B;
        cg >>= B;
        U any = 0;
        for (uint32_t i = 1; i < len; i++) {
            cf += (W)u * f[i] + (W)v * g[i];
            cg += (W)q * f[i] + (W)r * g[i];
            f[i - 1] = (L)cf & MASK;
            g[i - 1] = (L)cg & MASK;
            any |= (U)g[i - 1];
            cf >>= B;
            cg >>= B;
        }
        f[len - 1] = (L)cf;
        g[len - 1] = (L)cg;
        return any | (U)g[len - 1];
    }

    // (d, e) = (u d + v e, q d + r e) / 2^B mod m, kept in (-2m, m); minv is
    // m^-1 mod 2^B.
    static void update_de(L* d, L* e, L u, L v, L q, L r, const L* m, L minv, uint32_t len) noexcept
    {
        const L sd = d[len - 1] >> (8 * sizeof(L) - 1), se = e[len - 1] >> (8 * sizeof(L) - 1);
        L md = (u & sd) + (v & se);
        L me = (q & sd) + (r & se);
        W cd = (W)u * d[0] + (W)v * e[0];
        W ce = (W)q * d[0] + (W)r * e[0];
        // Choose md, me so that the low B bits of both sums cancel.
        md -= (L)(((U)minv * (U)cd + (U)md) & (U)MASK);
        me -= (L)(((U)minv * (U)ce + (U)me) & (U)MASK);
        cd += (W)m[0] * md;
        ce += (W)m[0] * me;
        cd >>= B;
        ce >>= B;
        for (uint32_t i = 1; i < len; i++) {
            cd += (W)u * d[i] + (W)v * e[i] + (W)m[i] * md;
            ce += (W)q * d[i] + (W)r * e[i] + (W)m[i] * me;
            d[i - 1] = (L)cd & MASK;
            e[i - 1] = (L)ce & MASK;
            cd >>= B;
            ce >>= B;
        }
        d[len - 1] = (L)cd;
        e[len - 1] = (L)ce;
    }

    // d = s d mod m into 0 .. m - 1 (s is 1 or -1 by its sign), limbs reduced.
    static void normalize(L* d, L s, const L* m, uint32_t len) noexcept
    {
        add_masked(d, m, d[len - 1] >> (8 * sizeof(L) - 1), len);
        const L neg = s >> (8 * sizeof(L) - 1);
        for (uint32_t i = 0; i < len; i++)
            d[i] = (d[i] ^ neg) - neg;
        carry(d, len);
        add_masked(d, m, d[len - 1] >> (8 * sizeof(L) - 1), len);
        carry(d, len);
    }

    // Propagates each limb's arithmetic shift by B into the next limb.
    static void carry(L* d, uint32_t len) noexcept
    {
        for (uint32_t i = 0; i + 1 < len; i++) {
            d[i + 1] += d[i] >> B;
            d[i] &= MASK;
        }
    }

    // d += m where mask is all ones.
    static void add_masked(L* d, const L* m, L mask, uint32_t len) noexcept
    {
        for (uint32_t i = 0; i < len; i++)
            d[i] += m[i] & mask;
    }
};

using divsteps_limbs30 = divsteps_limbs<int32_t, int64_t, 30>;

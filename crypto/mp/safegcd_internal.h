// The batch of thirty divsteps shared by the gcd, Jacobi and inverse bodies.
#pragma once

#include <stdint.h>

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

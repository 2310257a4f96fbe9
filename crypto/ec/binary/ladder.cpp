// The x-only Montgomery ladder of Lopez and Dahab with y recovery, and the
// variable-base entry that sends Koblitz curves to the Frobenius method.
#include "crypto/ec/binary/internal.h"
#include "crypto/runtime/ct.h"

// Keeps R1 - R0 = P throughout, starting from infinity and P, so leading zero bits of k leave both
// points unchanged and bits can be a fixed length. Returns all ones when the result is infinity,
// in which case the coordinates in out mean nothing. The area behind the nine temporaries must fit
// the combined products, 4n + 4 + scratch_words(n) words.
uint32_t ec2m_mul_ladder(uint32_t* out, const uint32_t* k, uint32_t bits, const uint32_t* p,
                         const uint32_t* z, const ec2m_curve* curve, uint32_t* scratch) noexcept
{
    const uint32_t n = curve->words;
    const uint32_t* x = p;
    const uint32_t* y = p + n;
    uint32_t *x0 = scratch, *z0 = x0 + n, *x1 = z0 + n, *z1 = x1 + n;
    uint32_t *t1 = z1 + n, *t2 = t1 + n, *t3 = t2 + n, *t4 = t3 + n;
    uint32_t* prod = t4 + n;
    gf2m_set_one(x0, n);
    gf2m_zero(z0, n);
    if (z) {
        gf2m_mul(x1, x, z, curve, prod);
        gf2m_copy(z1, z, n);
    } else {
        gf2m_copy(x1, x, n);
        gf2m_set_one(z1, n);
    }
    for (uint32_t i = bits; i-- > 0;) {
        const uint32_t word = i / 32 < curve->n_words ? k[i / 32] : 0;
        const uint32_t mask = ct_mask_u32((word >> (i % 32)) & 1);
        // (X0, Z0, X1, Z1) are contiguous: one swap of 2n words.
        for (uint32_t j = 0; j < 2 * n; j++) {
            const uint32_t d = (x0[j] ^ x1[j]) & mask;
            x0[j] ^= d;
            x1[j] ^= d;
        }
        // Adds R0 and R1 through x alone: Z = (X0*Z1 + X1*Z0)^2 and X = x*Z + X0*Z1*X1*Z0. This
        // relies on their difference being P.
        gf2m_mul(t1, x0, z1, curve, prod);
        gf2m_mul(t2, x1, z0, curve, prod);
        gf2m_add(z1, t1, t2, n);
        gf2m_sqr(z1, z1, curve, prod);
        gf2m_mul_add_mul(x1, x, z1, t1, t2, curve, prod);
        // Doubles R0 as Z = X^2*Z^2 and X = X^4 + b*Z^4.
        gf2m_sqr(t1, x0, curve, prod);
        gf2m_sqr(t2, z0, curve, prod);
        gf2m_mul(z0, t1, t2, curve, prod);
        gf2m_sqr(t2, t2, curve, prod);
        gf2m_sqr_add_mul(x0, t1, curve->b, t2, curve, prod);
        for (uint32_t j = 0; j < 2 * n; j++) {
            const uint32_t d = (x0[j] ^ x1[j]) & mask;
            x0[j] ^= d;
            x1[j] ^= d;
        }
    }
    const uint32_t inf0 = gf2m_zero_mask(z0, n);
    const uint32_t inf1 = gf2m_zero_mask(z1, n);
    // y recovery with one inversion.
    gf2m_mul(t1, x, z0, curve, prod);
    gf2m_add(t1, t1, x0, n);
    gf2m_mul(t2, x, z1, curve, prod);
    gf2m_add(t2, t2, x1, n);
    gf2m_mul(t1, t1, t2, curve, prod);
    // One inverse of x*Z0*Z1 serves both coordinates: x*Z1*X0 times it is X0/Z0, and t1 times it
    // is the slope factor for y.
    gf2m_mul(t3, z0, z1, curve, prod);
    gf2m_sqr(t2, x, curve, prod);
    gf2m_add(t2, t2, y, n);
    gf2m_mul(t2, t2, t3, curve, prod);
    gf2m_add(t1, t1, t2, n);
    gf2m_mul(t4, x, t3, curve, prod);
    gf2m_inv(t4, t4, curve, prod);
    gf2m_mul(t2, x, z1, curve, prod);
    gf2m_mul(t2, t2, x0, curve, prod);
    gf2m_mul(t3, t2, t4, curve, prod);  // x0
    gf2m_add(t2, t3, x, n);
    gf2m_mul(t2, t2, t1, curve, prod);
    gf2m_mul(t2, t2, t4, curve, prod);
    gf2m_add(t2, t2, y, n);  // y0
    gf2m_copy(out, t3, n);
    gf2m_copy(out + n, t2, n);
    // kP = -P sends R1 to infinity: the result is (x, x + y).
    gf2m_add(t2, x, y, n);
    // With Z1 = 0 the inverse above is 0, so the recovered values are replaced.
    gf2m_cmove(out, x, n, inf1);
    gf2m_cmove(out + n, t2, n, inf1);
    return inf0;
}

void ec2m_mul_var(uint32_t* out, const uint32_t* k, const uint32_t* p, const uint32_t* z,
                  const ec2m_curve* curve, uint32_t* scratch) noexcept
{
    const uint32_t n = curve->words;
    // For x = 0 or 1, squaring keeps x, so tau(P) is P or -P. The table multiples then shrink to
    // small multiples of P, which can be infinity, and the shared inversion cannot take that.
    const bool small_x = p[0] <= 1 && gf2m_is_zero_vartime(p + 1, n - 1);
    if (curve->koblitz_mu != 0 && !small_x) {
        ec2m_mul_koblitz(out, k, p, z, curve, scratch);
        return;
    }
    const uint32_t inf = ec2m_mul_ladder(scratch, k, curve->n_bits, p, z, curve, scratch + 2 * n);
    gf2m_copy(out, scratch, 2 * n);
    gf2m_zero(out + 2 * n, n);
    // Z becomes 1 for a finite result and 0 for infinity.
    out[2 * n] = 1 & ~inf;
}

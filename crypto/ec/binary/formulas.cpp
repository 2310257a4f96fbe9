// Point formulas: Lopez-Dahab doubling, the lambda-projective mixed addition
// of the carry-less path, and the LD mixed additions (flagged, variable-time
// and complete). Products by a coefficient 0 or 1 (public) are skipped.
#include "crypto/ec/binary/internal.h"

namespace {

// r = k * x for a curve coefficient k, skipping the product when k is 0 or 1.
void mul_coeff(uint32_t* r, const uint32_t* k, const uint32_t* x, const ec2m_curve* curve,
               uint32_t* prod) noexcept
{
    const uint32_t n = curve->words;
    // The running time depends on the public coefficient k alone; x is not inspected.
    bool small = k[0] <= 1;
    for (uint32_t i = 1; i < n && small; i++)
        small = k[i] == 0;
    if (!small)
        gf2m_mul(r, k, x, curve, prod);
    else if (k[0] == 0)
        gf2m_zero(r, n);
    else
        gf2m_copy(r, x, n);
}

}  // namespace

void ec2m_double(uint32_t* out, const uint32_t* p, const ec2m_curve* curve,
                 uint32_t* scratch) noexcept
{
    // Z3 = X^2*Z^2, X3 = X^4 + b*Z^4, Y3 = b*Z^4*Z3 + X3*(a*Z3 + Y^2 + b*Z^4). Infinity and the
    // point with x = 0 both give Z3 = 0, as they should, without a branch.
    const uint32_t n = curve->words;
    const uint32_t *x = p, *y = p + n, *z = p + 2 * n;
    uint32_t *t0 = scratch, *t1 = t0 + n, *t2 = t1 + n, *t3 = t2 + n, *t4 = t3 + n;
    uint32_t* prod = t4 + n;
    gf2m_sqr(t0, z, curve, prod);
    gf2m_sqr(t1, x, curve, prod);
    gf2m_sqr(t2, y, curve, prod);
    gf2m_mul(t3, t0, t1, curve, prod);
    gf2m_sqr(t1, t1, curve, prod);
    gf2m_sqr(t0, t0, curve, prod);
    mul_coeff(t0, curve->b, t0, curve, prod);
    gf2m_add(t1, t1, t0, n);
    mul_coeff(t4, curve->a, t3, curve, prod);
    gf2m_add(t2, t2, t4, n);
    gf2m_add(t2, t2, t0, n);
    gf2m_mul_add_mul(t4, t1, t2, t0, t3, curve, prod);
    // The output is written after the last read of p, so doubling in place works, as
    // ec2m_add_mixed_complete needs.
    gf2m_copy(out, t1, n);
    gf2m_copy(out + n, t4, n);
    gf2m_copy(out + 2 * n, t3, n);
}

void ec2m_add_mixed(uint32_t* out, const uint32_t* p, const uint32_t* q, const ec2m_curve* curve,
                    uint32_t* scratch) noexcept
{
    // p is (X, L, Z) with lambda = L/Z, q is (x, lambda), where lambda = x + y/x. p must be finite
    // and differ from q: Z3 = A*B*Z1 vanishes for equal points as well as for opposite ones.
    // ec2m_mul_fixed repairs an infinite p with masks, and ec2m_muladd tests for equal x first.
    const uint32_t n = curve->words;
    const uint32_t *x1 = p, *l1 = p + n, *z1 = p + 2 * n, *x2 = q, *l2 = q + n;
    uint32_t *t0 = scratch, *t1 = t0 + n, *t2 = t1 + n, *t3 = t2 + n, *t4 = t3 + n, *t5 = t4 + n,
             *t6 = t5 + n;
    uint32_t* prod = t6 + n;
    gf2m_mul(t0, l2, z1, curve, prod);
    gf2m_add(t0, t0, l1, n);  // A
    gf2m_mul(t1, x2, z1, curve, prod);
    gf2m_add(t1, t1, x1, n);
    gf2m_sqr(t1, t1, curve, prod);  // B
    gf2m_mul(t2, t0, z1, curve, prod);
    gf2m_mul(t3, x2, t2, curve, prod);
    gf2m_mul(t4, t0, t1, curve, prod);
    gf2m_mul(t5, t0, x1, curve, prod);
    gf2m_add(t6, l1, z1, n);
    // p is read in full by now: out may be p.
    gf2m_mul(out + 2 * n, t4, z1, curve, prod);
    gf2m_mul(out, t5, t3, curve, prod);
    // L3 = (x2*A*Z1 + B)^2 + A*B*(L1 + Z1); t3 held x2*A*Z1 for X3 just above, so B may be added
    // only now.
    gf2m_add(t3, t3, t1, n);
    gf2m_sqr_add_mul(out + n, t3, t4, t6, curve, prod);
}

uint32_t ec2m_add_mixed_flagged(uint32_t* out, const uint32_t* p, const uint32_t* q,
                                const ec2m_curve* curve, uint32_t* scratch, uint8_t flag) noexcept
{
    // A nonzero flag resolves infinity, equal and opposite points by branching and returns 0. With
    // flag 0 the steps do not depend on the points, and the result is all ones when A and B are
    // both zero. The sum then has Z = 0 and the caller must substitute a doubling.
    const uint32_t n = curve->words;
    const uint32_t *x1 = p, *y1 = p + n, *z1 = p + 2 * n, *x2 = q, *y2 = q + n;
    uint32_t *t0 = scratch, *t1 = t0 + n, *t2 = t1 + n, *t3 = t2 + n, *t4 = t3 + n, *t5 = t4 + n;
    uint32_t* prod = t5 + n;
    if (flag && gf2m_is_zero_vartime(z1, n)) {
        gf2m_copy(out, x2, n);
        gf2m_copy(out + n, y2, n);
        gf2m_set_one(out + 2 * n, n);
        return 0;
    }
    gf2m_sqr(t0, z1, curve, prod);
    gf2m_mul(t1, y2, t0, curve, prod);
    gf2m_add(t1, t1, y1, n);  // A
    gf2m_mul(t2, x2, z1, curve, prod);
    gf2m_add(t2, t2, x1, n);  // B
    uint32_t mask = 0;
    if (!flag) {
        // If p is infinity, A and B are just Y1 and X1 and may both be zero, so callers combine
        // this mask with their own infinity mask.
        mask = gf2m_zero_mask(t1, n) & gf2m_zero_mask(t2, n);
    } else if (gf2m_is_zero_vartime(t2, n)) {
        if (!gf2m_is_zero_vartime(t1, n)) {
            // Clearing Z is enough to mark infinity; X and Y of out are left as they were.
            gf2m_zero(out + 2 * n, n);  // p = -q
        } else {
            gf2m_copy(out, x2, n);  // p = q
            gf2m_copy(out + n, y2, n);
            gf2m_set_one(out + 2 * n, n);
            ec2m_double(out, out, curve, scratch);
        }
        return 0;
    }
    gf2m_mul(t3, z1, t2, curve, prod);  // C
    mul_coeff(t4, curve->a, t0, curve, prod);
    gf2m_add(t4, t4, t3, n);
    gf2m_sqr(t2, t2, curve, prod);
    gf2m_sqr(t5, t3, curve, prod);  // Z3
    gf2m_mul(t3, t1, t3, curve, prod);  // E
    // X3 = A^2 + B^2*(C + a*Z1^2) + E. t0 still holds Z1^2 up to the product by a, and is reused
    // for Z3^2 afterwards.
    gf2m_sqr_add_mul(t1, t1, t2, t4, curve, prod);
    gf2m_add(t1, t1, t3, n);  // X3
    gf2m_mul(t2, x2, t5, curve, prod);
    gf2m_add(t2, t2, t1, n);  // F
    gf2m_sqr(t0, t5, curve, prod);
    gf2m_add(t4, x2, y2, n);
    gf2m_add(t3, t3, t5, n);
    gf2m_mul_add_mul(t3, t3, t2, t0, t4, curve, prod);  // Y3
    // All coordinates are written last, so out may be p. Opposite points need no special case with
    // flag 0: B = 0 makes C and Z3 zero.
    gf2m_copy(out, t1, n);
    gf2m_copy(out + n, t3, n);
    gf2m_copy(out + 2 * n, t5, n);
    return mask;
}

void ec2m_add_mixed_vartime(uint32_t* out, const uint32_t* p, const uint32_t* q,
                            const ec2m_curve* curve, uint32_t* scratch) noexcept
{
    (void)ec2m_add_mixed_flagged(out, p, q, curve, scratch, 1);
}

void ec2m_add_mixed_complete(uint32_t* p, const uint32_t* q, const ec2m_curve* curve,
                             uint32_t* scratch) noexcept
{
    const uint32_t n = curve->words;
    uint32_t* r = scratch;
    uint32_t* t = scratch + 3 * n;
    uint32_t* rest = scratch + 6 * n;
    // Sum and double are both computed and the result picked by masks, so special cases do not
    // show in the control flow. Infinity must be read before p is overwritten at the end.
    const uint32_t inf = gf2m_zero_mask(p + 2 * n, n);
    const uint32_t eq = ec2m_add_mixed_flagged(r, p, q, curve, rest, 0);
    gf2m_copy(t, q, 2 * n);
    gf2m_set_one(t + 2 * n, n);
    ec2m_double(t, t, curve, rest);
    // For equal points 2q replaces the unusable sum. eq is ignored for an infinite p, where the
    // next moves put q with Z = 1 instead.
    gf2m_cmove(r, t, 3 * n, eq & ~inf);
    gf2m_cmove(r, q, 2 * n, inf);
    uint32_t one[EC2M_MAX_WORDS];
    gf2m_set_one(one, n);
    gf2m_cmove(r + 2 * n, one, n, inf);
    gf2m_copy(p, r, 3 * n);
}

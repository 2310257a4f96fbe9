// Point validation, decompression, the subgroup test, conversion to affine
// form and the x test of verification. Everything except the conversion
// works on public points and may branch.
#include "crypto/ec/binary/internal.h"
#include "crypto/mp/mp.h"

namespace {

// Product area on the stack for the largest field and the widest back-end
// (the SSE2 multiply's scratch at 18 words is 435 words).
constexpr uint32_t STACK_PRODUCT = 2 * EC2M_MAX_WORDS + 2 + 435;

}  // namespace

bool ec2m_point_on_curve(const uint32_t* p, const ec2m_curve* curve) noexcept
{
    const uint32_t n = curve->words;
    const uint32_t *x = p, *y = p + n;
    if (mp_bit_length(x, n) > curve->m || mp_bit_length(y, n) > curve->m)
        return false;
    uint32_t prod[STACK_PRODUCT], l[EC2M_MAX_WORDS], r[EC2M_MAX_WORDS], t[EC2M_MAX_WORDS];
    gf2m_add(t, x, y, n);
    gf2m_mul(l, t, y, curve, prod);
    gf2m_add(t, x, curve->a, n);
    gf2m_sqr(r, x, curve, prod);
    gf2m_mul(r, r, t, curve, prod);
    gf2m_add(r, r, curve->b, n);
    return gf2m_equal_vartime(l, r, n);
}

bool ec2m_point_decompress(uint32_t* out, const uint32_t* x, uint8_t ybit,
                           const ec2m_curve* curve) noexcept
{
    const uint32_t n = curve->words;
    const uint32_t m = curve->m;
    if (mp_bit_length(x, n) > m)
        return false;
    uint32_t scratch[2 * EC2M_MAX_WORDS + STACK_PRODUCT];
    uint32_t* prod = scratch + 2 * n;
    if (gf2m_is_zero_vartime(x, n)) {
        // y = sqrt(b) = b^(2^(m-1)), written whatever the bit.
        uint32_t y[EC2M_MAX_WORDS];
        gf2m_copy(y, curve->b, n);
        for (uint32_t i = 0; i + 1 < m; i++)
            gf2m_sqr(y, y, curve, prod);
        gf2m_zero(out, n);
        gf2m_copy(out + n, y, n);
        return (ybit & 1) == 0;
    }
    // y = x*z turns the curve equation into z^2 + z = c = x + a + b/x^2.
    uint32_t c[EC2M_MAX_WORDS], z[EC2M_MAX_WORDS], t[EC2M_MAX_WORDS];
    gf2m_inv(t, x, curve, scratch);
    gf2m_sqr(t, t, curve, prod);
    gf2m_mul(c, curve->b, t, curve, prod);
    gf2m_add(c, c, x, n);
    gf2m_add(c, c, curve->a, n);
    if (m & 1) {
        gf2m_solve_quadratic(z, c, curve, prod);
    } else {
        // Even m: z = sum over i of c^(2^i) * (sum over j > i of w^(2^j)) for
        // a monomial w of trace 1; found by trying x^0, x^1, ...
        uint32_t u[EC2M_MAX_WORDS], w[EC2M_MAX_WORDS], s[EC2M_MAX_WORDS];
        for (uint32_t i = 0; i < m; i++) {
            gf2m_zero(w, n);
            w[i / 32] = 1u << (i % 32);
            gf2m_zero(z, n);
            gf2m_copy(u, c, n);
            for (uint32_t j = 0; j + 1 < m; j++) {
                gf2m_sqr(z, z, curve, prod);
                gf2m_sqr(s, u, curve, prod);
                gf2m_mul(s, s, w, curve, prod);
                gf2m_add(z, z, s, n);
                gf2m_sqr(u, u, curve, prod);
                gf2m_add(u, u, c, n);
            }
            if (!gf2m_is_zero_vartime(u, n))
                break;  // Tr(c) = 1: no root
            gf2m_sqr(s, z, curve, prod);
            gf2m_add(s, s, z, n);
            if (!gf2m_is_zero_vartime(s, n))
                break;
        }
    }
    gf2m_sqr(t, z, curve, prod);
    gf2m_add(t, t, z, n);
    if (!gf2m_equal_vartime(t, c, n))
        return false;
    z[0] = (z[0] & ~1u) | (ybit & 1u);
    gf2m_copy(out, x, n);
    gf2m_mul(out + n, x, z, curve, prod);
    return true;
}

bool ec2m_point_check_subgroup(const uint32_t* p, const ec2m_curve* curve) noexcept
{
    const uint32_t n = curve->words;
    const uint32_t *x = p, *y = p + n;
    const uint32_t ta = gf2m_trace(curve->a, curve);
    const uint32_t tx = gf2m_trace(x, curve);
    if (ta == 1)
        return tx == 1;
    if (tx == 1)
        return false;
    uint32_t prod[STACK_PRODUCT], c[EC2M_MAX_WORDS], z[EC2M_MAX_WORDS];
    gf2m_add(c, x, curve->a, n);
    gf2m_solve_quadratic(z, c, curve, prod);
    gf2m_mul(c, x, z, curve, prod);
    gf2m_add(c, c, y, n);
    return gf2m_trace(c, curve) == 0;
}

bool ec2m_point_to_affine(uint32_t* out, const uint32_t* in, const ec2m_curve* curve,
                          uint32_t* scratch) noexcept
{
    const uint32_t n = curve->words;
    uint32_t* inv = scratch;
    uint32_t* prod = scratch + n;
    const uint32_t finite = ~gf2m_zero_mask(in + 2 * n, n);
    gf2m_inv(inv, in + 2 * n, curve, prod);
    gf2m_mul(out, in, inv, curve, prod);
    gf2m_sqr(inv, inv, curve, prod);
    gf2m_mul(out + n, in + n, inv, curve, prod);
    return finite != 0;
}

bool ec2m_point_check_x(const uint32_t* r_point, const uint32_t* r, const ec2m_curve* curve) noexcept
{
    const uint32_t n = curve->words;
    const uint32_t* z = r_point + 2 * n;
    if (gf2m_is_zero_vartime(z, n))
        return false;
    uint32_t prod[STACK_PRODUCT], t[EC2M_MAX_WORDS];
    gf2m_mul(t, r, z, curve, prod);
    return gf2m_equal_vartime(t, r_point, n);
}

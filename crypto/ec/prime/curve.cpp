// Curve set-up, the size functions and the point checks.
#include "crypto/ec/prime/ecp.h"
#include "crypto/ec/prime/internal.h"
#include "crypto/mp/prime.h"
#include "crypto/runtime/buffer.h"

#include <string.h>

// Checks a curve's parameters, puts its constants in Montgomery form, and tests or converts points
// on it. ecp_curve_setup fills the descriptor that the other functions read. The point checks and
// decompression build a field record on the stack, while the affine conversion works in the
// caller's scratch. A Montgomery product with R^2 turns a plain x into xR, and one with the plain
// 1 turns xR back into x. The curve equation's right side is computed in one place, for both the
// on-curve test and decompression.
const mp_limb ecp_plain_one[24] = {1};

bool ecp_curve_setup(prime_curve_descriptor* curve, const mp_limb* p, const mp_limb* a,
                     const mp_limb* b, uint32_t words, const mp_limb* order, uint32_t order_words,
                     mp_limb* buffer) noexcept
{
    // This test comes first: the low words of p and the order are read below, and pm3 and t are
    // sized for ECP_MAX_WORDS.
    if (words < 1 || words > ECP_MAX_WORDS || order_words == 0)
        return false;
    // The scalar routines size their frames for at most n + 1 order words.
    if (order_words > words + 1)
        return false;
    if ((p[0] & 1) == 0 || (order[0] & 1) == 0)
        return false;
    const mp_limb five = 5;
    if (mp_cmp(p, words, &five, 1) < 0 || mp_cmp(a, words, p, words) >= 0 ||
        mp_cmp(b, words, p, words) >= 0)
        return false;
    // By Hasse's bound the order can be at most one bit longer than p, so a 256-bit p allows 257
    // bits. Eight bits mean an order of at least 128, above the 64 the table builder asks for.
    const uint32_t order_bits = mp_bit_length(order, order_words);
    if (order_bits < 8 || order_bits > mp_bit_length(p, words) + 1)
        return false;
    // Filled locally and copied to *curve at the end, so a failed set-up leaves the caller's
    // descriptor as it was.
    prime_curve_descriptor d{};
    if (!mp_mont_init_vartime(&d.mont, p, buffer, words))
        return false;
    mp_limb pm3[ECP_MAX_WORDS], t[2 * ECP_MAX_WORDS];
    memcpy(pm3, p, words * sizeof(mp_limb));
    // Cannot borrow, since p is at least 5 here.
    mp_sub_word(pm3, words, 3);
    mp_mont_encode(buffer + words, a, &d.mont, t);
    mp_mont_encode(buffer + 2 * words, b, &d.mont, t);
    d.coeff_a = buffer + words;
    d.coeff_b = buffer + 2 * words;
    d.order = order;
    d.order_words = order_words;
    d.order_bits = order_bits;
    // The kind is decided on the plain a, before any Montgomery factor. With p = 23, a = 20 equals
    // p - 3 and gives ECP_A_MINUS3, while a = 19 gives ECP_A_GENERAL.
    if (mp_cmp(a, words, nullptr, 0) == 0)
        d.a_kind = ECP_A_ZERO;
    else
        d.a_kind = memcmp(a, pm3, words * sizeof(mp_limb)) == 0 ? ECP_A_MINUS3 : ECP_A_GENERAL;
    *curve = d;
    return true;
}

// For n = 9, which has no kernel of its own, this is 630 + 20 = 650 words.
uint32_t ecp_scratch_words(const prime_curve_descriptor* curve) noexcept
{
    const uint32_t n = curve->mont.words;
    return 70 * n + ecp_field_scratch_words(n);
}

uint32_t ecp_fixed_table_words(const prime_curve_descriptor* curve) noexcept
{
    // The window count is order_bits / w rounded down, plus one, so an exact multiple of w still
    // gets an extra window. For 256 bits and n = 8, w is 6: 43 windows of 32 points of 16 words,
    // 22016 words.
    const uint32_t w = ecp_fixed_width(curve->order_bits);
    return (curve->order_bits + w) / w * (1u << (w - 1)) * 2 * curve->mont.words;
}

uint32_t ecp_fixed_table_scratch_words(const prime_curve_descriptor* curve) noexcept
{
    return 4 * curve->mont.words * (1u << (ecp_fixed_width(curve->order_bits) - 1));
}

void ecp_curve_rhs(mp_limb* out, const mp_limb* x, const ecp_field_ctx* ctx, mp_limb* t) noexcept
{
    const prime_curve_descriptor* c = ctx->curve;
    const mp_limb* p = c->mont.modulus;
    const uint32_t n = c->mont.words;
    // out is overwritten before x is read again, which is why the two must be distinct.
    ctx->sqr(out, x, ctx);
    ctx->mul(out, out, x, ctx);
    if (c->a_kind == ECP_A_MINUS3) {
        // 3x by two additions replaces a multiplication by a. ctx->scratch is the additions'
        // temporary because t is their result and may not be both.
        fp_add(t, x, x, p, n, ctx->scratch);
        fp_add(t, t, x, p, n, ctx->scratch);
        fp_sub(out, out, t, p, n);
    } else if (c->a_kind == ECP_A_GENERAL) {
        ctx->mul(t, x, c->coeff_a, ctx);
        fp_add(out, out, t, p, n, ctx->scratch);
    }
    fp_add(out, out, c->coeff_b, p, n, ctx->scratch);
}

namespace {

// Square roots: 9n words plus an exponentiation's 35n + 2, at n = 21.
constexpr uint32_t SQRT_WORK_WORDS = 44 * ECP_MAX_WORDS + 2;

// An entry's field record with its field scratch on the stack.
struct entry_field {
    mp_limb scratch[ECP_FIELD_SCRATCH_MAX];
    ecp_field_ctx ctx;
    // ctx keeps a pointer to this object's own scratch, so a copied record would still work in the
    // original's array.
    explicit entry_field(const prime_curve_descriptor* curve) noexcept
    {
        ecp_field_ctx_init(&ctx, curve, scratch);
    }
};

}  // namespace

bool ecp_point_on_curve(const mp_limb* point, const prime_curve_descriptor* curve) noexcept
{
    const uint32_t n = curve->mont.words;
    const mp_limb* p = curve->mont.modulus;
    // The field routines need operands below p, and the test also stops x + p from passing as a
    // second encoding of x. The pair (0, 0) gets through only when b is zero.
    if (mp_cmp(point, n, p, n) >= 0 || mp_cmp(point + n, n, p, n) >= 0)
        return false;
    entry_field f(curve);
    mp_limb xm[ECP_MAX_WORDS], ym[ECP_MAX_WORDS], rhs[ECP_MAX_WORDS], t[ECP_MAX_WORDS];
    f.ctx.mul(xm, point, curve->mont.r2, &f.ctx);
    f.ctx.mul(ym, point + n, curve->mont.r2, &f.ctx);
    f.ctx.sqr(ym, ym, &f.ctx);
    ecp_curve_rhs(rhs, xm, &f.ctx, t);
    // Both sides are fully reduced, so equal field elements have equal words.
    return memcmp(rhs, ym, n * sizeof(mp_limb)) == 0;
}

bool ecp_point_decompress(mp_limb* out, const mp_limb* x, uint8_t parity,
                          const prime_curve_descriptor* curve) noexcept
{
    const uint32_t n = curve->mont.words;
    const mp_limb* p = curve->mont.modulus;
    if (mp_cmp(x, n, p, n) >= 0)
        return false;
    entry_field f(curve);
    mp_limb xm[ECP_MAX_WORDS], v[ECP_MAX_WORDS], t[ECP_MAX_WORDS], y[ECP_MAX_WORDS];
    f.ctx.mul(xm, x, curve->mont.r2, &f.ctx);
    ecp_curve_rhs(v, xm, &f.ctx, t);
    // The root's work area covers a modular exponentiation at 21 words.
    mp_limb work[SQRT_WORK_WORDS];
    // The work array is fixed, so a larger need is refused before the root can write past it.
    if (mp_mod_sqrt_scratch_words(&curve->mont) > SQRT_WORK_WORDS)
        return false;
    // The root is taken of a plain integer and y is then used as one, so the Montgomery factor
    // must go first.
    mp_mont_decode_inplace(v, &curve->mont, work);
    if (!mp_mod_sqrt(y, v, &curve->mont, work))
        return false;
    // p is odd, so y and p - y differ in parity: with p = 23 and y = 5, parity 0 selects 18. For y
    // = 0 the subtraction would give p itself, which is not a reduced value.
    if ((y[0] & 1) != (parity & 1u)) {
        if (mp_cmp(y, n, nullptr, 0) == 0)
            return false;
        mp_sub(y, p, y, n);
    }
    // Written last, so that a failure leaves out untouched; memmove allows x to overlap out.
    memmove(out, x, n * sizeof(mp_limb));
    memcpy(out + n, y, n * sizeof(mp_limb));
    return true;
}

bool ecp_point_to_affine(mp_limb* out, const mp_limb* point, const prime_curve_descriptor* curve,
                         mp_limb* scratch) noexcept
{
    ecp_field_ctx ctx;
    // The first 3n words hold the inverse and its powers, so the field scratch starts behind them.
    ecp_field_ctx_init(&ctx, curve, scratch + 3 * curve->mont.words);
    return ecp_point_to_affine_ctx(out, point, &ctx, scratch);
}

bool ecp_point_to_affine_ctx(mp_limb* out, const mp_limb* point, const ecp_field_ctx* ctx,
                             mp_limb* scratch) noexcept
{
    const prime_curve_descriptor* curve = ctx->curve;
    const uint32_t n = curve->mont.words;
    mp_limb* tt = scratch;
    mp_limb* u = scratch + n;
    mp_limb* v = scratch + 2 * n;
    // Z = 0 (infinity) gives a zero inverse in the same time; the result is
    // then left out by a mask, so Z's value steers no branch.
    const bool finite = mp_mod_inverse(tt, point + 2 * n, curve->mont.modulus, n);
    mp_limb x[ECP_MAX_WORDS], y[ECP_MAX_WORDS];
    // Z is stored as ZR, so its plain inverse is Z^-1 R^-1. The first product with R^2 gives Z^-1
    // and the second Z^-1 R, the Montgomery form. Then u is Z^-2 and v is Z^-3, for x = X Z^-2 and
    // y = Y Z^-3.
    ctx->mul(tt, tt, curve->mont.r2, ctx);
    ctx->mul(tt, tt, curve->mont.r2, ctx);
    ctx->sqr(u, tt, ctx);
    ctx->mul(v, u, tt, ctx);
    ctx->mul(x, point, u, ctx);
    ctx->mul(x, x, ecp_plain_one, ctx);
    ctx->mul(y, point + n, v, ctx);
    ctx->mul(y, y, ecp_plain_one, ctx);
    // An and-or select: an untouched out may hold undefined words (a caller's
    // fresh buffer) without making the result look undefined to valgrind.
    const mp_limb keep = mp_limb(0) - mp_limb(finite);
    for (uint32_t i = 0; i < n; i++) {
        out[i] = (x[i] & keep) | (out[i] & ~keep);
        out[n + i] = (y[i] & keep) | (out[n + i] & ~keep);
    }
    mem_wipe(x, sizeof x);
    mem_wipe(y, sizeof y);
    return finite;
}

bool ecp_point_check_x(const mp_limb* point, const mp_limb* r,
                       const prime_curve_descriptor* curve) noexcept
{
    const uint32_t n = curve->mont.words;
    // Infinity must be refused here: with Z = 0 the product below is zero and would match X = 0
    // for any r.
    if (n == 0 || mp_cmp(point + 2 * n, n, nullptr, 0) == 0)
        return false;
    entry_field f(curve);
    mp_limb c[ECP_MAX_WORDS], d[ECP_MAX_WORDS];
    // Tests X = r Z^2, which holds exactly when X / Z^2 = r, without an inversion. c becomes rR,
    // then r Z^2 R, the form in which X is stored.
    f.ctx.mul(c, r, curve->mont.r2, &f.ctx);
    f.ctx.sqr(d, point + 2 * n, &f.ctx);
    f.ctx.mul(c, c, d, &f.ctx);
    return memcmp(c, point, n * sizeof(mp_limb)) == 0;
}

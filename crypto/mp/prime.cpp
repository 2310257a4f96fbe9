// Trial division and the probable-prime front ends.
#include "crypto/mp/internal.h"
#include "crypto/mp/prime.h"
#include "crypto/runtime/buffer.h"

#include <string.h>

uint32_t mp_prime_trial_division(const mp_limb* x, uint32_t n, uint32_t bound) noexcept
{
    // The table starts at 3, so there is nothing to test; a factor of 2 is not reported for any
    // bound.
    if (bound < 3)
        return 0;
    uint32_t i = 0;
    for (uint32_t g = 0; g < MP_PRIME_GROUPS; g += 4) {
        // Residues congruent to x 2^(-32n) modulo four group products at once.
        uint32_t rho[4] = {0, 0, 0, 0};
        for (uint32_t k = 0; k < n; k++)
            for (uint32_t j = 0; j < 4; j++) {
                // One Montgomery step per limb, lowest first. With products below 2^31 the 64-bit
                // sum cannot overflow and rho stays below 2^32, though it may exceed the product.
                uint64_t t = (uint64_t)rho[j] + x[k];
                uint32_t u = (uint32_t)t * mp_prime_group_ninv[g + j];
                rho[j] = (uint32_t)((t + (uint64_t)u * mp_prime_group_products[g + j]) >> 32);
            }
        for (uint32_t j = 0; j < 4; j++)
            for (; i < mp_prime_group_end[g + j]; i++) {
                uint32_t p = mp_small_primes[i];
                if (p > bound)
                    return 0;
                // The power of two in rho is invertible mod p, so p divides x exactly when it
                // divides rho. Then the multiplication by the inverse gives the true quotient, and
                // quotient * p is rho itself, below 2^32. For p = 3, rho = 9 gives 3 and 9 passes;
                // rho = 10 gives 2863311534, whose triple is past 2^32.
                if ((uint64_t)(uint32_t)(rho[j] * mp_small_prime_inverses[i]) * p < (1ull << 32))
                    return p;
            }
        if (i >= MP_SMALL_PRIMES)
            break;
    }
    return 0;
}

uint32_t mp_prime_scratch_words(const mp_mont_ctx* ctx) noexcept
{
    const uint32_t n = ctx->words;
    uint32_t exp = mp_mont_exp_scratch_words(ctx);
    uint32_t base2 = mp_mont_exp_base2_scratch_words(ctx);
    uint32_t body = exp > base2 ? exp : base2;
    if (body < 12 * n + 1)
        body = 12 * n + 1;
    // The Miller-Rabin witness, whatever exponentiation tier is chosen: its
    // window table, three values and the products' scratch.
    const uint32_t witness = ((n > 8 ? 32 : 16) + 7) * n + 2;
    // For n = 8 the witness needs 23 * 8 + 2 = 186 words, for n = 9 it needs 39 * 9 + 2 = 353.
    if (body < witness)
        body = witness;
    // The 6n words cover the values laid out ahead of the work space; the longest such prefix is
    // 5n, in mp_prime_bpsw_vartime: the base, one, minus_one, d and x.
    return 6 * n + body + 2;
}

namespace {

// one_M, minus_one_M and s for m; m - 1 goes to the third slot.
void mr_prepare(mp_mr_params* params, const mp_mont_ctx* ctx, mp_limb* scratch) noexcept
{
    const uint32_t n = ctx->words;
    mp_limb* one = scratch;
    mp_limb* minus_one = one + n;
    mp_limb* m1 = minus_one + n;
    memcpy(m1, ctx->modulus, n * sizeof(mp_limb));
    // The modulus is odd, so the decrement cannot borrow from the next limb.
    m1[0] -= 1;
    params->s = mp_ct_ctz(m1, n);
    memset(one, 0, n * sizeof(mp_limb));
    one[0] = 1;
    mp_mont_encode_inplace(one, ctx, m1 + n);
    mp_mod_neg(minus_one, one, ctx->modulus, n);
    // params points into scratch, so the first 2n words must stay intact for as long as a test
    // body uses it.
    params->one = one;
    params->minus_one = minus_one;
}

// Trial division of a number below 1024.
bool small_is_prime(mp_limb v) noexcept
{
    if (v < 2)
        return false;
    // Below 1024 the divisor stops at 32 at the latest, so d * d cannot overflow; 2 and 3 skip the
    // loop and count as prime.
    for (mp_limb d = 2; d * d <= v; d++)
        if (v % d == 0)
            return false;
    return true;
}

}  // namespace

bool mp_prime_mr(const mp_mont_ctx* ctx, const mp_limb* bases, uint32_t count,
                 mp_limb* scratch) noexcept
{
    const uint32_t n = ctx->words;
    mp_mr_params params;
    mr_prepare(&params, ctx, scratch);
    mp_limb pass = ~0u;
    for (uint32_t j = 0; j < count && pass; j++)
        pass = mp_prime_mr_witness(&params, bases + (size_t)j * n, ctx, scratch + 2 * n);
    mem_wipe(scratch, mp_prime_scratch_words(ctx) * sizeof(mp_limb));
    return pass != 0;
}

bool mp_prime_mr_vartime(const mp_mont_ctx* ctx, const mp_limb* bases, uint32_t count,
                         mp_limb* scratch) noexcept
{
    const uint32_t n = ctx->words;
    mp_mr_params params;
    mr_prepare(&params, ctx, scratch);
    // This is the slot where mr_prepare left m - 1, so the shift below turns it into the odd part
    // d in place. For m = 13, 12 = 3 * 2^2 gives s = 2 and d = 3.
    mp_limb* d = scratch + 2 * n;
    mp_limb* x = d + n;
    mp_limb* w = x + n;
    mp_ct_shr(d, n, params.s);
    uint32_t dbits = mp_bit_length(d, n);
    for (uint32_t j = 0; j < count; j++) {
        mp_mont_exp_vartime(x, bases + (size_t)j * n, d, dbits, ctx, w);
        if (!mp_prime_mr_squarings_vartime(&params, x, ctx, w))
            return false;
    }
    return true;
}

bool mp_prime_mr_3mod4(const mp_mont_ctx* ctx, const mp_limb* bases, uint32_t count,
                       mp_limb* scratch) noexcept
{
    const uint32_t n = ctx->words;
    mp_limb *e = scratch, *one = e + n, *minus_one = one + n, *r = minus_one + n, *w = r + n;
    mp_limb pass = mp_prime_prepare_3mod4(e, one, minus_one, ctx->modulus, n);
    // The one 3 mod 4 modulus of two bits is 3, where base 2 equals m - 1; it skips this check and
    // passes when count is 0.
    if (pass && ctx->bits > 2)
        pass = mp_prime_check_base2_3mod4(r, e, one, minus_one, ctx, w);
    for (uint32_t j = 0; j < count && pass; j++)
        pass = mp_prime_check_base_3mod4(r, bases + (size_t)j * n, e, one, minus_one, ctx, w);
    mem_wipe(scratch, mp_prime_scratch_words(ctx) * sizeof(mp_limb));
    return pass != 0;
}

uint32_t mp_prime_pick_base2_3mod4(const mp_mont_ctx* ctxs, mp_limb* scratch) noexcept
{
    uint32_t pick = 2;
    for (uint32_t k = 0; k < 2 && pick == 2; k++) {
        const mp_mont_ctx* ctx = &ctxs[k];
        const uint32_t n = ctx->words;
        mp_limb *e = scratch, *one = e + n, *minus_one = one + n, *r = minus_one + n, *w = r + n;
        mp_limb pass = mp_prime_prepare_3mod4(e, one, minus_one, ctx->modulus, n);
        if (pass && ctx->bits > 2)
            pass = mp_prime_check_base2_3mod4(r, e, one, minus_one, ctx, w);
        if (pass)
            pick = k;
    }
    // Both candidates share one scratch layout and have equal length, so the size taken from the
    // first covers what either left behind.
    mem_wipe(scratch, mp_prime_scratch_words(&ctxs[0]) * sizeof(mp_limb));
    return pick;
}

bool mp_prime_bpsw(const mp_mont_ctx* ctx, mp_limb* scratch) noexcept
{
    // The Lucas step needs m above 719, and its search for P flags any m that an odd prime up to
    // 719 divides, which would reject such a prime itself. Plain division settles everything below
    // 1024 first.
    if (ctx->bits <= 10)
        return small_is_prime(ctx->modulus[0]);
    const uint32_t n = ctx->words;
    mp_mr_params params;
    mr_prepare(&params, ctx, scratch);
    bool pass = mp_prime_mr_witness_base2(&params, ctx, scratch + 2 * n) != 0;
    if (pass) {
        uint32_t flag;
        uint32_t P = mp_prime_lucas_choose_p(ctx, &flag, 0);
        // P = 0 means no Jacobi symbol of -1 was found, as happens for a perfect square, so m is
        // rejected. The Lucas test takes scratch from its start and overwrites the values behind
        // params, which are no longer needed.
        pass = P != 0 && !flag && mp_prime_lucas_strong(P, ctx, scratch) != 0;
    }
    mem_wipe(scratch, mp_prime_scratch_words(ctx) * sizeof(mp_limb));
    return pass;
}

bool mp_prime_bpsw_vartime(const mp_mont_ctx* ctx, mp_limb* scratch) noexcept
{
    if (ctx->bits <= 10)
        return small_is_prime(ctx->modulus[0]);
    const uint32_t n = ctx->words;
    memset(scratch, 0, n * sizeof(mp_limb));
    scratch[0] = 2;
    // The base occupies the first n words, so the test gets its work space after it.
    if (!mp_prime_mr_vartime(ctx, scratch, 1, scratch + n))
        return false;
    uint32_t flag;
    uint32_t P = mp_prime_lucas_choose_p(ctx, &flag, 1);
    if (flag || P == 0)
        return false;
    return mp_prime_lucas_strong(P, ctx, scratch) != 0;
}

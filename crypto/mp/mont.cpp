// Montgomery reduction, multiplication and the context operations.
#include "crypto/mp/internal.h"
#include "crypto/runtime/buffer.h"
#include "crypto/runtime/ct.h"

#include <string.h>

// Multiplies and reduces modulo an odd m in Montgomery form, with R = 2^(32 * words). A context
// must be set up first, since the products need its m0inv and the encode step its r2. Values go
// through encode, then products and squares, then decode. Even word counts go through two dispatch
// slots that pick an implementation on first use, while odd counts take the 32-bit path here.
// Callers supply the scratch space, which is overwritten.
void mp_mont_redc32(mp_limb* r, mp_limb* t, const mp_mont_ctx* ctx) noexcept
{
    const mp_limb* m = ctx->modulus;
    uint32_t n = ctx->words;
    mp_limb top = 0;
    for (uint32_t i = 0; i < n; i++) {
        // m0inv is -1/m[0] mod 2^32, so adding u * m makes word i zero. After n rounds the low
        // half is gone, which divides by R.
        mp_limb u = t[i] * ctx->m0inv;
        mp_limb h = t[i + n];
        mp_limb c = mp_addmul_word(t + i, m, n, u);
        uint64_t s = (uint64_t)h + c + top;
        t[i + n] = (mp_limb)s;
        top = (mp_limb)(s >> 32);
    }
    // Keep the high half when it is already below m and nothing carried out.
    mp_limb borrow = mp_sub(r, t + n, m, n);
    // For t below m * R the result is below 2m, so one subtraction is enough. A carry in top means
    // the value exceeds m even though mp_sub borrows: with m = 2^32 - 5, top = 1 and word 3, the
    // difference 8 is right and must be used.
    mp_limb keep = ct_mask_u32(borrow & (top ^ 1));
    mp_ct_select(r, t + n, n, keep);
}

void mp_mont_mul32(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_mont_ctx* ctx,
                   mp_limb* scratch) noexcept
{
    mp_mul_schoolbook(scratch, a, ctx->words, b, ctx->words);
    mp_mont_redc32(r, scratch, ctx);
}

// Even word counts run on 64-bit words: same values, a quarter of the
// multiplications.
void mp_mont_redc(mp_limb* r, mp_limb* t, const mp_mont_ctx* ctx) noexcept
{
    // An odd count leaves a top word without a partner for a 64-bit word. R is the same on both
    // paths, so their results agree.
    if (ctx->words % 2 == 0)
        mp_mont_redc64(r, t, ctx);
    else
        mp_mont_redc32(r, t, ctx);
}

mp_mont_prod_choice mp_mont_prod_choose(const cpu_info* ci) noexcept
{
    // MULX with ADCX and ADOX: on Zen 5 (family 0x1A model 2) a 512-bit
    // product takes 0.75 of mp_mont_mul64's time, 1024-bit 0.56, 2048-bit
    // 0.50; squares 0.74, 0.68 and 0.65 (fastest of many runs). Below 8
    // words the MULX forms run the portable ones.
    if (cpu_has(*ci, CPU_BMI2) && cpu_has(*ci, CPU_ADX))
        return {mp_mont_mul_mulx, mp_mont_sqr_mulx};
    return {mp_mont_mul64, mp_mont_sqr64};
}

namespace {

// Sets both slots at once, so whichever of product or square runs first resolves the other too.
mp_mont_prod_choice prod_resolve_all() noexcept
{
    mp_mont_prod_choice c = mp_mont_prod_choose(cpu_info_get());
    mp_mont_mul64_slot.set(c.mul);
    mp_mont_sqr64_slot.set(c.sqr);
    return c;
}

// Stands in the slot until the first call, then carries out that call with the chosen function, so
// the first caller also gets its product.
void mul64_resolve(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_mont_ctx* ctx,
                   mp_limb* scratch) noexcept
{
    prod_resolve_all().mul(r, a, b, ctx, scratch);
}

void sqr64_resolve(mp_limb* r, const mp_limb* a, const mp_mont_ctx* ctx, mp_limb* scratch) noexcept
{
    prod_resolve_all().sqr(r, a, ctx, scratch);
}

}  // namespace

dispatch_slot<mp_mont_mul_fn> mp_mont_mul64_slot(mul64_resolve);
dispatch_slot<mp_mont_sqr_fn> mp_mont_sqr64_slot(sqr64_resolve);

void mp_mont_mul_impl(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_mont_ctx* ctx,
                      mp_limb* scratch) noexcept
{
    if (ctx->words % 2 == 0)
        mp_mont_mul64_slot.get()(r, a, b, ctx, scratch);
    else
        mp_mont_mul32(r, a, b, ctx, scratch);
}

namespace {

// The set-up for a modulus of `bits` bits; m's value is not read for it.
void mont_set(mp_mont_ctx* ctx, const mp_limb* m, mp_limb* r2, uint32_t words, uint32_t bits,
              bool vartime) noexcept
{
    // Newton's iteration for 1/m0 mod 2^32. An odd m0 is its own inverse mod 8, and each step
    // doubles the correct bits: 3, 6, 12, 24, then 48. For m0 = 3 the first step gives -21, and 3
    // * -21 = -63 is 1 mod 64.
    mp_limb m0 = m[0];
    mp_limb x = (2 - m0 * m0) * m0;
    x *= 2 - m0 * x;
    x *= 2 - m0 * x;
    // Only the pointers are kept, so m and r2 must outlive the context and stay unchanged.
    ctx->modulus = m;
    ctx->r2 = r2;
    // The last step has its sign flipped, giving -1/m0 as the reduction needs.
    ctx->m0inv = (m0 * x - 2) * x;
    ctx->words = words;
    ctx->bits = bits;
    mp_mont_compute_r2(r2, m, words, bits, vartime);
}

bool mont_init(mp_mont_ctx* ctx, const mp_limb* m, mp_limb* r2, uint32_t words,
               bool vartime) noexcept
{
    if (words == 0 || words > MP_MAX_MOD_WORDS)
        return false;
    // Moduli 0 and 1 are refused, and so are even ones, which have no inverse mod 2^32.
    uint32_t bits = mp_bit_length(m, words);
    if (bits <= 1 || (m[0] & 1) == 0)
        return false;
    mont_set(ctx, m, r2, words, bits, vartime);
    return true;
}

}  // namespace

bool mp_mont_init(mp_mont_ctx* ctx, const mp_limb* m, mp_limb* r2, uint32_t words) noexcept
{
    return mont_init(ctx, m, r2, words, false);
}

// The caller vouches for an odd m and for its bit length; only the ranges of words and bits are
// checked.
bool mp_mont_init_bits(mp_mont_ctx* ctx, const mp_limb* m, mp_limb* r2, uint32_t words,
                       uint32_t bits) noexcept
{
    if (words == 0 || words > MP_MAX_MOD_WORDS || bits <= 1 || bits > 32 * words)
        return false;
    mont_set(ctx, m, r2, words, bits, false);
    return true;
}

bool mp_mont_init_vartime(mp_mont_ctx* ctx, const mp_limb* m, mp_limb* r2,
                          uint32_t words) noexcept
{
    return mont_init(ctx, m, r2, words, true);
}

void mp_mont_mul(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_mont_ctx* ctx,
                 mp_limb* scratch) noexcept
{
    mp_mont_mul_impl(r, a, b, ctx, scratch);
}

void mp_mont_mul_inplace(mp_limb* r, const mp_limb* a, const mp_mont_ctx* ctx,
                         mp_limb* scratch) noexcept
{
    mp_mont_mul_impl(r, r, a, ctx, scratch);
}

void mp_mont_sqr(mp_limb* r, const mp_limb* a, const mp_mont_ctx* ctx, mp_limb* scratch) noexcept
{
    if (ctx->words % 2 == 0) {
        mp_mont_sqr64_slot.get()(r, a, ctx, scratch);
        return;
    }
    // The product is built in scratch and r is written afterwards, so r may be a.
    mp_sqr_schoolbook(scratch, a, ctx->words);
    mp_mont_redc32(r, scratch, ctx);
}

void mp_mont_sqr_inplace(mp_limb* r, const mp_mont_ctx* ctx, mp_limb* scratch) noexcept
{
    mp_mont_sqr(r, r, ctx, scratch);
}

// Multiplying by R^2 and dividing by R leaves a * R mod m.
void mp_mont_encode(mp_limb* r, const mp_limb* a, const mp_mont_ctx* ctx,
                    mp_limb* scratch) noexcept
{
    mp_mont_mul_impl(r, a, ctx->r2, ctx, scratch);
}

void mp_mont_encode_inplace(mp_limb* r, const mp_mont_ctx* ctx, mp_limb* scratch) noexcept
{
    mp_mont_mul_impl(r, r, ctx->r2, ctx, scratch);
}

void mp_mont_decode(mp_limb* r, const mp_limb* a, const mp_mont_ctx* ctx,
                    mp_limb* scratch) noexcept
{
    uint32_t n = ctx->words;
    // Reducing a with a zero high half gives a / R. The copy is needed because the reduction
    // destroys its input.
    memcpy(scratch, a, n * sizeof(mp_limb));
    memset(scratch + n, 0, n * sizeof(mp_limb));
    mp_mont_redc(r, scratch, ctx);
}

void mp_mont_decode_inplace(mp_limb* r, const mp_mont_ctx* ctx, mp_limb* scratch) noexcept
{
    mp_mont_decode(r, r, ctx, scratch);
}

void mp_mont_mod_wide(mp_limb* r, const mp_limb* a, uint32_t an, const mp_mont_ctx* ctx) noexcept
{
    uint32_t n = ctx->words;
    mp_limb acc[MP_MAX_MOD_WORDS];
    mp_limb t[2 * MP_MAX_MOD_WORDS + 2];
    memset(acc, 0, n * sizeof(mp_limb));
    // Horner in base R from the top chunk (the partial one) down:
    // acc = chunk + acc * R mod m, as REDC(chunk + acc * R) * R^2 / R.
    uint32_t chunks = (an + n - 1) / n;
    for (uint32_t k = chunks; k-- > 0;) {
        uint32_t lo = k * n;
        // Only the top chunk can be short: 10 words with n = 4 make 3 chunks, the top one 2 words
        // long. With an = 0 the loop is skipped and r becomes 0.
        uint32_t len = an - lo < n ? an - lo : n;
        memcpy(t, a + lo, len * sizeof(mp_limb));
        memset(t + len, 0, (n - len) * sizeof(mp_limb));
        // acc is below m, so chunk + acc * R stays below m * R, as the reduction requires.
        memcpy(t + n, acc, n * sizeof(mp_limb));
        mp_mont_redc(acc, t, ctx);
        // t is free again after the reduction and serves as scratch here.
        mp_mont_mul_impl(acc, acc, ctx->r2, ctx, t);
    }
    memcpy(r, acc, n * sizeof(mp_limb));
    mem_wipe(t, sizeof t);
    mem_wipe(acc, n * sizeof(mp_limb));
}

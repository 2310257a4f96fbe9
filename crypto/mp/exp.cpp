// Portable exponentiation kernels (fixed window for secret exponents, sliding
// window for public ones), the base-2 form and the two dispatch slots.
#include "crypto/mp/internal.h"

#include <string.h>

uint32_t mp_exp_window_bits(uint32_t ebits) noexcept
{
    return ebits >= 240 ? 5 : ebits >= 80 ? 4 : ebits >= 24 ? 3 : 1;
}

namespace {

// acc = acc^2 / R mod m with the 2n-word product area p.
inline void mont_sqr(mp_limb* acc, const mp_mont_ctx* ctx, mp_limb* p) noexcept
{
    mp_mont_sqr(acc, acc, ctx, p);
}

}  // namespace

void mp_mont_exp_generic(mp_limb* r, const mp_limb* base, const mp_limb* e, uint32_t ebits,
                         const mp_mont_ctx* ctx, mp_limb* scratch) noexcept
{
    uint32_t n = ctx->words;
    uint32_t w = n > 8 ? 5 : 4, count = 1u << w;
    mp_limb* table = scratch;
    mp_limb* p = table + count * n;
    mp_limb* g = p + 2 * n + 2;

    mp_limb* t0 = table;
    mp_limb* t1 = table + n;
    mp_mont_decode(t0, ctx->r2, ctx, p);  // R mod m
    mp_mont_mul_impl(t1, base, ctx->r2, ctx, p);
    for (uint32_t i = 2; i < count; i++) {
        mp_limb* ti = table + i * n;
        if (i & 1) {
            mp_mont_mul_impl(ti, ti - n, t1, ctx, p);
        } else {
            mp_mont_sqr(ti, table + (i / 2) * n, ctx, p);
        }
    }

    mp_limb* acc = r;
    if (ebits == 0) {
        memcpy(acc, t0, n * sizeof(mp_limb));
    } else {
        // The top window takes the bits above the last multiple of w.
        uint32_t top = (ebits - 1) % w + 1;
        uint32_t c = ebits - top;
        mp_ct_table_get(acc, table, count, n, mp_get_bits(e, ebits, c, top));
        while (c > 0) {
            c -= w;
            mp_ct_table_get(g, table, count, n, mp_get_bits(e, ebits, c, w));
            for (uint32_t k = 0; k < w; k++)
                mont_sqr(acc, ctx, p);
            mp_mont_mul_impl(acc, acc, g, ctx, p);
        }
    }
    mp_mont_decode(r, acc, ctx, p);
}

void mp_mont_exp_vartime_generic(mp_limb* r, const mp_limb* base, const mp_limb* e,
                                 uint32_t ebits, const mp_mont_ctx* ctx,
                                 mp_limb* scratch) noexcept
{
    uint32_t n = ctx->words;
    uint32_t w = mp_exp_window_bits(ebits);
    mp_limb* table = scratch;
    mp_limb* b2 = scratch + 16 * n;
    mp_limb* p = scratch + 17 * n;

    mp_mont_mul_impl(table, base, ctx->r2, ctx, p);
    if (w > 1) {
        mp_mont_sqr(b2, table, ctx, p);
        for (uint32_t i = 1; i < (1u << (w - 1)); i++)
            mp_mont_mul_impl(table + i * n, table + (i - 1) * n, b2, ctx, p);
    }

    mp_limb* acc = r;
    bool started = false;
    for (uint32_t d = ebits; d > 0;) {
        if (!mp_get_bit(e, d - 1)) {
            if (started)
                mont_sqr(acc, ctx, p);
            d--;
            continue;
        }
        // The window ends on a set bit, so its value is odd.
        uint32_t lo = d > w ? d - w : 0;
        while (!mp_get_bit(e, lo))
            lo++;
        uint32_t v = mp_get_bits(e, ebits, lo, d - lo);
        const mp_limb* entry = table + ((v - 1) / 2) * n;
        if (!started) {
            memcpy(acc, entry, n * sizeof(mp_limb));
            started = true;
        } else {
            for (uint32_t k = lo; k < d; k++)
                mont_sqr(acc, ctx, p);
            mp_mont_mul_impl(acc, acc, entry, ctx, p);
        }
        d = lo;
    }
    if (!started) {
        memset(r, 0, n * sizeof(mp_limb));
        r[0] = 1;
        return;
    }
    mp_mont_decode(r, acc, ctx, p);
}

void mp_mont_exp_base2_impl(mp_limb* r, const mp_limb* e, uint32_t ebits, const mp_mont_ctx* ctx,
                            mp_limb* scratch) noexcept
{
    uint32_t n = ctx->words;
    memset(scratch, 0, n * sizeof(mp_limb));
    scratch[0] = 2;
    if (n == 1)
        mp_mont_exp_generic(r, scratch, e, ebits, ctx, scratch + n);
    else
        mp_mont_exp_slot.get()(r, scratch, e, ebits, ctx, scratch + n);
}

mp_mont_exp_choice mp_mont_exp_choose(const cpu_info* ci) noexcept
{
    // IFMA's 52-bit multiply-adds make eight limb products per instruction
    // with no carries inside a row: several times faster than anything else.
    // The portable kernels (64-bit products at even sizes) beat the 28-bit
    // SSE2 and AVX2 kernels, which stay selectable by hand.
    // Measured on Zen 5 (family 0x1A model 2) against the MULX kernels,
    // fastest of many runs: IFMA takes 0.62 of MULX's time for a 512-bit
    // constant-time exponentiation, 0.44 at 1024 bits, 0.36 at 1536 bits;
    // with RSA's public exponent 65537, 0.85 at 512 bits (equal at 384),
    // 0.56 at 1024, 0.35 at 2048 (the RSA-2048 verification). So IFMA
    // keeps both slots wherever it is present.
    if (cpu_has(*ci, CPU_AVX512F) && cpu_has(*ci, CPU_AVX512IFMA))
        return {mp_mont_exp_ifma, mp_mont_exp_vartime_ifma};
    // Without IFMA, MULX with the two carry chains of ADX: on the same Zen 5
    // the MULX kernels take 0.71 of the portable kernels' time for a 512-bit
    // constant-time exponentiation, 0.68 at 1024 bits, 0.64 at 1536; with
    // the exponent 65537, 0.77 at 512 bits and 0.65 at 2048. At 256 bits
    // they are 0.86 (constant time) and 0.82; below that (under 8 words)
    // the MULX kernels hand over to the portable ones.
    // With AVX2 as well, the products at 16, 24 and 32 words written out and
    // the table read through 256-bit registers: on the same Zen 5 (CPU-time
    // medians of three runs of nine) 0.84 of the MULX kernel's time for a
    // 1024-bit constant-time exponentiation, 0.86 to 0.89 at 1536 bits, 0.90
    // to 0.91 at 2048.
    if (cpu_has(*ci, CPU_BMI2) && cpu_has(*ci, CPU_ADX) && cpu_has(*ci, CPU_AVX2))
        return {mp_mont_exp_mulx_avx2, mp_mont_exp_vartime_mulx};
    if (cpu_has(*ci, CPU_BMI2) && cpu_has(*ci, CPU_ADX))
        return {mp_mont_exp_mulx, mp_mont_exp_vartime_mulx};
    return {mp_mont_exp_generic, mp_mont_exp_vartime_generic};
}

dispatch_slot<mp_mont_exp_fn> mp_mont_exp_slot(mp_mont_exp_resolve);
dispatch_slot<mp_mont_exp_fn> mp_mont_exp_vartime_slot(mp_mont_exp_vartime_resolve);

void mp_mont_exp_resolve_now() noexcept
{
    if (mp_mont_exp_slot.get() != mp_mont_exp_resolve &&
        mp_mont_exp_vartime_slot.get() != mp_mont_exp_vartime_resolve)
        return;
    const cpu_info* ci = cpu_info_get();
    mp_mont_exp_choice c = mp_mont_exp_choose(ci);
    // The 28-bit kernel slots first: an exponentiation kernel seen in its
    // slot already runs on the chosen products.
    mp_mont28_choice k = mp_mont28_choose(ci);
    mp_mont28_mul_slot.set(k.mul);
    mp_mont28_sqr_slot.set(k.sqr);
    mp_mont_exp_slot.set(c.exp);
    mp_mont_exp_vartime_slot.set(c.exp_vartime);
}

void mp_mont_exp_resolve(mp_limb* r, const mp_limb* base, const mp_limb* e, uint32_t ebits,
                         const mp_mont_ctx* ctx, mp_limb* scratch) noexcept
{
    mp_mont_exp_resolve_now();
    mp_mont_exp_slot.get()(r, base, e, ebits, ctx, scratch);
}

void mp_mont_exp_vartime_resolve(mp_limb* r, const mp_limb* base, const mp_limb* e,
                                 uint32_t ebits, const mp_mont_ctx* ctx,
                                 mp_limb* scratch) noexcept
{
    mp_mont_exp_resolve_now();
    mp_mont_exp_vartime_slot.get()(r, base, e, ebits, ctx, scratch);
}

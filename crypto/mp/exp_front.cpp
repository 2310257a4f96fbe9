// Exponentiation front ends: kernel choice, the CRT pair, base 2, the double
// exponentiation and the scratch sizes.
#include "crypto/mp/internal.h"

#include <string.h>

// Routes modular exponentiations to the kernels held in two slots, one for mp_mont_exp and one for
// the vartime calls, and tells callers how much scratch to bring. One-word moduli bypass the slots
// and go to the portable kernels, a rule the size functions repeat. Callers ask a size function
// first, allocate that many words and pass the buffer in. The size functions and the double
// exponentiation resolve the slots before reading them, because both decide by comparing the
// kernel pointer itself.
void mp_mont_exp(mp_limb* r, const mp_limb* base, const mp_limb* e, uint32_t ebits,
                 const mp_mont_ctx* ctx, mp_limb* scratch) noexcept
{
    if (ctx->words <= 1)
        mp_mont_exp_generic(r, base, e, ebits, ctx, scratch);
    else
        mp_mont_exp_slot.get()(r, base, e, ebits, ctx, scratch);
}

// The IFMA kernel reachable through this slot branches on exponent bits, so the exponent must be
// public; secret exponents belong in mp_mont_exp.
void mp_mont_exp_vartime(mp_limb* r, const mp_limb* base, const mp_limb* e, uint32_t ebits,
                         const mp_mont_ctx* ctx, mp_limb* scratch) noexcept
{
    if (ctx->words <= 1)
        mp_mont_exp_vartime_generic(r, base, e, ebits, ctx, scratch);
    else
        mp_mont_exp_vartime_slot.get()(r, base, e, ebits, ctx, scratch);
}

void mp_mont_exp_pair(mp_limb* r1, const mp_limb* b1, const mp_limb* e1, uint32_t e1bits,
                      const mp_mont_ctx* ctx1, mp_limb* r2, const mp_limb* b2, const mp_limb* e2,
                      uint32_t e2bits, const mp_mont_ctx* ctx2, mp_limb* scratch) noexcept
{
    // Balanced pairs (the RSA CRT) run in lockstep on the IFMA kernel.
    if (ctx1->words == ctx2->words && ctx1->words >= 2 && e1bits == e2bits &&
        mp_mont_exp_slot.get() == mp_mont_exp_ifma) {
        // The lockstep kernel takes one bit length and sizes both halves from ctx1, hence the
        // equality tests above. It works on its own stack and leaves scratch untouched.
        mp_mont_exp_pair_ifma(r1, b1, e1, ctx1, r2, b2, e2, ctx2, e1bits);
        return;
    }
    // The two runs share scratch one after the other, so it need only fit the larger. r1 is
    // written before b2 and e2 are read and must not overlap them.
    mp_mont_exp(r1, b1, e1, e1bits, ctx1, scratch);
    mp_mont_exp(r2, b2, e2, e2bits, ctx2, scratch);
}

void mp_mont_exp_base2(mp_limb* r, const mp_limb* e, uint32_t ebits, const mp_mont_ctx* ctx,
                       mp_limb* scratch) noexcept
{
    mp_mont_exp_base2_impl(r, e, ebits, ctx, scratch);
}

namespace {

// One exponent of the double exponentiation: its odd-power table and the
// window being collected.
struct exp2_side {
    const mp_limb* e;
    uint32_t ebits;
    // Window width in bits; the table then holds 2^(w-1) odd powers, which has to stay within the
    // 16 entries reserved per side.
    uint32_t w;
    const mp_limb* table;
    bool pending;
    uint32_t low;    // low end of the pending window
    uint32_t value;  // its bits (odd)
};

}  // namespace

void mp_mont_exp2_vartime_generic(mp_limb* r, const mp_limb* g1, const mp_limb* e1,
                                  uint32_t e1bits, const mp_limb* g2, const mp_limb* e2,
                                  uint32_t e2bits, const mp_mont_ctx* ctx,
                                  mp_limb* scratch) noexcept
{
    uint32_t n = ctx->words;
    // Scratch layout in units of n words: 0 to 15 the table of g1, 16 to 31 that of g2, 32 the
    // square and later the accumulator, from 33 on the product area.
    mp_limb* sq = scratch + 32 * n;
    mp_limb* p = scratch + 33 * n;
    exp2_side side[2] = {{e1, e1bits, mp_exp_window_bits(e1bits), scratch, false, 0, 0},
                         {e2, e2bits, mp_exp_window_bits(e2bits), scratch + 16 * n, false, 0, 0}};
    const mp_limb* g[2] = {g1, g2};
    for (int k = 0; k < 2; k++) {
        mp_limb* t = scratch + 16 * n * k;
        // Multiplying by r2 brings the base into Montgomery form as entry 0.
        mp_mont_mul_impl(t, g[k], ctx->r2, ctx, p);
        if (side[k].w > 1) {
            mp_mont_sqr(sq, t, ctx, p);
            // Entry i is g^(2i+1), each one the previous times g^2: w = 3 gives g, g^3, g^5, g^7.
            for (uint32_t i = 1; i < (1u << (side[k].w - 1)); i++)
                mp_mont_mul_impl(t + i * n, t + (i - 1) * n, sq, ctx, p);
        }
    }

    // Both tables are finished, so the square's slot is free to be reused.
    mp_limb* acc = sq;
    const bool started = mp_exp2_walk(
        side, [&]() noexcept { mp_mont_sqr(acc, acc, ctx, p); },
        [&](const exp2_side& s, bool first) noexcept {
            // Odd values map to consecutive entries: value 5 picks entry 2, which is g^5. The
            // first window is copied, as acc holds nothing to multiply yet.
            const mp_limb* entry = s.table + ((s.value - 1) / 2) * n;
            if (first)
                memcpy(acc, entry, n * sizeof(mp_limb));
            else
                mp_mont_mul_impl(acc, acc, entry, ctx, p);
        });
    // No window was found in either exponent, so the result is 1, already in ordinary form.
    if (!started) {
        memset(r, 0, n * sizeof(mp_limb));
        r[0] = 1;
        return;
    }
    mp_mont_decode(r, acc, ctx, p);
}

void mp_mont_exp2_vartime(mp_limb* r, const mp_limb* g1, const mp_limb* e1, uint32_t e1bits,
                          const mp_limb* g2, const mp_limb* e2, uint32_t e2bits,
                          const mp_mont_ctx* ctx, mp_limb* scratch) noexcept
{
    mp_mont_exp_resolve_now();
    mp_mont_exp_fn* k = mp_mont_exp_vartime_slot.get();
    if (k == mp_mont_exp_vartime_mulx) {
        mp_mont_exp2_vartime_mulx(r, g1, e1, e1bits, g2, e2, e2bits, ctx, scratch);
        return;
    }
    // The IFMA kernel's two exponentiations outrun one joint pass on the
    // 64-bit products.
    const uint32_t n = ctx->words;
    if (k == mp_mont_exp_vartime_ifma && n >= 2) {
        mp_limb* t1 = scratch;
        mp_limb* t2 = t1 + n;
        mp_limb* p = t2 + n;
        // Null scratch is fine here, since this kernel ignores that argument.
        mp_mont_exp_vartime_ifma(t1, g1, e1, e1bits, ctx, nullptr);
        mp_mont_exp_vartime_ifma(t2, g2, e2, e2bits, ctx, nullptr);
        // Both factors are in ordinary form, so this product carries a stray R^-1; the product
        // with r2 below cancels it.
        mp_mont_mul_impl(t1, t1, t2, ctx, p);
        mp_mont_mul_impl(r, t1, ctx->r2, ctx, p);
        return;
    }
    mp_mont_exp2_vartime_generic(r, g1, e1, e1bits, g2, e2, e2bits, ctx, scratch);
}

namespace {

// The scratch words kernel k takes at n words.
uint32_t kernel_scratch_words(mp_mont_exp_fn* k, uint32_t n) noexcept
{
    // One-word moduli run on the portable kernel whatever the slot holds, so n = 1 falls through
    // to the last line and gets 19 + 2 = 21 words.
    if (n >= 2 && (k == mp_mont_exp_mulx || k == mp_mont_exp_mulx_avx2 ||
                   k == mp_mont_exp_vartime_mulx))
        return mp_mont_exp_mulx_scratch_words(n);
    // The 52-bit kernels use no scratch but ask for the 28-bit kernels' size,
    // so that one buffer serves either family.
    if (n >= 2 && (k == mp_mont_exp_sse2 || k == mp_mont_exp_vartime_sse2 ||
                   k == mp_mont_exp_ifma || k == mp_mont_exp_vartime_ifma))
        return 2 * mp_mont28_scratch_unit(mp_mont28_limb_count(n)) + 15;
    // Portable kernel: 16 or 32 table entries, the product area, one entry.
    return n <= 8 ? 19 * n + 2 : 35 * n + 2;
}

// One buffer serves both slots' kernels.
uint32_t exp_scratch_words(const mp_mont_ctx* ctx) noexcept
{
    uint32_t a = kernel_scratch_words(mp_mont_exp_slot.get(), ctx->words);
    uint32_t b = kernel_scratch_words(mp_mont_exp_vartime_slot.get(), ctx->words);
    return a > b ? a : b;
}

}  // namespace

uint32_t mp_mont_exp_scratch_words(const mp_mont_ctx* ctx) noexcept
{
    // Must precede the sizing: a buffer measured for one kernel could be too short for another.
    mp_mont_exp_resolve_now();
    return exp_scratch_words(ctx);
}

uint32_t mp_mont_exp_pair_scratch_words(const mp_mont_ctx* ctx1, const mp_mont_ctx* ctx2) noexcept
{
    mp_mont_exp_resolve_now();
    uint32_t a = exp_scratch_words(ctx1), b = exp_scratch_words(ctx2);
    return a > b ? a : b;
}

uint32_t mp_mont_exp_base2_scratch_words(const mp_mont_ctx* ctx) noexcept
{
    mp_mont_exp_resolve_now();
    return exp_scratch_words(ctx) + ctx->words;
}

// P-256: descriptor, members, variant choice and entries.
#include "crypto/ec/p256/p256_internal.h"

#include "crypto/ec/fixed/fixed_defs_internal.h"

using C = p256_consts;

// Without an equal-point correction in [k]G and [k]P, the last addition of a
// scalar below n must never meet equal points: bit w - 1 of n must be set.
static_assert((C::N[0] >> 4) & 1, "width 5 needs bit 4 of n");
static_assert((C::N[0] >> 6) & 1, "width 7 needs bit 6 of n");

const prime_curve_descriptor p256_descriptor = {
    {C::P, const_cast<mp_limb*>(C::R2), C::M0INV, C::W, 256}, C::A, C::B, C::N, C::W, 256,
    ECP_A_MINUS3};

TARN_FIXED_MULX_PAIR(p256, fx_p256_mul_mulx, fx_p256_sqr_mulx)

// The 64-bit member's point formulas take their small multiples inside the
// product or square that makes the value. The doubling's kernels are forced
// inline: the compiler's size limits for the file otherwise call them.
namespace {
struct p256_pair_adx;
template <>
struct fx_fused<p256_pair_adx> {
    static constexpr bool on = true;
    template <int K>
    [[gnu::always_inline]] static void mul(mp_limb* r, const mp_limb* x, const mp_limb* y) noexcept
    {
        fx_p256_mul_k_mulx<K>(r, x, y);
    }
    template <int K>
    [[gnu::always_inline]] static void sqr(mp_limb* r, const mp_limb* x) noexcept
    {
        fx_p256_sqr_k_mulx<K>(r, x);
    }
    static void mul_sub(mp_limb* r, const mp_limb* x, const mp_limb* y, const mp_limb* z) noexcept
    {
        fx_p256_mul_sub_mulx(r, x, y, z);
    }
    [[gnu::always_inline]] static void sqr_sub2(mp_limb* r, const mp_limb* x, const mp_limb* z) noexcept
    {
        fx_p256_sqr_sub2_mulx(r, x, z);
    }
    [[gnu::always_inline]] static void sqr_diff_sum(mp_limb* d, mp_limb* s, const mp_limb* z,
                                                    const mp_limb* x) noexcept
    {
        fx_p256_sqr_diff_sum_mulx(d, s, z, x);
    }
    [[gnu::always_inline]] static void sqr_sub_sub2(mp_limb* r, mp_limb* w, const mp_limb* x,
                                                    const mp_limb* y, const mp_limb* z) noexcept
    {
        fx_p256_sqr_sub_sub2_mulx(r, w, x, y, z);
    }
    [[gnu::always_inline]] static void sqr_sub2_back(mp_limb* r, mp_limb* w, const mp_limb* x,
                                                     const mp_limb* z) noexcept
    {
        fx_p256_sqr_sub2_back_mulx(r, w, x, z);
    }
    static void select(mp_limb* out, const mp_limb* entries, uint32_t n, uint32_t mag) noexcept
    {
        p256_select_slot.get()(out, entries, n, mag);
    }
};
}  // namespace
TARN_FIXED_CURVE_DEFS(p256, C, p256_descriptor, 7, 608, 663)

void p256_mul_fixed(mp_limb* out, const mp_limb* k, mp_limb* scratch) noexcept
{
    const fixed_curve_ops* o = p256_ops();
    const ecp_field_ctx ctx = p256_ctx(o, scratch + 18 * C::W);
    o->mul_fixed(out, k, p256_base_table, &ctx, scratch);
}

void p256_muladd(mp_limb* out, const mp_limb* u1, const mp_limb* u2, const mp_limb* q) noexcept
{
    const fixed_curve_ops* o = p256_ops();
    mp_limb field_scratch[105];
    const ecp_field_ctx ctx = p256_ctx(o, field_scratch);
    o->muladd(out, u1, p256_base_table, u2, q, &ctx);
}

void p256_select_sse2(mp_limb* out, const mp_limb* entries, uint32_t n, uint32_t mag) noexcept
{
    fx_scalar<C, p256_pair_generic>::select(out, entries, n, mag);
}

p256_select_fn* p256_select_choose(const cpu_info& ci) noexcept
{
    // One 512-bit register per entry wins on the cores the rules name (each
    // measured); elsewhere AVX2 stays.
    if (cpu_has(ci, CPU_AVX512F) && (ci.tier_order & CPU_ORDER_P256_SELECT_512) != 0)
        return p256_select_avx512;
    return cpu_has(ci, CPU_AVX2) ? p256_select_avx2 : p256_select_sse2;
}

namespace {
void p256_select_resolve(mp_limb* out, const mp_limb* entries, uint32_t n, uint32_t mag) noexcept
{
    p256_select_slot.choose_now(p256_select_choose)(out, entries, n, mag);
}
}  // namespace

dispatch_slot<p256_select_fn> p256_select_slot(p256_select_resolve);

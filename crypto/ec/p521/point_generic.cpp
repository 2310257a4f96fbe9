// The portable variant of the P-521 point formulas and scalar multiplications.
#include "crypto/ec/p521/point_internal.h"

namespace {

struct field_generic : p521_detail::form29 {
    static void mul(mp_limb* r, const mp_limb* a, const mp_limb* b, const ecp_field_ctx* ctx) noexcept
    {
        p521_field_mul_generic(r, a, b, ctx);
    }
    static void sqr(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept
    {
        p521_field_sqr_generic(r, a, ctx);
    }
    // out (36 words) = entry index of count, reading every entry; zeros when
    // index >= count. Two entries per step.
    static void lookup(mp_limb* out, const mp_limb* table, uint32_t count, uint32_t index) noexcept
    {
        mp_limb acc[36] = {};
        for (uint32_t i = 0; i < count; i += 2) {
            const mp_limb m0 = ct_mask_eq_u32(i, index), m1 = ct_mask_eq_u32(i + 1, index);
            const mp_limb* e = table + 36 * i;
            for (uint32_t w = 0; w < 36; w++)
                acc[w] |= (e[w] & m0) | (e[36 + w] & m1);
        }
        memcpy(out, acc, sizeof acc);
    }
};

}  // namespace

TARN_P521_DEFINE_VARIANT(generic, field_generic)

// The portable and x86-64 variants of the secp256k1 point formulas and
// scalar multiplications: plain table scans over their field pairs.
#include "crypto/ec/secp256k1/point_internal.h"

namespace {

struct scan_plain {
    // out (16 words) = entry mag - 1 of count affine entries, zeros for mag
    // 0; every entry is read in full.
    static void select(mp_limb* out, const mp_limb* table, uint32_t count, uint32_t mag) noexcept
    {
        mp_limb acc[16] = {};
        for (uint32_t i = 0; i < count; i++) {
            const mp_limb m = ct_mask_eq_u32(i + 1, mag);
            const mp_limb* e = table + 16 * i;
            for (uint32_t w = 0; w < 16; w++)
                acc[w] |= e[w] & m;
        }
        memcpy(out, acc, sizeof acc);
    }
};

struct field_generic : scan_plain {
    static void mul(mp_limb* r, const mp_limb* a, const mp_limb* b, const ecp_field_ctx* ctx) noexcept
    {
        secp256k1_field_mul_generic(r, a, b, ctx);
    }
    static void sqr(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept
    {
        secp256k1_field_sqr_generic(r, a, ctx);
    }
};

struct field_x64 : scan_plain {
    static void mul(mp_limb* r, const mp_limb* a, const mp_limb* b, const ecp_field_ctx* ctx) noexcept
    {
        secp256k1_field_mul_x64(r, a, b, ctx);
    }
    static void sqr(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept
    {
        secp256k1_field_sqr_x64(r, a, ctx);
    }
};

}  // namespace

TARN_SECP256K1_DEFINE_VARIANT(generic, field_generic)
TARN_SECP256K1_DEFINE_VARIANT(x64, field_x64)

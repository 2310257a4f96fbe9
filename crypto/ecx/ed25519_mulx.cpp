// The MULX/ADX back-end row: 64-bit limb multiply and 64-bit add and
// subtract with the same partly reduced results as the 32-bit forms.
#include "crypto/ecx/ed25519_point.h"
#include "crypto/ecx/fe25519_mulx.h"

namespace {

typedef fe25519_u128 u128;

void load4(uint64_t r[4], const fe25519* a) noexcept { memcpy(r, a->v, 32); }
void store4(fe25519* o, const uint64_t r[4]) noexcept { memcpy(o->v, r, 32); }

struct field_mulx {
    static void mul(fe25519* o, const fe25519* a, const fe25519* b, fe25519_scratch*) noexcept
    {
        fe25519_mul_mulx_inline(o, a, b);
    }
    static void sqr(fe25519* o, const fe25519* a, fe25519_scratch*) noexcept
    {
        fe25519_sqr_mulx_inline(o, a);
    }
    static void add(fe25519* o, const fe25519* a, const fe25519* b) noexcept
    {
        uint64_t x[4], y[4];
        load4(x, a);
        load4(y, b);
        u128 c = 0;
        for (int i = 0; i < 4; i++) {
            c += (u128)x[i] + y[i];
            x[i] = (uint64_t)c;
            c >>= 64;
        }
        uint64_t k = (uint64_t)c * 38;
        for (int i = 0; i < 4; i++) {
            c = (u128)x[i] + k;
            x[i] = (uint64_t)c;
            k = (uint64_t)(c >> 64);
        }
        x[0] += k * 38;
        store4(o, x);
    }
    static void sub(fe25519* o, const fe25519* a, const fe25519* b) noexcept
    {
        uint64_t x[4], y[4];
        load4(x, a);
        load4(y, b);
        uint64_t borrow = 0;
        for (int i = 0; i < 4; i++) {
            u128 d = (u128)x[i] - y[i] - borrow;
            x[i] = (uint64_t)d;
            borrow = (uint64_t)(d >> 127);
        }
        uint64_t k = borrow * 38;
        for (int i = 0; i < 4; i++) {
            u128 d = (u128)x[i] - k;
            x[i] = (uint64_t)d;
            k = (uint64_t)(d >> 127);
        }
        x[0] -= k * 38;
        store4(o, x);
    }
    static void neg(fe25519* o, const fe25519* a) noexcept { sub(o, &fe25519_zero, a); }
    static void dbl(fe25519* o, const fe25519* a) noexcept { add(o, a, a); }
    static void select_niels(ed25519_niels* out, const ed25519_niels* window, int32_t index) noexcept
    {
        uint64_t acc[12] = {};
        for (uint32_t j = 0; j < 32; j++) {
            uint64_t mask = ct_mask_eq_u64((uint64_t)(uint32_t)index, j);
            uint64_t e[12];
            memcpy(e, &window[j], sizeof e);
            for (int i = 0; i < 12; i++)
                acc[i] |= e[i] & mask;
        }
        memcpy(out, acc, sizeof acc);
    }
};

}  // namespace

ED25519_DEFINE_ROW(mulx, field_mulx)

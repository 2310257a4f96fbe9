// The MULX/ADX back-end row: 64-bit limb multiply, add, subtract and ladder
// steps with the same partly reduced results as the 32-bit forms.
#include "crypto/ecx/ed25519_point_internal.h"
#include "crypto/ecx/x25519_ladder_internal.h"
#include "crypto/ecx/fe25519_mulx_internal.h"


namespace {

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
        fe25519_add_mulx_inline(o, a, b);
    }
    static void sub(fe25519* o, const fe25519* a, const fe25519* b) noexcept
    {
        fe25519_sub_mulx_inline(o, a, b);
    }
    static void mul121666_add(fe25519* o, const fe25519* a, const fe25519* b) noexcept
    {
        fe25519_mul121666_add_mulx_inline(o, a, b);
    }
    static void neg(fe25519* o, const fe25519* a) noexcept { sub(o, &fe25519_zero, a); }
    static void dbl(fe25519* o, const fe25519* a) noexcept { add(o, a, a); }
    static void select_niels(ed25519_niels* out, const ed25519_niels* window, int32_t index) noexcept
    {
        table_scan::select_sse2(out, window, index);
    }
};

}  // namespace

X25519_DEFINE_LADDER(mulx, field_mulx, fe25519_cswap_mulx_inline)
ED25519_DEFINE_ROW(mulx, field_mulx)

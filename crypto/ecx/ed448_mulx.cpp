// The MULX/ADX Curve448 back-end row: the assembly multiply, the 64-bit
// row's add and subtract, and the 16-octet table scan.
#include "crypto/ecx/ed448_point_internal.h"
#include "crypto/ecx/x448_ladder_internal.h"
#include "crypto/ecx/fe448_mulx_internal.h"

namespace {

struct field_mulx : fe448_words64 {
    static void mul(fe448* o, const fe448* a, const fe448* b, fe448_scratch*) noexcept
    {
        fe448_mul_mulx_inline(o, a, b);
    }
    static void sqr(fe448* o, const fe448* a, fe448_scratch*) noexcept { fe448_sqr_mulx_inline(o, a); }
    static void select_niels(ed448_niels* out, const ed448_niels* window, int32_t index) noexcept
    {
        table_scan::select_sse2<32>(out, window, index);
    }
};

}  // namespace

X448_DEFINE_LADDER(mulx, field_mulx, x448_impl::cswap_words64)
ED448_DEFINE_ROW(mulx, field_mulx)

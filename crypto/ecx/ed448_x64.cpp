// The 64-bit Curve448 back-end row: seven-limb multiply, add and subtract
// inlined into the point code, and the 16-octet table scan.
#include "crypto/ecx/ed448_point_internal.h"
#include "crypto/ecx/x448_ladder_internal.h"
#include "crypto/ecx/fe448_x64_internal.h"

namespace {

struct field_x64 : fe448_words64 {
    static void mul(fe448* o, const fe448* a, const fe448* b, fe448_scratch*) noexcept
    {
        fe448_mul_x64_inline(o, a, b);
    }
    static void sqr(fe448* o, const fe448* a, fe448_scratch*) noexcept { fe448_sqr_x64_inline(o, a); }
    static void select_niels(ed448_niels* out, const ed448_niels* window, int32_t index) noexcept
    {
        table_scan::select_sse2<32>(out, window, index);
    }
};

}  // namespace

X448_DEFINE_LADDER(x64, field_x64, x448_impl::cswap_words64)
ED448_DEFINE_ROW(x64, field_x64)

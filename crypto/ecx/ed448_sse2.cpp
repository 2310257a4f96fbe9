// The SSE2 Curve448 back-end row: two-lane Karatsuba multiply and a
// 16-octet table scan.
#include "crypto/ecx/ed448_point_internal.h"
#include "crypto/ecx/x448_ladder_internal.h"

namespace {

struct field_sse2 : ed448_impl::field_words32 {
    static void mul(fe448* o, const fe448* a, const fe448* b, fe448_scratch* s) noexcept
    {
        fe448_mul_sse2(o, a, b, s);
    }
    static void sqr(fe448* o, const fe448* a, fe448_scratch* s) noexcept
    {
        fe448_sqr_sse2(o, a, s);
    }
    static void select_niels(ed448_niels* out, const ed448_niels* window, int32_t index) noexcept
    {
        table_scan::select_sse2<32>(out, window, index);
    }
};

}  // namespace

X448_DEFINE_LADDER(sse2, field_sse2, x448_impl::cswap_sse2)
ED448_DEFINE_ROW(sse2, field_sse2)

// The SSE2 back-end row: SSE2 multiply and a 16-octet table scan.
#include "crypto/ecx/ed25519_point_internal.h"
#include "crypto/ecx/x25519_ladder_internal.h"

namespace {

// Supplies the products and window scans as the F of the shared templates; add, sub, neg, dbl and
// mul121666_add come from the 32-bit word base.
struct field_sse2 : ed25519_impl::field_words32 {
    static void mul(fe25519* o, const fe25519* a, const fe25519* b, fe25519_scratch* s) noexcept
    {
        fe25519_mul_sse2(o, a, b, s);
    }
    static void sqr(fe25519* o, const fe25519* a, fe25519_scratch* s) noexcept
    {
        fe25519_sqr_sse2(o, a, s);
    }
    // base_mul passes the digit less one: 1 picks entry 0, and a zero digit arrives as -1.
    static void select_niels(ed25519_niels* out, const ed25519_niels* window, int32_t index) noexcept
    {
        table_scan::select_sse2<ed25519_comb_entries>(out, window, index);
    }
    // Scans the window twice, once per digit, where the AVX2 row shares each load.
    static void select_niels_pair(ed25519_niels* out0, ed25519_niels* out1,
                                  const ed25519_niels* window, int32_t index0,
                                  int32_t index1) noexcept
    {
        select_niels(out0, window, index0);
        select_niels(out1, window, index1);
    }
};

}  // namespace

// The suffix must match the row's below, whose table names x25519_ladder_sse2.
X25519_DEFINE_LADDER(sse2, field_sse2, x25519_impl::cswap_sse2)
ED25519_DEFINE_ROW(sse2, field_sse2)

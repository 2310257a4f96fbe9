// The portable SM2 field: product scanning with the Montgomery reduction
// folded into the columns. Since -p^-1 = 1 mod 2^32, the digit of a column
// is its low word, and adding m p 2^(32c) (p = 2^256 - 2^224 - 2^96 + 2^64
// - 1) clears word c, adds m to words c + 2 and c + 8 and takes it from
// words c + 3 and c + 7: no multiplication by p at all.
#include "crypto/ec/sm2/internal.h"

#include "crypto/ec/fixed/fixed_field_internal.h"

#include <string.h>

namespace {

using C = sm2_consts;

// Scratch words: 0-7 a, 8-15 b, 16-23 the digits m0..m7, 24-31 w8..w15.
template <bool Square>
void mont(mp_limb* r, const mp_limb* x, const mp_limb* y, mp_limb* s) noexcept
{
    mp_limb* a = s;
    mp_limb* b = Square ? s : s + 8;
    mp_limb* m = s + 16;
    mp_limb* w = s + 24;
    memcpy(a, x, 8 * sizeof(mp_limb));
    if (!Square)
        memcpy(b, y, 8 * sizeof(mp_limb));
    // A signed column accumulator: digits are subtracted as well as added.
    __int128 acc = 0;
    for (int c = 0; c < 16; c++) {
        const int lo = c > 7 ? c - 7 : 0, hi = c < 7 ? c : 7;
        if constexpr (Square) {
            for (int i = lo; i < c - i && i <= hi; i++) {
                const uint64_t pr = (uint64_t)a[i] * a[c - i];
                acc += pr;
                acc += pr;
            }
            if (c % 2 == 0 && c < 15)
                acc += (uint64_t)a[c / 2] * a[c / 2];
        } else {
            for (int i = lo; i <= hi; i++)
                acc += (uint64_t)a[i] * b[c - i];
        }
        if (c >= 2 && c - 2 < 8)
            acc += m[c - 2];
        if (c >= 8)
            acc += m[c - 8];
        if (c >= 3 && c - 3 < 8)
            acc -= m[c - 3];
        if (c >= 7 && c - 7 < 8)
            acc -= m[c - 7];
        if (c < 8)
            m[c] = (mp_limb)acc;
        else
            w[c - 8] = (mp_limb)acc;
        acc >>= 32;
    }
    // T = w + t 2^256 < 2p: subtract p, add it back when T was below p.
    fx_final<C>(r, w, (mp_limb)acc);
}

}  // namespace

void sm2_field_mul_generic(mp_limb* r, const mp_limb* a, const mp_limb* b,
                           const ecp_field_ctx* ctx) noexcept
{
    mont<false>(r, a, b, ctx->scratch);
}

void sm2_field_sqr_generic(mp_limb* r, const mp_limb* a, const ecp_field_ctx* ctx) noexcept
{
    mont<true>(r, a, a, ctx->scratch);
}

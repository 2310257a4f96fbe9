// R^2 mod m for a Montgomery context: a long division of a power of two by
// the normalised modulus, one quotient word per step.
#include "crypto/mp/internal.h"
#include "crypto/runtime/buffer.h"

#include <string.h>

void mp_mont_compute_r2(mp_limb* r2, const mp_limb* m, uint32_t w, uint32_t B,
                        bool vartime) noexcept
{
    uint32_t c = (B + 31) / 32;
    uint32_t sh = 32 * c - B;
    uint32_t k = 2 * w - c;
    // d (c words), then the remainder area (k + c + 1 words).
    mp_limb work[3 * MP_MAX_MOD_WORDS + 1];
    mp_limb* d = work;
    mp_limb* area = work + c;
    memcpy(d, m, c * sizeof(mp_limb));
    if (sh > 0)
        mp_shl_bits(d, c, sh);
    mp_limb v = c == 1 ? mp_reciprocal_word(d[0]) : mp_reciprocal_3by2(d[c - 1], d[c - 2]);
    auto step = vartime ? [](mp_limb* u, const mp_limb* dd, uint32_t n, mp_limb vv) noexcept {
        mp_div_step_vartime(u, dd, n, vv);
    } : [](mp_limb* u, const mp_limb* dd, uint32_t n, mp_limb vv) noexcept {
        mp_div_step(u, dd, n, vv);
    };

    // 2^(32c) - d is 2^(32c) mod d (d has its top bit set).
    mp_limb* rem = area + k + 1;
    memset(area, 0, (k + c + 1) * sizeof(mp_limb));
    mp_sub(rem, area, d, c);
    for (uint32_t i = 0; i < k; i++) {
        rem--;
        rem[0] = 0;
        step(rem, d, c, v);
    }
    if (sh > 0) {
        rem[c] = mp_shl_bits(rem, c, sh);
        step(rem, d, c, v);
        mp_shr_bits(rem, c, sh);
    }
    memset(r2, 0, w * sizeof(mp_limb));
    memcpy(r2, rem, c * sizeof(mp_limb));
    if (!vartime) {
        mem_wipe(work, (2 * c + k + 1) * sizeof(mp_limb));
        mem_wipe(&v, sizeof v);
    }
}

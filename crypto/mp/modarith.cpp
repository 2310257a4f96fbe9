// Addition, subtraction and negation of residues below m: full carry chains
// and masked corrections.
#include "crypto/mp/internal.h"
#include "crypto/runtime/ct.h"

void mp_mod_add(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_limb* m,
                uint32_t n) noexcept
{
    mp_limb c = mp_add(r, a, b, n);
    // Subtract m when the sum overflowed or is at least m.
    mp_limb mask = ~mp_ct_lt(r, m, n) | ct_mask_u32(c);
    mp_limb borrow = 0;
    for (uint32_t i = 0; i < n; i++) {
        uint64_t t = (uint64_t)r[i] - (m[i] & mask) - borrow;
        r[i] = (mp_limb)t;
        borrow = (mp_limb)(t >> 63);
    }
}

void mp_mod_add_inplace(mp_limb* r, const mp_limb* a, const mp_limb* m, uint32_t n) noexcept
{
    mp_mod_add(r, r, a, m, n);
}

void mp_mod_sub(mp_limb* r, const mp_limb* a, const mp_limb* b, const mp_limb* m,
                uint32_t n) noexcept
{
    mp_limb mask = ct_mask_u32(mp_sub(r, a, b, n));
    uint64_t c = 0;
    for (uint32_t i = 0; i < n; i++) {
        c += (uint64_t)r[i] + (m[i] & mask);
        r[i] = (mp_limb)c;
        c >>= 32;
    }
}

void mp_mod_sub_inplace(mp_limb* r, const mp_limb* a, const mp_limb* m, uint32_t n) noexcept
{
    mp_mod_sub(r, r, a, m, n);
}

void mp_mod_neg(mp_limb* r, const mp_limb* a, const mp_limb* m, uint32_t n) noexcept
{
    // m - a, forced to 0 for a = 0 (which would otherwise give m).
    mp_limb nz = ~mp_ct_is_zero(a, n);
    mp_sub(r, m, a, n);
    for (uint32_t i = 0; i < n; i++)
        r[i] &= nz;
}

void mp_mod_neg_inplace(mp_limb* r, const mp_limb* m, uint32_t n) noexcept
{
    mp_mod_neg(r, r, m, n);
}

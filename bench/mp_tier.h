// The exponentiation kernel that the resolver picks on this processor, for
// the RSA benchmarks' reports.
#pragma once

#include "crypto/mp/internal.h"

inline const char* mp_exp_chosen_tier()
{
    mp_mont_exp_resolve_now();
    mp_mont_exp_fn* e = mp_mont_exp_slot.get();
    if (e == mp_mont_exp_ifma)
        return "ifma";
    if (e == mp_mont_exp_mulx)
        return "mulx";
    if (e == mp_mont_exp_mulx_avx2)
        return "mulx-avx2";
    if (e == mp_mont_exp_sse2)
        return mp_mont28_mul_slot.get() == mp_mont28_mul_avx2 ? "avx2" : "sse2";
    return "portable";
}

// The row of mp_exp_tiers the resolver's slots hold (the first row when none
// matches), so a benchmark that forces another tier can put it back.
inline const mp_exp_tier* mp_exp_chosen_row()
{
    mp_mont_exp_resolve_now();
    for (const mp_exp_tier& t : mp_exp_tiers)
        if (t.exp == mp_mont_exp_slot.get() &&
            (t.exp != mp_mont_exp_sse2 || t.mul28 == mp_mont28_mul_slot.get()))
            return &t;
    return &mp_exp_tiers[0];
}

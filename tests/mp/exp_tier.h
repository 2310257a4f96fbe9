// Forcing one exponentiation tier in the tests of every module that exponentiates.
#pragma once

#include "crypto/mp/internal.h"
#include "tests/support/cpu.h"

namespace mp_test {

// Holds the four exponentiation slots at tier t (resolved first, so no
// resolver overwrites them), then puts back what they held.
struct forced_exp_tier {
    tarn_test::slot_override<mp_mont_exp_fn> exp, vartime;
    tarn_test::slot_override<mp_mont28_fn> mul28, sqr28;
    explicit forced_exp_tier(const mp_exp_tier& t)
        : exp((mp_mont_exp_resolve_now(), mp_mont_exp_slot), t.exp),
          vartime(mp_mont_exp_vartime_slot, t.exp_vartime),
          mul28(mp_mont28_mul_slot, t.mul28),
          sqr28(mp_mont28_sqr_slot, t.sqr28)
    {
    }
};

}  // namespace mp_test

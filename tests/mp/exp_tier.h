// Forcing one exponentiation tier in the tests of every module that exponentiates.
#pragma once

#include "crypto/mp/internal.h"
#include "tests/support/cpu.h"

namespace mp_test {

// Holds the four exponentiation slots, the ones the library's resolver sets
// together, at tier t or at the kernels given, then puts back what they
// held. With all four held no resolver runs meanwhile (it would set all
// four), and what a processor class would choose for them does not reach
// the code under test.
struct forced_exp_tier {
    tarn_test::slot_override<mp_mont_exp_fn> exp, vartime;
    tarn_test::slot_override<mp_mont28_fn> mul28, sqr28;
    explicit forced_exp_tier(const mp_exp_tier& t)
        : forced_exp_tier(t.exp, t.exp_vartime, t.mul28, t.sqr28)
    {
    }
    forced_exp_tier(mp_mont_exp_fn* e, mp_mont_exp_fn* e_vartime, mp_mont28_fn* m28, mp_mont28_fn* s28)
        : exp(mp_mont_exp_slot, e), vartime(mp_mont_exp_vartime_slot, e_vartime),
          mul28(mp_mont28_mul_slot, m28), sqr28(mp_mont28_sqr_slot, s28)
    {
    }
};

}  // namespace mp_test

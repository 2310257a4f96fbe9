// The deliberately leaky case of a forced ADX member: P-256's mixed addition
// with its flag set branches on X2 Z1^2 - X1, which the adx member computes
// with MULX, ADCX and ADOX; with the affine point secret, valgrind must
// report the branch. The member runs whatever valgrind's CPUID says, so the
// program skips only where the host lacks BMI2 or ADX, and fails when it was
// started without the host's features (not through valgrind_launch).
#include "crypto/ec/p256/p256_internal.h"
#include "tests/support/cpu.h"
#include "tests/support/ct.h"
#include "tests/support/ct_tier.h"
#include "tests/support/valgrind_cpu.h"

#include <stdio.h>
#include <string.h>

int main()
{
    using tarn_test::machine_has;
    if (!tarn_test::host_features_known()) {
        fprintf(stderr, "no %s: start the program through valgrind_launch\n",
                tarn_test::host_features_variable);
        return 2;
    }
    if (!machine_has(CPU_BMI2) || !machine_has(CPU_ADX)) {
        printf("the processor lacks BMI2 or ADX\n");
        return tarn_test::ct_skip_code;
    }
    tarn_test::slot_override<const fixed_curve_ops> force(p256_ops_slot, &p256_ops_adx);
    mp_limb three[8] = {3}, pt[24], q[16], one[8], out[24], field_scratch[128];
    static mp_limb scratch[1100];
    p256_mul_fixed(pt, three, scratch);  // [3]G, Jacobian, Montgomery form
    memcpy(q, p256_base_table + 4 * 16, sizeof q);  // 5G, affine, Montgomery form
    const ecp_field_ctx ctx{&p256_descriptor, p256_field_mul_adx, p256_field_sqr_adx, field_scratch};
    p256_field_one(one, &ctx);
    tarn_test::ct_secret(q, sizeof q);
    p256_point_add_mixed_adx(out, pt, q, one, &ctx, scratch, true);
    tarn_test::ct_public(out, sizeof out);
    return 0;
}

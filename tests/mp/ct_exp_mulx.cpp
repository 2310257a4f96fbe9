// The MULX/ADX exponentiation and products under valgrind (which executes
// MULX, ADCX and ADOX): for the constant-time kernel and the products the
// modulus (an RSA prime), its Montgomery constants, the base and the
// exponent are secret, only the word count and the exponent length public;
// for the variable-time kernel the base alone is secret. The sizes take every path: 8 words (the smallest the
// kernel takes), 9 and 14 (an odd word count with R^2 by doublings, one and
// three limbs before the blocks of four), 32, 48 and 64 words (the RSA-2048,
// 3072 and 4096 CRT halves; 64 also the 2048-bit modulus). The AVX2 form
// (its table read and the products written out at 32, 48 and 64 words) runs
// the same sizes and 12 words (its table read's other remainder), 31
// (1024-bit products for an odd word count), and 96 and 128 (the squares
// written out at 3072 and 4096 bits, which the variable-time kernel takes
// too). Each result must be the portable kernel's and products'.
#include "crypto/mp/internal.h"
#include "tests/mp/ct_exp_operands.h"
#include "tests/support/ct.h"
#include "tests/support/ct_tier.h"

#include <initializer_list>

namespace {

bool run(mp_mont_exp_fn* exp, uint32_t n)
{
    static mp_limb m[128], r2[128], base[128], e[128], r[128], scratch[8192];
    mp_mont_ctx ctx;
    if (mp_mont_exp_mulx_scratch_words(n) > 8192 || !ct_exp::secret_operands(m, r2, base, e, &ctx, n))
        return false;
    const uint32_t ebits = ct_exp::exponent_bits(n);
    exp(r, base, e, ebits, &ctx, scratch);
    tarn_test::ct_public(r, n * sizeof(mp_limb));
    bool ok = ct_exp::expect_portable("the constant-time kernel", r, m, base, e, ebits, n);

    // The product slots' MULX forms (even word counts; valgrind's CPUID
    // hides ADX, so the resolved slots would not run them), secret operands
    // and modulus.
    if (n % 2 == 0) {
        mp_mont_mul_mulx(r, base, e, &ctx, scratch);
        mp_mont_sqr_mulx(r, r, &ctx, scratch);
        tarn_test::ct_public(r, n * sizeof(mp_limb));
        // The same on the portable 64-bit products, on public copies.
        mp_limb mc[128], bc[128], ec[128], r2c[128], want[128];
        memcpy(mc, m, n * sizeof(mp_limb));
        memcpy(bc, base, n * sizeof(mp_limb));
        memcpy(ec, e, n * sizeof(mp_limb));
        tarn_test::ct_public(mc, sizeof mc);
        tarn_test::ct_public(bc, sizeof bc);
        tarn_test::ct_public(ec, sizeof ec);
        mp_mont_ctx pctx;
        if (!mp_mont_init(&pctx, mc, r2c, n))
            return false;
        mp_mont_mul64(want, bc, ec, &pctx, scratch);
        mp_mont_sqr64(want, want, &pctx, scratch);
        ok &= tarn_test::ct_expect_same(
            "MULX product and square at " + std::to_string(n) + " words", r, want,
            n * sizeof(mp_limb));
    }

    // Variable time in the exponent (public), not in the base.
    ct_exp::only_base_secret(m, r2, e, &ctx, n);
    mp_mont_exp_vartime_mulx(r, base, e, ebits, &ctx, scratch);
    tarn_test::ct_public(r, n * sizeof(mp_limb));
    ok &= ct_exp::expect_portable("the variable-time kernel", r, m, base, e, ebits, n);
    return ok;
}

struct tier {
    const char* name;
    std::initializer_list<cpu_feature> needs;
    mp_mont_exp_fn* exp;
    std::initializer_list<uint32_t> sizes;
};

const tier tiers[] = {
    {"mulx", {CPU_BMI2, CPU_ADX}, mp_mont_exp_mulx, {8u, 9u, 14u, 32u, 48u, 64u}},
    {"mulx-avx2", {CPU_BMI2, CPU_ADX, CPU_AVX2}, mp_mont_exp_mulx_avx2,
     {8u, 9u, 12u, 14u, 31u, 32u, 48u, 64u, 96u, 128u}},
};

}  // namespace

int main(int argc, char** argv)
{
    mp_mont_exp_resolve_now();
    return tarn_test::ct_run_tier(argc, argv, tiers, [](const tier& t) {
        for (uint32_t n : t.sizes)
            if (!run(t.exp, n))
                return 1;
        return 0;
    });
}

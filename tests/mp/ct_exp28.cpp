// The 28-bit exponentiation under valgrind with the SSE2 or the AVX2
// products, as the command line names: the modulus (an RSA prime), its
// Montgomery constants, the base and the exponent are secret; only the word
// count and the exponent length are public. For the variable-time kernel
// the base alone is secret. Valgrind cannot run AVX-512:
// the IFMA kernel is single-stepped on the processor by trace_mp.cpp. Each
// result must be the portable kernel's.
#include "crypto/mp/internal.h"
#include "tests/mp/ct_exp_operands.h"
#include "tests/support/ct.h"
#include "tests/support/ct_tier.h"

#include <initializer_list>

namespace {

bool run(uint32_t n, mp_mont28_fn* mul, mp_mont28_fn* sqr)
{
    static mp_limb m[512], r2[512], base[512], e[512], r[512], scratch[8192];
    mp_mont_ctx ctx;
    if (!ct_exp::secret_operands(m, r2, base, e, &ctx, n))
        return false;
    mp_mont28_mul_slot.set(mul);
    mp_mont28_sqr_slot.set(sqr);
    const uint32_t ebits = ct_exp::exponent_bits(n);
    mp_mont_exp_sse2(r, base, e, ebits, &ctx, scratch);
    tarn_test::ct_public(r, n * sizeof(mp_limb));
    bool ok = ct_exp::expect_portable("mp_mont_exp_sse2", r, m, base, e, ebits, n);

    // Variable time in the exponent (public), not in the base.
    ct_exp::only_base_secret(m, r2, e, &ctx, n);
    mp_mont_exp_vartime_sse2(r, base, e, ebits, &ctx, scratch);
    tarn_test::ct_public(r, n * sizeof(mp_limb));
    ok &= ct_exp::expect_portable("mp_mont_exp_vartime_sse2", r, m, base, e, ebits, n);
    return ok;
}

struct product_tier {
    const char* name;
    mp_mont28_fn* mul;
    mp_mont28_fn* sqr;
    std::initializer_list<uint32_t> sizes;
    std::initializer_list<cpu_feature> needs;
};

// SSE2 at L = 10 (products only), 37 (dedicated square), 74 and 147 (the
// slots); the AVX2 products where they are used.
const product_tier tiers[] = {
    {"sse2", mp_mont28_mul_sse2, mp_mont28_sqr_sse2_select, {8u, 32u, 64u, 128u}, {CPU_SSE2}},
    {"avx2", mp_mont28_mul_avx2, mp_mont28_mul_avx2, {64u, 128u}, {CPU_AVX2}},
};

}  // namespace

int main(int argc, char** argv)
{
    mp_mont_exp_resolve_now();
    return tarn_test::ct_run_tier(argc, argv, tiers, [](const product_tier& t) {
        for (uint32_t n : t.sizes)
            if (!run(n, t.mul, t.sqr))
                return 1;
        return 0;
    });
}

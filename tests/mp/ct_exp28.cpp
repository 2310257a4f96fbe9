// The 28-bit exponentiation under valgrind with the SSE2 or the AVX2
// products, as the command line names: the modulus (an RSA prime), its
// Montgomery constants, the base and the exponent are secret; only the word
// count and the exponent length are public. For the variable-time kernel
// the base alone is secret. Valgrind cannot run AVX-512:
// the IFMA kernel is single-stepped on the processor by trace_mp.cpp.
#include "crypto/mp/internal.h"
#include "tests/support/ct.h"
#include "tests/support/ct_tier.h"

#include <initializer_list>

#include <stdio.h>
#include <string.h>

namespace {

void fill(mp_limb* a, uint32_t n, uint32_t seed)
{
    for (uint32_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        a[i] = seed ^ (seed << 13);
    }
}

bool run(uint32_t n, mp_mont28_fn* mul, mp_mont28_fn* sqr)
{
    static mp_limb m[512], r2[512], base[512], e[512], r[512], scratch[8192];
    fill(m, n, 100 + n);
    m[0] |= 1;
    m[n - 1] |= 0x80000000;
    mp_mont_ctx ctx;
    // The modulus's validity and length are public (the key size): set up
    // first, then the modulus turns secret and R^2 is made again from it.
    if (!mp_mont_init(&ctx, m, r2, n))
        return false;
    tarn_test::ct_secret(m, n * sizeof(mp_limb));
    tarn_test::ct_secret(&ctx.m0inv, sizeof ctx.m0inv);
    mp_mont_compute_r2(r2, m, n, 32 * n, false);
    fill(base, n, 200 + n);
    fill(e, n, 300 + n);
    tarn_test::ct_secret(base, n * sizeof(mp_limb));
    tarn_test::ct_secret(e, n * sizeof(mp_limb));
    mp_mont28_mul_slot.set(mul);
    mp_mont28_sqr_slot.set(sqr);
    // A few hundred exponent bits cover every path; valgrind is slow.
    const uint32_t ebits = 32 * n < 300 ? 32 * n : 300;
    mp_mont_exp_sse2(r, base, e, ebits, &ctx, scratch);
    tarn_test::ct_public(r, n * sizeof(mp_limb));

    // Variable time in the exponent (public), not in the base.
    tarn_test::ct_public(m, n * sizeof(mp_limb));
    tarn_test::ct_public(&ctx.m0inv, sizeof ctx.m0inv);
    tarn_test::ct_public(r2, n * sizeof(mp_limb));
    tarn_test::ct_public(e, n * sizeof(mp_limb));
    mp_mont_exp_vartime_sse2(r, base, e, ebits, &ctx, scratch);
    tarn_test::ct_public(r, n * sizeof(mp_limb));
    return true;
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

// Operands of the exponentiation programs under valgrind: a seeded odd
// modulus of n words (top bit set, as an RSA prime), its Montgomery
// constants, a base and an exponent, with what each kernel must not leak
// marked secret.
#pragma once

#include "crypto/mp/internal.h"
#include "crypto/mp/mp.h"
#include "tests/support/cpu.h"
#include "tests/support/ct.h"

#include <string.h>

#include <string>
#include <vector>

namespace ct_exp {

inline void fill(mp_limb* a, uint32_t n, uint32_t seed)
{
    for (uint32_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        a[i] = seed ^ (seed << 13);
    }
}

// Makes the operands with the modulus, m0inv, base and exponent secret;
// false when the modulus is refused. The modulus's validity and length are
// public (the key size): it is set up first, then turns secret and R^2 is
// made again from it.
inline bool secret_operands(mp_limb* m, mp_limb* r2, mp_limb* base, mp_limb* e, mp_mont_ctx* ctx,
                            uint32_t n)
{
    fill(m, n, 100 + n);
    m[0] |= 1;
    m[n - 1] |= 0x80000000;
    if (!mp_mont_init(ctx, m, r2, n))
        return false;
    tarn_test::ct_secret(m, n * sizeof(mp_limb));
    tarn_test::ct_secret(&ctx->m0inv, sizeof ctx->m0inv);
    mp_mont_compute_r2(r2, m, n, 32 * n, false);
    fill(base, n, 200 + n);
    fill(e, n, 300 + n);
    tarn_test::ct_secret(base, n * sizeof(mp_limb));
    tarn_test::ct_secret(e, n * sizeof(mp_limb));
    return true;
}

// For the variable-time kernels: everything public but the base.
inline void only_base_secret(const mp_limb* m, const mp_limb* r2, const mp_limb* e,
                             const mp_mont_ctx* ctx, uint32_t n)
{
    tarn_test::ct_public(m, n * sizeof(mp_limb));
    tarn_test::ct_public(&ctx->m0inv, sizeof ctx->m0inv);
    tarn_test::ct_public(r2, n * sizeof(mp_limb));
    tarn_test::ct_public(e, n * sizeof(mp_limb));
}

// A few hundred exponent bits cover every path; valgrind is slow.
inline uint32_t exponent_bits(uint32_t n) { return 32 * n < 300 ? 32 * n : 300; }

// Whether r (n words) is base^e mod m (e of ebits bits) as the portable
// kernel on the portable products computes it from public copies of the
// operands; names `what` and the word count on stderr when it is not.
inline bool expect_portable(const char* what, const mp_limb* r, const mp_limb* m,
                            const mp_limb* base, const mp_limb* e, uint32_t ebits, uint32_t n)
{
    std::vector<mp_limb> mc(m, m + n), bc(base, base + n), ec(e, e + n), r2(n), want(n);
    std::vector<mp_limb> scratch(64 * 1024);
    tarn_test::ct_public(mc.data(), n * sizeof(mp_limb));
    tarn_test::ct_public(bc.data(), n * sizeof(mp_limb));
    tarn_test::ct_public(ec.data(), n * sizeof(mp_limb));
    mp_mont_ctx ctx;
    if (!mp_mont_init(&ctx, mc.data(), r2.data(), n))
        return false;
    tarn_test::slot_override mul(mp_mont_mul64_slot, mp_mont_mul64);
    tarn_test::slot_override sqr(mp_mont_sqr64_slot, mp_mont_sqr64);
    mp_mont_exp_generic(want.data(), bc.data(), ec.data(), ebits, &ctx, scratch.data());
    return tarn_test::ct_expect_same(std::string(what) + " at " + std::to_string(n) + " words", r,
                                     want.data(), n * sizeof(mp_limb));
}

}  // namespace ct_exp

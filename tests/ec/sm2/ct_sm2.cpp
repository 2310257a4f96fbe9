// SM2 under valgrind: the scalar and the blinding factor of [k]G and [k]P
// are secret in every member, through the field and point routines beneath
// them and the affine conversion after them. G, P and the table are public.
// [k]P must be the same blinded or not, and every result the portable
// member's.
#include "crypto/ec/prime/ecp.h"
#include "crypto/ec/sm2/internal.h"
#include "tests/support/cpu.h"
#include "tests/support/ct.h"

#include <cstdio>
#include <stdlib.h>

#include <vector>

namespace {

void fill(mp_limb* a, uint32_t n, uint32_t seed)
{
    for (uint32_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        a[i] = seed ^ (seed << 13);
    }
}

const mp_limb g_xy[16] = {0x334c74c7, 0x715a4589, 0xf2660be1, 0x8fe30bbf, 0x6a39c994, 0x5f990446,
                          0x1f198119, 0x32c4ae2c, 0x2139f0a0, 0x02df32e5, 0xc62a4740, 0xd0a9877c,
                          0x6b692153, 0x59bdcee3, 0xf4f6779c, 0xbc3736a2};

// The conversion's answer (infinity or not) is public.
bool to_affine(mp_limb* xy, const mp_limb* pt, mp_limb* scratch)
{
    bool ok = sm2_point_to_affine(xy, pt, scratch);
    tarn_test::ct_public(&ok, sizeof ok);
    return ok;
}

int run(const char* name, const fixed_curve_ops* ops, const mp_limb* table,
        tarn_test::ct_outputs& rec)
{
    sm2_ops_slot.set(ops);
    std::vector<mp_limb> scratch_words(sm2_scratch_words());
    mp_limb* scratch = scratch_words.data();
    mp_limb k[8], blind[8], r[24], xy[16], p3[16], kp[16];
    // A public point: [3]G.
    const mp_limb three[8] = {3};
    sm2_mul_fixed(r, three, table, scratch);
    if (!to_affine(p3, r, scratch))
        return 1;
    rec.add("[3]G", p3, sizeof p3);
    fill(k, 8, 7);
    k[7] &= 0x7fffffff;  // below n
    fill(blind, 8, 9);
    blind[7] &= 0x7fffffff;  // below p
    tarn_test::ct_secret(k, sizeof k);
    tarn_test::ct_secret(blind, sizeof blind);
    int finite = 0;
    sm2_mul_fixed(r, k, table, scratch);
    finite += to_affine(xy, r, scratch);
    rec.add("[k]G", xy, sizeof xy);
    sm2_mul_var(r, k, p3, blind, scratch);
    finite += to_affine(kp, r, scratch);
    rec.add("[k]P, blinded", kp, sizeof kp);
    sm2_mul_var(r, k, p3, nullptr, scratch);
    finite += to_affine(xy, r, scratch);
    int bad = !tarn_test::ct_expect_same(std::string(name) + ": [k]P blinded and not", xy, kp,
                                         sizeof xy);
    tarn_test::ct_public(xy, sizeof xy);
    if (finite != 3) {
        std::fprintf(stderr, "%s: %d of 3 results finite\n", name, finite);
        bad++;
    }
    return bad;
}

}  // namespace

int main()
{
    static mp_limb table[43 * 32 * 16];
    mp_limb* build = (mp_limb*)malloc(ecp_fixed_table_scratch_words(&sm2_curve) * sizeof(mp_limb));
    if (!build)
        return 1;
    ecp_fixed_table_build(table, g_xy, &sm2_curve, build);
    free(build);
    tarn_test::ct_outputs portable, sse2, adx;
    int fails = run("generic", &sm2_ops_generic, table, portable);
    if (tarn_test::machine_has(CPU_SSE2)) {
        fails += run("sse2", &sm2_ops_sse2, table, sse2);
        fails += sse2.differences(portable, "sse2");
    }
    if (tarn_test::machine_has(CPU_BMI2) && tarn_test::machine_has(CPU_ADX)) {
        fails += run("adx", &sm2_ops_adx, table, adx);
        fails += adx.differences(portable, "adx");
    }
    return fails == 0 ? 0 : 1;
}

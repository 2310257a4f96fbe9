// [k]G and [k]P of P-224, P-256 and P-384 under valgrind, with the scalar and the
// blinding value marked secret, in every member, each followed by the
// to-affine conversion. The input point is public. Then P-256's table
// selection forms with the wanted entry secret. [k]P must be the same
// blinded or not, every member's results the portable member's, and each
// selection the wanted entry.
#include "crypto/ec/p224/p224_internal.h"
#include "crypto/ec/p256/p256_internal.h"
#include "crypto/ec/p384/p384_internal.h"
#include "tests/support/cpu.h"
#include "tests/support/ct.h"

#include <string.h>

#include <string>

namespace {

void fill(mp_limb* a, uint32_t n, uint32_t seed)
{
    for (uint32_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        a[i] = seed ^ (seed << 13);
    }
}

struct curve {
    const char* name;
    uint32_t W;
    dispatch_slot<const fixed_curve_ops>* slot;
    const fixed_curve_ops* members[3];
    bool runs[3];
    void (*mul_fixed)(mp_limb*, const mp_limb*, mp_limb*) noexcept;
    void (*mul_var)(mp_limb*, const mp_limb*, const mp_limb*, const mp_limb*, mp_limb*) noexcept;
    bool (*to_affine)(mp_limb*, const mp_limb*, mp_limb*) noexcept;
};

// The conversion answers whether the point is at infinity, so it branches
// on Z being zero; Z is declassified for that answer, X and Y stay secret.
bool to_affine(const curve& c, mp_limb* affine, mp_limb* out, mp_limb* scratch)
{
    tarn_test::ct_public(out + 2 * c.W, c.W * sizeof(mp_limb));
    bool ok = c.to_affine(affine, out, scratch);
    tarn_test::ct_public(&ok, sizeof ok);
    return ok;
}

// P-224 reads its table from the caller; any public words serve for timing.
mp_limb p224_table[38 * 32 * 14];
void p224_mul_fixed_any_table(mp_limb* out, const mp_limb* k, mp_limb* scratch) noexcept
{
    p224_mul_fixed(out, k, p224_table, scratch);
}

int run(const curve& c)
{
    const uint32_t W = c.W;
    mp_limb k[12], lambda[12], point[24], out[36], affine[24], blinded[24], scratch[1100] = {};
    int finite = 0, bad = 0;
    const char* const members[] = {"generic", "sse2", "adx"};
    tarn_test::ct_outputs portable;
    for (int m = 0; m < 3; m++) {
        if (!c.runs[m])
            continue;
        tarn_test::slot_override<const fixed_curve_ops> force(*c.slot, c.members[m]);
        const std::string name = std::string(c.name) + " " + members[m];
        tarn_test::ct_outputs got;
        // A public point: [3]G (P-256, P-384).
        mp_limb three[12] = {3};
        c.mul_fixed(out, three, scratch);
        if (!c.to_affine(point, out, scratch))
            fill(point, 2 * W, 3);  // P-224's made-up table: any public point serves
        got.add("P", point, 2 * W * sizeof(mp_limb));
        fill(k, W, 11);
        k[W - 1] &= 0x7FFFFFFFu;  // below n
        fill(lambda, W, 21);
        lambda[W - 1] &= 0x7FFFFFFFu;  // below p, nonzero
        tarn_test::ct_secret(k, sizeof k);
        tarn_test::ct_secret(lambda, sizeof lambda);
        c.mul_fixed(out, k, scratch);
        finite += to_affine(c, affine, out, scratch);
        got.add("[k]G", affine, 2 * W * sizeof(mp_limb));
        c.mul_var(out, k, point, lambda, scratch);
        finite += to_affine(c, affine, out, scratch);
        got.add("[k]P, blinded", affine, 2 * W * sizeof(mp_limb));
        memcpy(blinded, affine, sizeof blinded);
        c.mul_var(out, k, point, nullptr, scratch);
        finite += to_affine(c, affine, out, scratch);
        bad += !tarn_test::ct_expect_same(name + ": [k]P blinded and not", affine, blinded,
                                          2 * W * sizeof(mp_limb));
        if (m == 0)
            portable = got;
        else
            bad += got.differences(portable, name.c_str());
        tarn_test::ct_public(k, sizeof k);
        tarn_test::ct_public(lambda, sizeof lambda);
        tarn_test::ct_public(scratch, sizeof scratch);
    }
    return finite > 0 && bad == 0 ? 0 : 1;
}

int p256_select_forms()
{
    static mp_limb table[64 * 16];
    mp_limb out[16];
    fill(table, 64 * 16, 5);
    uint32_t mag = 37;
    tarn_test::ct_secret(&mag, sizeof mag);
    int bad = 0;
    p256_select_sse2(out, table, 64, mag);
    bad += !tarn_test::ct_expect_same("p256_select_sse2", out, table + 36 * 16, sizeof out);
    if (tarn_test::machine_has(CPU_AVX2)) {
        p256_select_avx2(out, table, 64, mag);
        bad += !tarn_test::ct_expect_same("p256_select_avx2", out, table + 36 * 16, sizeof out);
    }
    // Valgrind runs no AVX-512: under it machine_has says no, and the form
    // is single-stepped on the processor by trace_ec.cpp.
    if (tarn_test::machine_has(CPU_AVX512F)) {
        p256_select_avx512(out, table, 64, mag);
        bad += !tarn_test::ct_expect_same("p256_select_avx512", out, table + 36 * 16, sizeof out);
    }
    return bad;
}

}  // namespace

int main()
{
    fill(p224_table, 38 * 32 * 14, 99);
    using tarn_test::machine_has;
    const bool adx = machine_has(CPU_BMI2) && machine_has(CPU_ADX);
    const curve p256 = {"P-256", 8, &p256_ops_slot,
                        {&p256_ops_generic, &p256_ops_sse2, &p256_ops_adx},
                        {true, machine_has(CPU_SSE2), adx}, p256_mul_fixed, p256_mul_var,
                        p256_point_to_affine};
    const curve p384 = {"P-384", 12, &p384_ops_slot,
                        {&p384_ops_generic, &p384_ops_sse2, &p384_ops_adx},
                        {true, machine_has(CPU_SSE2), adx}, p384_mul_fixed, p384_mul_var,
                        p384_point_to_affine};
    const curve p224 = {"P-224", 7, &p224_ops_slot, {&p224_ops_generic, &p224_ops_sse2, &p224_ops_adx},
                        {true, machine_has(CPU_SSE2), adx}, p224_mul_fixed_any_table, p224_mul_var,
                        p224_point_to_affine};
    int bad = p256_select_forms();
    return run(p224) | run(p256) | run(p384) | (bad != 0);
}

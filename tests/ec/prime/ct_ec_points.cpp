// The point formulas under valgrind: coordinates marked secret. Curve
// set-up and the curve itself are public. Every field table with every
// formula size must give the portable field's generic formulas' results.
#include "crypto/ec/prime/ecp.h"
#include "crypto/ec/prime/internal.h"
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

using double_fn = decltype(ecp_double_generic);
using mixed_fn = decltype(ecp_add_mixed_generic);

// Runs the constant-time routines on secret coordinates below p.
int run(const prime_curve_descriptor& curve, double_fn* dbl, mixed_fn* mixed,
        tarn_test::ct_outputs& rec)
{
    const uint32_t n = curve.mont.words;
    mp_limb scratch[80 * ECP_MAX_WORDS], field_scratch[ECP_FIELD_SCRATCH_MAX];
    mp_limb pt[3 * ECP_MAX_WORDS], q[2 * ECP_MAX_WORDS], out[3 * ECP_MAX_WORDS];
    mp_limb one[ECP_MAX_WORDS], t[ECP_MAX_WORDS];
    ecp_field_ctx ctx;
    ecp_field_ctx_init(&ctx, &curve, field_scratch);
    ctx.mul(one, curve.mont.r2, ecp_plain_one, &ctx);
    fill(pt, 3 * n, 5);
    fill(q, 2 * n, 6);
    // Reduce the made-up coordinates below p (Montgomery product by R^2).
    for (uint32_t k = 0; k < 3; k++)
        ctx.mul(pt + k * n, pt + k * n, curve.mont.r2, &ctx);
    for (uint32_t k = 0; k < 2; k++)
        ctx.mul(q + k * n, q + k * n, curve.mont.r2, &ctx);
    tarn_test::ct_secret(pt, sizeof pt);
    tarn_test::ct_secret(q, sizeof q);
    ecp_curve_rhs(out, pt, &ctx, t);
    rec.add("x^3 + a x + b", out, n * sizeof(mp_limb));
    dbl(out, pt, &ctx, scratch);
    rec.add("doubling", out, 3 * n * sizeof(mp_limb));
    uint32_t mask = mixed(out, out, q, one, &ctx, scratch, false);
    tarn_test::ct_public(&mask, sizeof mask);
    tarn_test::ct_public(out, sizeof out);
    rec.add("mixed addition", out, 3 * n * sizeof(mp_limb));
    rec.add("mixed addition's mask", &mask, sizeof mask);
    // The conversion branches on whether Z is invertible, which is public
    // (only the point at infinity fails); the inversion itself is checked
    // with the multi-precision module. X and Y stay secret.
    tarn_test::ct_public(pt + 2 * n, n * sizeof(mp_limb));
    bool ok = ecp_point_to_affine(out, pt, &curve, scratch);
    tarn_test::ct_public(out, sizeof out);
    rec.add("affine", out, 2 * n * sizeof(mp_limb));
    tarn_test::ct_public(pt, sizeof pt);
    return ok ? 0 : 1;
}

}  // namespace

int main()
{
    // Made-up curves of each a-kind on per-size (8, 12) and generic (9) fields.
    int rc = 0;
    for (uint32_t n : {8u, 9u, 12u}) {
        for (uint32_t kind = 0; kind < 3; kind++) {
            mp_limb p[ECP_MAX_WORDS] = {}, a[ECP_MAX_WORDS] = {}, b[ECP_MAX_WORDS] = {},
                    order[ECP_MAX_WORDS] = {};
            mp_limb buffer[3 * ECP_MAX_WORDS];
            fill(p, n, 11 + n);
            p[0] |= 1;
            p[n - 1] |= 0x80000000u;
            memcpy(order, p, sizeof p);
            fill(b, n, 3);
            b[n - 1] &= 0x7FFFFFFFu;
            memcpy(a, p, sizeof a);
            if (kind == ECP_A_ZERO)
                memset(a, 0, sizeof a);
            else if (kind == ECP_A_MINUS3)
                mp_sub_word(a, n, 3);
            else
                mp_sub_word(a, n, 5);
            prime_curve_descriptor curve;
            if (!ecp_curve_setup(&curve, p, a, b, n, order, n, buffer) || curve.a_kind != kind)
                return 2;
            double_fn* dbl = n == 8 ? ecp_double_8w : n == 12 ? ecp_double_12w : ecp_double_generic;
            mixed_fn* mixed = n == 8 ? ecp_add_mixed_8w : n == 12 ? ecp_add_mixed_12w : ecp_add_mixed_generic;
            const std::string name = std::to_string(n) + " words, a kind " + std::to_string(kind);
            tarn_test::ct_outputs portable;
            {
                tarn_test::slot_override<fp_get_size_table_fn> force(fp_get_size_table_slot,
                                                                     fp_get_size_table_plain);
                rc |= run(curve, ecp_double_generic, ecp_add_mixed_generic, portable);
            }
            for (auto getter : {fp_get_size_table_sse2, fp_get_size_table_plain}) {
                const char* field =
                    getter == fp_get_size_table_sse2 ? ", SSE2 field" : ", plain field";
                tarn_test::slot_override<fp_get_size_table_fn> force(fp_get_size_table_slot, getter);
                tarn_test::ct_outputs sized, generic;
                rc |= run(curve, dbl, mixed, sized);
                rc |= sized.differences(portable, (name + field + ", sized formulas").c_str()) != 0;
                rc |= run(curve, ecp_double_generic, ecp_add_mixed_generic, generic);
                rc |= generic.differences(portable, (name + field).c_str()) != 0;
            }
        }
    }
    return rc;
}

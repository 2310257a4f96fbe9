// B-233 slots 5 and 6 (and slot 3 on their results) under valgrind with the
// scalar and the randomiser marked secret, on the tier the command line
// names. Valgrind runs the portable, SSE4.1 and AVX tiers; it has no 256-bit
// VPCLMULQDQ (the AVX2 tier's paired products) nor AVX-512, so those two
// tiers' tests are skipped here and traced on the processor by
// tests/ec/trace_ec.cpp. Only the converted point is published. [k]G from
// the table and as [k]P, randomised or not, must agree, and equal the
// generic tier's (run on the same values left public).
#include "tests/ec/b233/b233_util.h"
#include "tests/support/ct.h"
#include "tests/support/ct_tier.h"

#include <string.h>

#include <vector>

namespace {

// [k]G three ways on the table's tier; with `secret` the scalar and the
// randomiser are marked secret. The first result goes to rec, the others
// must equal it.
int run_on(const binary_curve_ops* ops, bool secret, tarn_test::ct_outputs& rec)
{
    b233_test::force_tier f(ops);
    std::vector<uint32_t> scratch(b233_scratch_words() + 1);
    uint32_t k[8] = {0x89abcdefu, 0x01234567u, 0xdeadbeefu, 0x5555aaaau,
                     7,           9,           0xffff0000u, 0x000000ffu};
    uint32_t z[8] = {0x13572468u, 0x2468aceu, 5, 6, 7, 8, 9, 10};
    if (secret) {
        tarn_test::ct_secret(k, sizeof k);
        tarn_test::ct_secret(z, sizeof z);
    }
    uint32_t proj[24], aff[16], first[16];
    int bad = 0;
    auto publish = [&](bool finite) {
        tarn_test::ct_public(&finite, sizeof finite);
        tarn_test::ct_public(aff, sizeof aff);
        bad += finite && b233_point_on_curve(aff) ? 0 : 1;
    };
    b233_mul_var(proj, k, b233_base_point, z, scratch.data());
    publish(b233_point_to_affine(aff, proj, scratch.data()));
    rec.add("[k]G as [k]P, randomised", aff, sizeof aff);
    memcpy(first, aff, sizeof first);
    b233_mul_var(proj, k, b233_base_point, nullptr, scratch.data());
    publish(b233_point_to_affine(aff, proj, scratch.data()));
    bad += !tarn_test::ct_expect_same("[k]G as [k]P", aff, first, sizeof aff);
    b233_mul_fixed(proj, k, scratch.data());
    publish(b233_point_to_affine(aff, proj, scratch.data()));
    bad += !tarn_test::ct_expect_same("[k]G from the table", aff, first, sizeof aff);
    return bad;
}

int run(const b233_test::table_row& t)
{
    tarn_test::ct_outputs got, portable;
    int bad = run_on(t.ops, true, got);
    if (t.ops != &b233_ops_generic) {
        bad += run_on(&b233_ops_generic, false, portable);
        bad += got.differences(portable, t.name);
    }
    return bad;
}

}  // namespace

int main(int argc, char** argv)
{
    return tarn_test::ct_run_tier(argc, argv, b233_test::all_tables, run);
}

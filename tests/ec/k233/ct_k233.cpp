// The K-233 fixed-base multiplication, the subgroup-point multiplication
// and slot 5 on a subgroup point, on the points of order 2 and 4 (the
// ladder) and on points of order 2n and 4n (the any-point method), with and
// without a randomiser, under valgrind, the scalar and the randomiser marked
// secret, on the carry-less tier the command line names (valgrind hides
// VPCLMULQDQ and AVX-512, so those tiers' tests are skipped). The points and
// the tables are public; only the converted results are published. [k]G
// as [k]P and through the subgroup multiplication must agree, each [k]P be
// the same with and without the randomiser, and every
// result the generic tier's (run on the same values left public).
#include "crypto/ec/k233/internal.h"
#include "tests/support/cpu.h"
#include "tests/support/ct.h"
#include "tests/support/ct_tier.h"

#include <initializer_list>
#include <string.h>

#include <string>
#include <vector>

namespace {

struct ct_tier {
    const char* name;
    const binary_curve_ops* ops;
    void (*mul_subgroup)(uint8_t*, uint8_t*, const uint32_t*, const uint32_t*, const uint32_t*,
                         uint32_t*) noexcept;
    std::initializer_list<cpu_feature> needs;
};

const ct_tier ct_tiers[] = {
    {"sse41", &k233_ops_sse41, k233_mul_subgroup_sse41, {CPU_SSE41, CPU_PCLMUL}},
    {"avx", &k233_ops_avx, k233_mul_subgroup_avx, {CPU_AVX, CPU_PCLMUL}},
    {"avx2", &k233_ops_avx2, k233_mul_subgroup_avx2, {CPU_AVX2, CPU_PCLMUL, CPU_VPCLMUL}},
    {"avx512", &k233_ops_avx512, k233_mul_subgroup_avx512,
     {CPU_AVX512F, CPU_AVX512VL, CPU_PCLMUL, CPU_VPCLMUL}},
};

const uint32_t run_k[8] = {0x89abcdefu, 0x01234567u, 0xdeadbeefu, 0x5555aaaau,
                           7,           9,           0xffff0000u, 0x00ff00ffu};
const uint32_t run_z[8] = {0x13572468u, 0x2468aceu, 5, 6, 7, 8, 9, 10};

// [k]G on the generic tier, k public.
void portable_kg(tarn_test::ct_outputs& rec)
{
    std::vector<uint32_t> scratch(k233_ops_generic.scratch_words());
    uint32_t proj[24], aff[16];
    k233_ops_generic.mul_fixed(proj, run_k, scratch.data());
    (void)k233_ops_generic.point_to_affine(aff, proj, scratch.data());
    rec.add("[k]G", aff, sizeof aff);
    k233_ops_generic.mul_var(proj, run_k, k233_base_point, run_z, scratch.data());
    (void)k233_ops_generic.point_to_affine(aff, proj, scratch.data());
    rec.add("[k]G as [k]P", aff, sizeof aff);
}

int run(const ct_tier& t, tarn_test::ct_outputs& rec)
{
    uint32_t k[8], z[8];
    memcpy(k, run_k, sizeof k);
    memcpy(z, run_z, sizeof z);
    tarn_test::ct_secret(k, sizeof k);
    tarn_test::ct_secret(z, sizeof z);
    uint32_t scratch[99], proj[24], aff[16];
    int bad = 0;
    auto publish = [&](bool finite) {
        tarn_test::ct_public(&finite, sizeof finite);
        tarn_test::ct_public(aff, sizeof aff);
        bad += finite && t.ops->point_on_curve(aff) ? 0 : 1;
    };
    t.ops->mul_fixed(proj, k, scratch);
    publish(t.ops->point_to_affine(aff, proj, scratch));
    rec.add("[k]G", aff, sizeof aff);

    alignas(16) uint8_t zw[64], xt[64];
    t.mul_subgroup(zw, xt, k, k233_base_point, z, scratch);
    // Z, W, X, T by halves: the point (X, W + X^2 + T, Z) has the same x.
    uint32_t zz[8], xx[8];
    memcpy(zz, zw, 16);
    memcpy(zz + 4, zw + 32, 16);
    memcpy(xx, xt, 16);
    memcpy(xx + 4, xt + 32, 16);
    uint32_t p[24] = {};
    memcpy(p, xx, 32);
    memcpy(p + 16, zz, 32);
    (void)t.ops->point_to_affine(aff, p, scratch);
    tarn_test::ct_public(aff, sizeof aff);
    bad += aff[0] | aff[1] ? 0 : 1;
    uint32_t subgroup_x[8];
    memcpy(subgroup_x, aff, sizeof subgroup_x);

    t.ops->mul_var(proj, k, k233_base_point, z, scratch);
    publish(t.ops->point_to_affine(aff, proj, scratch));
    rec.add("[k]G as [k]P", aff, sizeof aff);
    bad += !tarn_test::ct_expect_same("x of [k]G by the subgroup multiplication", subgroup_x, aff,
                                      sizeof subgroup_x);

    // The ladder of slot 5 for a point of order 4.
    const uint32_t order4[16] = {1};
    t.ops->mul_var(proj, k, order4, z, scratch);
    tarn_test::ct_public(proj, sizeof proj);
    bad += proj[0] <= 1 ? 0 : 1;
    return bad;
}

// Slot 5 on every path it picks by the public point, with and without a
// blinding element: a subgroup point other than G (the subgroup path), the
// points of order 2 and 4 (the ladder) and points of order 2n and 4n (the
// any-point method). The results go through slot 3
// before they are published.
int run_slot5_paths(const binary_curve_ops* ops, bool secret, tarn_test::ct_outputs& rec)
{
    uint32_t k[8] = {0x2468ace1u, 0x13579bdfu, 0xcafef00du, 0x0badc0deu,
                     0x77777777u, 0x31415926u, 0x27182818u, 0x000000ffu};
    uint32_t z[8] = {0x0f1e2d3cu, 0x4b5a6978u, 0x8796a5b4u, 1, 2, 3, 4, 0x100};
    std::vector<uint32_t> scratch_words(ops->scratch_words());
    uint32_t* scratch = scratch_words.data();
    uint32_t proj[24], aff[16], unblinded[16];
    uint32_t sub[16];
    const uint32_t g_scalar[8] = {12345};
    ops->mul_fixed(proj, g_scalar, scratch);
    (void)ops->point_to_affine(sub, proj, scratch);
    // The first points of x = 2, 3, ... outside the subgroup: one of order
    // 2n (trace of x 0) and one of order 4n.
    uint32_t outside[2][16];
    int found[2] = {};
    for (uint32_t x = 2; found[0] + found[1] < 2; x++) {
        const uint32_t xw[8] = {x};
        const uint32_t trace = x & 1;  // bit 159 is clear
        if (!found[trace] && ops->point_decompress(outside[trace], xw, 0) &&
            !ops->point_check_subgroup(outside[trace]))
            found[trace] = 1;
    }
    if (secret) {
        tarn_test::ct_secret(k, sizeof k);
        tarn_test::ct_secret(z, sizeof z);
    }
    const uint32_t order2[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
    const uint32_t order4a[16] = {1};
    const uint32_t order4b[16] = {1, 0, 0, 0, 0, 0, 0, 0, 1};
    int bad = 0;
    const char* const names[] = {"subgroup point", "point of order 2", "point of order 4",
                                 "other point of order 4", "point of order 2n",
                                 "point of order 4n"};
    int i = 0;
    for (const uint32_t* p : {static_cast<const uint32_t*>(sub), order2, order4a, order4b,
                              static_cast<const uint32_t*>(outside[0]),
                              static_cast<const uint32_t*>(outside[1])}) {
        const std::string name = std::string("[k]P for a ") + names[i++];
        for (const uint32_t* blind : {static_cast<const uint32_t*>(nullptr),
                                      static_cast<const uint32_t*>(z)}) {
            ops->mul_var(proj, k, p, blind, scratch);
            bool finite = ops->point_to_affine(aff, proj, scratch);
            tarn_test::ct_public(&finite, sizeof finite);
            tarn_test::ct_public(aff, sizeof aff);
            bad += !finite || ops->point_on_curve(aff) ? 0 : 1;
            if (!finite)
                memset(aff, 0, sizeof aff);
            if (!blind) {
                memcpy(unblinded, aff, sizeof aff);
                rec.add(name, aff, sizeof aff);
            } else {
                bad += !tarn_test::ct_expect_same(name + ", randomised", aff, unblinded,
                                                  sizeof aff);
            }
        }
    }
    return bad;
}

}  // namespace

int main(int argc, char** argv)
{
    return tarn_test::ct_run_tier(argc, argv, ct_tiers, [](const ct_tier& t) {
        tarn_test::ct_outputs got, portable;
        int bad = run(t, got) + run_slot5_paths(t.ops, true, got);
        portable_kg(portable);
        bad += run_slot5_paths(&k233_ops_generic, false, portable);
        return bad + got.differences(portable, t.name);
    });
}

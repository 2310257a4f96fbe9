// P-521 under valgrind: the scalar and blinding factor of [k]G and [k]P,
// and the point given to the affine conversion, are secret, in each variant.
// [k]G and [k]P with P = G must agree, blinded or not, and equal the portable
// variant's.
#include "crypto/ec/p521/internal.h"
#include "tests/support/ct.h"

#include <string.h>

namespace {

// Runs the same scalar, blinding factor and point through each variant in turn, forcing it through
// p521_ops_slot. The inputs come from fixed seeds, so results can be compared across variants.
// Within a run, the fixed-base result kg is the reference for both variable-base results. main
// then compares the recorded outputs with those of the generic variant, and any mismatch makes the
// exit status 1.
void fill(mp_limb* a, uint32_t n, uint32_t seed)
{
    for (uint32_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        a[i] = seed ^ (seed << 13);
    }
}

// x then y, each 18 words with the least significant first; 17 words carry the 521 bits and the
// last is zero.
const mp_limb g_xy[36] = {
    0xc2e5bd66, 0xf97e7e31, 0x856a429b, 0x3348b3c1, 0xa2ffa8de, 0xfe1dc127, 0xefe75928, 0xa14b5e77,
    0x6b4d3dba, 0xf828af60, 0x053fb521, 0x9c648139, 0x2395b442, 0x9e3ecb66, 0x0404e9cd, 0x858e06b7,
    0x000000c6, 0,          0x9fd16650, 0x88be9476, 0xa272c240, 0x353c7086, 0x3fad0761, 0xc550b901,
    0x5ef42640, 0x97ee7299, 0x273e662c, 0x17afbd17, 0x579b4468, 0x98f54449, 0x2c7d1bd9, 0x5c8a5fb4,
    0x9a3bc004, 0x39296a78, 0x00000118, 0};

int run(const fixed_curve_ops* ops, const char* name, tarn_test::ct_outputs& rec)
{
    p521_ops_slot.set(ops);
    static mp_limb scratch[1600];
    mp_limb k[18], blind[18], r[54], aff[36], kg[36];
    fill(k, 18, 7);
    // Word 16 starts at bit 512, so nine bits remain and k is below 2^521.
    k[16] &= 0x1ff;
    k[17] = 0;
    fill(blind, 18, 9);
    blind[16] &= 0xff;
    blind[17] = 0;
    tarn_test::ct_secret(k, sizeof k);
    tarn_test::ct_secret(blind, sizeof blind);
    int bad = 0;
    p521_mul_fixed(r, k, scratch);
    uint8_t ok = p521_point_to_affine(kg, r, scratch);
    rec.add("[k]G", kg, sizeof kg);
    p521_mul_var(r, k, g_xy, blind, scratch);
    ok &= p521_point_to_affine(aff, r, scratch);
    bad += !tarn_test::ct_expect_same(std::string(name) + ": [k]G by [k]P, blinded", aff, kg,
                                      sizeof aff);
    p521_mul_var(r, k, g_xy, nullptr, scratch);
    ok &= p521_point_to_affine(aff, r, scratch);
    bad += !tarn_test::ct_expect_same(std::string(name) + ": [k]G by [k]P", aff, kg, sizeof aff);
    // The branch on ok below would itself be reported while ok still derives from secrets.
    tarn_test::ct_public(&ok, sizeof ok);
    tarn_test::ct_public(r, sizeof r);
    tarn_test::ct_public(aff, sizeof aff);
    tarn_test::ct_public(scratch, sizeof scratch);
    if (!ok) {
        std::fprintf(stderr, "%s: [k]G at infinity\n", name);
        bad++;
    }
    return bad;
}

}  // namespace

int main()
{
    const struct {
        const char* name;
        const fixed_curve_ops* ops;
    } variants[] = {{"generic", &p521_ops_generic},
                    {"sse2", &p521_ops_sse2},
                    {"x64", &p521_ops_x64},
                    {"limb58", &p521_ops_limb58}};
    tarn_test::ct_outputs portable;
    int bad = 0;
    for (const auto& v : variants) {
        tarn_test::ct_outputs got;
        bad += run(v.ops, v.name, got);
        // The generic variant must stay first in the table: later ones are compared with what it
        // stored in portable.
        if (v.ops == &p521_ops_generic)
            portable = got;
        else
            bad += got.differences(portable, v.name);
    }
    return bad == 0 ? 0 : 1;
}

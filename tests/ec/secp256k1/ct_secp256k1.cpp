// secp256k1 under valgrind: the scalar and randomiser of [k]G and [k]P, and
// the point given to the affine conversion, are secret, in each variant.
// [k]G and [k]P with P = G must agree, randomised or not, and equal the
// portable variant's.
#include "crypto/ec/secp256k1/internal.h"
#include "tests/support/ct.h"

#include <vector>

namespace {

// Runs both scalar multiplications and the affine conversion of each variant on words marked
// secret, and turns the count of mismatches into the exit status. main calls run once per variant;
// run first puts the variant's table in secp256k1_ops_slot, since the entries it then calls are
// not handed a table. The affine [k]G goes into a ct_outputs to be compared across variants, which
// works because fill yields the same k and z for the same seeds in each run.
void fill(mp_limb* a, uint32_t n, uint32_t seed)
{
    for (uint32_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        a[i] = seed ^ (seed << 13);
    }
}

const mp_limb g_xy[16] = {0x16f81798, 0x59f2815b, 0x2dce28d9, 0x029bfcdb, 0xce870b07, 0x55a06295,
                          0xf9dcbbac, 0x79be667e, 0xfb10d4b8, 0x9c47d08f, 0xa6855419, 0xfd17b448,
                          0x0e1108a8, 0x5da4fbfc, 0x26a3c465, 0x483ada77};

int run(const fixed_curve_ops* ops, const char* name, tarn_test::ct_outputs& rec)
{
    secp256k1_ops_slot.set(ops);
    std::vector<mp_limb> scratch_words(secp256k1_scratch_words());
    mp_limb* scratch = scratch_words.data();
    mp_limb k[8], z[8], r[24], aff[16], kg[16];
    fill(k, 8, 7);
    k[7] &= 0x7fffffff;  // below n for [k]G
    fill(z, 8, 9);
    // p has an all-ones top word, so clearing the top bit keeps the randomiser below p.
    z[7] &= 0x7fffffff;
    tarn_test::ct_secret(k, sizeof k);
    tarn_test::ct_secret(z, sizeof z);
    int bad = 0;
    secp256k1_mul_fixed(r, k, scratch);
    uint8_t ok = secp256k1_point_to_affine(kg, r, scratch);
    rec.add("[k]G", kg, sizeof kg);
    secp256k1_mul_var(r, k, g_xy, z, scratch);
    ok &= secp256k1_point_to_affine(aff, r, scratch);
    bad += !tarn_test::ct_expect_same(std::string(name) + ": [k]G by [k]P, randomised", aff, kg,
                                      sizeof aff);
    secp256k1_mul_var(r, k, g_xy, nullptr, scratch);
    ok &= secp256k1_point_to_affine(aff, r, scratch);
    bad += !tarn_test::ct_expect_same(std::string(name) + ": [k]G by [k]P", aff, kg, sizeof aff);
    // ok comes from secret words and the if below branches on it, so it has to be made public
    // first.
    tarn_test::ct_public(&ok, sizeof ok);
    tarn_test::ct_public(r, sizeof r);
    tarn_test::ct_public(aff, sizeof aff);
    tarn_test::ct_public(scratch, scratch_words.size() * sizeof(mp_limb));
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
    } variants[] = {{"generic", &secp256k1_ops_generic},
                    {"sse2", &secp256k1_ops_sse2},
                    {"x64", &secp256k1_ops_x64}};
    tarn_test::ct_outputs portable;
    int bad = 0;
    for (const auto& v : variants) {
        tarn_test::ct_outputs got;
        bad += run(v.ops, v.name, got);
        // generic is first in variants, so portable is filled before another variant is compared
        // with it; a new row must go after it.
        if (v.ops == &secp256k1_ops_generic)
            portable = got;
        else
            bad += got.differences(portable, v.name);
    }
    return bad == 0 ? 0 : 1;
}

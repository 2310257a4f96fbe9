// P-521 under valgrind: the scalar and blinding factor of [k]G and [k]P,
// and the point given to the affine conversion, are secret, in each variant.
#include "crypto/ec/p521/internal.h"
#include "tests/support/ct.h"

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

const mp_limb g_xy[36] = {
    0xc2e5bd66, 0xf97e7e31, 0x856a429b, 0x3348b3c1, 0xa2ffa8de, 0xfe1dc127, 0xefe75928, 0xa14b5e77,
    0x6b4d3dba, 0xf828af60, 0x053fb521, 0x9c648139, 0x2395b442, 0x9e3ecb66, 0x0404e9cd, 0x858e06b7,
    0x000000c6, 0,          0x9fd16650, 0x88be9476, 0xa272c240, 0x353c7086, 0x3fad0761, 0xc550b901,
    0x5ef42640, 0x97ee7299, 0x273e662c, 0x17afbd17, 0x579b4468, 0x98f54449, 0x2c7d1bd9, 0x5c8a5fb4,
    0x9a3bc004, 0x39296a78, 0x00000118, 0};

void run(const fixed_curve_ops* ops)
{
    p521_ops_slot.set(ops);
    static mp_limb scratch[1600];
    mp_limb k[18], blind[18], r[54], aff[36];
    fill(k, 18, 7);
    k[16] &= 0x1ff;
    k[17] = 0;
    fill(blind, 18, 9);
    blind[16] &= 0xff;
    blind[17] = 0;
    tarn_test::ct_secret(k, sizeof k);
    tarn_test::ct_secret(blind, sizeof blind);
    p521_mul_fixed(r, k, scratch);
    (void)p521_point_to_affine(aff, r, scratch);
    p521_mul_var(r, k, g_xy, blind, scratch);
    uint8_t ok = p521_point_to_affine(aff, r, scratch);
    p521_mul_var(r, k, g_xy, nullptr, scratch);
    tarn_test::ct_public(&ok, sizeof ok);
    tarn_test::ct_public(r, sizeof r);
    tarn_test::ct_public(aff, sizeof aff);
    tarn_test::ct_public(scratch, sizeof scratch);
    printf("%s: %u\n",
           ops == &p521_ops_generic ? "generic"
           : ops == &p521_ops_sse2  ? "sse2"
           : ops == &p521_ops_x64   ? "x64"
                                    : "limb58",
           ok);
}

}  // namespace

int main()
{
    run(&p521_ops_generic);
    run(&p521_ops_sse2);
    run(&p521_ops_x64);
    run(&p521_ops_limb58);
    return 0;
}

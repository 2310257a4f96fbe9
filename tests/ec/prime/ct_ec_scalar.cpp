// [k]G and [k]P followed by the affine conversion under valgrind, with the
// scalar and the blinding value marked secret: P-256 (a per-size row) and
// the same curve held in 9 words (the generic routines), each field table
// with each selection form. Curve, base point, table and P are public.
// [k]G from the table and [k]G as [k]P, blinded or not, must agree, and
// equal the portable field's and selection's.
#include "crypto/ec/prime/ecp.h"
#include "crypto/ec/prime/internal.h"
#include "tests/support/cpu.h"
#include "tests/support/ct.h"

#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

void from_hex(mp_limb* w, uint32_t n, const char* hex)
{
    memset(w, 0, n * sizeof(mp_limb));
    const size_t len = strlen(hex);
    for (size_t i = 0; i < len; i++) {
        const char c = hex[len - 1 - i];
        const uint32_t v = (uint32_t)(c <= '9' ? c - '0' : c - 'a' + 10);
        w[i / 8] |= v << (4 * (i % 8));
    }
}

struct setup {
    mp_limb p[9], a[9], b[9], order[9], buffer[27], g[18];
    prime_curve_descriptor curve;
};

bool make(setup& s, uint32_t n)
{
    from_hex(s.p, n, "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
    from_hex(s.a, n, "ffffffff00000001000000000000000000000000fffffffffffffffffffffffc");
    from_hex(s.b, n, "5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b");
    from_hex(s.order, n, "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
    from_hex(s.g, n, "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296");
    from_hex(s.g + n, n, "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
    return ecp_curve_setup(&s.curve, s.p, s.a, s.b, n, s.order, n, s.buffer);
}

// Converts and publishes the result; only whether it is the point at
// infinity (Z = 0) is public, as the conversion reports it.
int finish(mp_limb* out, mp_limb* jac, const prime_curve_descriptor& curve, mp_limb* scratch)
{
    const uint32_t n = curve.mont.words;
    memset(out, 0, 2 * 9 * sizeof(mp_limb));
    tarn_test::ct_public(jac + 2 * n, n * sizeof(mp_limb));
    const bool ok = ecp_point_to_affine(out, jac, &curve, scratch);
    tarn_test::ct_public(out, 2 * 9 * sizeof(mp_limb));
    return ok && ecp_point_on_curve(out, &curve) ? 0 : 1;
}

int run(const setup& s, mp_limb* table, mp_limb* scratch, tarn_test::ct_outputs& rec)
{
    mp_limb k[9] = {0x1234567u, 0x89abcdefu, 0xfedcba98u, 0x76543210u, 5, 6, 7, 0x7fffffffu, 0};
    mp_limb blind[9] = {0xdeadbeefu, 1, 2, 3, 4, 5, 6, 0x0fffffffu, 0};
    mp_limb jac[3 * 9];
    tarn_test::ct_secret(k, sizeof k);
    tarn_test::ct_secret(blind, sizeof blind);
    mp_limb kg[2 * 9], kp[2 * 9];
    int rc = 0;
    ecp_mul_fixed(jac, k, table, &s.curve, scratch);
    rc |= finish(kg, jac, s.curve, scratch);
    rec.add("[k]G", kg, sizeof kg);
    ecp_mul_var(jac, k, s.g, blind, &s.curve, scratch);
    rc |= finish(kp, jac, s.curve, scratch);
    rc |= !tarn_test::ct_expect_same("[k]G as [k]P, blinded", kp, kg, sizeof kg);
    ecp_mul_var(jac, k, s.g, nullptr, &s.curve, scratch);
    rc |= finish(kp, jac, s.curve, scratch);
    rc |= !tarn_test::ct_expect_same("[k]G as [k]P", kp, kg, sizeof kg);
    return rc;
}

}  // namespace

int main()
{
    int rc = 0;
    for (uint32_t n : {8u, 9u}) {
        setup s;
        if (!make(s, n))
            return 2;
        mp_limb* table = (mp_limb*)malloc(ecp_fixed_table_words(&s.curve) * sizeof(mp_limb));
        mp_limb* ts = (mp_limb*)malloc(ecp_fixed_table_scratch_words(&s.curve) * sizeof(mp_limb));
        mp_limb* scratch = (mp_limb*)calloc(72 * 9 + 2, sizeof(mp_limb));
        if (!table || !ts || !scratch)
            return 2;
        ecp_fixed_table_build(table, s.g, &s.curve, ts);
        tarn_test::ct_outputs portable;
        for (auto getter : {fp_get_size_table_plain, fp_get_size_table_sse2}) {
            for (bool sse2 : {false, true}) {
                tarn_test::slot_override<fp_get_size_table_fn> field(fp_get_size_table_slot, getter);
                tarn_test::slot_override<ecp_select_fn> sel(ecp_select_slot,
                                                            sse2 ? ecp_select_sse2 : ecp_select_plain);
                tarn_test::slot_override<ecp_select16_fn> sel16(
                    ecp_select16_slot, sse2 ? ecp_select16_sse2 : ecp_select16_plain);
                tarn_test::ct_outputs got;
                rc |= run(s, table, scratch, got);
                const std::string name = std::to_string(n) + " words, " +
                                         (getter == fp_get_size_table_sse2 ? "SSE2" : "plain") +
                                         " field, " + (sse2 ? "SSE2" : "plain") + " selection";
                if (getter == fp_get_size_table_plain && !sse2)
                    portable = got;
                else
                    rc |= got.differences(portable, name.c_str()) != 0;
            }
        }
        free(table);
        free(ts);
        free(scratch);
    }
    return rc;
}

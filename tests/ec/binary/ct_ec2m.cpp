// The ladder, the Koblitz multiplication and the fixed-base multiplication
// under valgrind with the scalar and the randomiser marked secret, on the
// portable and SSE2 back-ends (and the carry-less one where it runs), on
// sect283r1 (ladder, fixed base) and sect283k1 (Koblitz). The curves, the
// table and the point are public; only the converted result is published.
// The ladder or Koblitz result, [k]G as [k]P and [k]G from the table must
// agree, and equal the portable back-end's.
#include "crypto/asn1/oid_ids.h"
#include "tests/ec/binary/ec2m_util.h"
#include "tests/support/ct.h"

#include <string.h>

#include <vector>

namespace {

int run(uint32_t oid, const gf2m_mul_ops* ops, tarn_test::ct_outputs& rec)
{
    tarn_test::slot_override<const gf2m_mul_ops> force(gf2m_mul_ops_slot, ops);
    ec2m_test::curve_setup s;
    ec2m_test::make_curve(s, ec_curve_by_id(oid));
    if (!s.ok)
        return 1;
    const ec2m_curve* c = &s.curve;
    const uint32_t n = c->words;
    std::vector<uint32_t> table(ec2m_fixed_table_words(c));
    std::vector<uint32_t> build(ec2m_fixed_table_scratch_words(c));
    ec2m_fixed_table_build(table.data(), s.g, c, build.data());
    std::vector<uint32_t> scratch(ec2m_scratch_words(c));
    uint32_t k[EC2M_MAX_WORDS + 1] = {0x89abcdefu, 0x01234567u, 0xdeadbeefu, 0x5555aaaau, 7, 9,
                                      0xffff0000u, 0x00ff00ffu, 3};
    uint32_t z[EC2M_MAX_WORDS] = {0x13572468u, 0x2468aceu, 5, 6, 7, 8, 9, 10, 11};
    tarn_test::ct_secret(k, sizeof k);
    tarn_test::ct_secret(z, sizeof z);
    uint32_t proj[3 * EC2M_MAX_WORDS], aff[2 * EC2M_MAX_WORDS], first[2 * EC2M_MAX_WORDS];
    int bad = 0;
    int results = 0;
    const char* const names[] = {c->koblitz_mu ? "Koblitz [k]G" : "ladder [k]G", "[k]G as [k]P",
                                 "[k]G from the table"};
    auto publish = [&](bool finite) {
        tarn_test::ct_public(aff, sizeof aff);
        bad += finite && ec2m_point_on_curve(aff, c) ? 0 : 1;
        if (results == 0) {
            memcpy(first, aff, sizeof first);
            rec.add(names[0], aff, 2 * n * sizeof(uint32_t));
        } else {
            bad += !tarn_test::ct_expect_same(names[results], aff, first, 2 * n * sizeof(uint32_t));
        }
        results++;
    };
    if (c->koblitz_mu) {
        ec2m_mul_koblitz(proj, k, s.g, z, c, scratch.data());
        const bool finite = ec2m_point_to_affine(aff, proj, c, scratch.data());
        tarn_test::ct_public(&finite, sizeof finite);
        publish(finite);
    } else {
        const uint32_t inf = ec2m_mul_ladder(aff, k, c->n_bits, s.g, z, c, scratch.data());
        tarn_test::ct_public(&inf, sizeof inf);
        publish(inf == 0);
    }
    ec2m_mul_var(proj, k, s.g, nullptr, c, scratch.data());
    bool finite = ec2m_point_to_affine(aff, proj, c, scratch.data());
    tarn_test::ct_public(&finite, sizeof finite);
    publish(finite);
    ec2m_mul_fixed(proj, k, table.data(), c, scratch.data());
    finite = ec2m_point_to_affine(aff, proj, c, scratch.data());
    tarn_test::ct_public(&finite, sizeof finite);
    publish(finite);
    return bad;
}

}  // namespace

int main()
{
    int bad = 0;
    const gf2m_mul_ops* rows[] = {&gf2m_mul_ops_generic, &gf2m_mul_ops_sse2, &gf2m_mul_ops_pclmul};
    const char* const names[] = {"generic", "sse2", "pclmul"};
    tarn_test::ct_outputs portable;
    for (int i = 0; i < 3; i++) {
        if (rows[i] == &gf2m_mul_ops_pclmul && !tarn_test::machine_has(CPU_PCLMUL))
            continue;
        tarn_test::ct_outputs got;
        for (uint32_t oid : {OID_SECT283R1, OID_SECT283K1})
            bad += run(oid, rows[i], got);
        if (i == 0)
            portable = got;
        else
            bad += got.differences(portable, names[i]);
    }
    return bad == 0 ? 0 : 1;
}

// Point validation and conversion, the formulas and selections, and the
// scalar multiplications (ladder, Koblitz, fixed-base, double-scalar) on
// every named binary curve, each back-end forced, with OpenSSL's EC_POINT_mul
// as the independent oracle.
#include "crypto/asn1/asn1.h"
#include "crypto/asn1/oid_ids.h"
#include "tests/ec/binary/ec2m_util.h"
#include "tests/support/each_tier.h"
#include "tests/support/oracle.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>

#include <memory>

using namespace ec2m_test;

namespace {

// A curve with its base-point table (built under the row in force) and scratch.
struct curve_ctx {
    // make_curve's outcome is kept in s.ok and is not checked here, so a test has to assert it
    // before relying on the curve or its base point.
    curve_setup s;
    // The table stays empty when with_table is false, so such a context can't serve ec2m_mul_fixed
    // or ec2m_muladd. The scratch is shared: affine() and same() overwrite it, so nothing kept
    // there survives a check.
    std::vector<uint32_t> table, scratch;
    const ec2m_curve* c() const { return &s.curve; }
    uint32_t n() const { return s.curve.words; }
    // The table is built by whichever back-end is in force at this moment. A test that forces one
    // therefore has to do so before it creates the context, or the table comes from another
    // back-end than the one under test.
    explicit curve_ctx(const ec_curve_record* rec, bool with_table = true)
    {
        // This has to come first, since each buffer size below is computed from the curve it fills
        // in.
        make_curve(s, rec);
        scratch.assign(ec2m_scratch_words(&s.curve) + 16, 0);
        if (with_table) {
            table.assign(ec2m_fixed_table_words(&s.curve), 0);
            // Building needs its own working space, which is dropped at the end of this block;
            // only the table is kept.
            std::vector<uint32_t> build(ec2m_fixed_table_scratch_words(&s.curve));
            ec2m_fixed_table_build(table.data(), s.g, &s.curve, build.data());
        }
    }
    // Affine form of a projective point; false at infinity.
    bool affine(uint32_t* out, const uint32_t* proj)
    {
        return ec2m_point_to_affine(out, proj, &s.curve, scratch.data());
    }
    // One point has many projective forms, so the comparison is made on affine coordinates: x and
    // y, n words of 4 bytes each. Infinity has no affine form and so compares unequal to
    // everything.
    bool same(const uint32_t* proj, const uint32_t* aff)
    {
        uint32_t a[2 * EC2M_MAX_WORDS];
        return affine(a, proj) && memcmp(a, aff, 2 * n() * 4) == 0;
    }
    // Only Z, the third group of n words, decides. X and Y may hold anything, which lets this
    // check serve both the LD and the lambda results.
    bool infinite(const uint32_t* proj) { return gf2m_is_zero_vartime(proj + 2 * n(), n()); }
};

// On a binary curve -(x, y) is (x, x + y), and field addition is XOR. The x half of p is unchanged
// by the first step even when out and p are the same array, as in the n - 2j case.
void negate_affine(uint32_t* out, const uint32_t* p, uint32_t n)
{
    gf2m_copy(out, p, n);
    gf2m_add(out + n, p, p + n, n);
}

// [k]G through OpenSSL (affine), the curve found by its OID since some of
// OpenSSL's short names differ from ours (c2pnb176v1 for c2pnb176w1).
void openssl_mul(uint32_t* out, const ec_curve_record* rec, const uint32_t* k, uint32_t kw,
                 uint32_t n)
{
    const oid_entry* e = TARN_ORACLE_PTR(oid_entry_by_id(static_cast<oid_id>(rec->id)));
    // Tag 6 is a DER object identifier. The single length byte is the short form, which holds for
    // contents of up to 127 bytes.
    std::vector<uint8_t> der = {0x06, uint8_t(e->length)};
    der.insert(der.end(), e->contents, e->contents + e->length);
    // d2i_ASN1_OBJECT advances the pointer it is given, so it gets this copy and der keeps its own
    // start.
    const uint8_t* p = der.data();
    std::unique_ptr<ASN1_OBJECT, void (*)(ASN1_OBJECT*)> obj(
        TARN_ORACLE_PTR(d2i_ASN1_OBJECT(nullptr, &p, long(der.size()))), ASN1_OBJECT_free);
    const int nid = OBJ_obj2nid(obj.get());
    tarn_test::oracle_require(nid != NID_undef, e->name);
    std::unique_ptr<EC_GROUP, void (*)(EC_GROUP*)> group(
        TARN_ORACLE_PTR(EC_GROUP_new_by_curve_name(nid)), EC_GROUP_free);
    using bn = std::unique_ptr<BIGNUM, void (*)(BIGNUM*)>;
    bn bk(TARN_ORACLE_PTR(BN_new()), BN_free), x(TARN_ORACLE_PTR(BN_new()), BN_free),
        y(TARN_ORACLE_PTR(BN_new()), BN_free);
    // BN_hex2bn returns the number of digits it consumed, so comparing with the string length
    // proves that the whole scalar was read. As kp isn't null, the number already owned by bk is
    // filled and no new one is allocated.
    const std::string kh = to_hex(k, kw);
    BIGNUM* kp = bk.get();
    tarn_test::oracle_require(BN_hex2bn(&kp, kh.c_str()) == int(kh.size()), "BN_hex2bn");
    std::unique_ptr<EC_POINT, void (*)(EC_POINT*)> pt(TARN_ORACLE_PTR(EC_POINT_new(group.get())),
                                                      EC_POINT_free);
    // The scalar in the third argument multiplies the group's generator; the null point and scalar
    // after it leave out the second term.
    TARN_ORACLE_OK(EC_POINT_mul(group.get(), pt.get(), bk.get(), nullptr, nullptr, nullptr));
    // Infinity has no affine coordinates to return, so a scalar that is zero modulo the order ends
    // in this failure instead of a result.
    tarn_test::oracle_require(!EC_POINT_is_at_infinity(group.get(), pt.get()), "[k]G at infinity");
    TARN_ORACLE_OK(EC_POINT_get_affine_coordinates(group.get(), pt.get(), x.get(), y.get(), nullptr));
    // x goes to the first n words and y to the next n, the layout that same() compares. The hex
    // string belongs to OpenSSL's allocator and is released with OPENSSL_free.
    for (int i = 0; i < 2; i++) {
        char* h = TARN_ORACLE_PTR(BN_bn2hex(i ? y.get() : x.get()));
        from_hex(out + i * n, n, h);
        OPENSSL_free(h);
    }
}

void random_scalar(uint32_t* k, const ec2m_curve& c, std::mt19937& rng)
{
    // Below n: the top word of n, minus one, bounds the top word.
    for (uint32_t i = 0; i < c.n_words; i++)
        k[i] = rng();
    // With a top word of 5 the draw gives 0 to 4, so k is below n whatever the lower words hold. A
    // top word of 1 gives 0, and the test for zero avoids a division by zero. The draw is not
    // uniform over the range, which these tests don't need.
    const uint32_t top = c.n[c.n_words - 1];
    k[c.n_words - 1] = top ? rng() % top : 0;
}

}  // namespace

TEST(Ec2mPoints, ValidationEdgesOnSect233)
{
    // Neither curve needs its base-point table here, as only validation, decompression and single
    // additions are used.
    curve_ctx k(record(OID_SECT233K1), false), r(record(OID_SECT233R1), false);
    ASSERT_TRUE(k.s.ok && r.s.ok);
    // 233 bits take 8 words of 32 bits, so an affine point has 16 words and a projective one 24.
    const uint32_t n = 8;
    std::vector<uint32_t> sc(k.scratch);
    // G and 2G pass on sect233k1.
    EXPECT_TRUE(ec2m_point_on_curve(k.s.g, k.c()));
    EXPECT_TRUE(ec2m_point_check_subgroup(k.s.g, k.c()));
    uint32_t g2[24], g2a[16];
    gf2m_copy(g2, k.s.g, 16);
    // Z = 1 turns the affine pair into a valid projective point without changing its coordinates.
    gf2m_set_one(g2 + 16, n);
    ec2m_double(g2, g2, k.c(), sc.data());
    ASSERT_TRUE(k.affine(g2a, g2));
    EXPECT_TRUE(ec2m_point_check_subgroup(g2a, k.c()));
    // (0, 1) of order 2 and (1, 0) of order 4, alone and added to G.
    const uint32_t t2[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
    // The words not listed are zero, so this is x = 1, y = 0. With a = 0 and b = 1 the equation
    // y^2 + xy = x^3 + b reads 0 = 1 + 1, which holds in characteristic 2. Doubling it gives x =
    // 0, the point of order 2.
    const uint32_t t4[16] = {1};
    // Each of these points satisfies the curve equation, and so does its sum with G. Only the
    // subgroup check can tell them from multiples of G, so a check limited to the equation would
    // accept all four.
    for (const uint32_t* t : {t2, t4}) {
        EXPECT_TRUE(ec2m_point_on_curve(t, k.c()));
        EXPECT_FALSE(ec2m_point_check_subgroup(t, k.c()));
        uint32_t sum[24], suma[16];
        gf2m_copy(sum, k.s.g, 16);
        gf2m_set_one(sum + 16, n);
        ec2m_add_mixed_vartime(sum, sum, t, k.c(), sc.data());
        ASSERT_TRUE(k.affine(suma, sum));
        EXPECT_TRUE(ec2m_point_on_curve(suma, k.c()));
        EXPECT_FALSE(ec2m_point_check_subgroup(suma, k.c()));
    }
    // sect233r1: G passes, G + (0, sqrt b) fails.
    EXPECT_TRUE(ec2m_point_check_subgroup(r.s.g, r.c()));
    uint32_t t0[16], zero[8] = {};
    // x = 0 has a single point, (0, sqrt b), which is its own negative and so has order 2.
    // Decompression thus yields the small-order point without a stored constant.
    EXPECT_TRUE(ec2m_point_decompress(t0, zero, 0, r.c()));
    EXPECT_TRUE(ec2m_point_on_curve(t0, r.c()));
    uint32_t sum[24], suma[16];
    gf2m_copy(sum, r.s.g, 16);
    gf2m_set_one(sum + 16, n);
    ec2m_add_mixed_vartime(sum, sum, t0, r.c(), sc.data());
    ASSERT_TRUE(r.affine(suma, sum));
    EXPECT_FALSE(ec2m_point_check_subgroup(suma, r.c()));
    // On-curve rejections: (0, 0) and a coordinate with bit m set.
    const uint32_t origin[16] = {};
    // Putting x = y = 0 in the equation leaves 0 = b, and b is not zero on a usable curve.
    EXPECT_FALSE(ec2m_point_on_curve(origin, r.c()));
    uint32_t big[16];
    gf2m_copy(big, r.s.g, 16);
    // Word 7, bit 9 is bit 7 * 32 + 9 = 233, while a reduced element uses bits 0 to 232. The value
    // has to be refused for its range before any arithmetic could reduce it to a valid x.
    big[7] |= 1u << 9;
    EXPECT_FALSE(ec2m_point_on_curve(big, r.c()));
    uint32_t out[16];
    EXPECT_FALSE(ec2m_point_decompress(out, big, 0, r.c()));
}

TEST(Ec2mPoints, Decompression)
{
    for (const named_row& row : binary_rows()) {
        curve_ctx cc(row.rec, false);
        ASSERT_TRUE(cc.s.ok) << row.name;
        const uint32_t n = cc.n();
        const ec2m_curve* c = cc.c();
        // x = 0: (0, sqrt b), true only for bit 0.
        uint32_t zero[EC2M_MAX_WORDS] = {}, out[2 * EC2M_MAX_WORDS];
        EXPECT_TRUE(ec2m_point_decompress(out, zero, 0, c)) << row.name;
        EXPECT_TRUE(ec2m_point_on_curve(out, c)) << row.name;
        // The fill removes the valid point left by the call before, so the on-curve check below
        // can pass only if the failing call wrote its output.
        memset(out, 0xa5, sizeof out);
        // For x = 0 both roots coincide, so there is no second point for bit 1 to select and the
        // encoding is refused.
        EXPECT_FALSE(ec2m_point_decompress(out, zero, 1, c)) << row.name;
        EXPECT_TRUE(ec2m_point_on_curve(out, c)) << row.name;  // written all the same
        // G: its own bit gives G back, the other bit (x, y + x).
        uint32_t gz[EC2M_MAX_WORDS], inv[EC2M_MAX_WORDS];
        std::vector<uint32_t> sc(cc.scratch);
        // The compression bit is the lowest bit of y / x. It is computed here with the field
        // routines, separately from the decompression being tested.
        gf2m_inv(inv, cc.s.g, c, sc.data());
        gf2m_mul(gz, cc.s.g + n, inv, c, sc.data());
        const uint8_t bit = gz[0] & 1;
        ASSERT_TRUE(ec2m_point_decompress(out, cc.s.g, bit, c)) << row.name;
        EXPECT_EQ(memcmp(out, cc.s.g, 2 * n * 4), 0) << row.name;
        // Flipping the bit replaces z = y / x by z + 1, so y becomes x(z + 1) = y + x, which is
        // the negative of G.
        ASSERT_TRUE(ec2m_point_decompress(out, cc.s.g, bit ^ 1, c)) << row.name;
        uint32_t neg[2 * EC2M_MAX_WORDS];
        negate_affine(neg, cc.s.g, n);
        EXPECT_EQ(memcmp(out, neg, 2 * n * 4), 0) << row.name;
        // An x without a point: false, out unchanged.
        std::mt19937 rng(c->m);
        int misses = 0;
        // About half of all x values have no point, so twelve draws miss all of them with a chance
        // near 1 in 4096. The seed is the field degree, so the outcome is the same on each run.
        // The loop stops at the first miss.
        for (int trial = 0; trial < 12 && misses == 0; trial++) {
            uint32_t x[EC2M_MAX_WORDS];
            random_element(x, *c, rng);
            // Each byte is 0x5a, so an untouched word reads 0x5a5a5a5a and any write by a failing
            // call shows up.
            memset(out, 0x5a, sizeof out);
            if (!ec2m_point_decompress(out, x, 0, c)) {
                misses++;
                for (uint32_t i = 0; i < 2 * n; i++)
                    ASSERT_EQ(out[i], 0x5a5a5a5au) << row.name;
            } else {
                EXPECT_TRUE(ec2m_point_on_curve(out, c)) << row.name;
            }
        }
        // The count can only be 0 or 1. Zero would mean that the failure path was never reached on
        // this curve.
        EXPECT_EQ(misses, 1) << row.name;
    }
}

TEST(Ec2mPoints, ConversionAndXTest)
{
    curve_ctx cc(record(OID_SECT283R1), false);
    const uint32_t n = cc.n();
    uint32_t p[3 * EC2M_MAX_WORDS], out[2 * EC2M_MAX_WORDS];
    gf2m_copy(p, cc.s.g, 2 * n);
    // X and Y still hold G, so the result must follow from Z alone. Output is first filled with
    // ones to show that the failing conversion clears it.
    gf2m_zero(p + 2 * n, n);
    memset(out, 0xff, sizeof out);
    EXPECT_FALSE(cc.affine(out, p));
    EXPECT_TRUE(gf2m_is_zero_vartime(out, 2 * n));
    gf2m_set_one(p + 2 * n, n);
    EXPECT_TRUE(cc.affine(out, p));
    EXPECT_EQ(memcmp(out, cc.s.g, 2 * n * 4), 0);
    EXPECT_TRUE(ec2m_point_check_x(p, cc.s.g, cc.c()));
    uint32_t other[EC2M_MAX_WORDS];
    gf2m_copy(other, cc.s.g, n);
    // Changing one bit gives another field element, so the same point must no longer match.
    other[0] ^= 4;
    EXPECT_FALSE(ec2m_point_check_x(p, other, cc.c()));
    uint32_t zero[EC2M_MAX_WORDS] = {};
    // With X = Z = 0 the relation X = x * Z holds for x = 0, and for any other x too. Infinity
    // therefore has to be rejected explicitly, or it would match here.
    gf2m_zero(p, 3 * n);
    EXPECT_FALSE(ec2m_point_check_x(p, zero, cc.c()));
}

TARN_TEST_EACH_TIER(Ec2mFormulas, SpecialCases, backends, be)
{
    force_backend force(be.ops);
    curve_ctx cc(record(OID_SECT409R1), false);
    const uint32_t n = cc.n();
    const ec2m_curve* c = cc.c();
    uint32_t* sc = cc.scratch.data();
    uint32_t g[3 * EC2M_MAX_WORDS], neg[2 * EC2M_MAX_WORDS], out[3 * EC2M_MAX_WORDS];
    gf2m_copy(g, cc.s.g, 2 * n);
    gf2m_set_one(g + 2 * n, n);
    negate_affine(neg, cc.s.g, n);
    // Doubling of infinity and of a point with X = 0.
    uint32_t p[3 * EC2M_MAX_WORDS];
    gf2m_copy(p, g, 3 * n);
    gf2m_zero(p + 2 * n, n);
    ec2m_double(out, p, c, sc);
    EXPECT_TRUE(cc.infinite(out)) << be.name;
    // Only X = 0 with Z = 1 matters: Y is still that of G, so this is not a curve point. Z of the
    // double is a product containing X, so it must vanish, as it should for a point of order 2.
    gf2m_zero(p, n);
    gf2m_set_one(p + 2 * n, n);
    ec2m_double(out, p, c, sc);
    EXPECT_TRUE(cc.infinite(out)) << be.name;
    // Flag clear: p = q gives all ones and zeros; p = -q gives Z = 0.
    EXPECT_EQ(ec2m_add_mixed_flagged(out, g, cc.s.g, c, sc, 0), 0xffffffffu) << be.name;
    EXPECT_TRUE(gf2m_is_zero_vartime(out, 3 * n)) << be.name;
    EXPECT_EQ(ec2m_add_mixed_flagged(out, g, neg, c, sc, 0), 0u) << be.name;
    EXPECT_TRUE(cc.infinite(out)) << be.name;
    // Flag set: p = -q keeps X and Y of out, clears Z; p at infinity gives q.
    memset(out, 0x33, sizeof out);
    EXPECT_EQ(ec2m_add_mixed_flagged(out, g, neg, c, sc, 1), 0u);
    EXPECT_EQ(out[0], 0x33333333u);
    EXPECT_EQ(out[n], 0x33333333u);
    EXPECT_TRUE(cc.infinite(out));
    gf2m_copy(p, g, 3 * n);
    gf2m_zero(p + 2 * n, n);
    // The result must be the affine operand itself with Z exactly 1, so the raw words are compared
    // and no conversion is made.
    ec2m_add_mixed_flagged(out, p, neg, c, sc, 1);
    EXPECT_EQ(memcmp(out, neg, 2 * n * 4), 0);
    EXPECT_EQ(out[2 * n], 1u);
    // Complete: infinity + q = q, q + q = 2q, q + (-q) = O.
    uint32_t twice[3 * EC2M_MAX_WORDS], twice_a[2 * EC2M_MAX_WORDS];
    // Doubling G directly gives the reference for the q + q case, which the plain addition formula
    // can't handle because both its differences are zero.
    ec2m_double(twice, g, c, sc);
    ASSERT_TRUE(cc.affine(twice_a, twice));
    gf2m_copy(p, g, 3 * n);
    gf2m_zero(p + 2 * n, n);
    // The addition works in place on p, so p is loaded again before each case.
    ec2m_add_mixed_complete(p, cc.s.g, c, sc);
    EXPECT_TRUE(cc.same(p, cc.s.g)) << be.name;
    gf2m_copy(p, g, 3 * n);
    ec2m_add_mixed_complete(p, cc.s.g, c, sc);
    EXPECT_TRUE(cc.same(p, twice_a)) << be.name;
    gf2m_copy(p, g, 3 * n);
    ec2m_add_mixed_complete(p, neg, c, sc);
    EXPECT_TRUE(cc.infinite(p)) << be.name;
    // Lambda form: G + (-G) = O; 2G + G equals the LD sum.
    uint32_t lg[3 * EC2M_MAX_WORDS], lq[2 * EC2M_MAX_WORDS], inv[EC2M_MAX_WORDS];
    gf2m_copy(lg, cc.s.g, n);
    gf2m_inv(inv, cc.s.g, c, sc);
    // The lambda coordinate is x + y / x. This step gives y / x and the next adds x.
    gf2m_mul(lg + n, cc.s.g + n, inv, c, sc);
    gf2m_add(lg + n, lg + n, cc.s.g, n);
    gf2m_set_one(lg + 2 * n, n);
    gf2m_copy(lq, lg, 2 * n);
    // Negation turns y into y + x, so y / x and with it lambda grow by 1. In the field that is a
    // flip of bit 0.
    lq[n] ^= 1;
    ec2m_add_mixed(out, lg, lq, c, sc);
    EXPECT_TRUE(cc.infinite(out)) << be.name;
    // (2G in lambda-projective) + G vs LD 2G + G.
    uint32_t l2[3 * EC2M_MAX_WORDS], x2[EC2M_MAX_WORDS];
    // LD coordinates mean x = X / Z and y = Y / Z^2, so lambda is (X^2 + Y) / (XZ). Taking XZ as
    // the new Z makes the new X equal to X^2 and the lambda numerator X^2 + Y, with no inversion.
    gf2m_sqr(x2, twice, c, sc);
    gf2m_mul(l2 + 2 * n, twice, twice + 2 * n, c, sc);
    gf2m_add(l2 + n, x2, twice + n, n);
    gf2m_copy(l2, x2, n);
    ec2m_add_mixed(out, l2, lg, c, sc);
    // From lambda = x + y / x follows y = x(lambda + x), so the LD value Y = y * Z^2 is X(L + X).
    // X and Z are the same in both forms.
    gf2m_add(x2, out + n, out, n);
    gf2m_mul(out + n, x2, out, c, sc);  // to LD
    uint32_t three[3 * EC2M_MAX_WORDS], three_a[2 * EC2M_MAX_WORDS];
    ec2m_add_mixed_vartime(three, twice, cc.s.g, c, sc);
    ASSERT_TRUE(cc.affine(three_a, three));
    EXPECT_TRUE(cc.same(out, three_a)) << be.name;
}

TEST(Ec2mSelect, BothRoutinesAgree)
{
    std::mt19937 rng(36);
    // Entries have an even number of words because they hold two coordinates of equal length.
    for (uint32_t words = 2; words <= 36; words += 2) {
        for (uint32_t count : {0u, 1u, 8u, 32u}) {
            // The spare word keeps the vector non-empty for a count of 0, so data() still points
            // to storage.
            std::vector<uint32_t> table(count * words + 1);
            for (auto& v : table)
                v = rng();
            // Indexes at or past the count must give zeros: with a count of 8, index 7 is the last
            // entry, while 8, 13 and 0xffffffff are outside. With a count of 0 every index is
            // outside.
            for (uint32_t index : {0u, 1u, 7u, count, count + 5, 0xffffffffu}) {
                // One guard word follows each output. The two fills differ, so a routine that
                // writes nothing can't agree with the other by chance.
                std::vector<uint32_t> a(words + 1, 0xeeeeeeee), b(words + 1, 0xdddddddd);
                ec2m_select_generic(a.data(), table.data(), count, words, index);
                ec2m_select_sse2(b.data(), table.data(), count, words, index);
                for (uint32_t i = 0; i < words; i++) {
                    const uint32_t want = index < count ? table[index * words + i] : 0;
                    ASSERT_EQ(a[i], want) << words << " " << count << " " << index;
                    ASSERT_EQ(b[i], want) << words << " " << count << " " << index;
                }
                EXPECT_EQ(a[words], 0xeeeeeeeeu);
                EXPECT_EQ(b[words], 0xddddddddu);
            }
        }
    }
}

TARN_TEST_EACH_TIER(Ec2mMul, OrderAndOracleOnEveryNamedCurve, backends, be)
{
    std::mt19937 rng(571);
    // Counts the curves whose order allows the n - 2j case, so that the end of the test can tell
    // whether it ran at all.
    int edges = 0;
    force_backend force(be.ops);
    for (const named_row& row : binary_rows()) {
        // Built after force, so the table comes from the back-end being tested and a fault in its
        // build shows in the products below.
        curve_ctx cc(row.rec);
        ASSERT_TRUE(cc.s.ok) << row.name;
        const ec2m_curve* c = cc.c();
        const uint32_t n = cc.n(), nw = c->n_words;
        uint32_t* sc = cc.scratch.data();
        uint32_t out[3 * EC2M_MAX_WORDS], neg[2 * EC2M_MAX_WORDS];
        uint32_t k[EC2M_MAX_WORDS + 1];
        negate_affine(neg, cc.s.g, n);
        // [n]G = O through every path the scalar may take.
        ec2m_mul_fixed(out, c->n, cc.table.data(), c, sc);
        EXPECT_TRUE(cc.infinite(out)) << row.name << " fixed " << be.name;
        const uint32_t zero[EC2M_MAX_WORDS + 1] = {};
        // With u1 = 0 and u2 = n, the order passes through the variable-point half alone; the
        // fixed half is covered by ec2m_mul_fixed above.
        ec2m_muladd(out, zero, cc.table.data(), c->n, cc.s.g, c);
        EXPECT_TRUE(cc.infinite(out)) << row.name << " muladd " << be.name;
        // The ladder reports infinity by a mask of all ones and gives its result in affine form,
        // unlike the other multiplications, whose results are tested through Z.
        uint32_t inf = ec2m_mul_ladder(out, c->n, c->n_bits, cc.s.g, nullptr, c, sc);
        EXPECT_EQ(inf, 0xffffffffu) << row.name;
        // [n - 1]G = -G.
        gf2m_copy(k, c->n, nw);
        // The order is an odd prime, so taking 1 from the lowest word can't borrow from the next.
        k[0] -= 1;
        ec2m_mul_var(out, k, cc.s.g, nullptr, c, sc);
        EXPECT_TRUE(cc.same(out, neg)) << row.name << " var " << be.name;
        ec2m_mul_fixed(out, k, cc.table.data(), c, sc);
        EXPECT_TRUE(cc.same(out, neg)) << row.name << " fixed " << be.name;
        ec2m_muladd(out, k, cc.table.data(), zero, cc.s.g, c);
        EXPECT_TRUE(cc.same(out, neg)) << row.name << " muladd " << be.name;
        // The fixed-base edge k = n - 2j, j = n mod 2^W in 1 .. 2^(W-1).
        const uint32_t w = c->n_bits <= 320 ? 6 : 7;
        // If n mod 64 = 5, then k = n - 10 ends in the digit -5 and the rest is n - 5, a multiple
        // of 64. Both parts multiply G to -5G, so adding them means adding equal points, where an
        // incomplete formula breaks down.
        const uint32_t j = c->n[0] & ((1u << w) - 1);
        if (j >= 1 && j <= (1u << (w - 1))) {
            gf2m_copy(k, c->n, nw);
            k[0] -= 2 * j;
            uint32_t want[2 * EC2M_MAX_WORDS];
            uint32_t jj[EC2M_MAX_WORDS + 1] = {2 * j};
            // (n - 2j)G equals -(2j)G, so the expected point comes from a small scalar on the
            // variable path and a negation. This keeps the fixed-base code out of its own
            // reference.
            ec2m_mul_var(out, jj, cc.s.g, nullptr, c, sc);
            ASSERT_TRUE(cc.affine(want, out));
            negate_affine(want, want, n);
            ec2m_mul_fixed(out, k, cc.table.data(), c, sc);
            EXPECT_TRUE(cc.same(out, want)) << row.name << " n - 2j " << be.name;
            edges++;
        }
        // Random scalars: every path against OpenSSL.
        for (int trial = 0; trial < 2; trial++) {
            random_scalar(k, *c, rng);
            uint32_t want[2 * EC2M_MAX_WORDS], lad[2 * EC2M_MAX_WORDS];
            openssl_mul(want, row.rec, k, nw, n);
            ec2m_mul_var(out, k, cc.s.g, nullptr, c, sc);
            EXPECT_TRUE(cc.same(out, want)) << row.name << " var " << be.name;
            ec2m_mul_fixed(out, k, cc.table.data(), c, sc);
            EXPECT_TRUE(cc.same(out, want)) << row.name << " fixed " << be.name;
            EXPECT_EQ(ec2m_mul_ladder(lad, k, c->n_bits, cc.s.g, nullptr, c, sc), 0u);
            EXPECT_EQ(memcmp(lad, want, 2 * n * 4), 0) << row.name << " ladder " << be.name;
            // A nonzero koblitz_mu marks the curves that have the Koblitz path; on the others it
            // must not be called.
            if (c->koblitz_mu) {
                ec2m_mul_koblitz(out, k, cc.s.g, nullptr, c, sc);
                EXPECT_TRUE(cc.same(out, want)) << row.name << " koblitz " << be.name;
            }
            // A random randomiser changes nothing.
            uint32_t z[EC2M_MAX_WORDS];
            random_element(z, *c, rng);
            // Setting the low bit rules out zero, which would collapse the projective coordinates
            // it scales.
            z[0] |= 1;
            ec2m_mul_var(out, k, cc.s.g, z, c, sc);
            EXPECT_TRUE(cc.same(out, want)) << row.name << " var z " << be.name;
            // k*G split as u1 + u2 with u2*G through the variable path.
            uint32_t u1[EC2M_MAX_WORDS + 1], u2[EC2M_MAX_WORDS + 1];
            random_scalar(u2, *c, rng);
            // u1 = k - u2 mod n.
            uint32_t borrow = mp_sub(u1, k, u2, nw);
            if (borrow)
                mp_add(u1, u1, c->n, nw);
            ec2m_muladd(out, u1, cc.table.data(), u2, cc.s.g, c);
            EXPECT_TRUE(cc.same(out, want)) << row.name << " muladd " << be.name;
        }
    }
    EXPECT_GT(edges, 0);  // some orders have the n - 2j case
}

TARN_TEST_EACH_TIER(Ec2mMul, ScalarEdges, backends, be)
{
    force_backend force(be.ops);
    // Both Koblitz and other curves are listed, so each branch on koblitz_mu below is taken.
    for (uint32_t oid : {OID_SECT233R1, OID_SECT283K1, OID_SECT163K1, OID_C2PNB176W1}) {
        curve_ctx cc(record(oid));
        const ec2m_curve* c = cc.c();
        const uint32_t n = cc.n(), nw = c->n_words;
        uint32_t* sc = cc.scratch.data();
        uint32_t out[3 * EC2M_MAX_WORDS], neg[2 * EC2M_MAX_WORDS];
        uint32_t k[EC2M_MAX_WORDS + 2] = {};
        negate_affine(neg, cc.s.g, n);
        // k = 0 and k = 1.
        ec2m_mul_var(out, k, cc.s.g, nullptr, c, sc);
        EXPECT_TRUE(cc.infinite(out)) << oid;
        ec2m_mul_fixed(out, k, cc.table.data(), c, sc);
        EXPECT_TRUE(cc.infinite(out)) << oid;
        ec2m_muladd(out, k, cc.table.data(), k, cc.s.g, c);
        EXPECT_TRUE(cc.infinite(out)) << oid;
        k[0] = 1;
        ec2m_mul_var(out, k, cc.s.g, nullptr, c, sc);
        EXPECT_TRUE(cc.same(out, cc.s.g)) << oid;
        ec2m_mul_fixed(out, k, cc.table.data(), c, sc);
        EXPECT_TRUE(cc.same(out, cc.s.g)) << oid;
        // Reads the raw Z, which same() would hide: a single G must come out with Z = 1 and not
        // merely as an equivalent point.
        EXPECT_EQ(out[2 * n], 1u);
        if (c->koblitz_mu) {
            ec2m_mul_koblitz(out, k, cc.s.g, nullptr, c, sc);
            EXPECT_TRUE(cc.same(out, cc.s.g)) << oid;
            k[0] = 0;
            ec2m_mul_koblitz(out, k, cc.s.g, nullptr, c, sc);
            EXPECT_TRUE(cc.infinite(out)) << oid;
        } else {
            // The ladder ignores bits from n_bits up: 2^n_bits + 1 gives P.
            gf2m_zero(k, nw + 1);
            k[0] = 1;
            // For 233 bits this sets bit 9 of word 7. When n_bits is a multiple of 32 the bit
            // falls in word nw, which is why nw + 1 words were cleared.
            k[c->n_bits / 32] |= 1u << (c->n_bits % 32);
            ec2m_mul_var(out, k, cc.s.g, nullptr, c, sc);
            EXPECT_TRUE(cc.same(out, cc.s.g)) << oid;
        }
        // A scalar with a zero top window starts from infinity.
        gf2m_zero(k, nw);
        k[0] = 0x12345;
        uint32_t want[2 * EC2M_MAX_WORDS];
        // The ladder gives the reference for the remaining cases. Its result is affine already, so
        // it can go straight to same().
        ASSERT_EQ(ec2m_mul_ladder(want, k, c->n_bits, cc.s.g, nullptr, c, sc), 0u);
        ec2m_mul_fixed(out, k, cc.table.data(), c, sc);
        EXPECT_TRUE(cc.same(out, want)) << oid;
        // u1 >= n equals u1 mod n; on Koblitz curves u2 >= n takes the ladder.
        uint32_t u1[EC2M_MAX_WORDS + 1], zero[EC2M_MAX_WORDS + 1] = {};
        gf2m_copy(u1, k, nw);
        // u1 becomes n + 0x12345, which names the same multiple of G but is not reduced.
        mp_add(u1, u1, c->n, nw);
        ec2m_muladd(out, u1, cc.table.data(), zero, cc.s.g, c);
        EXPECT_TRUE(cc.same(out, want)) << oid;
        // The unreduced scalar moves to the variable-point half. The point is again G, so the same
        // expected value applies.
        ec2m_muladd(out, zero, cc.table.data(), u1, cc.s.g, c);
        EXPECT_TRUE(cc.same(out, want)) << oid << " u2 >= n";
    }
}

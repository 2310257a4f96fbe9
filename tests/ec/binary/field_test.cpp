// Curve set-up, reduction, multiplication back-ends, inversion and the
// half-trace of the generic binary-field code, checked against their
// definitions and against the Python model tests/gen/gf2m_model.py.
#include "crypto/asn1/oid_ids.h"
#include "tests/ec/binary/ec2m_util.h"
#include "tests/support/each_tier.h"

using namespace ec2m_test;

namespace {

// A record for a bare polynomial (n = 2^31 - 1 stands in for an order).
struct poly_record {
    ec2m_curve curve{};
    uint32_t storage[5 * EC2M_MAX_WORDS + 8] = {};
    uint32_t n[1] = {0x7fffffff};
    bool ok = false;
    // Sets bit m and the listed lower bits of the polynomial: m = 233 lands in word 7, bit 9. The
    // array has one word more than a field element because x^m falls into the next word when m is
    // a multiple of 32.
    poly_record(uint32_t m, std::initializer_list<uint32_t> exps)
    {
        uint32_t poly[EC2M_MAX_WORDS + 1] = {};
        poly[m / 32] |= 1u << (m % 32);
        for (uint32_t e : exps)
            poly[e / 32] |= 1u << (e % 32);
        // b is x + 1: set-up rejects b = 0, and b = 1 would be the coefficient of a Koblitz curve.
        uint32_t a[EC2M_MAX_WORDS] = {1}, b[EC2M_MAX_WORDS] = {3};
        ok = ec2m_curve_setup(&curve, poly, a, b, (m + 31) / 32, n, 1, storage);
    }
};

struct poly_row {
    uint32_t m;
    std::initializer_list<uint32_t> exps;
};
// Trinomials and pentanomials for which SpecialisedEqualsGeneric demands a specialised reduction.
// 163 and 239 appear twice with different lower terms, so the degree alone cannot select the
// reduction.
const poly_row standard_polys[] = {
    {113, {9, 0}},     {131, {8, 3, 2, 0}},  {155, {62, 0}},      {163, {7, 6, 3, 0}},
    {163, {8, 2, 1, 0}}, {176, {43, 2, 1, 0}}, {185, {69, 0}},      {191, {9, 0}},
    {193, {15, 0}},    {208, {83, 2, 1, 0}}, {233, {74, 0}},      {239, {158, 0}},
    {239, {36, 0}},    {272, {56, 3, 1, 0}}, {283, {12, 7, 5, 0}}, {304, {11, 2, 1, 0}},
    {359, {68, 0}},    {368, {85, 2, 1, 0}}, {409, {87, 0}},      {431, {120, 0}},
    {571, {10, 5, 2, 0}},
};

// Prints a little-endian two's complement number whose sign is bit 31 of the top word. A negative
// value is negated in a copy: the words {0xfffffffe, 0xffffffff} become {2, 0} and print as "-2".
std::string hex_signed(const uint32_t* w, uint32_t n)
{
    if (w[n - 1] >> 31) {
        std::vector<uint32_t> v(w, w + n);
        uint32_t borrow = 0;
        for (auto& x : v) {
            // The difference is taken in 64 bits, so bit 63 is set exactly when x plus the borrow
            // is not zero. Zero low words therefore pass no borrow on.
            const uint64_t d = 0 - (uint64_t)x - borrow;
            x = (uint32_t)d;
            borrow = (uint32_t)(d >> 63);
        }
        return "-" + to_hex(v.data(), n);
    }
    return to_hex(w, n);
}

}  // namespace

TEST(Ec2mSetup, RejectsInvalidParameters)
{
    struct bad_case {
        const char* what;
        uint32_t m;
        std::vector<uint32_t> exps;
        uint32_t words;
        uint32_t n_words;
        uint32_t n0;
        uint32_t a_bit;  // a bit set in a (0: none)
        uint32_t b_bit;  // a bit set in b (0: b = 0)
    };
    // The rows start from x^233 + x^74 + 1 with 8 words and n = 0xffff and break one rule. The
    // 19-word row also moves to degree 600, which does need 19 words, so only the size limit can
    // reject it. In the last row 233 - 202 = 31, one short of the gap of 32.
    const bad_case cases[] = {
        {"words 0", 233, {74, 0}, 0, 1, 0xffff, 0, 1},
        {"words 19", 600, {74, 0}, 19, 1, 0xffff, 0, 1},
        {"n_words 0", 233, {74, 0}, 8, 0, 0xffff, 0, 1},
        {"degree needs other words", 233, {74, 0}, 9, 1, 0xffff, 0, 1},
        {"even n", 233, {74, 0}, 8, 1, 0xfffe, 0, 1},
        {"n of 7 bits", 233, {74, 0}, 8, 1, 0x7f, 0, 1},
        {"a with bit m", 233, {74, 0}, 8, 1, 0xffff, 234, 1},
        {"b with bit m", 233, {74, 0}, 8, 1, 0xffff, 0, 234},
        {"b = 0", 233, {74, 0}, 8, 1, 0xffff, 0, 0},
        {"one lower term", 233, {0}, 8, 1, 0xffff, 0, 1},
        {"three lower terms", 233, {74, 3, 0}, 8, 1, 0xffff, 0, 1},
        {"five lower terms", 233, {74, 9, 5, 3, 0}, 8, 1, 0xffff, 0, 1},
        {"six lower terms", 233, {74, 9, 5, 3, 1, 0}, 8, 1, 0xffff, 0, 1},
        {"no constant term", 233, {74, 1}, 8, 1, 0xffff, 0, 1},
        {"m - k below 32", 233, {202, 0}, 8, 1, 0xffff, 0, 1},
    };
    for (const bad_case& c : cases) {
        uint32_t poly[20] = {}, a[20] = {}, b[20] = {}, n[2] = {c.n0, 0};
        poly[c.m / 32] |= 1u << (c.m % 32);
        for (uint32_t e : c.exps)
            poly[e / 32] |= 1u << (e % 32);
        // Bit positions count from one so that 0 can mean none: 234 sets bit 233, the first one
        // that a reduced element may not have.
        if (c.a_bit)
            a[(c.a_bit - 1) / 32] |= 1u << ((c.a_bit - 1) % 32);
        if (c.b_bit)
            b[(c.b_bit - 1) / 32] |= 1u << ((c.b_bit - 1) % 32);
        ec2m_curve curve{};
        // Sized for the 19-word row, the largest word count in the table, not for EC2M_MAX_WORDS.
        uint32_t storage[5 * 19 + 8];
        EXPECT_FALSE(ec2m_curve_setup(&curve, poly, a, b, c.words, n, c.n_words, storage))
            << c.what;
    }
    // The valid base case of the table is accepted.
    poly_record ok(233, {74, 0});
    EXPECT_TRUE(ok.ok);
}

// The trace is linear, so a mask holding the trace of each monomial is enough to compute it as the
// parity of x and the mask.
TEST(Ec2mSetup, TraceMasks)
{
    struct mask_case {
        uint32_t m;
        std::initializer_list<uint32_t> exps;
        std::vector<uint32_t> bits;
    };
    // Bit 0 is Tr(1) = m mod 2. A lower term x^k adds bit m - k where that is odd: 233 - 74 = 159
    // and 163 - 6 = 157, but 163 - 7 = 156 and 113 - 9 = 104 are even and add nothing.
    const mask_case cases[] = {
        {233, {74, 0}, {0, 159}},
        {163, {7, 6, 3, 0}, {0, 157}},
        {113, {9, 0}, {0}},
    };
    for (const mask_case& c : cases) {
        poly_record r(c.m, c.exps);
        ASSERT_TRUE(r.ok);
        uint32_t want[EC2M_MAX_WORDS] = {};
        for (uint32_t b : c.bits)
            want[b / 32] |= 1u << (b % 32);
        for (uint32_t i = 0; i < r.curve.words; i++)
            EXPECT_EQ(r.curve.trace_mask[i], want[i]) << "m " << c.m << " word " << i;
        // Each bit is the trace of its monomial (model).
        std::vector<std::string> lines;
        for (uint32_t i = 0; i < c.m; i += 7) {
            uint32_t x[EC2M_MAX_WORDS] = {};
            x[i / 32] = 1u << (i % 32);
            lines.push_back("tr " + std::to_string(c.m) + " " + exps_text(r.curve) + " " +
                            to_hex(x, r.curve.words));
        }
        const auto got = model(lines);
        // This must stop the test on a mismatch, since the loop below indexes the answers by their
        // place in the request.
        ASSERT_EQ(got.size(), lines.size());
        for (uint32_t i = 0, j = 0; i < c.m; i += 7, j++)
            EXPECT_EQ(got[j], ((r.curve.trace_mask[i / 32] >> (i % 32)) & 1) ? "1" : "0") << i;
    }
}

TEST(Ec2mSetup, KoblitzDataOfSect233k1MatchesTheK233Constants)
{
    curve_setup s;
    make_curve(s, record(OID_SECT233K1));
    ASSERT_TRUE(s.ok);
    // mu follows the coefficient a: -1 for a = 0 as here, 1 for a = 1 as in sect163k1 below.
    EXPECT_EQ(s.curve.koblitz_mu, -1);
    ASSERT_NE(s.curve.koblitz_data, nullptr);
    const uint32_t* d = s.curve.koblitz_data;
    // The data is read as four signed integers of six words each, at word offsets 0, 6, 12 and 18.
    EXPECT_EQ(hex_signed(d, 6), "-142aee88c0d5ae0786e96e50e33907");
    EXPECT_EQ(hex_signed(d + 6, 6), "-de06e2d2ab80a53216784dbf7c291");
    EXPECT_EQ(hex_signed(d + 12, 6), "-64a805b961da3b46581e974eb7675acc6");
    EXPECT_EQ(hex_signed(d + 18, 6), "de06e2d2ab80a53216784dbf7c290486c");

    curve_setup k163;
    make_curve(k163, record(OID_SECT163K1));
    ASSERT_TRUE(k163.ok);
    EXPECT_EQ(k163.curve.koblitz_mu, 1);

    // b = 1, a = 0 with an order that is not the curve's: no tau-adic data.
    uint32_t poly[9] = {}, a[8] = {}, b[8] = {1};
    poly[0] = 1;
    poly[2] = 1u << 10;  // x^74
    poly[7] = 1u << 9;   // x^233
    uint32_t n[8];
    memcpy(n, s.n, sizeof n);
    // Adding 2 keeps the order odd, so set-up still accepts the parameters. An order that does not
    // fit is no error; it only leaves the curve without Koblitz data, to be handled as an ordinary
    // one.
    n[0] += 2;
    ec2m_curve curve{};
    uint32_t storage[5 * 8 + 8];
    ASSERT_TRUE(ec2m_curve_setup(&curve, poly, a, b, 8, n, 8, storage));
    EXPECT_EQ(curve.koblitz_mu, 0);
    EXPECT_EQ(curve.koblitz_data, nullptr);
}

TEST(Ec2mSetup, HalftraceTablesAndScratch)
{
    curve_setup r233;
    make_curve(r233, record(OID_SECT233R1));
    ASSERT_TRUE(r233.ok);
    EXPECT_EQ(r233.curve.koblitz_mu, 0);
    EXPECT_EQ(r233.curve.halftrace, nullptr);
    EXPECT_EQ(r233.curve.trace_mask[0], 1u);
    // Bit 31 of word 4 is bit 4 * 32 + 31 = 159, the second trace bit of this field.
    EXPECT_EQ(r233.curve.trace_mask[4], 1u << 31);

    curve_setup r163, p163;
    make_curve(r163, record(OID_SECT163R2));
    make_curve(p163, record(OID_C2PNB163V1));
    ASSERT_TRUE(r163.ok && p163.ok);
    ASSERT_NE(r163.curve.halftrace, nullptr);
    ASSERT_NE(p163.curve.halftrace, nullptr);
    // Both fields have degree 163 but different polynomials. Half-traces depend on the polynomial,
    // so sharing one table would give wrong roots in one of the fields.
    EXPECT_NE(r163.curve.halftrace, p163.curve.halftrace);
    poly_record f176(176, {43, 2, 1, 0});
    // The half-trace solves the quadratic only for odd m, so a field of even degree has no table.
    EXPECT_EQ(f176.curve.halftrace, nullptr);

    struct scratch_case {
        const gf2m_mul_ops* ops;
        uint32_t want;
    };
    // The portable figure exceeds the carry-less one by 188 - 164 = 24 words, the scratch of an
    // eight-word portable product in ScratchCounts below.
    for (const scratch_case& c : {scratch_case{&gf2m_mul_ops_pclmul, 164},
                                  scratch_case{&gf2m_mul_ops_sse2, 359},
                                  scratch_case{&gf2m_mul_ops_generic, 188}}) {
        // The count depends on the row in force at the time of the call. Scratch must therefore be
        // sized under the same row that later uses it.
        force_backend force(c.ops);
        EXPECT_EQ(ec2m_scratch_words(&r233.curve), c.want);
    }
    // The fixed-base table of a 233-bit order: 39 windows of 32 entries.
    EXPECT_EQ(ec2m_fixed_table_words(&r233.curve), 19968u);
    EXPECT_EQ(ec2m_fixed_table_scratch_words(&r233.curve), 1598u);
}

TEST(Gf2mMul, ScratchCounts)
{
    struct count_case {
        uint32_t (*fn)(uint32_t) noexcept;
        uint32_t n, want;
    };
    // The portable counts fit a halving scheme: with h = n / 2 rounded up, 4h words plus the count
    // for h, and nothing up to n = 3. So 9 gives 20 + 12 = 32, and 18 gives 36 + 32 = 68.
    const count_case cases[] = {
        {gf2m_mul_scratch_generic, 1, 0},   {gf2m_mul_scratch_generic, 3, 0},
        {gf2m_mul_scratch_generic, 4, 8},   {gf2m_mul_scratch_generic, 8, 24},
        {gf2m_mul_scratch_generic, 9, 32},  {gf2m_mul_scratch_generic, 18, 68},
        {gf2m_mul_scratch_sse2, 1, 35},     {gf2m_mul_scratch_sse2, 18, 435},
        {gf2m_mul_scratch_pclmul, 18, 0},
    };
    for (const count_case& c : cases)
        EXPECT_EQ(c.fn(c.n), c.want) << "n " << c.n;
}

// Feeds the same double-length input to the dispatching reduction, to the generic one and to an
// in-place call, and expects one canonical result from all three.
TEST(Gf2mReduce, SpecialisedEqualsGeneric)
{
    std::mt19937 rng(233);
    for (const poly_row& p : standard_polys) {
        poly_record r(p.m, p.exps);
        ASSERT_TRUE(r.ok) << p.m;
        EXPECT_TRUE(gf2m_reduce_specialised(&r.curve)) << p.m;
        const uint32_t n = r.curve.words;
        for (int trial = 0; trial < 40; trial++) {
            uint32_t src1[2 * EC2M_MAX_WORDS], src2[2 * EC2M_MAX_WORDS], src3[2 * EC2M_MAX_WORDS];
            // The first trial fills all 2n words with ones, more than a product of reduced
            // elements can reach, so the reduction has to cope with any input of that length.
            for (uint32_t i = 0; i < 2 * n; i++)
                src1[i] = trial == 0 ? 0xffffffffu : rng();
            memcpy(src2, src1, sizeof src1);
            memcpy(src3, src1, sizeof src1);
            uint32_t d1[EC2M_MAX_WORDS + 1], d2[EC2M_MAX_WORDS + 1];
            // A marker just past the result shows a write beyond n words.
            d1[n] = d2[n] = 0xdeadbeef;
            gf2m_reduce(d1, src1, &r.curve);
            gf2m_reduce_generic(d2, src2, &r.curve);
            gf2m_reduce(src3, src3, &r.curve);  // in place
            for (uint32_t i = 0; i < n; i++) {
                ASSERT_EQ(d1[i], d2[i]) << "m " << p.m << " word " << i;
                // The reduction works inside its source and leaves the result in the low words
                // there too. A caller that still needs the unreduced value has to copy it first.
                ASSERT_EQ(src1[i], d1[i]);
                ASSERT_EQ(src3[i], d1[i]);
            }
            EXPECT_EQ(d1[n], 0xdeadbeefu);
            EXPECT_EQ(d2[n], 0xdeadbeefu);
            // A canonical element has no bits from x^m upwards, which matters because the tests
            // compare elements word by word.
            if (p.m % 32) {
                EXPECT_EQ(d1[n - 1] >> (p.m % 32), 0u);
            }
        }
    }
    // Already reduced input comes back unchanged.
    poly_record r(571, {10, 5, 2, 0});
    uint32_t src[36] = {}, d[18];
    for (uint32_t i = 0; i < 18; i++)
        src[i] = 0x12345678u * (i + 1);
    // 571 = 17 * 32 + 27, so the top word of a reduced element holds 27 bits. The upper 18 words
    // of src stay zero.
    src[17] &= (1u << 27) - 1;
    uint32_t keep[18];
    memcpy(keep, src, sizeof keep);
    gf2m_reduce(d, src, &r.curve);
    EXPECT_EQ(memcmp(d, keep, sizeof keep), 0);
}

TEST(Gf2mReduce, OtherPolynomialsUseTheGenericForm)
{
    // The mirror image of the usual trinomial, 159 being 233 - 74. It has the degree of a
    // specialised field but must not get that field's reduction.
    poly_record other(233, {159, 0});
    ASSERT_TRUE(other.ok);
    EXPECT_FALSE(gf2m_reduce_specialised(&other.curve));
    poly_record a(163, {8, 2, 1, 0}), b(163, {7, 6, 3, 0});
    uint32_t s1[12], s2[12], d1[6], d2[6];
    for (uint32_t i = 0; i < 12; i++)
        s1[i] = s2[i] = 0x9e3779b9u * (i + 7);
    gf2m_reduce(d1, s1, &a.curve);
    gf2m_reduce(d2, s2, &b.curve);
    EXPECT_NE(memcmp(d1, d2, sizeof d1), 0);
    // Each against the model.
    uint32_t src[12];
    // s1 and s2 were overwritten by their reductions, so the same input is generated again.
    for (uint32_t i = 0; i < 12; i++)
        src[i] = 0x9e3779b9u * (i + 7);
    // x^0 * value: multiplication by one reduces the full product in the model.
    uint32_t lo[6], hi[6];
    memcpy(lo, src, sizeof lo);
    memcpy(hi, src + 6, sizeof hi);
    uint32_t x192[7] = {0, 0, 0, 0, 0, 0, 0};
    (void)x192;
    std::vector<std::string> lines;
    // value = lo + hi * x^192: reduce in the model as mul(hi, x^192 mod f) + lo.
    const std::string full = to_hex(src, 12);
    lines.push_back("mul 163 8,2,1,0 " + full + " 1");
    lines.push_back("mul 163 7,6,3,0 " + full + " 1");
    lines.push_back("mul 233 159,0 " + full + " 1");
    const auto got = model(lines);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(to_hex(d1, 6), got[0]);
    EXPECT_EQ(to_hex(d2, 6), got[1]);
    // This field takes 2 * 8 = 16 source words, so the 12-word value is extended with zeros.
    uint32_t s3[16] = {}, d3[8];
    memcpy(s3, src, sizeof src);
    gf2m_reduce(d3, s3, &other.curve);
    EXPECT_EQ(to_hex(d3, 8), got[2]);
}

// Compares the row's product and square with the portable ones for each length from 1 to 18 words,
// and pins down which words behind the product a row may touch.
TARN_TEST_EACH_TIER(Gf2mMul, BackEndsAgreeWithThePortableOne, backends, be)
{
    std::mt19937 rng(18);
    for (uint32_t n = 1; n <= 18; n++) {
        for (int trial = 0; trial < 25; trial++) {
            uint32_t a[18], b[18];
            for (uint32_t i = 0; i < n; i++) {
                a[i] = trial == 0 ? 0xffffffffu : rng();
                b[i] = trial == 1 ? 0 : rng();
            }
            // The output buffer doubles as work space: 2n product words, two reserve words, then
            // the scratch. The portable product needs at most 68 scratch words here, at n = 18, so
            // 100 are enough.
            std::vector<uint32_t> want(2 * n + 2 + 100, 0x5a5a5a5a);
            gf2m_mul_generic(want.data(), a, b, n);
            EXPECT_EQ(want[2 * n], 0x5a5a5a5au);  // the portable one leaves the reserve
            std::vector<uint32_t> sq(2 * n + 2, 0x5a5a5a5a);
            gf2m_sqr_generic(sq.data(), a, n);
            std::vector<uint32_t> self(2 * n + 2 + 100);
            gf2m_mul_generic(self.data(), a, a, n);
            for (uint32_t i = 0; i < 2 * n; i++) {
                ASSERT_EQ(sq[i], self[i]);
                if (trial == 0) {
                    // Squaring over GF(2) puts a zero after each bit, so binary 11 becomes 0101
                    // and a word of ones becomes two words of 0x55555555.
                    ASSERT_EQ(sq[i], 0x55555555u);
                }
                if (trial == 1) {
                    ASSERT_EQ(want[i], 0u);
                }
            }
            std::vector<uint32_t> got(2 * n + 2 + be.ops->scratch_words(n) + 4, 0x5a5a5a5a);
            be.ops->mul(got.data(), a, b, n);
            for (uint32_t i = 0; i < 2 * n; i++)
                ASSERT_EQ(got[i], want[i]) << be.name << " n " << n << " word " << i;
            // No scratch is added here: squaring gets only the product and the two reserve words.
            std::vector<uint32_t> s(2 * n + 2, 0x5a5a5a5a);
            be.ops->sqr(s.data(), a, n);
            for (uint32_t i = 0; i < 2 * n; i++)
                ASSERT_EQ(s[i], sq[i]) << be.name << " sqr n " << n;
            // These cases clear the two reserve words, the others leave them alone. With 64-bit
            // units an odd n such as 3 is rounded up to 4 words, whose product fills 8 = 2n + 2
            // words. Callers must leave that room and keep nothing in it.
            if (be.ops == &gf2m_mul_ops_sse2 || (be.ops == &gf2m_mul_ops_pclmul && (n & 1))) {
                EXPECT_EQ(got[2 * n], 0u) << be.name;
                EXPECT_EQ(got[2 * n + 1], 0u) << be.name;
            } else {
                EXPECT_EQ(got[2 * n], 0x5a5a5a5au) << be.name;
                EXPECT_EQ(got[2 * n + 1], 0x5a5a5a5au) << be.name;
            }
        }
    }
    // The portable and SSE2 forms also serve longer operands.
    for (uint32_t n : {19u, 25u, 40u}) {
        std::vector<uint32_t> a(n), b(n);
        for (uint32_t i = 0; i < n; i++) {
            a[i] = rng();
            b[i] = rng();
        }
        // The schoolbook result has exactly 2n words and is the reference. This part does not
        // depend on be and calls the SSE2 product under the generic row too, which is possible
        // because that row also asks for CPU_SSE2.
        std::vector<uint32_t> x(2 * n), y(2 * n + 2 + gf2m_mul_scratch_generic(n)),
            z(2 * n + 2 + gf2m_mul_scratch_sse2(n));
        gf2m_mul_schoolbook_generic(x.data(), a.data(), b.data(), n);
        gf2m_mul_generic(y.data(), a.data(), b.data(), n);
        gf2m_mul_sse2(z.data(), a.data(), b.data(), n);
        for (uint32_t i = 0; i < 2 * n; i++) {
            ASSERT_EQ(y[i], x[i]) << n;
            ASSERT_EQ(z[i], x[i]) << n;
        }
    }
}

TEST(Gf2mMul, ChooseFollowsTheProcessor)
{
    using tarn_test::fake_cpu;
    // The choice depends only on the feature set passed in, so each outcome can be checked on one
    // machine. Only addresses are compared and no back-end runs.
    EXPECT_EQ(gf2m_mul_ops_choose(fake_cpu({CPU_SSE2, CPU_PCLMUL})), &gf2m_mul_ops_pclmul);
    EXPECT_EQ(gf2m_mul_ops_choose(fake_cpu({CPU_SSE2})), &gf2m_mul_ops_sse2);
    EXPECT_EQ(gf2m_mul_ops_choose(fake_cpu({})), &gf2m_mul_ops_generic);
    EXPECT_EQ(ec2m_select_choose(fake_cpu({CPU_SSE2})), &ec2m_select_sse2);
    EXPECT_EQ(ec2m_select_choose(fake_cpu({})), &ec2m_select_generic);
}

TARN_TEST_EACH_TIER(Gf2mMul, CombinedProducts, backends, be)
{
    poly_record r(283, {12, 7, 5, 0});
    std::mt19937 rng(5);
    force_backend force(be.ops);
    // Room for two unreduced products with two reserve words each, 2 * (18 + 2) = 40, followed by
    // the row's own scratch.
    std::vector<uint32_t> scratch(4 * 9 + 4 + be.ops->scratch_words(9));
    std::vector<uint32_t> prod(gf2m_product_words(9));
    uint32_t a[9], b[9], c[9], d[9], want[9], t[9], r1[9], r2[9];
    for (auto* v : {a, b, c, d})
        random_element(v, r.curve, rng);
    gf2m_sqr(want, a, &r.curve, prod.data());
    gf2m_mul(t, b, c, &r.curve, prod.data());
    gf2m_add(want, want, t, 9);
    gf2m_sqr_add_mul(r1, a, b, c, &r.curve, scratch.data());
    memcpy(r2, a, sizeof r2);
    // The output may be the same array as the squared operand; below, it may also be the last
    // factor.
    gf2m_sqr_add_mul(r2, r2, b, c, &r.curve, scratch.data());
    EXPECT_EQ(memcmp(r1, want, sizeof want), 0) << be.name;
    EXPECT_EQ(memcmp(r2, want, sizeof want), 0) << be.name;
    gf2m_mul(want, a, b, &r.curve, prod.data());
    gf2m_mul(t, c, d, &r.curve, prod.data());
    gf2m_add(want, want, t, 9);
    memcpy(r2, d, sizeof r2);
    gf2m_mul_add_mul(r2, a, b, c, r2, &r.curve, scratch.data());
    EXPECT_EQ(memcmp(r2, want, sizeof want), 0) << be.name;
}

namespace {

// A counting row over the portable products, for the operation counts.
uint32_t mul_calls, sqr_calls;
// Hands the work on to the portable product, so the inversion result stays correct while its calls
// are counted.
void counting_mul(uint32_t* out, const uint32_t* a, const uint32_t* b, uint32_t n) noexcept
{
    mul_calls++;
    gf2m_mul_generic(out, a, b, n);
}
void counting_sqr(uint32_t* out, const uint32_t* a, uint32_t n) noexcept
{
    sqr_calls++;
    gf2m_sqr_generic(out, a, n);
}
// The scratch function has to be the portable one, because counting_mul passes its buffer straight
// to gf2m_mul_generic.
const gf2m_mul_ops counting_ops = {counting_mul, counting_sqr, gf2m_mul_scratch_generic, 0};

}  // namespace

// Inversion raises z to 2^m - 2 by an addition chain on m - 1 = 232, which takes 232 squarings. As
// 232 is 11101000 in binary, the multiplications number 7 doublings plus 3 for the further one
// bits, 10 in all.
TEST(Gf2mInv, KnownValuesAndCounts)
{
    poly_record r(233, {74, 0});
    force_backend force(&counting_ops);
    std::vector<uint32_t> scratch(2 * 8 + gf2m_product_words(8));
    uint32_t z[8] = {2}, out[8];
    // The counters are shared globals that nothing else resets, so they are cleared right before
    // the call being measured.
    mul_calls = sqr_calls = 0;
    gf2m_inv(out, z, &r.curve, scratch.data());
    EXPECT_EQ(sqr_calls, 232u);
    EXPECT_EQ(mul_calls, 10u);
    uint32_t want[8] = {};
    // The inverse of x is x^232 + x^73, since x times that is x^233 + x^74, which equals 1 modulo
    // the polynomial.
    want[232 / 32] |= 1u << (232 % 32);
    want[73 / 32] |= 1u << (73 % 32);
    EXPECT_EQ(memcmp(out, want, sizeof want), 0) << to_hex(out, 8);
    uint32_t one[8] = {1}, zero[8] = {};
    gf2m_inv(out, one, &r.curve, scratch.data());
    EXPECT_EQ(memcmp(out, one, sizeof one), 0);
    // Zero has no inverse, but the power of zero is zero. The function reports no error, so a
    // caller that can meet zero must test for it.
    gf2m_inv(out, zero, &r.curve, scratch.data());
    EXPECT_EQ(memcmp(out, zero, sizeof zero), 0);
    uint32_t in_place[8] = {2};
    gf2m_inv(in_place, in_place, &r.curve, scratch.data());
    EXPECT_EQ(memcmp(in_place, want, sizeof want), 0);
}

TEST(Gf2mHalftrace, KnownValuesAndBothMethods)
{
    struct ht_case {
        uint32_t m;
        std::initializer_list<uint32_t> exps;
        // The half-trace of one adds up (m + 1) / 2 ones: 57 of them for m = 113 give 1, while 82
        // for m = 163 give 0.
        uint32_t h1;
    };
    for (const ht_case& c : {ht_case{113, {9, 0}, 1}, ht_case{163, {7, 6, 3, 0}, 0}}) {
        poly_record r(c.m, c.exps);
        ASSERT_NE(r.curve.halftrace, nullptr);
        const uint32_t n = r.curve.words;
        std::vector<uint32_t> prod(gf2m_product_words(n));
        uint32_t one[EC2M_MAX_WORDS] = {1}, z[EC2M_MAX_WORDS], zero[EC2M_MAX_WORDS] = {};
        gf2m_solve_quadratic(z, one, &r.curve, prod.data());
        EXPECT_EQ(z[0], c.h1);
        EXPECT_TRUE(gf2m_is_zero_vartime(z + 1, n - 1));
        gf2m_solve_quadratic(z, zero, &r.curve, prod.data());
        EXPECT_TRUE(gf2m_is_zero_vartime(z, n));

        // The copy shares the other tables with r.curve. Without the half-trace table the solver
        // has to fall back on repeated squaring, which gives an independent result to compare.
        ec2m_curve plain = r.curve;
        plain.halftrace = nullptr;
        ec2m_curve no_mask = r.curve;
        no_mask.trace_mask = nullptr;
        std::mt19937 rng(c.m);
        for (int trial = 0; trial < 60; trial++) {
            uint32_t x[EC2M_MAX_WORDS] = {};
            // The pattern 0xAAAAAAAA sets just the odd exponents, which are the ones that have
            // table entries; all ones adds the even exponents, which have none.
            if (trial == 0)
                x[0] = 1;
            else if (trial == 1)
                for (uint32_t i = 0; i < n; i++)
                    x[i] = 0xAAAAAAAA;
            else if (trial == 2)
                for (uint32_t i = 0; i < n; i++)
                    x[i] = 0xffffffff;
            else
                random_element(x, r.curve, rng);
            // The fixed patterns also fill the bits above x^(m-1), and these must go because the
            // solver and the comparison below work on canonical elements.
            if (c.m % 32)
                x[n - 1] &= (1u << (c.m % 32)) - 1;
            uint32_t t1[EC2M_MAX_WORDS], t2[EC2M_MAX_WORDS], t3[EC2M_MAX_WORDS];
            gf2m_solve_quadratic(t1, x, &r.curve, prod.data());
            gf2m_solve_quadratic(t2, x, &plain, prod.data());
            gf2m_solve_quadratic(t3, x, &no_mask, prod.data());
            ASSERT_EQ(memcmp(t1, t2, n * 4), 0) << trial;
            ASSERT_EQ(memcmp(t1, t3, n * 4), 0) << trial;
            // z^2 + z = c + Tr(c).
            uint32_t s[EC2M_MAX_WORDS];
            gf2m_sqr(s, t1, &r.curve, prod.data());
            gf2m_add(s, s, t1, n);
            // An element of trace one has no root; the result then solves the equation for c + 1
            // instead. Adding the trace here makes the check hold in both cases, but code that
            // needs a true root must test the trace itself.
            s[0] ^= gf2m_trace(x, &r.curve);
            ASSERT_EQ(memcmp(s, x, n * 4), 0) << trial;
        }
    }
}

TEST(Gf2mHalftrace, StoredEntriesFollowTheRule)
{
    // Samples of every table recomputed by the squaring method.
    for (const gf2m_halftrace_row& row : gf2m_halftrace_fields) {
        // A zero e2 marks a trinomial, which has only e1 and the constant term.
        poly_record r(row.m, row.e2 ? std::initializer_list<uint32_t>{row.e1, row.e2, row.e3, 0}
                                    : std::initializer_list<uint32_t>{row.e1, 0});
        ASSERT_TRUE(r.ok) << row.m;
        ASSERT_EQ(r.curve.halftrace, row.table);
        // The table is taken out of the copy so that its entries are recomputed and not read back.
        ec2m_curve plain = r.curve;
        plain.halftrace = nullptr;
        const uint32_t n = r.curve.words;
        // Entries are padded to whole 64-bit units: 163 bits take 6 words, and an element of 5
        // words would be followed by one zero word.
        const uint32_t entry_words = 2 * ((row.m + 63) / 64);
        std::vector<uint32_t> prod(gf2m_product_words(n));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(row.table) % 32, 0u);
        // Entry k belongs to x^(2k+1), so the last index (m - 3) / 2 stands for x^(m-2). For m =
        // 163 the samples are 0, 1, 40 and 80, the last being x^161. Even exponents need no entry
        // because H(c^2) = H(c) + c + Tr(c).
        for (uint32_t k : {0u, 1u, (row.m - 3) / 4, (row.m - 3) / 2}) {
            uint32_t x[EC2M_MAX_WORDS] = {}, h[EC2M_MAX_WORDS];
            const uint32_t bit = 2 * k + 1;
            x[bit / 32] = 1u << (bit % 32);
            gf2m_solve_quadratic(h, x, &plain, prod.data());
            for (uint32_t i = 0; i < entry_words; i++)
                ASSERT_EQ(row.table[k * entry_words + i], i < n ? h[i] : 0u)
                    << row.m << " entry " << k;
        }
    }
}

// Questions and our answers are collected in two parallel lists over all fields, and the model is
// asked once at the end. The two pushes must stay paired, as answers are matched by position
// alone.
TARN_TEST_EACH_TIER(Gf2mModel, RandomOperationsOnEveryNamedField, backends, be)
{
    std::mt19937 rng(2026);
    std::vector<std::string> lines, ours;
    for (const named_row& row : binary_rows()) {
        curve_setup s;
        make_curve(s, row.rec);
        ASSERT_TRUE(s.ok) << row.name;
        const ec2m_curve& c = s.curve;
        const uint32_t n = c.words;
        const std::string head = " " + std::to_string(c.m) + " " + exps_text(c) + " ";
        // Forced before the scratch is sized, since the size depends on the row. The one buffer
        // then serves the product, square, inversion and quadratic solver.
        force_backend force(be.ops);
        std::vector<uint32_t> scratch(ec2m_scratch_words(&c));
        {
            uint32_t a[EC2M_MAX_WORDS], b[EC2M_MAX_WORDS], r[EC2M_MAX_WORDS];
            random_element(a, c, rng);
            random_element(b, c, rng);
            gf2m_mul(r, a, b, &c, scratch.data());
            lines.push_back("mul" + head + to_hex(a, n) + " " + to_hex(b, n));
            ours.push_back(to_hex(r, n));
            gf2m_sqr(r, a, &c, scratch.data());
            lines.push_back("sqr" + head + to_hex(a, n));
            ours.push_back(to_hex(r, n));
            gf2m_inv(r, a, &c, scratch.data());
            lines.push_back("inv" + head + to_hex(a, n));
            ours.push_back(to_hex(r, n));
            // The half-trace is asked for only in odd degrees; the trace is defined in every field
            // and is checked for all.
            if (c.m & 1) {
                gf2m_solve_quadratic(r, a, &c, scratch.data());
                lines.push_back("ht" + head + to_hex(a, n));
                ours.push_back(to_hex(r, n));
            }
            lines.push_back("tr" + head + to_hex(a, n));
            ours.push_back(std::to_string(gf2m_trace(a, &c)));
        }
    }
    const auto got = model(lines);
    ASSERT_EQ(got.size(), lines.size());
    for (size_t i = 0; i < lines.size(); i++)
        EXPECT_EQ(ours[i], got[i]) << lines[i];
}

// In an even degree Tr(1) = 0, so an element of trace one has to be looked for. The lower term
// x^43 gives the first at 176 - 43 = 133, an odd number. If none were found, first would stay 0
// and the check would fail.
TEST(Gf2mTrace, FirstTraceOneMonomialOfAnEvenField)
{
    poly_record r(176, {43, 2, 1, 0});
    uint32_t first = 0;
    for (uint32_t i = 0; i < 176; i++) {
        uint32_t x[6] = {};
        x[i / 32] = 1u << (i % 32);
        if (gf2m_trace(x, &r.curve)) {
            first = i;
            break;
        }
    }
    EXPECT_EQ(first, 133u);
}

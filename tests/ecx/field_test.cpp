// GF(2^255 - 19): canonical form, products against the Python model, the
// agreement of every row, inversion and the back-end choice.
#include "tests/ecx/ecx_util.h"
#include "tests/ecx/ed25519_model.h"
#include "tests/support/cpu.h"

#include "crypto/mp/mp.h"

#include <random>
#include <string.h>

namespace {

// Builds an element from words given least significant first, with the missing ones zero: {19} is
// 19. At most eight words fit, and the loop does not check this.
fe25519 fe(std::initializer_list<uint32_t> w)
{
    fe25519 r = {};
    int i = 0;
    for (uint32_t x : w)
        r.v[i++] = x;
    return r;
}

// Takes the model's eight words as they are, in the same order and without reduction, so that
// unreduced operands reach the multipliers unchanged.
fe25519 from_words(const uint32_t w[8])
{
    fe25519 r;
    memcpy(r.v, w, 32);
    return r;
}

std::string words_hex(const fe25519& a) { return tarn_test::hex(a.v, 32); }

constexpr uint32_t F = 0xffffffff;

// Since 2^255 = 19 mod p, 2^255 reduces to 19, and 2^256 - 1, which is 2p + 37, reduces to 37. The
// value 2^256 - 38 is exactly 2p and must give 0, not p.
TEST(Fe25519, ToCanonicalEdges)
{
    struct {
        const char* name;
        fe25519 in, want;
        // The return value is not a mere sign that the input changed: 2^255 and 2^256 - 1 shrink
        // yet expect 0, whereas p, 2^255 - 1 and 2^256 - 38 expect 1.
        uint32_t subtracted;
    } cases[] = {
        {"2^256-1", fe({F, F, F, F, F, F, F, F}), fe({37}), 0},
        {"2^255", fe({0, 0, 0, 0, 0, 0, 0, 0x80000000}), fe({19}), 0},
        {"p", fe({0xffffffed, F, F, F, F, F, F, 0x7fffffff}), fe({0}), 1},
        {"p-1", fe({0xffffffec, F, F, F, F, F, F, 0x7fffffff}),
         fe({0xffffffec, F, F, F, F, F, F, 0x7fffffff}), 0},
        {"2^256-38", fe({0xffffffda, F, F, F, F, F, F, F}), fe({0}), 1},
        {"0", fe({0}), fe({0}), 0},
        {"2^255-1", fe({F, F, F, F, F, F, F, 0x7fffffff}), fe({18}), 1},
    };
    for (const auto& c : cases) {
        fe25519 out, s;
        uint32_t sub = fe25519_to_canonical(&out, &c.in, &s);
        EXPECT_EQ(words_hex(out), words_hex(c.want)) << c.name;
        EXPECT_EQ(sub, c.subtracted) << c.name;
        fe25519 in_place = c.in;
        fe25519_to_canonical(&in_place, &in_place, &s);
        EXPECT_EQ(words_hex(in_place), words_hex(c.want)) << c.name << " in place";
    }
}

TEST(Fe25519, ToCanonicalIsBelowP)
{
    std::mt19937_64 rng(1);
    for (int i = 0; i < 10000; i++) {
        fe25519 a, out, s;
        for (uint32_t& w : a.v)
            w = (uint32_t)rng();
        // Bit 31 of the top word stays random, so the values fall just below 2^255 as well as just
        // below 2^256.
        if (i % 3 == 0)
            a.v[7] |= 0x7fffff00;  // near p and 2^256
        fe25519_to_canonical(&out, &a, &s);
        // fe25519_is_canonical takes the 32 encoded bytes, not an element, hence the conversion.
        // This test bounds the range only; the exact values are covered by the edge cases.
        uint8_t b[32];
        fe25519_to_bytes(b, &out);
        ASSERT_TRUE(fe25519_is_canonical(b)) << words_hex(a);
    }
}

TEST(Fe25519, IsCanonical)
{
    // The strings are little-endian, so the last byte holds the top bits. In the final case the
    // low 255 bits are just 1, and it must still be refused: bit 255 counts as part of the value
    // and is not masked off.
    struct {
        const char* hex;
        bool want;
    } cases[] = {
        {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true},   // p - 1
        {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},  // p
        {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},  // p + 1
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},  // 2^255 - 1
        {"0000000000000000000000000000000000000000000000000000000000000000", true},
        {"0100000000000000000000000000000000000000000000000000000000000080", false},  // bit 255
    };
    for (const auto& c : cases)
        EXPECT_EQ(fe25519_is_canonical(ecx_test::h(c.hex).data()), c.want) << c.hex;
}

using mul_fn = void(fe25519*, const fe25519*, const fe25519*, fe25519_scratch*) noexcept;
using sqr_fn = void(fe25519*, const fe25519*, fe25519_scratch*) noexcept;

// Pairs a row's multiply with its square, so that both are tested under the same feature
// requirements, given in needs.
struct mul_variant {
    const char* name;
    mul_fn* mul;
    sqr_fn* sqr;
    std::initializer_list<cpu_feature> needs;
};

const mul_variant mul_variants[] = {
    {"generic", fe25519_mul_generic, fe25519_sqr_generic, {}},
    {"sse2", fe25519_mul_sse2, fe25519_sqr_sse2, {CPU_SSE2}},
    {"mulx", fe25519_mul_mulx, fe25519_sqr_mulx, {CPU_BMI2, CPU_ADX}},
};

TARN_TEST_EACH_TIER(Fe25519, ProductsMatchModel, mul_variants, v)
{
    for (const auto& c : ecx_model::mul_cases) {
        fe25519 a = from_words(c.a), b = from_words(c.b), out, canon, t;
        fe25519_scratch s;
        v.mul(&out, &a, &b, &s);
        // A product may come back unreduced, while the model's value is compared word for word, so
        // the canonical form is taken first.
        fe25519_to_canonical(&canon, &out, &t);
        ASSERT_EQ(words_hex(canon), words_hex(from_words(c.ab)))
            << v.name << " " << words_hex(a) << " * " << words_hex(b);
        // Aliased output.
        fe25519 al = a;
        v.mul(&al, &al, &b, &s);
        ASSERT_EQ(words_hex(al), words_hex(out)) << v.name;
        // The square is checked only for model cases whose two operands are equal. It is compared
        // with the raw product, so squaring must return the multiply's own representative, not
        // just a congruent one.
        if (memcmp(c.a, c.b, 32) == 0) {
            fe25519 sq;
            v.sqr(&sq, &a, &s);
            ASSERT_EQ(words_hex(sq), words_hex(out)) << v.name << " square";
        }
    }
}

// Each variant returns the portable one's words (not only congruent ones),
// on random and on near-2^256 inputs.
TARN_TEST_EACH_TIER(Fe25519, VariantsWordIdentical, mul_variants, v)
{
    std::mt19937_64 rng(2);
    for (int i = 0; i < 20000; i++) {
        fe25519 a, b;
        for (int j = 0; j < 8; j++) {
            a.v[j] = (uint32_t)rng();
            b.v[j] = (uint32_t)rng();
        }
        // Two rounds in four push one operand near 2^256: a gets words of at least 0xfffffff0, or
        // b gets words from 0xffffffc0 up. Carries beyond the top word are rare with uniform
        // words.
        if (i % 4 == 1)
            for (uint32_t& w : a.v)
                w |= 0xfffffff0;
        if (i % 4 == 2)
            for (uint32_t& w : b.v)
                w = F - (w & 0x3f);
        fe25519_scratch s;
        fe25519 ref_mul, ref_sqr;
        fe25519_mul_generic(&ref_mul, &a, &b, &s);
        fe25519_sqr_generic(&ref_sqr, &a, &s);
        fe25519 m, q;
        v.mul(&m, &a, &b, &s);
        v.sqr(&q, &a, &s);
        // No canonical form is taken before this comparison, so rows must agree on which
        // representative they return. A row with a different but valid final reduction would fail
        // here.
        ASSERT_EQ(words_hex(m), words_hex(ref_mul)) << v.name;
        ASSERT_EQ(words_hex(q), words_hex(ref_sqr)) << v.name;
    }
}

TEST(Fe25519, AddSubNegMatchModel)
{
    std::mt19937_64 rng(3);
    for (int i = 0; i < 5000; i++) {
        fe25519 a, b, r, t, ca, cb, cr;
        for (int j = 0; j < 8; j++) {
            a.v[j] = (uint32_t)rng();
            b.v[j] = (i & 1) ? F - (uint32_t)(rng() & 0xff) : (uint32_t)rng();
        }
        fe25519_to_canonical(&ca, &a, &t);
        fe25519_to_canonical(&cb, &b, &t);
        // (a + b) - b = a and (a - b) + b = a, -a + a = 0, 2a = a + a.
        fe25519_add(&r, &a, &b);
        fe25519_sub(&r, &r, &b);
        // Adding and then subtracting b may end on a different representative of a, so both sides
        // are compared in canonical form.
        fe25519_to_canonical(&cr, &r, &t);
        ASSERT_EQ(words_hex(cr), words_hex(ca));
        fe25519_sub(&r, &a, &b);
        fe25519_add(&r, &r, &b);
        fe25519_to_canonical(&cr, &r, &t);
        ASSERT_EQ(words_hex(cr), words_hex(ca));
        fe25519_neg(&r, &a);
        fe25519_add(&r, &r, &a);
        // r is passed on unreduced, so the zero test must also recognise a nonzero representation
        // of 0, such as p.
        ASSERT_TRUE(fe25519_is_zero(&r));
        fe25519 d1, d2;
        fe25519_dbl(&d1, &a);
        fe25519_add(&d2, &a, &a);
        // Compared raw: doubling has to give the very words of adding a to itself.
        ASSERT_EQ(words_hex(d1), words_hex(d2));
    }
}

TEST(Fe25519, Invert)
{
    fe25519 zero = {}, out;
    // Zero maps to zero rather than to an error; the comparison with mp_mod_inverse below leaves
    // zero out because that function's success is asserted.
    fe25519_invert(&out, &zero);
    EXPECT_TRUE(fe25519_is_zero(&out));
    std::mt19937_64 rng(4);
    for (int i = 0; i < 200; i++) {
        fe25519 a, ca, inv, prod, t;
        fe25519_scratch s;
        for (uint32_t& w : a.v)
            w = (uint32_t)rng();
        if (i == 0)
            a = fe25519_one;
        fe25519_to_canonical(&ca, &a, &t);
        fe25519_invert(&inv, &ca);
        fe25519_mul_generic(&prod, &inv, &ca, &s);
        ASSERT_TRUE(fe25519_equal(&prod, &fe25519_one)) << words_hex(ca);
    }
}

// The divsteps inverse gives the words of the mp module's generic inverse
// (an independent implementation, canonical output): at the edges of the
// limb split and of the field, and on random values.
TEST(Fe25519, InvertMatchesGenericInverse)
{
    std::vector<fe25519> cases;
    // Sets single bits by position: bit 62 is bit 30 of word 1.
    auto from_bits = [](std::initializer_list<int> bits) {
        fe25519 a = {};
        for (int b : bits)
            a.v[b / 32] |= 1u << (b % 32);
        return a;
    };
    // Single bits on and beside the multiples of 62 (62, 124, 186 and 248), where a bit moves from
    // one limb to the next, and at the bottom and top of the field. Even the largest, 2^254, is
    // below p.
    for (int b : {0, 1, 2, 61, 62, 63, 123, 124, 186, 247, 248, 253, 254})
        cases.push_back(from_bits({b}));
    cases.push_back(from_bits({0, 62, 124, 186, 248}));
    // The low word of p is 0xffffffed, so taking off at most 20 never borrows.
    for (uint32_t low : {1u, 2u, 19u, 20u}) {
        fe25519 a = fe25519_p;  // p - low
        a.v[0] -= low;
        cases.push_back(a);
    }
    fe25519 half = fe25519_p;  // (p + 1) / 2
    // Shifting p right gives (p - 1) / 2, as p is odd; the 1 added afterwards makes it the inverse
    // of 2. Going upwards matters, because each step reads the next word before that one is
    // shifted. The final addition cannot carry: the low word is 0xfffffff6.
    for (int i = 0; i < 8; i++)
        half.v[i] = (half.v[i] >> 1) | (i < 7 ? half.v[i + 1] << 31 : 0);
    half.v[0] += 1;
    cases.push_back(half);
    std::mt19937_64 rng(41);
    for (int i = 0; i < 2000; i++) {
        fe25519 a, t;
        for (uint32_t& w : a.v)
            w = (uint32_t)rng();
        fe25519_to_canonical(&a, &a, &t);
        cases.push_back(a);
    }
    for (const fe25519& a : cases) {
        fe25519 got;
        uint32_t want[8];
        ASSERT_TRUE(mp_mod_inverse(want, a.v, fe25519_p.v, 8)) << words_hex(a);
        fe25519_invert(&got, &a);
        // The inverse is compared without reduction, so it must already be canonical.
        ASSERT_EQ(memcmp(got.v, want, sizeof want), 0) << words_hex(a);
    }
}

TEST(Fe25519, BackendChoice)
{
    using tarn_test::fake_cpu;
    // Each case up to the last lacks something the MULX row needs: BMI2, ADX and AVX2 must all be
    // present, otherwise the choice falls back to SSE2, or to the portable row without SSE2.
    struct {
        cpu_info ci;
        const curve_backend_table* want;
    } cases[] = {
        {fake_cpu({}), &curve25519_backend_generic},
        {fake_cpu({CPU_SSE2}), &curve25519_backend_sse2},
        {fake_cpu({CPU_SSE2, CPU_BMI2}), &curve25519_backend_sse2},  // MULX without ADX
        {fake_cpu({CPU_SSE2, CPU_ADX}), &curve25519_backend_sse2},
        {fake_cpu({CPU_SSE2, CPU_BMI2, CPU_ADX}), &curve25519_backend_sse2},  // no AVX2 scan
        {fake_cpu({CPU_SSE2, CPU_BMI2, CPU_ADX, CPU_AVX2}), &curve25519_backend_mulx},
    };
    for (const auto& c : cases)
        EXPECT_EQ(curve25519_backend_choose(c.ci), c.want);
    // The row in use must be the one the rule picks for the run's processor record, and the slot
    // must hold that same pointer once the accessor has returned.
    const curve_backend_table* chosen = curve25519_backend();
    EXPECT_EQ(chosen, curve25519_backend_choose(tarn_test::run_record()));
    EXPECT_EQ(curve25519_backend_slot.get(), chosen);
}

}  // namespace
